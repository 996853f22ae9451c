#pragma once
#include "SimDevice.h"

#include <QIODevice>
#include <QSignalSpy>
#include <QtTest>
#include <cstring>

// What the serial and TCP transport tests share: the simulated device, a
// receive buffer filled with a marker (so a rejected frame can be seen to
// leave it untouched) and the wait for bytes to arrive.
namespace transport_test {

constexpr int WAIT_MS = 5000;
constexpr char FILL = char(0xA5);

inline const QByteArray state_request = hex("01 03 00 03");
inline const QByteArray state_answer = hex("01 04 00 03 00");

template <class Transport>
struct rig_base
{
    SimDevice dev;
    Transport link;
    uint8_t buffer[255];

    rig_base()
    {
        dev.add_system_module();
        std::memset(buffer, FILL, sizeof(buffer));
    }

    virtual ~rig_base() = default;
    virtual QIODevice& io() = 0;

    bool send(const QByteArray& packet)
    {
        return link.send(reinterpret_cast<const uint8_t*>(packet.constData()), uint8_t(packet.size()));
    }

    // Exactly n bytes are waiting to be read.
    bool wait_bytes(qint64 n)
    {
        return QTest::qWaitFor([&] { return io().bytesAvailable() >= n; }, WAIT_MS)
            && io().bytesAvailable() == n;
    }

    QByteArray buffer_bytes() const { return QByteArray(reinterpret_cast<const char*>(buffer), sizeof(buffer)); }
    bool untouched() const { return buffer_bytes() == QByteArray(255, FILL); }
};

// One state request through the transport and its answer: what receive
// returned, or -1 when nothing came back in time.
template <class Rig>
int exchange(Rig& r, QSignalSpy& answered)
{
    const int before = answered.size();
    if (!r.send(state_request) || !QTest::qWaitFor([&] { return answered.size() > before; }, WAIT_MS))
        return -1;
    if (!r.wait_bytes(answered.last().at(0).toByteArray().size()))
        return -1;
    return r.link.receive(r.buffer);
}

} // namespace transport_test
