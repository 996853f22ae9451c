#pragma once
// Shared by the operator-panel tests: the panel module on the simulated
// device, geometry records, frame patterns and records handed straight to a
// module.
#include "SimDevice.h"
#include "module_rig.h"
#include "framework/CKTQ_module_interface.h"
#include "requests/module_requests.h"
#include "link/packet_buffer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QtEndian>

namespace panel_test {

inline QByteArray geometry(int width, int height, int bpp = 1, uint32_t fg = 0xFFFFFFFFu,
                           uint32_t bg = 0xFF000000u)
{
    QByteArray g(16, '\0');
    qToLittleEndian<quint16>(quint16(width), g.data());
    qToLittleEndian<quint16>(quint16(height), g.data() + 2);
    g[4] = char(bpp);
    g[5] = 0x55;   // unused bytes are carried, never read
    qToLittleEndian<quint32>(fg, g.data() + 8);
    qToLittleEndian<quint32>(bg, g.data() + 12);
    return g;
}

// Keeps the bytes alive for as long as the descriptor is used.
struct reply
{
    QByteArray bytes;
    record_descriptor d;
    reply(uint8_t code, const QByteArray& data)
        : bytes(data), d(make_record(code, bytes.constData(), bytes.size()))
    {
    }
    operator const record_descriptor&() const { return d; }
};

// Runs the deletions that closing a dialog (WA_DeleteOnClose) posted.
inline void run_deferred_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline QVector<int> chunk_numbers(const QVector<QByteArray>& requests)
{
    QVector<int> out;
    for (const QByteArray& r : requests)
        out << (r.size() == 2 ? int(qFromLittleEndian<quint16>(r.constData())) : -1);
    return out;
}

} // namespace panel_test

constexpr uint8_t panel_index = 1;

// A device of this type with its operator-panel module at panel_index
// (module 0 left out), the panel's page shown.
template <class Window>
struct panel_fixture
{
    module_rig r;
    Window* w = nullptr;

    explicit panel_fixture(int device_type)
    {
        r.sim.device_type = device_type;
        r.sim.add_system_module();
        r.sim.add_module(0x010B);
        r.add<__ktq_module::CKTQ_module_interface>(nullptr);
        w = r.add(new Window(nullptr, 0x010B, &r.link, panel_index, r.device.user_data));
        r.show(panel_index);
    }
};
