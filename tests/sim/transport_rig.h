#pragma once
#include "SimDevice.h"
#include "SimFraming.h"
#include "link/modbus_tunnel.h"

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
// Receives an incomplete tail waits without new bytes before it is dropped.
constexpr int TAIL_RECEIVES = modbus_tunnel::frame_splitter::TAIL_RECEIVES;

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
    // The far end: its request and answered signals, and its framing.
    virtual QObject* far_end() = 0;
    virtual SimFraming* frames() = 0;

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
    // As a tick takes it: what was dropped in front of the answer lets it come next.
    int n = r.link.receive(r.buffer);
    while (n == 0 && r.link.frame_pending())
        n = r.link.receive(r.buffer);
    return n;
}

// With nothing arriving, what is held goes after a few receives, none of
// which yields anything: a tail that could still start a frame waits
// TAIL_RECEIVES receives, then goes up to the next place a frame could start.
template <class Rig>
void drain_idle(Rig& r)
{
    for (int i = 0; i < 8 * (TAIL_RECEIVES + 1) && r.link.frames.held() > 0; ++i) {
        QVERIFY(!r.link.frame_pending());
        QCOMPARE(int(r.link.receive(r.buffer)), 0);
    }
    QCOMPARE(r.link.frames.held(), 0);
}

// What one tick takes, as the poll cycle does: a receive, then one more for
// every further whole frame held. The packets, those that carried nothing too.
template <class Rig>
QVector<QByteArray> take_tick(Rig& r)
{
    QVector<QByteArray> out;
    do {
        std::memset(r.buffer, FILL, sizeof(r.buffer));
        const int n = r.link.receive(r.buffer);
        out.append(r.buffer_bytes().left(n));
    } while (r.link.frame_pending() && out.size() < 100);
    return out;
}

// A frame written by hand that the transport must reject: receive gives 0 and
// leaves the buffer alone, the bytes are taken, and the next exchange works.
// A frame that fails a check is dropped at once up to the next place a frame
// could start (at most a tail of it stays); one that could still be the start
// of a longer frame (waits) is held until TAIL_RECEIVES receives have brought
// nothing to it.
template <class Rig>
void check_rejected_frame(Rig& r, const QByteArray& frame, bool waits)
{
    r.frames()->write_raw(frame);
    QVERIFY(r.wait_bytes(frame.size()));
    QCOMPARE(int(r.link.receive(r.buffer)), 0);
    if (waits) {
        QCOMPARE(r.link.frames.held(), frame.size());
        for (int i = 0; i < TAIL_RECEIVES - 1; ++i) {
            QVERIFY(!r.link.frame_pending());
            QCOMPARE(int(r.link.receive(r.buffer)), 0);
            QCOMPARE(r.link.frames.held(), frame.size());
        }
    } else {
        QVERIFY(r.link.frames.held() < frame.size());
    }
    drain_idle(r);
    QVERIFY(r.untouched());
    QCOMPARE(r.io().bytesAvailable(), 0);
    QSignalSpy answered(r.far_end(), SIGNAL(answered(QByteArray)));
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
    QCOMPARE(r.buffer_bytes().left(state_answer.size()), state_answer);
}

// With a frame fault of the device's far end switched on, the
// answer is rejected; once the fault is gone the link works again (after
// lost_after answers more that the fault takes along). A length field one too
// long makes the answer wait for a byte that is never sent: the next answer
// completes it, the pair fails its check, and only the liar goes.
template <class Rig>
void check_fault_rejected(Rig& r, frame_fault fault, int lost_after)
{
    auto& f = r.dev.faults;
    f.set_only(fault);
    QSignalSpy answered(r.far_end(), SIGNAL(answered(QByteArray)));
    QCOMPARE(exchange(r, answered), 0);
    QVERIFY(r.untouched());
    QVERIFY(!r.link.frame_pending());

    f = SimDevice::Faults();
    for (int i = 0; i < lost_after; ++i) {
        QCOMPARE(exchange(r, answered), 0);
        QVERIFY(r.untouched());
    }
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
    QCOMPARE(r.buffer_bytes().left(state_answer.size()), state_answer);
}

// Two answers written together, as a slow tick finds them: the one tick
// takes both, in order; then the link goes on one answer per read.
template <class Rig>
void check_joined_answers(Rig& r)
{
    const QByteArray two = hex("02 03 00 03 03 00 05");
    const QByteArray two_answer = hex("02 04 00 03 00 04 00 05 00");
    r.dev.faults.join = true;
    QSignalSpy held(r.frames(), &SimFraming::answer_held);
    QSignalSpy answered(r.far_end(), SIGNAL(answered(QByteArray)));
    QVERIFY(r.send(state_request));
    QTRY_COMPARE_WITH_TIMEOUT(held.size(), 1, WAIT_MS);
    QCOMPARE(r.io().bytesAvailable(), 0);
    QVERIFY(r.send(two));
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, WAIT_MS);
    QVERIFY(r.wait_bytes(answered.at(0).at(0).toByteArray().size()));
    QCOMPARE(take_tick(r), QVector<QByteArray>({state_answer, two_answer}));
    QCOMPARE(r.io().bytesAvailable(), 0);
    QCOMPARE(r.link.frames.held(), 0);

    r.dev.faults = SimDevice::Faults();
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
    QCOMPARE(r.buffer_bytes().left(state_answer.size()), state_answer);
    QVERIFY(!r.link.frame_pending());
}

// Frames written by hand in one write (each row: the bytes, and what every
// tick then takes); a tick reads at most 256 bytes, so a longer run of
// frames is finished by the next tick.
template <class Rig>
void check_frames_in_one_read(Rig& r, const QByteArray& wire, const QVector<QVector<QByteArray>>& ticks)
{
    r.frames()->write_raw(wire);
    QVERIFY(r.wait_bytes(wire.size()));
    for (int t = 0; t < ticks.size(); ++t)
        QCOMPARE(take_tick(r), ticks.at(t));
    QCOMPARE(r.io().bytesAvailable(), 0);
    QVERIFY(!r.link.frame_pending());
    drain_idle(r);
}

// Two exchanges: each answer arrives whole, the second without leftovers of
// the first, and nothing is received once nothing waits.
template <class Rig>
void check_round_trip(Rig& r, const QByteArray& request, const QByteArray& answer)
{
    QSignalSpy requests(r.far_end(), SIGNAL(request(QByteArray)));
    QSignalSpy answered(r.far_end(), SIGNAL(answered(QByteArray)));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(r.send(request));
        QTRY_COMPARE_WITH_TIMEOUT(answered.size(), round + 1, WAIT_MS);
        QCOMPARE(requests.at(round).at(0).toByteArray(), request);
        QVERIFY(r.wait_bytes(answered.at(round).at(0).toByteArray().size()));
        std::memset(r.buffer, FILL, sizeof(r.buffer));
        const int n = r.link.receive(r.buffer);
        QCOMPARE(n, answer.size());
        QCOMPARE(r.buffer_bytes().left(n), answer);
        QCOMPARE(r.buffer_bytes().mid(n), QByteArray(255 - n, FILL));
        QCOMPARE(r.io().bytesAvailable(), 0);
    }
    QCOMPARE(int(r.link.receive(r.buffer)), 0);
}

// An answer written in two pieces: the first waits, the second completes it,
// and the answer is taken once, whole.
template <class Rig>
void check_split_answer(Rig& r)
{
    r.frames()->split_delay_ms = -1;
    r.dev.faults.split = true;
    QSignalSpy piece(r.frames(), &SimFraming::piece_written);
    QSignalSpy answered(r.far_end(), SIGNAL(answered(QByteArray)));
    QVERIFY(r.send(state_request));
    QTRY_COMPARE_WITH_TIMEOUT(piece.size(), 1, WAIT_MS);
    const int first = piece.at(0).at(0).toByteArray().size();
    QVERIFY(first > 0);
    QVERIFY(r.wait_bytes(first));
    QCOMPARE(int(r.link.receive(r.buffer)), 0);
    QVERIFY(r.untouched());
    QVERIFY(!r.link.frame_pending());
    QCOMPARE(r.link.frames.held(), first);

    r.frames()->release_split();
    QCOMPARE(answered.size(), 1);
    QVERIFY(r.wait_bytes(answered.at(0).at(0).toByteArray().size() - first));
    QCOMPARE(take_tick(r), QVector<QByteArray>({state_answer}));
    QCOMPARE(r.link.frames.held(), 0);
    QCOMPARE(int(r.link.receive(r.buffer)), 0);
}

// The first half of an answer, then idle receives that bring nothing, then
// the second half: taken whole while the tail waits, otherwise the tail is
// gone, the second half alone is rejected and the next answer is taken.
template <class Rig>
void check_tail_waits(Rig& r, const QByteArray& frame, int idle)
{
    const QByteArray head = frame.left(frame.size() / 2);
    r.frames()->write_raw(head);
    QVERIFY(r.wait_bytes(head.size()));
    QCOMPARE(int(r.link.receive(r.buffer)), 0);
    for (int i = 0; i < idle; ++i)
        QCOMPARE(int(r.link.receive(r.buffer)), 0);
    const bool kept = idle < TAIL_RECEIVES;
    if (kept)
        QCOMPARE(r.link.frames.held(), head.size());
    else
        QVERIFY(r.link.frames.held() < head.size());
    QVERIFY(r.untouched());

    r.frames()->write_raw(frame.mid(head.size()));
    QVERIFY(r.wait_bytes(frame.size() - head.size()));
    QCOMPARE(take_tick(r), QVector<QByteArray>({kept ? state_answer : QByteArray()}));
    drain_idle(r);
    QSignalSpy answered(r.far_end(), SIGNAL(answered(QByteArray)));
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
    QCOMPARE(r.buffer_bytes().left(state_answer.size()), state_answer);
}

// A packet of the given length (one record the device can parse) is sent or
// refused whole; the small packet after it shows which.
template <class Rig>
void check_send_size(Rig& r, const QByteArray& filler, bool sent)
{
    r.dev.faults.silent = true;
    QSignalSpy requests(r.far_end(), SIGNAL(request(QByteArray)));
    QByteArray packet = filler;
    packet[0] = 1;
    packet[1] = char(packet.size() - 1);
    QCOMPARE(r.send(packet), sent);
    QVERIFY(r.send(state_request));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), sent ? 2 : 1, WAIT_MS);
    QCOMPARE(requests.at(0).at(0).toByteArray(), sent ? packet : state_request);
    QCOMPARE(r.frames()->requests_ignored, 0);
}

} // namespace transport_test
