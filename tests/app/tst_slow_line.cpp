// The whole device on a slow line: every answer comes a fixed time late
// (within the 500 ms an answer may take). Discovery finds what it finds on a
// clean line, a read is asked about once per item, and the front panel's
// picture keeps the pace the line allows.
#include "full_device.h"
#include "full_device_checks.h"
#include "module_rig.h"
#include "warning_guard.h"

#include "framework/CKTQ_module_interface.h"
#include "modules/motion/module_telemetry_wnd.h"
#include "modules/panels/module_gui_dav740m_wnd.h"
#include "modules/panels/front_panel_mirror.h"

#include <QPushButton>
#include <QtTest>

namespace {

// What discovery made: one line a module, its kind, name and submodules.
QStringList structure(const module_rig& r)
{
    QStringList out;
    for (int i = 0; i < module_count(r); ++i) {
        auto* m = r.module(i);
        QString line = QStringLiteral("%1 %2 %3:").arg(i).arg(m->get_type(), 4, 16, QLatin1Char('0')).arg(m->get_name());
        for (int s = 0; s < m->get_submodule_count(); ++s)
            line += QStringLiteral(" %1").arg(m->get_submodule_type(uint8_t(s)));
        out << line;
    }
    return out;
}

int re_ask_lines(const QStringList& logs)
{
    return int(logs.filter(QStringLiteral("Повторная попытка")).size());
}

// Ticks until discovery ends; the ticks it took, -1 when it did not.
int discover(module_rig& r)
{
    const int before = r.ticks_run;
    if (!r.discover(6000))
        return -1;
    return r.ticks_run - before;
}

} // namespace

class tst_slow_line : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(resources);
        install_warning_guard();
    }

    void discovery_keeps_each_answer_to_its_ask_data();
    void discovery_keeps_each_answer_to_its_ask();
    void panel_picture_keeps_the_line_pace();
    void telemetry_values_stay_under_their_channel();
};

void tst_slow_line::discovery_keeps_each_answer_to_its_ask_data()
{
    QTest::addColumn<bool>("every_code");   // every answer late, or the submodule types only
    QTest::addColumn<int>("packets");       // polls each answer is late by
    QTest::addColumn<int>("most_re_asks");  // re-ask lines discovery may log
    // 200 ms: within the first wait, nothing is asked twice.
    QTest::newRow("every answer, 200 ms") << true << 20 << 0;
    // Later than the first wait: the first question is asked again before the
    // line was measured (twice when its answer takes past two waits), the
    // rest are not.
    QTest::newRow("every answer, 250 ms") << true << 25 << 1;
    QTest::newRow("every answer, 350 ms") << true << 35 << 1;
    QTest::newRow("every answer, 450 ms") << true << 45 << 2;
    // Only the submodule types slow: the other answers keep the measured
    // answer time short, so the first type of each of the three modules with
    // submodules is asked again (twice past two waits).
    QTest::newRow("submodule types, 250 ms") << false << 25 << 3;
    QTest::newRow("submodule types, 300 ms") << false << 30 << 3;
    QTest::newRow("submodule types, 450 ms") << false << 45 << 6;
}

// Every module, submodule and custom module as on a clean line, the sensor's
// five encoder interfaces each in its own place.
void tst_slow_line::discovery_keeps_each_answer_to_its_ask()
{
    QFETCH(bool, every_code);
    QFETCH(int, packets);
    QFETCH(int, most_re_asks);

    module_rig clean;
    build_full_device(clean.sim);
    QVERIFY(discover(clean) > 0);
    const QStringList expected = structure(clean);
    QCOMPARE(clean.module(1)->get_submodule_count(), 5);
    for (int s = 0; s < 5; ++s)
        QCOMPARE(clean.module(1)->get_submodule_type(uint8_t(s)), uint16_t(s));

    module_rig r;
    build_full_device(r.sim);
    line_fault late;
    late.mode = line_mode::late;
    late.packets = packets;
    if (!every_code)
        late.code = 2;
    r.sim.faults.add_line_fault(late);
    const int took = discover(r);
    const QStringList logs = r.take_logs();
    QVERIFY2(took > 0, qPrintable(logs.join('\n')));
    QCOMPARE(structure(r), expected);
    QVERIFY2(re_ask_lines(logs) <= most_re_asks, qPrintable(logs.filter(QStringLiteral("Повторная")).join('\n')));
    qInfo("%d polls late: discovery took %d polls, %d re-ask lines", packets, took, re_ask_lines(logs));
}

// The 740M's front panel on a line whose answers come 200 ms late: each chunk
// is asked at most three times, and the picture advances at least four
// chunks a second (the line allows five).
void tst_slow_line::panel_picture_keeps_the_line_pace()
{
    module_rig r;
    build_full_device(r.sim);
    QVERIFY(discover(r) > 0);
    int panel = -1;
    for (int i = 0; i < module_count(r); ++i)
        if (dynamic_cast<module_gui_dav740m_wnd*>(r.module(i)))
            panel = i;
    QVERIFY(panel > 0);
    line_fault late;
    late.mode = line_mode::late;
    late.packets = 20;
    r.sim.faults.add_line_fault(late);
    r.show(uint8_t(panel));
    QVERIFY2(tick_until_loaded(r, panel, 3000), qPrintable(not_loaded(r, panel)));
    auto* p = dynamic_cast<module_gui_dav740m_wnd*>(r.module(panel));
    QVERIFY(p);

    QTest::mouseClick(module_rig::child<QPushButton>(p, "PanelView_Btn"), Qt::LeftButton);
    QCOMPARE(int(p->panel_open), 1);
    const int asked_before = r.sent(uint8_t(panel), __ktq_m_gui::CODE_FRAME_CHUNK).size();
    int chunks = 0;
    uint16_t last = p->frame_chunk;
    // Ten seconds.
    for (int t = 0; t < 1000; ++t) {
        r.tick();
        if (p->frame_chunk != last) {
            ++chunks;
            last = p->frame_chunk;
        }
    }
    const int asks = r.sent(uint8_t(panel), __ktq_m_gui::CODE_FRAME_CHUNK).size() - asked_before;
    qInfo("200 ms line: %d chunks in 10 s, %d asks", chunks, asks);
    QVERIFY2(chunks >= 40, qPrintable(QString::number(chunks)));
    QVERIFY2(asks <= 3 * (chunks + 1), qPrintable(QString::number(asks)));
}

// The telemetry values are read one channel after the other with one code:
// on a 350 ms line each value shows under its own channel.
void tst_slow_line::telemetry_values_stay_under_their_channel()
{
    module_rig r;
    build_full_device(r.sim);
    QVERIFY(discover(r) > 0);
    module_telemetry_wnd* t = nullptr;
    int index = -1;
    for (int i = 0; i < module_count(r); ++i)
        if ((t = dynamic_cast<module_telemetry_wnd*>(r.module(i)))) {
            index = i;
            break;
        }
    QVERIFY(t);
    line_fault late;
    late.mode = line_mode::late;
    late.packets = 35;
    r.sim.faults.add_line_fault(late);
    r.show(uint8_t(index));
    // Its channels are known once it no longer asks for them.
    for (int i = 0; i < 3000 && (t->state != 0 || t->settings_fetch.needed); ++i)
        r.tick();
    QCOMPARE(int(t->settings_fetch.needed), 0);
    QCOMPARE(int(t->channel_count), 2);
    for (int round = 0; round < 40; ++round) {
        r.ticks(25);
        QVERIFY(t->channel_values[0] == 0 || t->channel_values[0] == 1234);
        QVERIFY(t->channel_values[1] == 0 || t->channel_values[1] == 1000);
    }
    QCOMPARE(t->channel_values[0], 1234);
    QCOMPARE(t->channel_values[1], 1000);
}

QTEST_MAIN(tst_slow_line)
#include "tst_slow_line.moc"
