#include "ack_faults.h"
#include "ask_timing.h"
#include "comm_fixture.h"
#include "operator_edit.h"
#include "warning_guard.h"

#include "modules/comm/submodule_radio_sync_wnd.h"
#include "modules/system/module_system_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>

using __ktq_sm_radio_sync::CKTQ_sm_radio_sync;
using sync_sm = CKTQ_sm_radio_sync;

namespace {

// A sync block: mode, address, device count; cells given or all {0, 0}; byte 51 = 0x5A.
QByteArray sync_block(int mode, int address, int devices, const QByteArray& cells = QByteArray())
{
    QByteArray b(52, '\0');
    b[0] = 3;    // 250 kbit/s
    b[1] = 2;    // channel
    b[2] = char(mode);
    b[3] = char(address);
    b[4] = char(devices);
    b[5] = 4;
    b[6] = 10;
    b[7] = 1;
    b[8] = char(0xC8);   // 200 ms
    b[10] = 1;
    b.replace(11, cells.size(), cells);
    b[51] = 0x5A;
    return b;
}

QByteArray default_cells(int a)
{
    QByteArray c(40, '\0');
    for (int k = 0; k < 20; ++k) {
        c[2 * k] = char(k);
        c[2 * k + 1] = 1;
    }
    c[0] = char(a);
    c[2 * a] = 0;
    return c;
}

struct radio_sync_fixture : comm_fixture
{
    submodule_radio_sync_wnd* w = nullptr;
    explicit radio_sync_fixture(const QByteArray& block = sync_block(1, 1, 2, default_cells(1)))
        : comm_fixture(0x010E, {0x0100, 0x0101}, {block, QByteArray(8, '\0')})
    {
        if (bring_up())
            w = sub<submodule_radio_sync_wnd>(0);
    }
    template <class T>
    T* c(const char* name) const { return module_rig::child<T>(w, name); }

    void statistics_page()
    {
        c<QPushButton>("OptionFieldSelect_Btn")->click();
    }
    // The sync codes queued in each of the next ticks.
    QStringList codes(int ticks)
    {
        QStringList out;
        for (int t = 0; t < ticks; ++t) {
            r.tick();
            QStringList codes;
            for (int code : last_codes())
                codes << QString::number(code);
            out << codes.join(QLatin1Char(','));
        }
        return out;
    }
};

} // namespace

class tst_radio_sync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void defaults();
    void fetch_gives_up();
    void parameters_reply();
    void default_cell_table_data();
    void default_cell_table();
    void replies_bounded_by_the_arrays();
    void measurement_replies_by_state();
    void unanswered_result_is_asked_again_data();
    void unanswered_result_is_asked_again();
    void unanswered_measurement_is_asked_again();
    void unacknowledged_measurements_say_nothing();
    void results_after_a_lost_series_are_taken();
    void measurement_without_room_goes_later();
    void counter_reset_texts();

    void fetch_then_settings();
    void loads_with_every_fourth_answer_lost_data();
    void loads_with_every_fourth_answer_lost();
    void restored_link_asks_everything_again();
    void restored_link_forgets_the_question_it_cut();
    void address_typed_replaces_the_cells();
    void showing_a_block_keeps_its_pairs();
    void master_and_slave_ranges();
    void ranges_follow_the_new_block();
    void oversized_device_count();
    void statistics_cycle();
    void statistics_table();
    void apply_saves_in_the_same_packet();
    void apply_without_system_window();
    void cell_editor_bounds();
    void settings_block_layout_data();
    void settings_block_layout();
};

void tst_radio_sync::defaults()
{
    submodule_fixture<sync_sm> f;
    QByteArray expected = sync_block(1, 1, 1);
    expected[0] = 0, expected[1] = 0, expected[7] = 0, expected[10] = 0, expected[51] = 0;
    QCOMPARE(bytes_of(f.w.settings, 52), expected);
    QCOMPARE(f.w.get_name(), QStringLiteral("Синхро"));

    submodule_radio_sync_wnd w(nullptr, 0x0100, &f.link, comm_index, nullptr);
    QCOMPARE(module_rig::child<QStackedWidget>(&w, "OptionsFields_StcWdg")->currentIndex(), 0);
    auto* lvl = module_rig::child<QComboBox>(&w, "SyncLvl_CmbBx");
    auto* model = qobject_cast<QStandardItemModel*>(lvl->model());
    QVERIFY(model->item(1)->isEnabled());
    QVERIFY(!model->item(2)->isEnabled());
    QVERIFY(!model->item(3)->isEnabled());
    auto* address = module_rig::child<QSpinBox>(&w, "SyncAddress_SpnBx");
    QCOMPARE(address->maximum(), 19);
}

// The axis question unanswered: asked again four times, after ten polls and
// one poll more at each re-ask, then the failure text once and nothing more
// until the page is shown again.
void tst_radio_sync::fetch_gives_up()
{
    const QString failed = QStringLiteral("3 Синхро:  не удалось получить параметры подмодуля");
    {
        // Through the tick, where the line shows each loss.
        comm_fixture r(0x010E, {0x0100, 0x0101}, {sync_block(1, 1, 2), QByteArray(8, '\0')});
        r.r.sim.faults.add_line_fault({comm_index, 65, line_mode::lost});
        QVERIFY(r.start());
        const QVector<int> at = r.send_ticks(65, 200);
        QCOMPARE(at.size(), 5);
        QVector<int> gaps;
        for (int i = 1; i < at.size(); ++i)
            gaps << at[i] - at[i - 1];
        QCOMPARE(gaps, (QVector<int>{10, 11, 12, 13}));
        QCOMPARE(r.r.take_logs().filter(QStringLiteral("Синхро")), QStringList{failed});
    }
    // Bare polls show no line order: each ask counts as lost when its time is over.
    submodule_fixture<sync_sm> f;
    QVector<int> asked;
    for (int t = 0; t < 300; ++t)
        if (f.poll() == QStringList{"65:"})
            asked << t;
    QCOMPARE(asked.size(), 5);
    QCOMPARE(f.logs(), QStringList{failed});
    QVERIFY(f.w.axis_request.given_up());
    // A late answer does not restart it; the operator's "Обновить" brings the block.
    f.reply(65, hex("04"));
    QVERIFY(f.w.axis_request.given_up());
    QCOMPARE(int(f.w.axis_limit), 0);
    f.w.request_settings();
    f.reply(9, sync_block(1, 1, 2));
    QCOMPARE(int(f.w.settings_fetch.needed), 0);
    f.logs();
    // The page shown again asks the question again, and takes its answer.
    f.w.page_shown();
    QCOMPARE(f.poll(), QStringList{"65:"});
    f.reply(65, hex("04"));
    QCOMPARE(int(f.w.axis_limit), 4);
    QCOMPARE(int(f.w.fetch_state), 3);
    for (int t = 0; t < 20; ++t)
        QVERIFY(f.poll().isEmpty());
    QVERIFY(f.logs().isEmpty());
}

void tst_radio_sync::parameters_reply()
{
    submodule_fixture<sync_sm> f;
    f.poll();
    f.poll();
    f.reply(65, hex("04 00"));
    QCOMPARE(int(f.w.fetch_state), 2);
    // Asked again: each answer answers one ask.
    QCOMPARE(f.poll(), QStringList{"65:"});
    f.reply(65, hex("04"));
    QCOMPARE(int(f.w.fetch_state), 3);
    QCOMPARE(int(f.w.axis_limit), 4);
    // On every fourth turn of the class's counter, and not again while its
    // answer may still come.
    sync_sm::fetch_divider = 0;
    QStringList polls;
    for (int t = 0; t < 8; ++t)
        polls << f.poll().join(' ');
    QCOMPARE(polls, (QStringList{"9:", "", "", "", "", "", "", ""}));
    f.reply(9, sync_block(0, 0, 3).left(51));
    QCOMPARE(int(f.w.settings_fetch.needed), 1);
    // Of the wrong size: asked again at the counter's fourth turn after it, and that answer taken.
    polls.clear();
    for (int t = 0; t < 8; ++t)
        polls << f.poll().join(' ');
    QCOMPARE(polls, (QStringList{"", "", "", "9:", "", "", "", ""}));
    f.reply(9, sync_block(0, 0, 3));
    QCOMPARE(int(f.w.settings_fetch.needed), 0);
    QVERIFY(f.poll().isEmpty());
}

void tst_radio_sync::default_cell_table_data()
{
    QTest::addColumn<int>("address");
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
    QTest::newRow("19") << 19;
}

void tst_radio_sync::default_cell_table()
{
    QFETCH(int, address);
    submodule_fixture<sync_sm> f;
    f.w.settings[51] = 0x5A;
    f.w.set_default_cells(address);
    QCOMPARE(bytes_of(f.w.settings + 11, 40), default_cells(address));
    QCOMPARE(int(f.w.settings[51]), 0x5A);
    if (address == 3)
        QCOMPARE(bytes_of(f.w.settings + 11, 10), hex("03 01 01 01 02 01 00 01 04 01"));
    // An address beyond the table only moves pair 0.
    f.w.set_default_cells(25);
    QCOMPARE(int(f.w.settings[11]), 25);
    QCOMPARE(int(f.w.settings[51]), 0x5A);
}

void tst_radio_sync::replies_bounded_by_the_arrays()
{
    submodule_fixture<sync_sm> f;
    f.reply(9, sync_block(1, 1, 20));
    QByteArray forty(40, '\x01');
    f.reply(60, forty);
    QCOMPARE(int(f.w.total_errors[19]), 0x0101);
    // The operator's "Обновить" brings a block of 25 devices.
    f.w.request_settings();
    f.reply(9, sync_block(1, 1, 25));
    f.w.total_errors[19] = 0;
    f.reply(60, QByteArray(50, '\x02'));   // sized for 25 devices
    f.reply(61, QByteArray(50, '\x02'));
    f.reply(60, forty);                    // not 2N for N = 25 either
    QCOMPARE(int(f.w.total_errors[19]), 0);
    QCOMPARE(int(f.w.series_errors[0]), 0);
    QCOMPARE(f.w.device_count(), -1);
}

void tst_radio_sync::measurement_replies_by_state()
{
    submodule_fixture<sync_sm> f;
    f.reply(9, sync_block(1, 1, 2));
    f.w.debug_enabled = 1;
    // The measurement turn of the statistics cycle: what it asks.
    auto turn = [&f] {
        sync_sm::stats_phase = 0;
        return f.poll();
    };
    const QByteArray result = hex("01 03 00 00 D8 FF 05 00");
    f.reply(64, result);                    // nothing asked for
    QCOMPARE(int(f.w.measure_kind), 0);
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.measure_state), 0);
    QCOMPARE(turn(), QStringList{"63:01"});
    QCOMPARE(int(f.w.measure_state), 1);
    f.reply(64, result);
    QCOMPARE(int(f.w.measure_state), 1);
    f.reply(63, hex("00"));
    QCOMPARE(int(f.w.measure_state), 0);
    QCOMPARE(turn(), QStringList{"63:00"});
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.measure_state), 2);
    f.reply(64, result);                    // acknowledged, but not asked yet
    QCOMPARE(int(f.w.measure_state), 2);
    QCOMPARE(turn(), QStringList{"64:"});
    f.reply(64, result.left(7));
    QCOMPARE(int(f.w.measure_state), 2);
    f.reply(63, hex("00"));                 // a repeated acknowledgement
    QCOMPARE(int(f.w.measure_state), 2);
    // The short one was the answer of its ask: asked again.
    QCOMPARE(turn(), QStringList{"64:"});
    f.reply(64, result);
    QCOMPARE(int(f.w.measure_state), 0);
    QCOMPARE(int(f.w.measure_kind), 1);
    QCOMPARE(int(f.w.measure_values[0]), -40);
    QCOMPARE(int(f.w.answered_mask[0]), 3);
    QCOMPARE(turn(), QStringList{"63:01"});
    f.reply(63, hex("F0"));
    QCOMPARE(turn(), QStringList{"64:"});
    f.reply(64, hex("02 03 00 00 01 00 01 00"));
    QCOMPARE(int(f.w.answered_mask[0]), 0);
    // A copy of the result already taken changes nothing.
    f.reply(64, result);
    QCOMPARE(int(f.w.measure_kind), 2);
    QCOMPARE(int(f.w.measure_values[0]), 1);
    QCOMPARE(int(f.w.answered_mask[0]), 0);
}

// Through the tick, where the line shows each loss: a lost result is asked
// again at the first measurement turn after its wait, each wait a poll
// longer than the one before (a turn comes every third poll, then on every
// poll while nothing goes), four times; then the measurement ends quietly
// and the next one starts.
void tst_radio_sync::unanswered_result_is_asked_again_data()
{
    QTest::addColumn<int>("lost");     // results lost before one comes
    QTest::addColumn<QString>("turns");
    QTest::newRow("one lost") << 1 << "64 64 63";
    QTest::newRow("all lost") << 99 << "64 64 64 64 . 64 . . . 63";
}

void tst_radio_sync::unanswered_result_is_asked_again()
{
    QFETCH(int, lost);
    QFETCH(QString, turns);
    radio_sync_fixture f(sync_block(1, 1, 2));
    QVERIFY(f.w);
    f.device_module().blobs[QStringLiteral("measure")] = hex("01 03 00 00 D8 FF 05 00");
    sync_sm::stats_phase = 0;
    f.statistics_page();
    // The first measurement goes, and from then on its results are lost.
    f.r.tick();
    QCOMPARE(f.last_codes(), QVector<int>{63});
    line_fault results{comm_index, 64, line_mode::lost};
    results.count = lost;
    f.r.sim.faults.add_line_fault(results);
    f.r.take_logs();
    // The measurement turns only: the counters' turns between them.
    QStringList got;
    for (int t = 0; t < 40 && got.size() < turns.split(' ').size(); ++t) {
        const bool measurement_turn = sync_sm::stats_phase % 3 == 0;
        f.r.tick();
        if (!measurement_turn)
            continue;
        const QVector<int> codes = f.last_codes();
        got << (codes.isEmpty() ? QStringLiteral(".") : QString::number(codes.first()));
    }
    QCOMPARE(got.join(' '), turns);
    QCOMPARE(int(f.w->measure_kind), lost < 99 ? 1 : 0);
    QCOMPARE(f.r.take_logs().filter(QStringLiteral("Синхро")), QStringList());
}

void tst_radio_sync::unanswered_measurement_is_asked_again()
{
    submodule_fixture<sync_sm> f;
    f.reply(9, sync_block(1, 1, 2));
    f.w.debug_enabled = 1;
    sync_sm::stats_phase = 0;
    QCOMPARE(f.poll(), QStringList{"63:01"});
    QCOMPARE(f.poll(), QStringList{"60:"});
    QCOMPARE(f.poll(), QStringList{"61:"});
    f.logs();
    // The measurement step waits 500 ms for the acknowledgement, as every
    // command does, then asks with the other selector; a background poll
    // says nothing of the lost answer. Bare polls read what came only at the
    // next poll: the wait ends at the 52nd poll after the measurement.
    for (int t = 3; t < ack_ticks + 2; ++t)
        QVERIFY2(f.poll().isEmpty(), qPrintable(QString::number(t)));
    QVERIFY(f.logs().isEmpty());
    QCOMPARE(f.poll(), QStringList{"63:00"});
    QCOMPARE(int(f.w.measure_state), 1);
    QVERIFY(f.logs().isEmpty());
}

// The statistics page shown for 5 s (500 polls) on a device that never
// acknowledges a measurement: the measurement is asked again and again, and
// the log stays silent about it.
void tst_radio_sync::unacknowledged_measurements_say_nothing()
{
    radio_sync_fixture f(sync_block(1, 1, 3));
    QVERIFY(f.w);
    lose_answers(f.r, comm_index, 63);
    f.statistics_page();
    f.r.take_logs();
    f.r.ticks(500);
    QVERIFY(f.sent(63).size() >= 5);
    QCOMPARE(f.r.take_logs().filter(QStringLiteral("Синхро")), QStringList());
    // The counters still come in meanwhile.
    QCOMPARE(int(f.w->total_errors[2]), 102);
}

// Every result of one measurement lost: the next measurement's result is
// its own, and is taken.
void tst_radio_sync::results_after_a_lost_series_are_taken()
{
    radio_sync_fixture f(sync_block(1, 1, 2));
    QVERIFY(f.w);
    f.statistics_page();
    // Every poll a measurement turn.
    auto turn = [&f] {
        sync_sm::stats_phase = 0;
        f.r.tick();
        QStringList out;
        for (int code : f.last_codes())
            out << QString::number(code);
        return out.join(',');
    };
    f.r.take_logs();
    QCOMPARE(turn(), QStringLiteral("63"));
    const int lost = f.r.sim.faults.add_line_fault({comm_index, 64, line_mode::lost});
    // Five asks, each re-ask waiting a poll longer than the one before (the
    // line shows each loss two polls after its ask); then it ends at the
    // seventeenth turn.
    const QVector<int> asked_at{0, 2, 4, 7, 11};
    for (int t = 0; t < 16; ++t)
        QCOMPARE(turn(), asked_at.contains(t) ? QStringLiteral("64") : QString());
    QCOMPARE(turn(), QString());
    QCOMPARE(int(f.w->measure_state), 0);
    f.r.sim.faults.remove_line_fault(lost);
    QCOMPARE(turn(), QStringLiteral("63"));
    QCOMPARE(turn(), QStringLiteral("64"));
    f.r.tick();
    QCOMPARE(int(f.w->measure_state), 0);
    QCOMPARE(int(f.w->measure_values[0]), -40);
    QCOMPARE(f.r.take_logs().filter(QStringLiteral("Синхро")), QStringList());
}

// A measurement turn whose packet has no room: the measurement goes at the
// next turn, with the selector it was to carry.
void tst_radio_sync::measurement_without_room_goes_later()
{
    submodule_fixture<sync_sm> f;
    f.reply(9, sync_block(1, 1, 2));
    f.w.debug_enabled = 1;
    f.w.measure_selector = 0;
    sync_sm::stats_phase = 0;
    f.start_tick();
    f.fill_up();
    f.w.poll();
    QCOMPARE(int(f.w.measure_state), int(sync_sm::MEASURE_DUE));
    QCOMPARE(f.poll(), QStringList{"60:"});
    QCOMPARE(f.poll(), QStringList{"61:"});
    QCOMPARE(f.poll(), QStringList{"63:01"});
    QCOMPARE(int(f.w.measure_state), int(sync_sm::MEASURE_AWAIT_ACK));
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.measure_state), int(sync_sm::MEASURE_ACKED));
}

void tst_radio_sync::counter_reset_texts()
{
    submodule_fixture<sync_sm> f;
    // Unasked, an acknowledgement logs nothing.
    f.reply(62, hex("F0"));
    QVERIFY(f.logs().isEmpty());
    // Two presses, two requests, one text for each answer.
    f.w.clear_error_counters();
    QCOMPARE(f.queued(), QStringList{"62:"});
    f.w.clear_error_counters();
    QCOMPARE(f.queued(), (QStringList{"62:", "62:"}));
    f.reply(62, hex("F0"));
    f.reply(62, hex("01"));
    // A copy of an answer: nothing more.
    f.reply(62, hex("F0"));
    // A full packet, and the next one full too: the postponement text.
    f.fill_up();
    f.w.clear_error_counters();
    QCOMPARE(f.logs(), (QStringList{"0 Синхро:  запрос обнуления счетчиков ошибок",
                                    "0 Синхро:  запрос обнуления счетчиков ошибок",
                                    "2 Синхро:  счетчики ошибок сброшены",
                                    "3 Синхро:  в сбросе счетчиков ошибок отказано",
                                    "3 Синхро:  запрос выполнения команды отложен, т.к. буфер связи переполнен"}));
}

void tst_radio_sync::fetch_then_settings()
{
    radio_sync_fixture f;
    QVERIFY(f.w);
    QCOMPARE(f.sent(65).size(), 1);
    QVERIFY(f.sent(9).size() >= 1);
    QCOMPARE(int(f.w->axis_limit), 4);
    QVERIFY(f.r.log_lines().contains(QStringLiteral("2 Синхро:  настройки подмодуля обновлены")));
    f.r.tick();
    QCOMPARE(f.c<QComboBox>("RadioSpeed_CmbBx")->currentIndex(), 3);
    QCOMPARE(f.c<QSpinBox>("RadioChannel_SpnBx")->value(), 2);
    QCOMPARE(f.c<QSpinBox>("SyncTimeout_SpnBx")->value(), 200);
    QVERIFY(f.c<QCheckBox>("SyncSimultaneousLatch_ChBx")->isChecked());
    QCOMPARE(f.c<QComboBox>("SyncLvl_CmbBx")->currentIndex(), 1);
}

void tst_radio_sync::loads_with_every_fourth_answer_lost_data()
{
    QTest::addColumn<int>("phase");   // the packets k with k % 4 == phase get no answer
    for (int phase = 0; phase < 4; ++phase)
        QTest::addRow("packets %d, %d, ...", phase, phase + 4) << phase;
}

// A line that loses every fourth answer from the first frame on: the device
// is discovered and the sync page loads, its axis limit and its block, with
// no failure text.
void tst_radio_sync::loads_with_every_fourth_answer_lost()
{
    QFETCH(int, phase);
    // The pace is shared by the class: the rows count from its start.
    sync_sm::fetch_divider = 0;
    const QByteArray block = sync_block(1, 1, 2, default_cells(1));
    comm_fixture f(0x010E, {0x0100, 0x0101}, {block, QByteArray(8, '\0')});
    int packets = 0;
    f.r.sim.faults.silent_packets = phase == 0 ? 1 : 0;
    QObject::connect(&f.r.sim, &SimDevice::packet_answered, [&] {
        if (++packets % 4 == phase)
            f.r.sim.faults.silent_packets = 1;
    });
    QVERIFY(f.bring_up(400));
    auto* w = f.sub<submodule_radio_sync_wnd>(0);
    QVERIFY(w);
    QCOMPARE(int(w->axis_limit), 4);
    QCOMPARE(bytes_of(w->settings, 52).toHex(' '), block.toHex(' '));
    f.r.tick();
    QCOMPARE(module_rig::child<QSpinBox>(w, "RadioChannel_SpnBx")->value(), 2);
    const QString failures = f.r.log_lines().filter(QStringLiteral("Синхро")).join('\n');
    QVERIFY2(!failures.contains(QStringLiteral("не удалось")), qPrintable(failures));
    QVERIFY(packets > 40);
}

// After "Соединение восстановлено" the device may have restarted: its axis
// limit and then its block are asked again; nothing is written.
void tst_radio_sync::restored_link_asks_everything_again()
{
    radio_sync_fixture f;
    QVERIFY(f.w);
    f.r.sim.faults.silent_packets = silent_for_a_lost_link;
    const QString lost = QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения...");
    for (int t = 0; t < silent_for_a_lost_link && !f.r.log_lines().contains(lost); ++t)
        f.r.tick();
    QVERIFY(f.r.log_lines().contains(lost));
    f.device_module().blobs[QStringLiteral("axis_limit")] = hex("06");
    f.device_module().submodule_settings[0][6] = 20;
    f.r.take_logs();
    f.r.sim.clear_log();
    QVector<QVector<int>> codes;
    for (int t = 0; t < 20; ++t) {
        f.r.tick();
        codes << f.last_codes();
    }
    const QStringList logs = f.r.take_logs();
    QVERIFY(logs.contains("2 Соединение восстановлено"));
    QCOMPARE(f.sent(65).size(), 1);
    QCOMPARE(f.sent(9).size(), 1);
    // The limit first, the block after it.
    const auto first = [&codes](int code) {
        for (int t = 0; t < codes.size(); ++t)
            if (codes[t].contains(code))
                return t;
        return -1;
    };
    QVERIFY(first(65) >= 0);
    QVERIFY(first(9) > first(65));
    QCOMPARE(int(f.w->axis_limit), 6);
    QCOMPARE(int(f.w->settings[6]), 20);
    QCOMPARE(logs.count("2 Синхро:  настройки подмодуля обновлены"), 1);
    QVERIFY(f.sent(10).isEmpty());
}

// The link is lost while the axis question waits for its answers: once it is
// restored, the device answers the question asked anew, and that answer is
// taken (those asked before the loss never come).
void tst_radio_sync::restored_link_forgets_the_question_it_cut()
{
    comm_fixture f(0x010E, {0x0100, 0x0101}, {sync_block(1, 1, 2, default_cells(1)), QByteArray(8, '\0')});
    int unheard = f.r.sim.faults.add_line_fault({comm_index, 65, line_mode::unheard});
    QVERIFY(f.r.discover());
    f.r.tabs.show();
    f.r.show(comm_index);
    for (int t = 0; t < 100 && f.sent(65).size() < 2; ++t)
        f.r.tick();
    QCOMPARE(f.sent(65).size(), 2);
    f.r.sim.faults.remove_line_fault(unheard);
    QVERIFY(lose_and_restore_link(f.r));
    f.r.take_logs();
    auto* w = f.sub<submodule_radio_sync_wnd>(0);
    QVERIFY(w);
    const int asked = f.sent(65).size();
    for (int t = 0; t < 60 && w->settings_fetch.needed; ++t)
        f.r.tick();
    QCOMPARE(f.sent(65).size(), asked + 1);
    QCOMPARE(int(w->axis_limit), 4);
    QCOMPARE(int(w->settings_fetch.needed), 0);
    QVERIFY(!f.r.log_lines().contains(QStringLiteral("3 Синхро:  не удалось получить параметры подмодуля")));
}

void tst_radio_sync::address_typed_replaces_the_cells()
{
    radio_sync_fixture f(sync_block(1, 5, 8, QByteArray(40, '\x07')));
    QVERIFY(f.w);
    f.r.tick();
    // Showing a received block keeps its cells.
    QCOMPARE(bytes_of(f.w->settings + 11, 40), QByteArray(40, '\x07'));
    auto* address = f.c<QSpinBox>("SyncAddress_SpnBx");
    QCOMPARE(address->value(), 5);
    address->selectAll();
    QTest::keyClicks(address, "3");
    QCOMPARE(int(f.w->settings[3]), 3);
    QCOMPARE(bytes_of(f.w->settings + 11, 10), hex("03 01 01 01 02 01 00 01 04 01"));
    QCOMPARE(bytes_of(f.w->settings + 11, 40), default_cells(3));
    QCOMPARE(int(f.w->settings[51]), 0x5A);
}

void tst_radio_sync::showing_a_block_keeps_its_pairs()
{
    QByteArray cells = default_cells(1);
    cells[0] = 0, cells[1] = 10;
    radio_sync_fixture f(sync_block(1, 1, 2, cells));
    QVERIFY(f.w);
    f.r.tick();
    QCOMPARE(f.c<QSpinBox>("CellSettings_CPD_SpnBx")->value(), 10);
    // The device's next block has pair 0 {15, 1}.
    cells[0] = 15, cells[1] = 1;
    const QByteArray next = sync_block(1, 1, 2, cells);
    f.device_module().submodule_settings[0] = next;
    QTest::mouseClick(f.c<QPushButton>("SettingsUpd_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(bytes_of(f.w->settings, 52).toHex(' '), next.toHex(' '));
    QCOMPARE(f.c<QSpinBox>("CellSettings_StartCell_SpnBx")->value(), 15);
    QCOMPARE(f.c<QSpinBox>("CellSettings_CPD_SpnBx")->value(), 1);
    QTest::mouseClick(f.c<QPushButton>("SettingsSet_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).last().toHex(' '), next.toHex(' '));
}

void tst_radio_sync::master_and_slave_ranges()
{
    radio_sync_fixture f(sync_block(0, 7, 1, QByteArray(40, '\x07')));
    QVERIFY(f.w);
    f.r.tick();
    auto* address = f.c<QSpinBox>("SyncAddress_SpnBx");
    auto* count = f.c<QSpinBox>("SyncAxisNum_SpnBx");
    QCOMPARE(address->value(), 0);
    QVERIFY(!address->isEnabled());
    QCOMPARE(count->minimum(), 1);
    QCOMPARE(count->maximum(), 20);
    QCOMPARE(int(f.w->settings[3]), 0);
    QCOMPARE(bytes_of(f.w->settings + 11, 40), default_cells(0));
    // Slave, address 5.
    f.c<QComboBox>("SyncMode_CmbBx")->setCurrentIndex(1);
    f.r.tick();
    QVERIFY(address->isEnabled());
    QCOMPARE(address->minimum(), 1);
    QCOMPARE(address->maximum(), 19);
    QCOMPARE(int(f.w->settings[3]), 1);   // 0 is no slave address: shown and kept as 1
    address->setValue(5);
    f.r.tick();
    QCOMPARE(count->minimum(), 6);
    QCOMPARE(count->value(), 6);
    QCOMPARE(int(f.w->settings[4]), 6);
}

void tst_radio_sync::ranges_follow_the_new_block()
{
    radio_sync_fixture f(sync_block(0, 0, 1, default_cells(0)));
    QVERIFY(f.w);
    f.r.tick();
    // The device now reports a slave with address 5 and 7 devices.
    f.device_module().submodule_settings[0] = sync_block(1, 5, 7, QByteArray(40, '\x02'));
    f.w->request_settings();
    f.r.ticks(2);
    QCOMPARE(int(f.w->settings[3]), 5);
    QCOMPARE(int(f.w->settings[4]), 7);
    QCOMPARE(bytes_of(f.w->settings + 11, 40), QByteArray(40, '\x02'));
    QCOMPARE(f.c<QSpinBox>("SyncAddress_SpnBx")->value(), 5);
    QCOMPARE(f.c<QSpinBox>("SyncAxisNum_SpnBx")->value(), 7);
    // A count below what the address needs is raised and kept.
    f.device_module().submodule_settings[0] = sync_block(1, 9, 3, QByteArray(40, '\x02'));
    f.w->request_settings();
    f.r.ticks(2);
    QCOMPARE(int(f.w->settings[4]), 10);
    QCOMPARE(int(f.w->settings[3]), 9);
}

void tst_radio_sync::oversized_device_count()
{
    radio_sync_fixture f(sync_block(1, 1, 25));
    QVERIFY(f.w);
    f.statistics_page();
    f.r.ticks(6);
    // Replies sized for 25 devices are not taken; the table stops at 20 rows.
    QCOMPARE(f.c<QTableWidget>("Status_Tbl")->rowCount(), 20);
    QCOMPARE(int(f.w->total_errors[0]), 0);
    QCOMPARE(int(f.w->measure_kind), 0);
}

void tst_radio_sync::statistics_cycle()
{
    radio_sync_fixture f(sync_block(1, 1, 3));
    QVERIFY(f.w);
    QVERIFY(f.codes(4).join(QString()).isEmpty());   // nothing while the settings page is shown
    f.statistics_page();
    QCOMPARE(int(f.w->debug_enabled), 1);
    QCOMPARE(f.c<QGroupBox>("Options_GpBx")->title(), QStringLiteral("Отладка"));
    const QStringList codes = f.codes(9);
    // Three phases; the measurement step waits for its acknowledgement.
    QCOMPARE(codes.count(QStringLiteral("60")), 3);
    QCOMPARE(codes.count(QStringLiteral("61")), 3);
    QCOMPARE(codes.count(QStringLiteral("63")) + codes.count(QStringLiteral("64")), 3);
    // The selector takes turns: RSSI first, then LQI.
    QCOMPARE(f.sent(63), (QVector<QByteArray>{hex("01"), hex("00")}));
    QCOMPARE(int(f.w->total_errors[2]), 102);
    QCOMPARE(int(f.w->series_errors[2]), 2);
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();
    QCOMPARE(int(f.w->debug_enabled), 0);
    QCOMPARE(f.c<QGroupBox>("Options_GpBx")->title(), QStringLiteral("Настройки"));
    QVERIFY(f.codes(4).join(QString()).isEmpty());
}

void tst_radio_sync::statistics_table()
{
    // The phase is shared by the class: the timeline below counts from its start.
    sync_sm::stats_phase = 0;
    radio_sync_fixture f(sync_block(1, 1, 5));
    QVERIFY(f.w);
    f.statistics_page();
    f.r.ticks(12);
    auto* table = f.c<QTableWidget>("Status_Tbl");
    QCOMPARE(table->rowCount(), 5);
    QCOMPARE(table->verticalHeaderItem(4)->text(), QStringLiteral("4"));
    QCOMPARE(table->item(4, 2)->text(), QStringLiteral("104"));
    QCOMPARE(table->item(4, 3)->text(), QStringLiteral("4"));
    // Both measurements have come in by now: RSSI (selector 1), then LQI.
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("-41"));
    QCOMPARE(table->item(1, 0)->background().color(), QColor(Qt::white));
    // Device 2 does not answer: red 0 in the column of the next result.
    const int kind = 1 - f.w->measure_selector;
    f.device_module().blobs[QStringLiteral("measure")] =
        QByteArray(1, char(kind)) + hex("03 00 00") + hex("01 00 02 00 03 00 04 00 05 00");
    f.r.ticks(6);
    QCOMPARE(table->item(2, kind)->text(), QStringLiteral("0"));
    QCOMPARE(table->item(2, kind)->background().color(), QColor(Qt::red));
    QCOMPARE(table->item(1, kind)->text(), QStringLiteral("2"));
    // A kind above 1 leaves both columns as they were.
    const QString rssi = table->item(1, 0)->text(), lqi = table->item(1, 1)->text();
    f.device_module().blobs[QStringLiteral("measure")] = hex("02 FF 00 00") + QByteArray(10, '\x09');
    f.r.ticks(6);
    QCOMPARE(table->item(1, 0)->text(), rssi);
    QCOMPARE(table->item(1, 1)->text(), lqi);
    // Fewer devices: fewer rows.
    f.w->settings[4] = 3;
    f.r.tick();
    QCOMPARE(table->rowCount(), 3);
}

void tst_radio_sync::apply_saves_in_the_same_packet()
{
    radio_sync_fixture f;
    QVERIFY(f.w);
    QVERIFY(f.r.module_as<module_system_wnd>(0));
    f.r.take_logs();
    QTest::mouseClick(f.c<QPushButton>("SettingsSet_Btn"), Qt::LeftButton);
    f.r.tick();
    const QByteArray packet = f.r.transport.sent.last();
    const QByteArray write = hex("37 01 0A") + bytes_of(f.w->settings, 52);
    const int at = packet.indexOf(write);
    QVERIFY(at > 0);
    QVERIFY(packet.indexOf(hex("03 00 19"), at + write.size()) > at);
    QCOMPARE(f.r.sim.modules[1].submodule_settings[0], bytes_of(f.w->settings, 52));
    const QStringList logs = f.r.take_logs();
    QVERIFY(logs.contains(QStringLiteral("0 Синхро:  изменение настроек подмодуля...")));
    QVERIFY(logs.indexOf(QStringLiteral("0 Синхро:  изменение настроек подмодуля...")) <
            logs.indexOf(QStringLiteral("0 Системный:  запрос выполнения команды...")));
}

void tst_radio_sync::apply_without_system_window()
{
    submodule_fixture<sync_sm> f;
    QVERIFY(!f.device.module_at(0));
    submodule_radio_sync_wnd w(nullptr, 0x0100, &f.link, comm_index, nullptr, save_all_settings_of(&f.device));
    QTest::mouseClick(module_rig::child<QPushButton>(&w, "SettingsSet_Btn"), Qt::LeftButton);
    const QStringList q = f.queued();
    QCOMPARE(q.size(), 1);
    QVERIFY(q[0].startsWith(QStringLiteral("10:")));
}

void tst_radio_sync::cell_editor_bounds()
{
    radio_sync_fixture f;
    QVERIFY(f.w);
    auto* axis = f.c<QSpinBox>("CellSettings_Axis_SpnBx");
    auto* start = f.c<QSpinBox>("CellSettings_StartCell_SpnBx");
    auto* cpd = f.c<QSpinBox>("CellSettings_CPD_SpnBx");
    axis->setValue(6);
    QCOMPARE(axis->value(), 3);   // axis_limit 4
    axis->setValue(4);
    QCOMPARE(axis->value(), 3);
    cpd->setValue(5);
    start->setValue(19);
    QCOMPARE(cpd->value(), 1);
    QCOMPARE(bytes_of(f.w->settings + 11 + 6, 2), hex("13 01"));
    cpd->setValue(20);
    QCOMPARE(int(f.w->settings[11 + 7]), 19);   // through the editor at most 19
    f.r.tick();
    QCOMPARE(start->value(), 1);
}

void tst_radio_sync::settings_block_layout_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");   // from the offset on; every other byte as the device sent it

    // The device's block: 250 kbit/s, channel 2, slave 4 of 9 devices, 6-byte
    // positions, series 12, latch on, 300 ms, tracking; its own cells; 0x5A last.
    QTest::newRow("speed") << QByteArray("RadioSpeed_CmbBx") << 0 << "3" << "1" << hex("01");
    QTest::newRow("channel") << QByteArray("RadioChannel_SpnBx") << 1 << "2" << "1" << hex("01");
    // The master is device 0 and gets the plain cell table.
    QTest::newRow("mode master") << QByteArray("SyncMode_CmbBx") << 2 << "1" << "0"
                                 << hex("00 00 09 06 0C 01 2C 01 01") + default_cells(0);
    // A new address brings the default cells for it.
    QTest::newRow("address") << QByteArray("SyncAddress_SpnBx") << 3 << "4" << "7"
                             << hex("07 09 06 0C 01 2C 01 01") + default_cells(7);
    QTest::newRow("device count") << QByteArray("SyncAxisNum_SpnBx") << 4 << "9" << "15" << hex("0F");
    QTest::newRow("position size") << QByteArray("SyncCoordinateSize_SpnBx") << 5 << "6" << "8" << hex("08");
    QTest::newRow("error series") << QByteArray("SyncErrorCriticalSeries_SpnBx") << 6 << "12" << "99" << hex("63");
    QTest::newRow("latch") << QByteArray("SyncSimultaneousLatch_ChBx") << 7 << "1" << "" << hex("00");
    QTest::newRow("timeout") << QByteArray("SyncTimeout_SpnBx") << 8 << "300" << "1000" << hex("E8 03");
    QTest::newRow("answer algorithm") << QByteArray("SyncLvl_CmbBx") << 10 << "1" << "0" << hex("00");
    QTest::newRow("first cell of device 0") << QByteArray("CellSettings_StartCell_SpnBx") << 11 << "4" << "2" << hex("02");
    QTest::newRow("cells of device 0") << QByteArray("CellSettings_CPD_SpnBx") << 12 << "1" << "3" << hex("03");
}

void tst_radio_sync::settings_block_layout()
{
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    const QByteArray device = hex("03 02 01 04 09 06 0C 01 2C 01 01") + default_cells(4) + hex("5A");
    QCOMPARE(device.size(), 52);
    radio_sync_fixture f(device);
    QVERIFY(f.w);
    f.r.tick();
    QCOMPARE(bytes_of(f.w->settings, 52).toHex(' '), device.toHex(' '));
    QWidget* e = f.c<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    QTest::mouseClick(f.c<QPushButton>("SettingsSet_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).size(), 1);
    QCOMPARE(f.sent(10).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

QTEST_MAIN(tst_radio_sync)
#include "tst_radio_sync.moc"
