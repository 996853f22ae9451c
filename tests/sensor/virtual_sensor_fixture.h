#pragma once
// A virtual sensor page (module 1, and more when asked) on the shared rig,
// the simulated device answering.
#include "module_rig.h"
#include "modules/sensor/module_virtual_sensor_wnd.h"

#include <QPushButton>
#include <QtTest>

// A device block with these axes enabled, a 1000 ms interval and automatic polling.
inline QByteArray block_with_axes(std::initializer_list<int> axes)
{
    QByteArray b(__ktq_m_virtual_sensor::field::size, '\0');
    for (int a : axes)
        b[a] = 1;
    b[__ktq_m_virtual_sensor::field::UpdInterval] = char(0xE8);
    b[__ktq_m_virtual_sensor::field::UpdInterval + 1] = 0x03;
    b[__ktq_m_virtual_sensor::field::AutoUpd] = 1;
    return b;
}

struct virtual_sensor_fixture
{
    module_rig r;
    QVector<module_virtual_sensor_wnd*> windows;   // module 1 first
    module_virtual_sensor_wnd* w = nullptr;        // module 1

    explicit virtual_sensor_fixture(QByteArray block = block_with_axes({2, 5, 11}), int modules = 1)
    {
        __ktq_m_virtual_sensor::CKTQ_virtual_sensor::fetch_counter = 0;
        r.sim.add_system_module();
        r.device.modules.append(nullptr);
        for (int i = 1; i <= modules; ++i) {
            r.sim.add_module(0x010F);
            r.sim.modules[i].settings = block;
            windows << r.add(new module_virtual_sensor_wnd(nullptr, 0x010F, &r.link, uint8_t(i),
                                                           r.device.user_data));
        }
        w = windows[0];
        r.show(1);
    }

    // Switched on and its settings read; a second module is shown long enough as well.
    void bring_up()
    {
        for (int i = 0; i < windows.size(); ++i) {
            r.show(uint8_t(i + 1));
            for (int t = 0; t < 20 && (windows[i]->state != 0 || windows[i]->settings_fetch.needed); ++t)
                r.tick();
            QCOMPARE(int(windows[i]->state), 0);
            QCOMPARE(int(windows[i]->settings_fetch.needed), 0);
        }
        r.show(1);
        r.take_logs();
    }

    axis_indication_wnd* open()
    {
        module_rig::child<QPushButton>(w, "Indication_Btn")->click();
        return w->indication_window();
    }

    // Live requests and their replies, then the 20 ms update without waiting for the timer.
    void live(int ticks = 6)
    {
        r.ticks(ticks);
        w->indication_upd();
    }

    QVector<QByteArray> sent(uint8_t code, uint8_t module = 1) const { return r.sent(module, code); }

    // The record of the last packet with this code, whole: [length][module][code][data].
    QByteArray raw_record(uint8_t code) const
    {
        for (int p = r.sim.packets.size() - 1; p >= 0; --p) {
            const QByteArray& packet = r.sim.packets[p];
            int at = 1;
            for (int n = 0; n < uint8_t(packet[0]) && at + 2 < packet.size(); ++n) {
                const int length = uint8_t(packet[at]);
                if (uint8_t(packet[at + 2]) == code)
                    return packet.mid(at, length);
                at += length;
            }
        }
        return QByteArray();
    }
};
