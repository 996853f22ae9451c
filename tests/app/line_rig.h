#pragma once
// The whole device behind a real line (RTU or MBAP frames through the tool's
// own splitter), discovered and every page visited once, with what the
// whole-device tests do on it: find a module, tick until something holds,
// watch one acknowledgement.
#include "full_device.h"
#include "full_device_checks.h"
#include "module_rig.h"
#include "page_tour.h"

#include <QSpinBox>
#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(modbus_tunnel::form_t)

inline int module_named(const module_rig& r, const QString& name)
{
    for (int i = 0; i < module_count(r); ++i)
        if (r.module(i)->get_name() == name)
            return i;
    return -1;
}

// The lines of one module's log that end an action: its success text or the
// failure of a lost acknowledgement.
inline QStringList words(const QStringList& lines, const QString& name, const QString& accepted)
{
    QStringList out;
    for (const QString& l : lines)
        if (l == QStringLiteral("2 %1:  %2").arg(name, accepted)
            || l == QStringLiteral("3 %1:  нет ответа на запрос").arg(name))
            out << l;
    return out;
}

// The whole device on a line of this form, discovered, every page visited
// once; with hid, as the USB transport carries it (whole packets, its
// limits), else framed through the tool's own splitter.
struct line_rig
{
    explicit line_rig(modbus_tunnel::form_t form, bool hid = false)
        : r(hid ? 249 : form == modbus_tunnel::form_t::MBAP ? 255 : 252), line(form)
    {
        if (!hid)
            r.transport.line = &line;
        // The answer that carries the watched acknowledgement: its frame spoilt or doubled on the wire.
        QObject::connect(&r.sim, &SimDevice::packet_answered, [this](const QByteArray&, const QByteArray& answer) {
            for (const SimRequest& rec : parse_packet(answer))
                if (watch_code && rec.module == watch_module && rec.code == watch_code)
                    hit = line.sends;
        });
        line.spoil = [this](int send) { return lose && late_by == 0 && send == hit; };
        line.twice = [this](int send) { return !lose && late_by == 0 && send == hit; };
        build_full_device(r.sim);
    }

    bool start(int max_ticks = 3000)
    {
        if (!r.discover(max_ticks))
            return false;
        page_tour::show_like_main_window(r, QSize(1000, 700));
        for (int i = 0; i < module_count(r); ++i) {
            r.show(uint8_t(i));
            r.ticks(30);
        }
        return true;
    }

    // The system page shown a while, and its cycle-time box.
    QSpinBox* cycle_time_box()
    {
        r.show(0);
        r.ticks(10);
        return module_rig::child<QSpinBox>(system_page(), "System_Settings_ProcessTime_SpnBx");
    }
    QWidget* system_page() { return dynamic_cast<QWidget*>(r.module(0)); }

    // With late_by set, the watched acknowledgement leaves its packet and
    // comes late_by answer packets later (a slow line or gateway; the device
    // applied it). What a watch left held is in left_held.
    void watch(int module, uint8_t code, bool lost)
    {
        if (late_id) {
            left_held += r.sim.faults.line_held(late_id);
            r.sim.faults.remove_line_fault(late_id);
            late_id = 0;
        }
        watch_module = uint8_t(module);
        watch_code = code;
        lose = lost;
        hit = -1;
        if (code && late_by > 0)
            late_id = r.sim.faults.add_line_fault({module, code, line_mode::late, late_by});
    }
    // The device answered the watched code (late or not).
    bool answered() const { return hit >= 0 || (late_id && r.sim.faults.line_taken(late_id) > 0); }

    module_rig r;
    StubLink::wire line;
    uint8_t watch_module = 0;
    uint8_t watch_code = 0;
    bool lose = false;
    int hit = -1;
    int late_by = 0;
    int late_id = 0;
    int left_held = 0;
};

