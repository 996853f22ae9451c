// The whole device at once: one module of every kind sharing each tick's packet,
// through the real tick and the factory's pages.
#include "full_device.h"
#include "full_device_checks.h"
#include "module_rig.h"
#include "warning_guard.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"

#include <QtTest>

Q_DECLARE_METATYPE(modbus_tunnel::form_t)

using __ktq_module::CKTQ_module_base;
using __ktq_submodule::CKTQ_submodule_base;

namespace {
QStringList failures(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("3 ")))
            out << l;
    return out;
}
} // namespace

class tst_full_device : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void every_page_loads_data();
    void every_page_loads();
    void every_page_loads_over_a_real_line_data();
    void every_page_loads_over_a_real_line();
    void every_page_loads_on_a_line_that_loses_answers_data();
    void every_page_loads_on_a_line_that_loses_answers();
    void a_page_that_gave_up_loads_when_shown_again_data();
    void a_page_that_gave_up_loads_when_shown_again();
    void live_values_keep_their_pace();
    void unanswered_fetch_ends_data();
    void unanswered_fetch_ends();
    void strict_test_device();
};

void tst_full_device::every_page_loads_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("USB") << 249;
    QTest::newRow("TCP, RTU form") << 252;
    QTest::newRow("TCP, MBAP form") << 255;
}

// The operator visits every page once: each module switches on and loads its
// settings within two seconds, no answer is ever over the transport's limit
// nor over the size its request stated (the simulated device, the stub and
// the rig fail the test on one), nothing fails, and an idle device leaves the
// log quiet.
void visit_every_page(module_rig& r)
{
    r.strict_answers = true;
    QVERIFY(r.discover());
    QCOMPARE(module_count(r), r.sim.modules.size());

    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        QVERIFY2(tick_until_loaded(r, i, 200), qPrintable(not_loaded(r, i)));
        r.ticks(20);
    }
    for (int i = 0; i < module_count(r); ++i)
        QVERIFY2(loaded(r, i), qPrintable(r.module(i)->get_name()));
    QCOMPARE(failures(r.take_logs()), QStringList());
    QVERIFY(r.sim.dropped.isEmpty());

    // Idle, every module on: nothing logged, whichever page is shown.
    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        r.ticks(30);
    }
    QCOMPARE(r.take_logs(), QStringList());
}

void tst_full_device::every_page_loads()
{
    QFETCH(int, limit);
    module_rig r(limit);
    build_full_device(r.sim);
    visit_every_page(r);
}

void tst_full_device::every_page_loads_over_a_real_line_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<int>("stray_every");   // sends between stray bytes; 0: none
    QTest::newRow("RTU, answers straddling reads") << modbus_tunnel::form_t::RTU << 0;
    QTest::newRow("RTU, and a stray byte now and then") << modbus_tunnel::form_t::RTU << 97;
    QTest::newRow("MBAP, answers straddling reads") << modbus_tunnel::form_t::MBAP << 0;
    QTest::newRow("MBAP, and a stray byte now and then") << modbus_tunnel::form_t::MBAP << 97;
}

// The same through the real frame splitter, at 115 bytes a tick (115200 baud):
// an answer longer than that straddles reads, and the line now and then puts
// a stray byte between two answers. The link is never lost, and every answer
// the device sent is taken.
void tst_full_device::every_page_loads_over_a_real_line()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(int, stray_every);
    module_rig r(form == modbus_tunnel::form_t::MBAP ? 255 : 252);
    StubLink::wire line(form);
    int strays = 0;
    if (stray_every > 0)
        line.stray = [&](int send) {
            if (send % stray_every != stray_every - 1)
                return QByteArray();
            ++strays;
            return QByteArray(1, char(0x5A));
        };
    r.transport.line = &line;
    build_full_device(r.sim);
    visit_every_page(r);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(r.link.connection_state, uint32_t(CONNECTION_CONNECTED));
    QVERIFY(r.link.max_error_series < 30);
    // Not one answer lost: the device falls silent, the line brings the rest.
    r.transport.sim = nullptr;
    r.ticks(40);
    QCOMPARE(line.pending.size(), 0);
    QCOMPARE(line.frames_taken, line.frames_sent);
    QVERIFY2(strays >= (stray_every > 0 ? 5 : 0), qPrintable(QStringLiteral("%1 stray bytes in %2 ticks").arg(strays).arg(r.ticks_run)));
}

namespace {
// A fixed-seed generator, the same sequence on every run.
struct lcg
{
    uint32_t x;
    uint32_t next() { return x = x * 1664525u + 1013904223u; }
};

// Log lines that stand twice: a copy or a re-ask that logged its text again.
QStringList doubled(const QStringList& lines)
{
    QStringList seen, out;
    for (const QString& l : lines) {
        if (seen.contains(l) && !out.contains(l))
            out << l;
        seen << l;
    }
    return out;
}
} // namespace

void tst_full_device::every_page_loads_on_a_line_that_loses_answers_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<int>("lose_one_in");   // 0: none
    QTest::addColumn<int>("twice_every");   // 0: none
    QTest::newRow("RTU, one answer in 30 lost") << modbus_tunnel::form_t::RTU << 30 << 0;
    QTest::newRow("MBAP, one answer in 30 lost") << modbus_tunnel::form_t::MBAP << 30 << 0;
    QTest::newRow("RTU, every 7th answer twice") << modbus_tunnel::form_t::RTU << 0 << 7;
    QTest::newRow("MBAP, every 7th answer twice") << modbus_tunnel::form_t::MBAP << 0 << 7;
    QTest::newRow("RTU, both") << modbus_tunnel::form_t::RTU << 30 << 7;
}

// A line that drops an answer now and then (a frame that fails its CRC) or
// brings one twice: every module still loads when its page is visited, each
// load is logged once, and the link is never lost.
void tst_full_device::every_page_loads_on_a_line_that_loses_answers()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(int, lose_one_in);
    QFETCH(int, twice_every);
    module_rig r(form == modbus_tunnel::form_t::MBAP ? 255 : 252);
    StubLink::wire line(form);
    lcg random{20261217};
    // Discovery is left alone: it has its own tries and is not what is tried here.
    bool upsets = false;
    if (lose_one_in > 0)
        line.spoil = [&](int) { return upsets && random.next() % uint32_t(lose_one_in) == 0; };
    if (twice_every > 0)
        line.twice = [&](int send) { return upsets && send % twice_every == twice_every - 1; };
    r.transport.line = &line;
    build_full_device(r.sim);
    QVERIFY(r.discover());
    QCOMPARE(module_count(r), r.sim.modules.size());
    upsets = true;
    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        QVERIFY2(tick_until_loaded(r, i, 400), qPrintable(not_loaded(r, i)));
        r.ticks(20);
    }
    for (int i = 0; i < module_count(r); ++i)
        QVERIFY2(loaded(r, i), qPrintable(r.module(i)->get_name()));
    const QStringList logs = r.take_logs();
    QVERIFY2(failures(logs).isEmpty(), qPrintable(failures(logs).join('\n')));
    QVERIFY2(doubled(logs).isEmpty(), qPrintable(doubled(logs).join('\n')));
    QCOMPARE(r.link.connection_state, uint32_t(CONNECTION_CONNECTED));
    if (lose_one_in > 0)
        QVERIFY2(line.frames_spoilt >= 10, qPrintable(QString::number(line.frames_spoilt)));
}

void tst_full_device::a_page_that_gave_up_loads_when_shown_again_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::newRow("RTU") << modbus_tunnel::form_t::RTU;
    QTest::newRow("MBAP") << modbus_tunnel::form_t::MBAP;
}

// 1.5 s of silence while each page is shown, right after it was switched on:
// whatever gave up then starts again when its page is shown again, and loads.
void tst_full_device::a_page_that_gave_up_loads_when_shown_again()
{
    QFETCH(modbus_tunnel::form_t, form);
    module_rig r(form == modbus_tunnel::form_t::MBAP ? 255 : 252);
    StubLink::wire line(form);
    int quiet_from = -1;
    line.spoil = [&](int send) { return quiet_from >= 0 && send >= quiet_from && send < quiet_from + 150; };
    r.transport.line = &line;
    build_full_device(r.sim);
    QVERIFY(r.discover());
    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        quiet_from = line.sends + 1;
        r.ticks(160);
        r.show(uint8_t((i + 1) % module_count(r)));
        r.ticks(2);
        r.show(uint8_t(i));
        QVERIFY2(tick_until_loaded(r, i, 400), qPrintable(not_loaded(r, i)));
    }
    for (int i = 0; i < module_count(r); ++i)
        QVERIFY2(loaded(r, i), qPrintable(r.module(i)->get_name()));
    // The silences did make fetches give up: what loaded was asked again.
    const int gave_up = failures(r.take_logs()).size();
    QVERIFY2(gave_up >= 5, qPrintable(QString::number(gave_up)));
}

// With everything on, the shown page's live values still come at their pace:
// the sensor's position is asked on every tick, held back at most one tick at a time.
void tst_full_device::live_values_keep_their_pace()
{
    module_rig r(252);
    r.strict_answers = true;
    build_full_device(r.sim);
    QVERIFY(r.discover());
    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        r.ticks(60);
    }
    r.show(1);   // the sensor
    r.ticks(5);
    r.sim.clear_log();
    r.ticks(200);
    int in_a_row = 0;
    int asked = 0;
    for (const QByteArray& packet : r.sim.packets) {
        bool found = false;
        for (const auto& rec : parse_packet(packet))
            found = found || (rec.module == 1 && rec.code == 21);
        asked += found;
        in_a_row = found ? 0 : in_a_row + 1;
        QVERIFY(in_a_row <= 1);
    }
    QVERIFY(asked >= 190);
}

void tst_full_device::unanswered_fetch_ends_data()
{
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<uint8_t>("code");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("failed");
    QTest::newRow("positioner settings") << uint16_t(0x0A06) << uint8_t(7)
        << "0 Позиционер:  обновление настроек модуля..."
        << "3 Позиционер:  не удалось получить параметры модуля";
    QTest::newRow("stop zones") << uint16_t(0x0A06) << uint8_t(9)
        << "0 Дискретный:  обновление настроек подмодуля..."
        << "3 Дискретный:  не удалось получить параметры подмодуля";
    QTest::newRow("math block, every fourth tick") << uint16_t(0x0A0C) << uint8_t(7)
        << "0 Математический:  обновление настроек модуля..."
        << "3 Математический:  не удалось получить параметры модуля";
}

// A fetch the device never answers: its request is logged once, it ends with
// its failure text, and then it stops asking; "Обновить" starts again.
void tst_full_device::unanswered_fetch_ends()
{
    QFETCH(uint16_t, type);
    QFETCH(uint8_t, code);
    QFETCH(QString, asked);
    QFETCH(QString, failed);
    module_rig r;
    r.sim.add_system_module();
    const int i = r.sim.add_module(type, type == 0x0A06 ? QVector<uint16_t>{0} : QVector<uint16_t>{});
    r.sim.modules[i].settings = QByteArray(type == 0x0A0C ? 232 : 28, '\0');
    r.sim.modules[i].submodule_settings = {QByteArray(16, '\0')};
    r.sim.faults.add_line_fault(line_fault::unheard({code}));
    QVERIFY(r.discover());
    r.show(uint8_t(i));
    // 49 sends spaced: about 250 ticks, 350 every fourth tick.
    r.ticks(400);
    const QStringList logs = r.take_logs();
    QCOMPARE(logs.count(asked), 1);
    QCOMPARE(logs.count(failed), 1);
    const int tries = r.sim.count_requests(uint8_t(i), code);
    QVERIFY(tries >= 20);
    r.ticks(100);
    QCOMPARE(r.sim.count_requests(uint8_t(i), code), tries);
    QCOMPARE(r.take_logs(), QStringList());

    // The operator asks again: a new series, its text logged once.
    auto* m = dynamic_cast<CKTQ_module_base*>(r.module(i));
    if (code == 7)
        m->request_settings();
    else
        m->active_submodule()->request_settings();
    // Asked at once; nothing answered since the last lost ask, so the first
    // re-ask waits twice that ask's wait (the line's measured answer time and
    // 4 polls), then its turn: 13 ticks; 19 to 23 every fourth tick, as the
    // answer time measured from the traffic before differs.
    r.ticks(30);
    QVERIFY(r.sim.count_requests(uint8_t(i), code) > tries + 1);
    QCOMPARE(r.take_logs(), QStringList{asked});
}

// The test device is as strict as a real one: an answer over the transport's
// limit never arrives (and fails the test that caused it), records that do
// not fit the answer packet are left out, and a refused write changes nothing.
void tst_full_device::strict_test_device()
{
    module_rig r(249);
    r.sim.add_system_module();
    r.transport.answers.enqueue(QByteArray(250, '\0'));
    expect_warning(QRegularExpression(QStringLiteral("over the transport's limit of 249")));
    QCOMPARE(int(r.transport.receive(r.link.rx_buffer)), 0);

    r.sim.answer_limit = 20;
    r.sim.modules[0].settings = QByteArray(10, '\1');
    expect_warning(QRegularExpression(QStringLiteral("does not fit the answer packet")));
    const QByteArray answer = r.sim.handle_packet(make_packet({{0, 7, {}}, {0, 7, {}}}));
    QCOMPARE(parse_packet(answer).size(), 1);
    QCOMPARE(r.sim.dropped.size(), 1);

    r.sim.answer_limit = 255;
    r.sim.faults.refuse_codes.insert(8);
    const QByteArray refused = r.sim.handle_packet(make_packet({{0, 8, QByteArray(10, '\7')}}));
    QCOMPARE(parse_packet(refused).first().data, QByteArray(1, '\0'));
    QCOMPARE(r.sim.modules[0].settings, QByteArray(10, '\1'));
}

QTEST_MAIN(tst_full_device)
#include "tst_full_device.moc"
