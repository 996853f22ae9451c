/*
 * Runs the panel window against a simulated device of type 2320 and watches what it sends. The
 * constructor builds the rig and shows the page, bring_up polls until the geometry fetch is over,
 * and run then advances one poll at a time, noting in geometry_ticks each poll that asked for
 * geometry.
 */
#pragma once
// The 320-04P device with its panel module, page shown.
#include "panel_fixture.h"

#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/module_gui_dav320_04_wnd.h"

#include <QLabel>
#include <QtTest>

struct gui_dav320_04_fixture : panel_fixture<module_gui_dav320_04_wnd>
{
    gui_dav320_04_fixture() : panel_fixture(2320) {}

    // Switched on, geometry known.
    void bring_up()
    {
        r.ticks(4);
        QCOMPARE(int(w->state), 0);
        QCOMPARE(int(w->settings_fetch.needed), 0);
    }

    // The tick numbers (1-based) whose packet carried a geometry request.
    QVector<int> geometry_ticks;
    void run(int n)
    {
        for (int i = 0; i < n; ++i) {
            r.tick();
            for (const auto& rec : parse_packet(r.transport.sent.last()))
                if (rec.module == panel_index && rec.code == __ktq_m_gui::CODE_DISPLAY_GEOMETRY)
                    geometry_ticks << r.ticks_run;
        }
    }

    // Looks at the newest packet alone, so call it after each single tick or earlier requests go
    // unseen.
    bool last_packet_asks_chunk() const
    {
        for (const auto& rec : parse_packet(r.transport.sent.last()))
            if (rec.module == panel_index && rec.code == __ktq_m_gui::CODE_FRAME_CHUNK)
                return true;
        return false;
    }

    QLabel* screen(QWidget* dialog) const { return module_rig::child<QLabel>(dialog, "Screen_Lb"); }
};
