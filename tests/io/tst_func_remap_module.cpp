#include <QtTest>

#include "func_remap_fixture.h"
#include "packet_fill.h"
#include "ack_faults.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "warning_guard.h"

using __ktq_m_func_remap::CKTQ_func_remap;

namespace {

QStringList numbered(const char* format, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::fromUtf8(format).arg(i);
    return out;
}

QVector<int> indexes(const QVector<QByteArray>& sent)
{
    QVector<int> out;
    for (const auto& d : sent)
        out << (d.isEmpty() ? -1 : uint8_t(d[0]));
    return out;
}

QVector<int> range(int n)
{
    QVector<int> out;
    for (int i = 0; i < n; ++i)
        out << i;
    return out;
}

const QString kByRecordRead = QStringLiteral(
    "1 размер настроек модуля превышает размер пакета управления. Настройки будут считаны посигнально");
const QString kByRecordWrite = QStringLiteral(
    "1 размер настроек превышает размер пакета управления. Настройки будут записаны посигнально");
const QString kWait = QStringLiteral("3 необходимо дождаться получения всех параметров модуля");
const QString kAsked = QStringLiteral("0 обновление настроек модуля...");
const QString kLoaded = QStringLiteral("2 настройки модуля обновлены");

void limits()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("usb, 249") << 249;
    QTest::newRow("255") << 255;
}

} // namespace

class tst_func_remap_module : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void structure_fetch_order_data() { limits(); }
    void structure_fetch_order();
    void structure_reply_of_wrong_length_asked_again_data();
    void structure_reply_of_wrong_length_asked_again();
    void step_never_taken_ends_data();
    void step_never_taken_ends();
    void state_reply_of_one_byte_only();
    void blob_path_data() { limits(); }
    void blob_path();
    void short_blob_dropped();
    void unanswered_blob_ends();
    void record_path_data() { limits(); }
    void record_path();
    void blob_or_records_data();
    void blob_or_records();
    void empty_tables();
    void blob_round_trip();
    void blob_write_refused();
    void record_write_with_refusal_data();
    void record_write_with_refusal();
    void record_reply_for_another_index();
    void gives_up_without_answer();
    void busy_buttons();
    void reread_by_records_after_switch_on();
    void reread_blob_after_switch_on();
    void stray_replies_change_nothing_data();
    void stray_replies_change_nothing();
    void switched_off_before_load_refuses();
    void postponed_update_takes_no_blob();
    void answer_lost_once_data();
    void answer_lost_once();
    void silent_step_asked_again_when_shown_data();
    void silent_step_asked_again_when_shown();
    void copy_of_an_answer_changes_nothing_data();
    void copy_of_an_answer_changes_nothing();
    void record_write_without_answer_ends();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void record_acknowledgements_doubled_or_late();
    void unsolicited_acknowledgements_log_nothing();
    void lost_blob_write_fetches_again();
    void lost_refresh_asked_again();
    void restored_link_reads_everything_again_data() { limits(); }
    void restored_link_reads_everything_again();
    void paused_record_write_ends_when_the_link_is_restored();
    void record_write_acknowledged_late();
    void late_answers_land_in_their_records();
    void load_or_restart_during_a_transfer_data();
    void load_or_restart_during_a_transfer();
};

void tst_func_remap_module::structure_fetch_order()
{
    QFETCH(int, limit);
    func_remap_fixture f(QByteArray("\x03\x02\x01", 3), limit);
    f.dev().blobs[QStringLiteral("inputs")] = hex("01 00 01 01 02 05");
    f.dev().blobs[QStringLiteral("outputs")] = hex("01 07 02 09");
    QVERIFY(f.run_until_loaded());

    QCOMPARE(f.codes().mid(0, 6), (QVector<int>{20, 23, 21, 24, 22, 7}));
    QCOMPARE(f.texts(), (QStringList{"2 получено количество входных функций", "2 получен список входных функций",
                                     "2 получено количество выходных функций", "2 получен список выходных функций",
                                     "2 получено количество функций байпаса", kAsked, kLoaded}));
    QCOMPARE(int(f.w->n_input_functions), 3);
    QCOMPARE(int(f.w->n_output_functions), 2);
    QCOMPARE(int(f.w->n_bypasses), 1);
    QCOMPARE(int(f.w->input_functions[2].module), 2);
    QCOMPARE(int(f.w->input_functions[2].function), 5);
    QCOMPARE(int(f.w->output_functions[1].function), 9);
    // The device answers each request by the next tick, which asks the next
    // one; the blob at the first odd count after the bypass count; nothing
    // once loaded.
    QCOMPARE(f.r.sim.codes_per_packet(remap_index), (QVector<QVector<int>>{{}, {}, {20}, {23}, {21}, {24}, {22}, {}, {7}, {}}));
    const int sent = f.codes().size();
    f.r.ticks(10);
    QCOMPARE(f.codes().size(), sent);
}

void tst_func_remap_module::structure_reply_of_wrong_length_asked_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("wrong");
    // Counts 2 / 2 / 1: each list is 4 bytes.
    QTest::newRow("input count of two bytes") << 20 << hex("02 00");
    QTest::newRow("input list one entry short") << 23 << hex("01 00");
    QTest::newRow("output count of no bytes") << 21 << QByteArray();
    QTest::newRow("output list a byte long") << 24 << hex("01 00 01 01 00");
    QTest::newRow("bypass count of two bytes") << 22 << hex("01 01");
}

void tst_func_remap_module::structure_reply_of_wrong_length_asked_again()
{
    QFETCH(int, code);
    QFETCH(QByteArray, wrong);
    func_remap_fixture f;
    f.set_tables();
    bool spoilt = false;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == remap_index && rec.code == code && !spoilt) {
                rec.data = wrong;
                spoilt = true;
            }
    };
    QVERIFY(f.run_until_loaded());
    QVERIFY(spoilt);
    QVector<int> expected{20, 23, 21, 24, 22, 7};
    expected.insert(expected.indexOf(code), code);
    QCOMPARE(f.codes(), expected);
    QCOMPARE(f.tables(), f.dev().settings);
    // The drop itself says nothing.
    QCOMPARE(f.texts(), (QStringList{"2 получено количество входных функций", "2 получен список входных функций",
                                     "2 получено количество выходных функций", "2 получен список выходных функций",
                                     "2 получено количество функций байпаса", kAsked, kLoaded}));
}

void tst_func_remap_module::step_never_taken_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<QStringList>("before");
    const QByteArray small("\x02\x02\x01", 3), large("\x2e\x16\x00", 3);
    const QStringList structure{"2 получено количество входных функций", "2 получен список входных функций",
                                "2 получено количество выходных функций", "2 получен список выходных функций",
                                "2 получено количество функций байпаса"};
    QTest::newRow("input count") << 20 << small << QStringList();
    QTest::newRow("input list") << 23 << small << QStringList(structure.mid(0, 1));
    QTest::newRow("output count") << 21 << small << QStringList(structure.mid(0, 2));
    QTest::newRow("output list") << 24 << small << QStringList(structure.mid(0, 3));
    QTest::newRow("bypass count") << 22 << small << QStringList(structure.mid(0, 4));
    QTest::newRow("input record") << 25 << large << (structure + QStringList{kAsked, kByRecordRead});
    // Record by record, after a load: every write of record 0 refused.
    QTest::newRow("input record write") << 28 << large << QStringList{kByRecordWrite};
}

// The device answers one step of a transfer always with another length (or
// refuses a record): the step goes again until its tries are spent (a read
// as often as a lost one, five sends; a refused record 49), then the failure
// text once, and nothing more is sent.
void tst_func_remap_module::step_never_taken_ends()
{
    QFETCH(int, code);
    QFETCH(QByteArray, counts);
    QFETCH(QStringList, before);
    func_remap_fixture f(counts);
    f.set_tables();
    const bool write = code == 28;
    if (write) {
        QVERIFY(f.run_until_loaded(800));
        f.texts();
        f.r.sim.faults.refuse_codes = {uint8_t(code)};
        f.w->send_settings();
    } else {
        f.r.sim.faults.wrong_length_codes = {uint8_t(code)};
    }
    f.r.ticks(200);
    const QString failed = QStringLiteral("3 не удалось получить всех параметров модуля");
    QStringList texts = f.texts();
    if (write)
        QCOMPARE(texts.count(QStringLiteral("3 ошибка записи настроек входного сигнала 0")),
                 most_sends);
    texts.removeAll(QStringLiteral("3 ошибка записи настроек входного сигнала 0"));
    QCOMPARE(texts, before + QStringList{failed});
    if (write) {
        // The write ended: the operator may write or read again.
        QVERIFY(f.w->transfer_idle());
        QVERIFY(!f.w->settings_fetch.needed);
    } else {
        QVERIFY(f.w->transfer_given_up());
    }
    QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)), write ? most_sends : 1 + read_re_asks);
    const int sent = f.codes().size();
    f.r.ticks(200);
    QCOMPARE(f.codes().size(), sent);
    QCOMPARE(f.texts(), QStringList());
}

void tst_func_remap_module::state_reply_of_one_byte_only()
{
    func_remap_fixture f;
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == remap_index && rec.code == 3)
                rec.data.append('\0');
    };
    f.r.ticks(8);
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.codes(), QVector<int>());
    f.r.transport.rewrite = nullptr;
    QVERIFY(f.run_until_loaded());
    // Switched on: a two-byte "off" does not switch it off.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == remap_index && rec.code == 3)
                rec.data = hex("01 00");
    };
    f.r.ticks(4);
    QCOMPARE(int(f.w->get_state()), 0);
    QVERIFY(!f.w->settings_fetch.needed);
}

void tst_func_remap_module::blob_path()
{
    QFETCH(int, limit);
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3), limit);
    f.set_tables();
    QCOMPARE(f.tables_size(), 170);
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.w->settings_size(), 170);
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), 1);
    for (int code : {25, 26, 27})
        QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)), 0);
    QCOMPARE(f.texts().last(), kLoaded);
}

void tst_func_remap_module::short_blob_dropped()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    int cut = 3;
    f.r.transport.rewrite = [&cut](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 7 && cut > 0) {
                rec.data.chop(1);
                --cut;
            }
    };
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), 4);
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.texts().count(kLoaded), 1);
    // Asked again spaced from each short answer, a poll more each time, on
    // the shared counter's turns: never in a burst.
    QVector<int> at;
    for (int i = 0; i < f.r.sim.packets.size(); ++i)
        for (const auto& rec : parse_packet(f.r.sim.packets[i]))
            if (rec.code == 7)
                at << i;
    QVector<int> gaps;
    for (int i = 1; i < at.size(); ++i)
        gaps << at[i] - at[i - 1];
    QCOMPARE(gaps, (QVector<int>{3, 4, 5}));
}

// Tables the device never sends as a blob are asked for a bounded number of
// times, then given up with the failure text; a switch-on asks again.
void tst_func_remap_module::unanswered_blob_ends()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(300);
    const QString failed = QStringLiteral("3 не удалось получить всех параметров модуля");
    const QStringList texts = f.texts();
    QCOMPARE(texts.count(failed), 1);
    QCOMPARE(texts.last(), failed);
    const int tries = f.r.sim.count_requests(remap_index, 7);
    QVERIFY(tries >= 20);
    f.r.ticks(100);
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), tries);
    QCOMPARE(f.texts(), QStringList());

    f.r.sim.faults.remove_line_fault(unheard);
    f.r.off_and_on(remap_index);
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.texts(), (QStringList{kAsked, kLoaded}));
}

void tst_func_remap_module::record_path()
{
    QFETCH(int, limit);
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3), limit);
    f.set_tables();
    QCOMPARE(f.tables_size(), 250);
    QVERIFY(f.run_until_loaded(800));

    QCOMPARE(indexes(f.r.sent(remap_index, 25)), range(46));
    QCOMPARE(indexes(f.r.sent(remap_index, 26)), range(22));
    QCOMPARE(f.r.sim.count_requests(remap_index, 27), 0);
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), 0);
    QCOMPARE(f.tables(), f.dev().settings);
    QVERIFY(f.w->transfer_idle());

    QStringList expected{"2 получено количество входных функций", "2 получен список входных функций",
                         "2 получено количество выходных функций", "2 получен список выходных функций",
                         "2 получено количество функций байпаса", kAsked, kByRecordRead};
    expected << numbered("2 получены настройки входного сигнала %1", 46)
             << numbered("2 получены настройки выходного сигнала %1", 22) << kLoaded;
    QCOMPARE(f.texts(), expected);
}

void tst_func_remap_module::blob_or_records_data()
{
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<bool>("blob");
    QTest::newRow("235 bytes: blob") << QByteArray("\x3a\x01\x00", 3) << true;
    QTest::newRow("236 bytes: records") << QByteArray("\x3b\x00\x00", 3) << false;
    QTest::newRow("45/23/0, 249 bytes: records") << QByteArray("\x2d\x17\x00", 3) << false;
    QTest::newRow("0/0/40, 240 bytes: records") << QByteArray("\x00\x00\x28", 3) << false;
    QTest::newRow("0/80/0, 240 bytes: records") << QByteArray("\x00\x50\x00", 3) << false;
}

void tst_func_remap_module::blob_or_records()
{
    QFETCH(QByteArray, counts);
    QFETCH(bool, blob);
    func_remap_fixture f(counts);
    f.set_tables(3);
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.r.sim.count_requests(remap_index, 7) > 0, blob);
    const int n_in = uint8_t(counts[0]), n_out = uint8_t(counts[1]), n_bypass = uint8_t(counts[2]);
    const QStringList read = f.texts();
    QCOMPARE(read.contains(kByRecordRead), !blob);
    if (!blob) {
        QCOMPARE(indexes(f.r.sent(remap_index, 27)), range(n_bypass));
        QStringList expected{"2 получено количество входных функций", "2 получен список входных функций",
                             "2 получено количество выходных функций", "2 получен список выходных функций",
                             "2 получено количество функций байпаса", kAsked, kByRecordRead};
        expected << numbered("2 получены настройки входного сигнала %1", n_in)
                 << numbered("2 получены настройки выходного сигнала %1", n_out)
                 << numbered("2 получены настройки сигнала байпаса %1", n_bypass) << kLoaded;
        QCOMPARE(read, expected);
    }

    // Writing goes the same way.
    f.r.sim.clear_log();
    f.w->send_settings();
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(f.r.sim.count_requests(remap_index, 8), blob ? 1 : 0);
    QCOMPARE(f.dev().settings, pattern(f.tables_size(), 3));
    if (blob) {
        QCOMPARE(f.r.sent(remap_index, 8).first().size(), f.tables_size());
    } else {
        QStringList expected{kByRecordWrite};
        expected << numbered("2 настройки входного сигнала %1 записаны", n_in)
                 << numbered("2 настройки выходного сигнала %1 записаны", n_out)
                 << numbered("2 настройки сигнала байпаса %1 записаны", n_bypass)
                 << QStringLiteral("2 настройки модуля изменены");
        QCOMPARE(f.texts(), expected);
    }
}

void tst_func_remap_module::empty_tables()
{
    func_remap_fixture f(QByteArray("\x00\x00\x00", 3));
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sent(remap_index, 7).size(), 1);
    QCOMPARE(f.texts().last(), kLoaded);
    f.w->send_settings();
    f.r.ticks(2);
    QCOMPARE(f.r.sent(remap_index, 8), (QVector<QByteArray>{QByteArray()}));
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "2 настройки изменены"}));
}

void tst_func_remap_module::blob_round_trip()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables(11);
    const QByteArray device_tables = f.dev().settings;
    QVERIFY(f.run_until_loaded());
    f.texts();
    auto* set = f.child<QPushButton>("Remap_Settings_set_Btn");
    QTest::mouseClick(set, Qt::LeftButton);
    f.r.ticks(2);
    const QVector<QByteArray> written = f.r.sent(remap_index, 8);
    QCOMPARE(written.size(), 1);
    QCOMPARE(written[0], device_tables);
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "2 настройки изменены"}));
}

// A refused blob: the refusal once, then the tables the device kept are
// fetched and shown; the write is not sent again.
void tst_func_remap_module::blob_write_refused()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    const QByteArray device_tables = f.dev().settings;
    QVERIFY(f.run_until_loaded());
    f.texts();
    f.r.sim.faults.refuse_codes.insert(8);
    QVERIFY(f.w->input_records[0].state != 1);
    f.w->input_records[0].state = 1;
    f.w->send_settings();
    f.r.ticks(4);
    QCOMPARE(f.r.sent(remap_index, 8).size(), 1);
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "3 в изменении настроек отказано", kAsked, kLoaded}));
    QCOMPARE(f.dev().settings, device_tables);
    QCOMPARE(f.tables(), device_tables);
    f.r.ticks(ack_ticks + 2);
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.r.sent(remap_index, 8).size(), 1);
}

void tst_func_remap_module::record_write_with_refusal_data()
{
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<int>("group");   // whose record 2 is refused once: 0 inputs, 2 bypasses
    QTest::newRow("input record") << QByteArray("\x2e\x16\x00", 3) << 0;
    QTest::newRow("bypass record") << QByteArray("\x00\x00\x28", 3) << 2;
}

void tst_func_remap_module::record_write_with_refusal()
{
    QFETCH(QByteArray, counts);
    QFETCH(int, group);
    const int n[] = {uint8_t(counts[0]), uint8_t(counts[1]), uint8_t(counts[2])};
    const int sizes[] = {4, 3, 6};
    const uint8_t code = uint8_t(28 + group);
    func_remap_fixture f(counts);
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.texts();
    f.r.sim.clear_log();
    // The source address is byte 3 of an input record and of a bypass record.
    if (group == 0)
        f.w->input_records[2].source_address = 31;
    else
        f.w->bypass_records[2].source_address = 31;
    int acks = 0;
    f.r.transport.rewrite = [&acks, code](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == code && ++acks == 3)
                rec.data = hex("00");
    };
    f.w->send_settings();
    QCOMPARE(f.texts(), QStringList{kByRecordWrite});
    QVERIFY(f.w->settings_fetch.needed);
    QVERIFY(f.run_until_loaded(800));

    for (int g = 0; g < 3; ++g) {
        QVector<int> expected = range(n[g]);
        if (g == group)
            expected.insert(3, 2);   // record 2 once more after its refusal
        QCOMPARE(indexes(f.r.sent(remap_index, uint8_t(28 + g))), expected);
    }
    const QVector<QByteArray> writes = f.r.sent(remap_index, code);
    QCOMPARE(writes[2], writes[3]);
    QCOMPARE(uint8_t(writes[3][4]), uint8_t(31));

    const char* const written[] = {"2 настройки входного сигнала %1 записаны",
                                   "2 настройки выходного сигнала %1 записаны",
                                   "2 настройки сигнала байпаса %1 записаны"};
    const char* const refused[] = {"3 ошибка записи настроек входного сигнала 2",
                                   "3 ошибка записи настроек выходного сигнала 2",
                                   "3 ошибка записи настроек сигнала байпаса 2"};
    QStringList log;
    int offset = 0;
    for (int g = 0; g < 3; ++g) {
        QStringList part = numbered(written[g], n[g]);
        if (g == group)
            part.insert(2, QString::fromUtf8(refused[g]));
        log << part;
        if (g < group)
            offset += n[g] * sizes[g];
    }
    log << QStringLiteral("2 настройки модуля изменены");
    QCOMPARE(f.texts(), log);
    QCOMPARE(uint8_t(f.dev().settings[offset + 2 * sizes[group] + 3]), uint8_t(31));
}

void tst_func_remap_module::record_reply_for_another_index()
{
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    f.set_tables();
    int n = 0;
    f.r.transport.rewrite = [&n](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 25 && ++n == 3)
                rec.data[0] = 3;   // the answer for record 2 names record 3
    };
    QVERIFY(f.run_until_loaded(800));
    QVector<int> expected = range(46);
    expected.insert(3, 2);
    QCOMPARE(indexes(f.r.sent(remap_index, 25)), expected);
    QCOMPARE(f.tables(), f.dev().settings);
}

// A step the device never answers is asked again at the last poll of each
// wait (ten polls, each re-ask's one longer than the one before), four
// times, then given up with the failure text once.
void tst_func_remap_module::gives_up_without_answer()
{
    func_remap_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({21}));
    int ticks = 0;
    while (f.r.sim.count_requests(remap_index, 21) == 0 && ticks++ < 20)
        f.r.tick();
    f.texts();
    int now = 0;   // polls since the first ask
    for (int lost = 1; lost <= read_re_asks; ++lost) {
        const int due = ask_tick(0, read_wait, lost);
        f.r.ticks(due - now - 1);
        QCOMPARE(f.r.sim.count_requests(remap_index, 21), lost);
        f.r.tick();
        QCOMPARE(f.r.sim.count_requests(remap_index, 21), lost + 1);
        now = due;
    }
    // The last wait says nothing until its last poll, which gives up.
    f.r.ticks(ask_tick(0, read_wait, read_re_asks + 1) - now - 1);
    QCOMPARE(f.texts(), QStringList());
    f.r.tick();
    QCOMPARE(f.texts(), QStringList{"3 не удалось получить всех параметров модуля"});
    QVERIFY(f.w->transfer_given_up());
    f.r.ticks(10);
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.codes(), (QVector<int>{20, 23, 21, 21, 21, 21, 21}));

    f.w->send_settings();
    f.w->update_settings();
    f.r.ticks(3);
    QCOMPARE(f.texts(), QStringList{kWait});
    QCOMPARE(f.codes(), (QVector<int>{20, 23, 21, 21, 21, 21, 21}));
}

void tst_func_remap_module::busy_buttons()
{
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    f.set_tables();
    f.r.ticks(12);
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(int(f.w->reads.code()), int(CKTQ_func_remap::CODE_READ_INPUT));
    f.texts();
    const int index = f.w->reads.item();
    f.w->update_settings();
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.w->reads.item(), index);
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_set_Btn"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_set_Btn"), Qt::LeftButton);
    QCOMPARE(f.texts(), (QStringList{kWait, kWait}));
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(f.r.sim.count_requests(remap_index, 28), 0);

    // "Обновить" when loaded reads record by record again.
    f.r.sim.clear_log();
    f.texts();
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_upd_Btn"), Qt::LeftButton);
    QCOMPARE(f.texts(), (QStringList{kAsked, kByRecordRead}));
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(indexes(f.r.sent(remap_index, 25)), range(46));
}

void tst_func_remap_module::reread_by_records_after_switch_on()
{
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.dev().state = 1;
    f.r.ticks(3);
    QVERIFY(f.w->get_state() != 0);
    f.dev().settings = pattern(f.tables_size(), 99);
    f.r.sim.clear_log();
    f.texts();
    f.dev().state = 0;
    f.r.ticks(3);
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(f.texts(), (QStringList{kAsked, kByRecordRead}));
    f.w->send_settings();
    QCOMPARE(f.texts(), QStringList{kWait});
    QVERIFY(f.run_until_loaded(800));

    // Never a blob that could not arrive; the tables are the device's new ones.
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), 0);
    QCOMPARE(f.r.sim.count_requests(remap_index, 20), 0);
    QCOMPARE(indexes(f.r.sent(remap_index, 25)), range(46));
    QCOMPARE(f.r.sim.count_requests(remap_index, 28), 0);
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.texts().last(), kLoaded);
}

void tst_func_remap_module::reread_blob_after_switch_on()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.dev().state = 1;
    f.r.ticks(3);
    f.dev().settings = pattern(170, 42);
    f.r.sim.clear_log();
    f.dev().state = 0;
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), 1);
    QCOMPARE(f.r.sim.count_requests(remap_index, 20), 0);
    QCOMPARE(f.tables(), pattern(170, 42));
}

void tst_func_remap_module::stray_replies_change_nothing_data()
{
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    const QByteArray blob("\x14\x0a\x0a", 3), records("\x2e\x16\x00", 3);
    QTest::newRow("loaded: input record") << blob << 25 << hex("00 01 02 03 04");
    QTest::newRow("loaded: bypass record") << blob << 27 << hex("00 01 02 03 04 05 06");
    QTest::newRow("loaded: write ack") << blob << 28 << hex("f0");
    QTest::newRow("loaded: write refusal") << blob << 29 << hex("00");
    QTest::newRow("loaded: input list") << blob << 23 << QByteArray(40, '\x01');
    QTest::newRow("loaded: output list") << blob << 24 << QByteArray(20, '\x01');
    QTest::newRow("loaded: blob not asked for") << blob << 7 << QByteArray(170, '\x01');
    QTest::newRow("loaded by records: blob") << records << 7 << QByteArray(250, '\x01');
    QTest::newRow("loaded by records: record") << records << 26 << hex("00 01 02 03");
    // Counts nobody asked for do not start a new read, whatever their length.
    QTest::newRow("loaded: input count") << blob << 20 << hex("05");
    QTest::newRow("loaded: bypass count") << blob << 22 << hex("07");
    QTest::newRow("loaded by records: output count") << records << 21 << hex("03");
    QTest::newRow("loaded: input count of two bytes") << blob << 20 << hex("05 05");
    QTest::newRow("loaded: output count of two bytes") << blob << 21 << hex("05 05");
    QTest::newRow("loaded: empty bypass count") << blob << 22 << QByteArray();
}

void tst_func_remap_module::stray_replies_change_nothing()
{
    QFETCH(QByteArray, counts);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    func_remap_fixture f(counts);
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.r.tick();
    // An edit not yet sent, which must survive the stray reply.
    const int row = f.child("Remap_InFunc_state_CmbBx")->currentIndex() == 0 ? 1 : 0;
    f.pick("Remap_InFunc_state_CmbBx", row);
    const QByteArray before = f.tables();
    QVERIFY(before != f.dev().settings);
    f.texts();
    const auto functions = f.w->input_functions;
    f.w->process_reply(reply_of(uint8_t(code), data));
    QCOMPARE(f.tables(), before);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
    QVERIFY(f.w->input_functions.size() == functions.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->input_functions.data()), int(functions.size()) * 2),
             QByteArray(reinterpret_cast<const char*>(functions.data()), int(functions.size()) * 2));
    QCOMPARE(f.texts(), QStringList());
    f.r.sim.clear_log();
    f.r.ticks(4);
    QCOMPARE(f.codes(), QVector<int>());
    QCOMPARE(f.tables(), before);
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentIndex(), row);
}

void tst_func_remap_module::switched_off_before_load_refuses()
{
    func_remap_fixture f;
    f.r.ticks(5);
    QVERIFY(f.w->settings_fetch.needed);
    f.dev().state = 1;
    f.r.ticks(3);
    QVERIFY(f.w->get_state() != 0);
    QVERIFY(!f.w->settings_fetch.needed);
    f.texts();
    f.r.sim.clear_log();
    // Tables never read: neither written nor asked for from the middle of the structure.
    f.w->send_settings();
    f.w->update_settings();
    f.r.ticks(2);
    QCOMPARE(f.texts(), QStringList{kWait});
    QCOMPARE(f.codes(), QVector<int>());
}

void tst_func_remap_module::postponed_update_takes_no_blob()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    // An edit not yet sent.
    const int row = f.child("Remap_InFunc_state_CmbBx")->currentIndex() == 0 ? 1 : 0;
    f.pick("Remap_InFunc_state_CmbBx", row);
    const QByteArray edited = f.tables();
    QVERIFY(edited != f.dev().settings);
    f.texts();

    // "Обновить" with the outgoing packet full: the tick's own state and mode
    // requests, then another module's taking the rest; the next packet is
    // full already.
    link_context& link = f.r.link;
    fill_after_own_requests(link, remap_index);
    QCOMPARE(int(link.tx_packet.get_length()), int(link.tx_packet.get_capacity()));
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_upd_Btn"), Qt::LeftButton);
    QCOMPARE(f.texts(), QStringList{"3 обновление настроек отложено, т.к. буфер связи переполнен"});
    link.reset_tx();

    // A blob nobody asked for.
    bool once = true;
    f.r.transport.rewrite = [&f, &once](QVector<SimRequest>& records) {
        if (once)
            records.append(SimRequest{remap_index, 7, f.dev().settings});
        once = false;
    };
    f.r.ticks(3);
    QCOMPARE(f.tables(), edited);
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentIndex(), row);
}

namespace {
// Counts for each way of reading: one blob, or record by record with records
// in every group.
const QByteArray by_blob("\x02\x02\x01", 3);
const QByteArray by_records("\x2e\x16\x02", 3);

// The packets (by number) that carried a request of this code.
QVector<int> asked_in(const func_remap_fixture& f, int code)
{
    QVector<int> at;
    for (int i = 0; i < f.r.sim.packets.size(); ++i)
        for (const auto& rec : parse_packet(f.r.sim.packets[i]))
            if (rec.module == remap_index && rec.code == code)
                at << i;
    return at;
}
} // namespace

void tst_func_remap_module::answer_lost_once_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<int>("gap");   // ticks from the lost ask to the next one
    QTest::newRow("input count") << 20 << by_blob << 10;
    QTest::newRow("input list") << 23 << by_blob << 10;
    QTest::newRow("output count") << 21 << by_blob << 10;
    QTest::newRow("output list") << 24 << by_blob << 10;
    QTest::newRow("bypass count") << 22 << by_blob << 10;
    // The structure's answers measured the line: 2 polls, then the paced turn.
    QTest::newRow("blob, at the paced poll after the line's answer time") << 7 << by_blob << 3;
    QTest::newRow("input record") << 25 << by_records << 10;
    QTest::newRow("output record") << 26 << by_records << 10;
    QTest::newRow("bypass record") << 27 << by_records << 10;
}

// One answer lost on the line: the same question again, and the tables load
// as usual, each text once.
void tst_func_remap_module::answer_lost_once()
{
    QFETCH(int, code);
    QFETCH(QByteArray, counts);
    QFETCH(int, gap);
    func_remap_fixture f(counts);
    f.set_tables();
    const bool records = counts == by_records;
    const int n = code >= 25 ? uint8_t(counts[code - 25]) : 1;
    f.r.sim.faults.reply_on_attempt[uint8_t(code)] = 2;
    QVERIFY(f.run_until_loaded(800));
    const QVector<int> at = asked_in(f, code);
    QCOMPARE(at.size(), n + 1);
    QCOMPARE(at[1] - at[0], gap);
    if (code >= 25) {
        QVector<int> expected = range(n);
        expected.prepend(0);
        QCOMPARE(indexes(f.r.sent(remap_index, uint8_t(code))), expected);
    }
    QCOMPARE(f.tables(), f.dev().settings);
    const QStringList texts = f.texts();
    QCOMPARE(texts.count(kLoaded), 1);
    QVERIFY(!texts.contains(QStringLiteral("3 не удалось получить всех параметров модуля")));
    QCOMPARE(texts.count(QStringLiteral("2 получено количество функций байпаса")), 1);
    QCOMPARE(texts.contains(kByRecordRead), records);
}

void tst_func_remap_module::silent_step_asked_again_when_shown_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<int>("asks");
    QTest::addColumn<QByteArray>("late");   // its answer, after the give-up
    QTest::newRow("input count") << 20 << by_blob << 5 << hex("02");
    QTest::newRow("output count") << 21 << by_blob << 5 << hex("02");
    QTest::newRow("output list") << 24 << by_blob << 5 << hex("01 07 02 09");
    QTest::newRow("bypass count") << 22 << by_blob << 5 << hex("01");
    QTest::newRow("input record") << 25 << by_records << 5 << hex("00 01 02 03 04");
    QTest::newRow("blob") << 7 << by_blob << most_sends << QByteArray(4 * 2 + 3 * 2 + 6, '\x05');
}

// A question the device never answers ends with the failure text once, and
// nothing more is sent; its answer after that changes nothing; the page shown
// after another page asks the same question again and the read goes on.
void tst_func_remap_module::silent_step_asked_again_when_shown()
{
    QFETCH(int, code);
    QFETCH(QByteArray, counts);
    QFETCH(int, asks);
    QFETCH(QByteArray, late);
    func_remap_fixture f(counts);
    f.set_tables();
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    const QString failed = QStringLiteral("3 не удалось получить всех параметров модуля");
    QStringList texts;
    for (int i = 0; i < 600 && !texts.contains(failed); ++i) {
        f.r.tick();
        texts << f.texts();
    }
    QCOMPARE(texts.count(failed), 1);
    QVERIFY(f.w->transfer_given_up());
    QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)), asks);
    const uint8_t step = f.w->reads.code();
    const int item = f.w->reads.item();
    const QByteArray before = f.tables();

    f.w->process_reply(reply_of(uint8_t(code), late));
    QCOMPARE(f.w->reads.code(), step);
    QCOMPARE(f.w->reads.item(), item);
    QCOMPARE(f.tables(), before);
    QVERIFY(f.w->settings_fetch.needed);
    const int sent = f.codes().size();
    f.r.ticks(50);
    QCOMPARE(f.codes().size(), sent);
    QCOMPARE(f.texts(), QStringList());

    f.r.sim.faults.remove_line_fault(unheard);
    f.r.show(0);
    f.r.tick();
    QCOMPARE(f.codes().size(), sent);
    f.r.show(remap_index);
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(f.codes()[sent], code);
    QCOMPARE(f.tables(), f.dev().settings);
    texts = f.texts();
    QCOMPARE(texts.last(), kLoaded);
    QVERIFY(!texts.contains(failed));
}

void tst_func_remap_module::copy_of_an_answer_changes_nothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("counts");
    QTest::newRow("input count") << 20 << by_blob;
    QTest::newRow("input list") << 23 << by_blob;
    QTest::newRow("output count") << 21 << by_blob;
    QTest::newRow("output list") << 24 << by_blob;
    QTest::newRow("bypass count") << 22 << by_blob;
    QTest::newRow("blob") << 7 << by_blob;
    QTest::newRow("input count, by records") << 20 << by_records;
    QTest::newRow("input record") << 25 << by_records;
    QTest::newRow("bypass record") << 27 << by_records;
}

// The device's first answer of a code comes once more after the tables are
// loaded: an edit not yet sent stays, nothing is logged, nothing asked.
void tst_func_remap_module::copy_of_an_answer_changes_nothing()
{
    QFETCH(int, code);
    QFETCH(QByteArray, counts);
    func_remap_fixture f(counts);
    f.set_tables();
    QByteArray first;
    bool captured = false;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        for (const auto& rec : records)
            if (rec.module == remap_index && rec.code == code && !captured) {
                first = rec.data;
                captured = true;
            }
    };
    QVERIFY(f.run_until_loaded(800));
    QVERIFY(captured);
    f.r.tick();
    const int row = f.child("Remap_InFunc_state_CmbBx")->currentIndex() == 0 ? 1 : 0;
    f.pick("Remap_InFunc_state_CmbBx", row);
    const QByteArray edited = f.tables();
    QVERIFY(edited != f.dev().settings);
    f.texts();
    f.r.sim.clear_log();
    bool once = true;
    f.r.transport.rewrite = nullptr;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (once)
            records.append(SimRequest{remap_index, uint8_t(code), first});
        once = false;
    };
    f.r.ticks(4);
    QVERIFY(!once);
    QCOMPARE(f.tables(), edited);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
    QVERIFY(f.w->tables_loaded());
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.codes(), QVector<int>());
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentIndex(), row);
}

// A record write carries its index: one whose acknowledgement is lost goes
// again once the line shows it lost, as often as a lost read is asked again
// (five sends, each wait a poll longer), then "нет ответа на запрос" and the
// failure text once; the record is not sent again, also not when the page
// is shown again, and the next "Установить" writes again.
void tst_func_remap_module::record_write_without_answer_ends()
{
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.texts();
    f.r.sim.clear_log();
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({28}));
    f.w->send_settings();
    QCOMPARE(f.texts(), QStringList{kByRecordWrite});
    QCOMPARE(f.ask_ticks(28, 15), (QVector<int>{1, 3, 6, 10, 15}));
    QCOMPARE(f.texts(), QStringList());
    // The last one's wait, a poll longer again, ends the write.
    f.r.ticks(5);
    QCOMPARE(f.texts(), QStringList());
    f.r.tick();
    QCOMPARE(f.texts(), (QStringList{"3 нет ответа на запрос", "3 не удалось получить всех параметров модуля"}));
    QCOMPARE(indexes(f.r.sent(remap_index, 28)), (QVector<int>{0, 0, 0, 0, 0}));
    QVERIFY(!f.w->settings_fetch.needed);
    f.r.show_again(remap_index);
    f.r.ticks(50);
    QCOMPARE(f.r.sim.count_requests(remap_index, 28), 1 + read_re_asks);
    QCOMPARE(f.codes(), QVector<int>(1 + read_re_asks, 28));
    QCOMPARE(f.texts(), QStringList());

    f.r.sim.faults.remove_line_fault(unheard);
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_set_Btn"), Qt::LeftButton);
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(indexes(f.r.sent(remap_index, 28)), QVector<int>(1 + read_re_asks, 0) + range(46));
    QCOMPARE(f.texts().last(), QStringLiteral("2 настройки модуля изменены"));
}

void tst_func_remap_module::acknowledgement_faults_data()
{
    ack_fault_rows({
        {"Remap_StateChange_Btn", 4, "состояние изменено"},
        {"Remap_Settings_set_Btn", 8, "настройки изменены"},
    });
}

void tst_func_remap_module::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    auto* b = f.child<QPushButton>(qPrintable(button));
    press_with_ack_fault(f.r, remap_index, uint8_t(code), ack_faults::mode(mode),
                         QStringLiteral("Функциональные сигналы"), success,
                         [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)),
             mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

// Record by record: every acknowledgement brought twice gives one text per
// record; one always lost goes again as often as a lost read, then ends the
// write with "нет ответа на запрос" and its failure text, and its late
// arrivals say nothing and write nothing more.
void tst_func_remap_module::record_acknowledgements_doubled_or_late()
{
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.texts();
    ack_faults twice;
    twice.install(f.r.transport, remap_index, 28, ack_faults::doubled);
    f.w->send_settings();
    QVERIFY(f.run_until_loaded(800));
    QStringList expected{kByRecordWrite};
    expected << numbered("2 настройки входного сигнала %1 записаны", 46)
             << numbered("2 настройки выходного сигнала %1 записаны", 22)
             << QStringLiteral("2 настройки модуля изменены");
    QCOMPARE(f.texts(), expected);
    QCOMPARE(indexes(f.r.sent(remap_index, 28)), range(46));

    f.r.sim.clear_log();
    ack_faults late;
    late.install(f.r.transport, remap_index, 29, ack_faults::lost);
    f.w->send_settings();
    f.r.ticks(150);
    QStringList texts = f.texts();
    QCOMPARE(texts.count(QStringLiteral("3 не удалось получить всех параметров модуля")), 1);
    QCOMPARE(texts.count(QStringLiteral("3 нет ответа на запрос")), 1);
    QCOMPARE(texts.filter(QStringLiteral("выходного сигнала")), QStringList());
    QCOMPARE(indexes(f.r.sent(remap_index, 29)), QVector<int>(1 + read_re_asks, 0));
    late.release();
    f.r.ticks(20);
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.r.sim.count_requests(remap_index, 29), 1 + read_re_asks);
    QVERIFY(f.w->transfer_idle());
}

void tst_func_remap_module::unsolicited_acknowledgements_log_nothing()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.texts();
    for (uint8_t code : {uint8_t(4), uint8_t(8), uint8_t(28), uint8_t(30)})
        for (const char* data : {"F0", "00"})
            f.w->process_reply(reply_of(code, hex(data)));
    QCOMPARE(f.texts(), QStringList());
}

// "Установить" of a blob the device neither applies nor answers: one "нет
// ответа на запрос", then the tables are fetched again and show the device's.
void tst_func_remap_module::lost_blob_write_fetches_again()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    const int row = f.child("Remap_InFunc_state_CmbBx")->currentIndex() == 0 ? 1 : 0;
    f.pick("Remap_InFunc_state_CmbBx", row);
    QVERIFY(f.tables() != f.dev().settings);
    f.texts();
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({8}));
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_set_Btn"), Qt::LeftButton);
    f.r.ticks(settings_write_ticks);
    f.r.sim.faults.remove_line_fault(unheard);
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "3 нет ответа на запрос", kAsked, kLoaded}));
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.child("Remap_InFunc_state_CmbBx")->currentIndex(), 1 - row);
    QCOMPARE(f.r.sim.count_requests(remap_index, 8), write_sends);
}

// "Обновить" of the blob whose answer is lost is asked again, and ends.
void tst_func_remap_module::lost_refresh_asked_again()
{
    func_remap_fixture f(QByteArray("\x14\x0a\x0a", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded());
    f.texts();
    f.r.sim.clear_log();
    f.set_tables(23);
    f.r.sim.faults.reply_on_attempt[7] = 2;
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_upd_Btn"), Qt::LeftButton);
    f.r.ticks(6);
    QCOMPARE(f.r.sim.count_requests(remap_index, 7), 2);
    QCOMPARE(f.tables(), f.dev().settings);
    QCOMPARE(f.texts(), (QStringList{kAsked, kLoaded}));

    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    QTest::mouseClick(f.child<QPushButton>("Remap_Settings_upd_Btn"), Qt::LeftButton);
    // 49 sends, each re-ask waiting the line's answer time and a poll more
    // than the one before, then its paced turn: about 220 ticks.
    f.r.ticks(300);
    QCOMPARE(f.texts(), (QStringList{"0 обновление настроек модуля...",
                                     "3 не удалось получить всех параметров модуля"}));
}

// After a restored link the structure is read again and then the tables,
// whichever way they travel; nothing is written.
void tst_func_remap_module::restored_link_reads_everything_again()
{
    QFETCH(int, limit);
    for (const QByteArray& counts : {QByteArray("\x14\x0a\x0a", 3), QByteArray("\x2e\x16\x00", 3)}) {
        func_remap_fixture f(counts, limit);
        f.set_tables();
        QVERIFY(f.run_until_loaded(800));
        f.texts();
        f.r.sim.clear_log();
        f.dev().blobs[QStringLiteral("counts")] = QByteArray("\x03\x02\x01", 3);
        f.set_tables(31);
        QVERIFY(lose_and_restore_link(f.r));
        QVERIFY(f.run_until_loaded(800));
        QCOMPARE(f.codes().mid(0, 6), (QVector<int>{20, 23, 21, 24, 22, 7}));
        QCOMPARE(int(f.w->n_input_functions), 3);
        QCOMPARE(f.tables(), f.dev().settings);
        const QStringList texts = f.texts();
        QCOMPARE(texts.first(), QStringLiteral("2 получено количество входных функций"));
        QCOMPARE(texts.last(), kLoaded);
        for (int code : {8, 28, 29, 30})
            QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)), 0);
    }
}

// A record-by-record write paused by a switch-off ends when the link is
// restored, with its failure text once; switched on again, the module reads
// everything again and writes nothing more.
void tst_func_remap_module::paused_record_write_ends_when_the_link_is_restored()
{
    func_remap_fixture f(QByteArray("\x2e\x16\x00", 3));
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.texts();
    f.w->send_settings();
    f.r.ticks(10);
    f.dev().state = 1;
    f.r.ticks(3);
    QVERIFY(f.w->get_state() != 0);
    const int written = f.r.sim.count_requests(remap_index, 28);
    QVERIFY(written > 0 && written < 46);
    f.texts();
    QVERIFY(lose_and_restore_link(f.r));
    f.r.ticks(2);
    QCOMPARE(f.texts(), QStringList{"3 не удалось получить всех параметров модуля"});
    f.dev().state = 0;
    QVERIFY(f.run_until_loaded(800));
    QCOMPARE(f.r.sim.count_requests(remap_index, 28), written);
    QCOMPARE(f.texts().count(QStringLiteral("3 не удалось получить всех параметров модуля")), 0);
    QCOMPARE(f.tables(), f.dev().settings);
}

// Every acknowledgement of a record write comes 300 ms late: each record
// waits for its own, the write goes once through all of them and ends with
// its success text.
void tst_func_remap_module::record_write_acknowledged_late()
{
    func_remap_fixture f(by_records);
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.r.tick();
    f.pick("Remap_InFunc_state_CmbBx", f.child("Remap_InFunc_state_CmbBx")->currentIndex() == 0 ? 1 : 0);
    const QByteArray edited = f.tables();
    QVERIFY(edited != f.dev().settings);
    f.texts();
    f.r.sim.clear_log();
    delay_answers(f.r, remap_index, {28, 29, 30}, 30);
    f.w->send_settings();
    QStringList texts;
    for (int i = 0; i < 3000 && !texts.contains(QStringLiteral("2 настройки модуля изменены")); ++i) {
        f.r.tick();
        texts << f.texts();
    }
    QStringList expected{kByRecordWrite};
    expected << numbered("2 настройки входного сигнала %1 записаны", 46)
             << numbered("2 настройки выходного сигнала %1 записаны", 22)
             << numbered("2 настройки сигнала байпаса %1 записаны", 2)
             << QStringLiteral("2 настройки модуля изменены");
    QCOMPARE(texts, expected);
    QCOMPARE(indexes(f.r.sent(remap_index, 28)), range(46));
    QCOMPARE(indexes(f.r.sent(remap_index, 29)), range(22));
    QCOMPARE(indexes(f.r.sent(remap_index, 30)), range(2));
    QCOMPARE(f.dev().settings, edited);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
    f.r.ticks(100);
    QCOMPARE(f.texts(), QStringList());
}

// A line 200 ms slow (every answer packet with an answer of the structure
// or the records 20 polls late, and the packets behind it with it): each
// question waits for its own answer and is asked once; every record lands
// in its place.
void tst_func_remap_module::late_answers_land_in_their_records()
{
    func_remap_fixture f(by_records);
    f.set_tables();
    delay_answers(f.r, remap_index, {20, 21, 22, 23, 24, 25, 26, 27}, 20);
    QVERIFY(f.run_until_loaded(4000));
    f.r.ticks(60);
    QCOMPARE(f.tables(), f.dev().settings);
    // Codes 20..24 in the order asked: 20, 23, 21, 24, 22, each once: the
    // line keeps its order, so nothing shows an answer lost, and until one is
    // measured an answer may take its whole time.
    for (int code = 20; code <= 24; ++code)
        QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)), 1);
    const int counts[] = {46, 22, 2};
    for (int g = 0; g < 3; ++g)
        QCOMPARE(indexes(f.r.sent(remap_index, uint8_t(25 + g))), range(counts[g]));
    const QStringList texts = f.texts();
    QCOMPARE(texts.count(kLoaded), 1);
    QCOMPARE(texts.count(QStringLiteral("2 получено количество функций байпаса")), 1);
    QCOMPARE(texts.count(QStringLiteral("2 получены настройки входного сигнала 45")), 1);
    QVERIFY(!texts.contains(QStringLiteral("3 не удалось получить всех параметров модуля")));
}

void tst_func_remap_module::load_or_restart_during_a_transfer_data()
{
    QTest::addColumn<bool>("writing");    // the transfer: a record write, or a record read
    QTest::addColumn<bool>("restarted");  // a restored link, or "Загрузить"
    QTest::newRow("Загрузить during a record write") << true << false;
    QTest::newRow("Загрузить during a record read") << false << false;
    QTest::newRow("restored link during a record write") << true << true;
    QTest::newRow("restored link during a record read") << false << true;
}

// "Загрузить" halfway through a record-by-record transfer: the transfer goes
// on to its end and then the device's tables are read; the structure is not
// read again. A restored link (the device may have restarted) ends a write
// with its failure text (the record on its way when the line went silent
// can no longer be answered: it ends quietly) and starts a read over: the
// structure, then the tables.
void tst_func_remap_module::load_or_restart_during_a_transfer()
{
    QFETCH(bool, writing);
    QFETCH(bool, restarted);
    func_remap_fixture f(by_records);
    f.set_tables();
    QVERIFY(f.run_until_loaded(800));
    f.texts();
    f.r.sim.clear_log();
    const uint8_t step_code = writing ? 28 : 25;
    if (writing)
        f.w->send_settings();
    else
        QTest::mouseClick(f.child<QPushButton>("Remap_Settings_upd_Btn"), Qt::LeftButton);
    f.r.ticks(10);
    const int done = f.r.sim.count_requests(remap_index, step_code);
    QVERIFY(done > 0 && done < 46);
    // What the device loaded (or held after its restart).
    f.set_tables(41);
    if (restarted)
        QVERIFY(lose_and_restore_link(f.r));
    else
        f.r.device.settings_reloaded_all();
    QVERIFY(f.run_until_loaded(2000));
    f.r.ticks(20);
    const QStringList texts = f.texts();
    const QString failed = QStringLiteral("3 не удалось получить всех параметров модуля");
    QCOMPARE(f.tables(), f.dev().settings);
    const QString no_answer = QStringLiteral("3 нет ответа на запрос");
    if (restarted) {
        QCOMPARE(texts.count(failed), writing ? 1 : 0);
        QCOMPARE(texts.count(no_answer), 0);
        QCOMPARE(f.r.sim.count_requests(remap_index, 20), 1);
        // The write ended with the record that went as the line fell silent,
        // sent once more when its answer could no longer come.
        if (writing)
            QCOMPARE(indexes(f.r.sent(remap_index, 28)), range(done + 1) + QVector<int>{done});
    } else {
        QCOMPARE(texts.count(failed), 0);
        QCOMPARE(texts.count(no_answer), 0);
        QCOMPARE(f.r.sim.count_requests(remap_index, 20), 0);
        if (writing) {
            // Every record written once, then the tables read.
            QCOMPARE(indexes(f.r.sent(remap_index, 28)), range(46));
            QCOMPARE(texts.count(QStringLiteral("2 настройки модуля изменены")), 1);
            QCOMPARE(indexes(f.r.sent(remap_index, 25)), range(46));
        } else {
            // The read to its end, then once more.
            QCOMPARE(indexes(f.r.sent(remap_index, 25)), range(46) + range(46));
            QCOMPARE(texts.count(kLoaded), 2);
        }
    }
    for (int code = 21; code <= 24; ++code)
        QCOMPARE(f.r.sim.count_requests(remap_index, uint8_t(code)), restarted ? 1 : 0);
    if (!writing)
        QCOMPARE(f.r.sim.count_requests(remap_index, 28), 0);
}

QTEST_MAIN(tst_func_remap_module)
#include "tst_func_remap_module.moc"
