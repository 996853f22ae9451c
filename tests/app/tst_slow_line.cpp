// The whole device on a slow line: every answer comes a fixed time late
// (within the 500 ms an answer may take). Discovery finds what it finds on a
// clean line, a read is asked about once per item, and the front panel's
// picture keeps the pace the line allows.
#include "full_device.h"
#include "full_device_checks.h"
#include "line_rig.h"
#include "module_rig.h"
#include "warning_guard.h"

#include "framework/CKTQ_module_interface.h"
#include "modules/motion/module_telemetry_wnd.h"
#include "modules/panels/module_gui_dav740m_wnd.h"
#include "modules/panels/front_panel_mirror.h"

#include <QPushButton>
#include <QRandomGenerator>
#include <QtTest>

namespace {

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
    void discovery_on_a_lossy_line_data();
    void discovery_on_a_lossy_line();
    void panel_picture_keeps_the_line_pace();
    void telemetry_values_stay_under_their_channel();
};

void tst_slow_line::discovery_keeps_each_answer_to_its_ask_data()
{
    QTest::addColumn<bool>("every_code");   // every answer late, or the submodule types only
    QTest::addColumn<int>("packets");       // polls each answer is late by
    QTest::addColumn<int>("most_re_asks");  // re-ask lines discovery may log
    // Up to the end of the 500 ms an answer may take nothing is lost, so no
    // re-ask says an answer did not come: a question asked again before its
    // answer came (the line slower than measured) says nothing.
    for (int ms : {200, 250, 350, 450, 490})
        QTest::addRow("every answer, %d ms", ms) << true << ms / 10 << 0;
    // Only the submodule types slow: the other answers keep the measured
    // answer time short, so submodule types are asked again before their
    // answers come, and those late answers land in their own submodule.
    for (int ms : {250, 300, 450, 490})
        QTest::addRow("submodule types, %d ms", ms) << false << ms / 10 << 0;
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

void tst_slow_line::discovery_on_a_lossy_line_data()
{
    QTest::addColumn<int>("period");       // every n-th answer lost; 0: one in four at random
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("most_polls");   // 10 ms each
    QTest::newRow("every 4th answer lost") << 4 << 0 << 1200;
    for (int seed : {1, 2, 3, 4, 5})
        QTest::addRow("one in four lost at random, %d", seed) << 0 << seed << 800;
}

// A lost answer costs one wait: the line shows it lost with the next answer,
// and the question goes again at its wait, never twice that. The whole
// device is discovered within 12 s with every 4th answer lost, within 8 s
// with one answer in four lost at random; each re-ask says so once.
void tst_slow_line::discovery_on_a_lossy_line()
{
    QFETCH(int, period);
    QFETCH(int, seed);
    QFETCH(int, most_polls);
    module_rig clean;
    build_full_device(clean.sim);
    QVERIFY(discover(clean) > 0);

    line_rig f(modbus_tunnel::form_t::RTU);
    QRandomGenerator random{quint32(seed)};
    int lost = 0;
    f.line.spoil = [&](int send) {
        const bool spoil = period > 0 ? send % period == period - 1 : random.bounded(4) == 0;
        lost += spoil;
        return spoil;
    };
    const int took = discover(f.r);
    const QStringList logs = f.r.take_logs();
    QVERIFY2(took > 0, qPrintable(logs.join('\n')));
    QCOMPARE(structure(f.r), structure(clean));
    QVERIFY2(took <= most_polls, qPrintable(QString::number(took)));
    QVERIFY(re_ask_lines(logs) >= 1);
    QVERIFY(re_ask_lines(logs) <= lost);
    QVERIFY(!logs.contains(QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения...")));
    qInfo("discovery took %d polls, %d answers lost, %d re-ask lines", took, lost, re_ask_lines(logs));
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
