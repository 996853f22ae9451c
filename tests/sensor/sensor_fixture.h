#pragma once
// A sensor module page (index 1) on the shared rig, with its submodules made
// by the real factory and the simulated device answering.
#include "module_rig.h"
#include "discovery/module_factory.h"
#include "modules/sensor/CKTQ_sm_sensor_analog.h"
#include "modules/sensor/CKTQ_sm_sensor_biss_b.h"
#include "modules/sensor/CKTQ_sm_sensor_biss_c.h"
#include "modules/sensor/CKTQ_sm_sensor_inc.h"
#include "modules/sensor/CKTQ_sm_sensor_ssi.h"
#include "modules/sensor/module_sensor_wnd.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

constexpr uint8_t sensor_index = 1;

// "level text" lines that contain the text.
inline int count_logs(const QStringList& lines, const QString& text)
{
    int n = 0;
    for (const QString& l : lines)
        if (l.contains(text))
            ++n;
    return n;
}

inline void reset_sensor_counters()
{
    __ktq_m_sensor::CKTQ_sensor::settings_poll_counter = 0;
    __ktq_sm_sensor_inc::CKTQ_sm_sensor_inc::poll_counter = 0;
    __ktq_sm_sensor_ssi::CKTQ_sm_sensor_ssi::poll_counter = 0;
    __ktq_sm_sensor_sui::CKTQ_sm_sensor_analog::poll_counter = 0;
    __ktq_sm_sensor_biss_b::CKTQ_sm_sensor_biss_b::poll_counter = 0;
    __ktq_sm_sensor_biss_c::CKTQ_sm_sensor_biss_c::poll_counter = 0;
}

struct sensor_fixture
{
    module_rig r;
    module_sensor_wnd* w = nullptr;

    // type: the module's type word (version in the high byte); block: the
    // device's settings block (empty: a zero block of the version's length).
    explicit sensor_fixture(uint16_t type = 0x0F01, QVector<uint16_t> subs = {},
                          QByteArray block = QByteArray(), int mode = 0)
    {
        reset_sensor_counters();
        r.sim.add_system_module();
        r.sim.add_module(type, subs);
        SimModule& m = r.sim.modules[sensor_index];
        m.settings = block.isNull() ? QByteArray(__ktq_m_sensor::sensor_block_length(uint8_t(type >> 8)), '\0')
                                    : block;
        m.mode = uint8_t(mode);
        r.device.modules.append(nullptr);
        w = r.add(new module_sensor_wnd(nullptr, type, &r.link, sensor_index, r.device.user_data));
        for (uint16_t s : subs) {
            module_factory::submodule_args a;
            a.type = s;
            a.link = &r.link;
            a.parent_index = sensor_index;
            a.user_data = r.device.user_data;
            w->add_submodule(module_factory::make_submodule(1, a));
        }
        r.show(sensor_index);
    }

    SimModule& dev() { return r.sim.modules[sensor_index]; }

    // Switched on, settings read, the first table read done.
    void bring_up()
    {
        for (int i = 0; i < 40 && (w->state != 0 || w->settings_fetch.needed || w->table_reads.active()
                                   || !w->mode_known); ++i)
            r.tick();
        QCOMPARE(int(w->state), 0);
        QCOMPARE(int(w->settings_fetch.needed), 0);
        QVERIFY(w->mode_known);
    }

    template <class T>
    T* child(const char* name) const
    {
        return module_rig::child<T>(w, name);
    }

    QVector<QByteArray> sent(uint8_t code) const { return r.sent(sensor_index, code); }

    // The operator looks at another page for a tick, then at this one again.
    void show_again()
    {
        r.device.current_module = 0;
        r.tick();
        r.show(sensor_index);
    }

    // The ticks, counted from the first, at which a request of the code went
    // out, and the tick of the first log line containing `text` (-1: none),
    // over n ticks.
    QVector<int> send_ticks(uint8_t code, int n, const QString& text, int* logged_at)
    {
        QVector<int> at;
        *logged_at = -1;
        for (int t = 1; t <= n; ++t) {
            const int before = sent(code).size();
            r.tick();
            if (sent(code).size() > before)
                at << t;
            if (*logged_at < 0 && count_logs(r.log_lines(), text) > 0)
                *logged_at = t;
        }
        return at;
    }

    // The correction section shown, a point typed into its editors and
    // "Добавить" clicked, as the operator adds one.
    void add_point(const char* coordinate, const char* correction)
    {
        section(2);
        w->show();
        auto* x = child<QSpinBox>("Sensor_Correction_AddPointTbl_Coordinate_SpnBx");
        auto* y = child<QSpinBox>("Sensor_Correction_AddPointTbl_Correction_SpnBx");
        x->setFocus();
        x->selectAll();
        QTest::keyClicks(x, coordinate);
        y->setFocus();
        y->selectAll();
        QTest::keyClicks(y, correction);
        child<QPushButton>("Sensor_Correction_AddPointTbl_Btn")->click();
    }

    // Shows a section of the page as the operator picks it.
    void section(int i)
    {
        child<QComboBox>("Sensor_SettingsMode_CmbBx")->setCurrentIndex(i);
        r.tick();
    }
};

