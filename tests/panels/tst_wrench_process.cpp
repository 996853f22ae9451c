#include "ack_faults.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "wrench_fixture.h"

#include <QPushButton>
#include <cstring>

namespace {
const QString timeout = QStringLiteral("3 не удалось выполнить команду");

QString key_read(int k)
{
    return QStringLiteral("31:%1").arg(k, 2, 10, QLatin1Char('0'));
}

// The lines of the five key writes.
QStringList keys_written()
{
    QStringList lines;
    for (int k = 1; k <= 5; ++k)
        lines << QStringLiteral("0 изменение настроек гидроключа %1...").arg(k)
              << QStringLiteral("2 настройки гидроключа %1 изменены").arg(k);
    return lines;
}

// The process block of a module made anew, before the device is heard.
QByteArray construction_block()
{
    return hex("00 00 14 E6 58 02 B8 0B 00 00 14 E6 58 02 B8 0B C8 00 C8 00 C8 00 0F 00 02 00 0A"
               "2C 01 02 00 3C 00 14 00 00 00 00 00 00 00 01 00 00 00 00 00 01 01 00 00");
}
} // namespace

class tst_wrench_process : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void read_sequence();
    void short_key_asked_again();
    void key_always_short_gives_up();
    void short_block_asked_again();
    void unanswered_read_ends_data();
    void unanswered_read_ends();
    void lost_read_asked_again_data();
    void lost_read_asked_again();
    void given_up_read_loads_when_shown_again_data();
    void given_up_read_loads_when_shown_again();
    void copy_of_an_answer_changes_nothing_data();
    void copy_of_an_answer_changes_nothing();
    void lost_write_answer_ends_data();
    void lost_write_answer_ends();
    void always_refused_write_ends_data();
    void always_refused_write_ends();
    void write_sequence();
    void refused_key_written_again();
    void refused_block_written_again();
    void names_encoded_in_the_record_data();
    void names_encoded_in_the_record();
    void cyrillic_name_round_trip();
    void name_without_zero_byte();
    void load_defaults();
    void default_key_set_data();
    void default_key_set();
    void construction_defaults();
    void apply_during_read_refused();
    void update_restarts_key_reads();
    void stray_replies_change_nothing_data();
    void stray_replies_change_nothing();
    void request_texts_only_when_queued_data();
    void request_texts_only_when_queued();
    void apply_button_acknowledgements_data();
    void apply_button_acknowledgements();
    void restored_link_reads_everything_again();
    void block_without_room_data();
    void block_without_room();
    void update_during_the_key_writes();
    void update_during_a_block_write_whose_answer_is_lost();
    void restored_link_during_the_key_read();
    void acknowledgement_of_another_length_data();
    void acknowledgement_of_another_length();
    void late_answers_land_in_their_key_data();
    void late_answers_land_in_their_key();
    void late_acknowledgements_end_the_write_written_data();
    void late_acknowledgements_end_the_write_written();
    void reload_marks_the_settings_only_data();
    void reload_marks_the_settings_only();
    void key_acknowledgement_after_update_logs_its_key_data();
    void key_acknowledgement_after_update_logs_its_key();
    void keys_refused_many_times_written_whole();
    void second_transfer_written_like_the_first_data();
    void second_transfer_written_like_the_first();
};

void tst_wrench_process::read_sequence()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());

    // 03 01 07, then 04 01 1F kk for the five keys.
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    int reads = 0;
    for (const QByteArray& p : f.r.transport.sent) {
        if (p.contains(hex("03 01 07")))
            ++reads;
        for (int k = 0; k < 5; ++k)
            if (p.contains(hex("04 01 1F") + char(k)))
                ++reads;
    }
    QCOMPARE(reads, 6);

    QStringList expected{"0 обновление настроек процесса...", "2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        expected << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
                 << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    QCOMPARE(f.module_logs(), expected);

    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(bytes_of(f.w->keys[k], 62), f.dev().blobs.value(QStringLiteral("key%1").arg(k)));
        QCOMPARE(f.w->key_names[k], key_name(k));
    }
    QCOMPARE(int(f.w->refill_table), 1);
    // The read ended with the fifth key.
    QVERIFY(f.w->transfer_idle());

    // Idle afterwards: nothing more of the transfer.
    f.r.ticks(20);
    QCOMPARE(f.transfer_requests().size(), 6);
}

void tst_wrench_process::short_key_asked_again()
{
    wrench_fixture f;
    int cut = 0;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 31 && rec.data.size() == 62 && cut == 0 && rec.data.startsWith("HK2")) {
                rec.data.chop(1);
                ++cut;
            }
    };
    QVERIFY(f.bring_up());
    QCOMPARE(cut, 1);
    QCOMPARE(f.transfer_requests(), (QStringList{"7:", key_read(0), key_read(1), key_read(1),
                                                  key_read(2), key_read(3), key_read(4)}));
    const QStringList logs = f.module_logs();
    // Asked twice, logged once.
    QCOMPARE(logs.count(QStringLiteral("0 обновление настроек гидроключа 2...")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 настройки гидроключа 2 обновлены")), 1);
    QCOMPARE(logs.size(), 12);
    QCOMPARE(bytes_of(f.w->keys[1], 62), f.dev().blobs.value("key1"));
}

// A key the device always answers short: asked again within a lost read's
// bound (1 + 4 asks), logged once, and given up with the failure text; then
// nothing more is asked.
void tst_wrench_process::key_always_short_gives_up()
{
    wrench_fixture f;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 31 && rec.data.size() == 62 && rec.data.startsWith("HK2"))
                rec.data.chop(1);
    };
    f.bring_up();
    f.r.ticks(600);
    const QStringList series{"0 обновление настроек процесса...", "2 настройки процесса обновлены",
                             "0 обновление настроек гидроключа 1...", "2 настройки гидроключа 1 обновлены",
                             "0 обновление настроек гидроключа 2...", timeout};
    QCOMPARE(f.module_logs(), series);
    const int asked = f.transfer_requests().count(key_read(1));
    QCOMPARE(asked, 5);
    f.r.ticks(100);
    QCOMPARE(f.transfer_requests().count(key_read(1)), asked);
    QVERIFY(f.module_logs().isEmpty());
}

void tst_wrench_process::short_block_asked_again()
{
    wrench_fixture f;
    int cut = 0;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 7 && cut == 0) {
                rec.data.chop(1);
                ++cut;
            }
    };
    // Switched on at tick 2, block asked at tick 2; the short answer of
    // tick 3 is asked again a poll later.
    f.r.ticks(3);
    QCOMPARE(f.r.sim.count_requests(wrench_fixture::idx, 7), 1);
    f.r.ticks(1);
    QCOMPARE(f.r.sim.count_requests(wrench_fixture::idx, 7), 2);
    QVERIFY(f.bring_up());
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", "7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.count(QStringLiteral("0 обновление настроек процесса...")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 настройки процесса обновлены")), 1);
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
}

void tst_wrench_process::unanswered_read_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_ask");
    QTest::addColumn<QString>("failure");
    QTest::newRow("block") << 7 << 2 << timeout;
    QTest::newRow("first key") << 31 << 3 << timeout;
}

// A read the controller never answers is asked again four times, the first
// ten polls on and each next a poll later than the one before, and ends with
// its failure text once; then the log stays quiet. A
// switch-on reads again, and "Обновить" reads everything once the controller
// answers.
void tst_wrench_process::unanswered_read_ends()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(QString, failure);
    wrench_fixture f;
    f.r.tabs.show();
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    QVector<int> asked;
    int failed_at = 0;
    for (int i = 0; i < 300; ++i) {
        const int before = f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code));
        f.r.tick();
        if (f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code)) > before)
            asked << f.r.ticks_run;
        if (!failed_at && f.r.log_lines().filter(QRegularExpression(QStringLiteral("^3 "))).size())
            failed_at = f.r.ticks_run;
    }
    QCOMPARE(asked,
             (QVector<int>{first_ask, first_ask + 10, first_ask + 21, first_ask + 33, first_ask + 46}));
    QCOMPARE(failed_at, first_ask + 60);
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList{failure});
    QCOMPARE(logs.count(QStringLiteral("0 обновление настроек процесса...")), 1);
    QCOMPARE(f.r.sim.count_requests(wrench_fixture::idx, 7), code == 7 ? 5 : 1);
    const int requests = f.transfer_requests().size();
    f.r.ticks(100);
    QCOMPARE(f.transfer_requests().size(), requests);
    QCOMPARE(f.module_logs(), QStringList());
    QVERIFY(f.w->settings_fetch.needed);

    // Switched off and on: read again, one series.
    f.r.off_and_on(wrench_fixture::idx);
    f.r.ticks(150);
    QCOMPARE(f.r.sim.count_requests(wrench_fixture::idx, 7), code == 7 ? 10 : 2);
    QCOMPARE(f.module_logs().filter(QRegularExpression(QStringLiteral("^3 "))), QStringList{failure});

    f.r.sim.faults.remove_line_fault(unheard);
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Upd_Btn"), Qt::LeftButton);
    QVERIFY(f.bring_up());
    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
    QCOMPARE(bytes_of(f.w->keys[4], 62), f.dev().blobs.value("key4"));
}

void tst_wrench_process::lost_read_asked_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_ask");
    QTest::addColumn<int>("lost");
    QTest::newRow("block, 1 lost") << 7 << 2 << 1;
    QTest::newRow("block, 4 lost") << 7 << 2 << 4;
    QTest::newRow("first key, 1 lost") << 31 << 3 << 1;
    QTest::newRow("first key, 4 lost") << 31 << 3 << 4;
}

// Lost answers: the read is asked again when its wait is over, logged once,
// and everything loads.
void tst_wrench_process::lost_read_asked_again()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(int, lost);
    wrench_fixture f;
    f.r.sim.faults.reply_on_attempt[uint8_t(code)] = lost + 1;
    QVector<int> asked;
    for (int i = 0; i < ask_tick(0, read_wait, lost) + 10; ++i) {
        const int before = f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code));
        f.r.tick();
        if (f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code)) > before)
            asked << f.r.ticks_run;
    }
    QVector<int> expected;
    for (int i = 0; i <= lost; ++i)
        expected << ask_tick(first_ask, read_wait, i);
    QCOMPARE(asked.mid(0, lost + 1), expected);
    // A key's asks left unanswered may still be answered for 500 ms: the
    // keys after it take no answer that could be one of them (each such ask
    // holds back one answer) and load after them.
    bool up = false;
    for (int i = 0; i < 10 && !up; ++i)
        up = f.bring_up();
    QVERIFY(up);
    if (code == 7) {
        QStringList sequence;
        for (int i = 0; i <= lost; ++i)
            sequence << QStringLiteral("7:");
        for (int k = 0; k < 5; ++k)
            sequence << key_read(k);
        QCOMPARE(f.transfer_requests(), sequence);
    } else {
        const QStringList requests = f.transfer_requests();
        QStringList first{"7:"};
        for (int i = 0; i <= lost; ++i)
            first << key_read(0);
        QCOMPARE(requests.mid(0, lost + 2), first);
        QStringList in_order = requests;
        std::sort(in_order.begin(), in_order.end());
        QCOMPARE(requests.mid(1), in_order.mid(0, in_order.size() - 1));
        for (int k = 1; k < 5; ++k)
            QVERIFY(requests.count(key_read(k)) >= 1 && requests.count(key_read(k)) <= lost + 1);
    }
    QStringList expected_logs{"0 обновление настроек процесса...", "2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        expected_logs << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
                      << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    QCOMPARE(f.module_logs(), expected_logs);
    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
    for (int k = 0; k < 5; ++k)
        QCOMPARE(bytes_of(f.w->keys[k], 62), f.dev().blobs.value(QStringLiteral("key%1").arg(k)));
}

void tst_wrench_process::given_up_read_loads_when_shown_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_ask");
    QTest::addColumn<QString>("asked_again");   // the text of the new series
    QTest::newRow("block") << 7 << 2 << "0 обновление настроек процесса...";
    QTest::newRow("first key") << 31 << 3 << "0 обновление настроек процесса...";
}

// Given up: a late answer changes nothing; the page shown again after
// another reads again from the block and everything loads.
void tst_wrench_process::given_up_read_loads_when_shown_again()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(QString, asked_again);
    wrench_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    f.r.ticks(ask_tick(first_ask, read_wait, 5) + 1);
    QCOMPARE(f.module_logs().filter(QRegularExpression(QStringLiteral("^3 "))).size(), 1);
    const QByteArray settings = bytes_of(f.w->settings, 51);
    const QByteArray keys = bytes_of(&f.w->keys[0][0], 5 * 62);
    QVERIFY(f.w->reads.given_up());
    QCOMPARE(int(f.w->reads.code()), code);
    f.inject(uint8_t(code), code == 7 ? f.dev().settings : f.dev().blobs.value("key0"));
    f.r.ticks(3);
    QCOMPARE(bytes_of(f.w->settings, 51), settings);
    QCOMPARE(bytes_of(&f.w->keys[0][0], 5 * 62), keys);
    QVERIFY(f.w->reads.given_up());
    QCOMPARE(int(f.w->reads.code()), code);
    QCOMPARE(f.w->reads.item(), 0);
    QVERIFY(f.module_logs().isEmpty());

    // Shown again once no answer of the given-up asks can come any more.
    f.r.sim.faults.remove_line_fault(unheard);
    const int asked = f.transfer_requests().size();
    f.r.show(0);
    f.r.ticks(50);
    QCOMPARE(f.transfer_requests().size(), asked);
    f.r.show(wrench_fixture::idx);
    QVERIFY(f.bring_up());
    QCOMPARE(f.transfer_requests().mid(asked),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.value(0), asked_again);
    QVERIFY(logs.filter(QRegularExpression(QStringLiteral("^3 "))).isEmpty());
    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
    for (int k = 0; k < 5; ++k)
        QCOMPARE(bytes_of(f.w->keys[k], 62), f.dev().blobs.value(QStringLiteral("key%1").arg(k)));
    QCOMPARE(int(f.w->refill_table), 1);
}

void tst_wrench_process::copy_of_an_answer_changes_nothing_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("block") << 7;
    QTest::newRow("key record") << 31;
    QTest::newRow("block acknowledgement") << 8;
    QTest::newRow("key acknowledgement") << 30;
}

// Every answer of the code comes twice in its packet: the read and the
// write go as if it had come once.
void tst_wrench_process::copy_of_an_answer_changes_nothing()
{
    QFETCH(int, code);
    wrench_fixture f;
    const bool write = code == 8 || code == 30;
    if (!write)
        double_answers(f.r, wrench_fixture::idx, uint8_t(code));
    QVERIFY(f.bring_up());
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    for (int k = 0; k < 5; ++k)
        QCOMPARE(bytes_of(f.w->keys[k], 62), f.dev().blobs.value(QStringLiteral("key%1").arg(k)));
    QCOMPARE(f.module_logs().size(), 12);
    if (!write)
        return;

    double_answers(f.r, wrench_fixture::idx, uint8_t(code));
    f.r.sim.clear_log();
    f.w->send_settings();
    f.r.ticks(10);
    QStringList codes;
    for (const QString& q : f.transfer_requests())
        codes << (q.startsWith("30:") ? q.left(5) : q.section(':', 0, 0));
    QCOMPARE(codes, (QStringList{"8", "30:00", "30:01", "30:02", "30:03", "30:04"}));
    QStringList logs{"0 изменение настроек модуля...", "2 настройки процесса изменены"};
    for (int k = 1; k <= 5; ++k)
        logs << QStringLiteral("0 изменение настроек гидроключа %1...").arg(k)
             << QStringLiteral("2 настройки гидроключа %1 изменены").arg(k);
    QCOMPARE(f.module_logs(), logs);
    QVERIFY(f.w->transfer_idle());
}

void tst_wrench_process::lost_write_answer_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("block") << 8;
    QTest::newRow("first key") << 30;
}

// A write whose every answer the line loses is sent again as a lost read is
// asked again, 1 + 4 sends in all, its start line said once: then "нет ответа
// на запрос" and the transfer's own text, once, 200 ms after the first send,
// and everything is read again, so the page shows what the device holds; the
// answers coming after all change nothing, nor does the page shown again.
void tst_wrench_process::lost_write_answer_ends()
{
    QFETCH(int, code);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.module_logs();
    line_fault lost;
    lost.module = wrench_fixture::idx;
    lost.code = code;
    const int fault = f.r.sim.faults.add_line_fault(lost);
    f.w->settings[__ktq_m_custom_dav320_04k::CyclesDefNum] = 42;
    f.w->key_names[0] = QStringLiteral("NEW");
    f.w->send_settings();
    const QRegularExpression failure(QStringLiteral("^3 "));
    QVector<int> sent_at;
    for (int i = 0; i < 5000 && f.r.log_lines().filter(failure).isEmpty(); ++i) {
        const int before = f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code));
        f.r.tick();
        if (f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code)) > before)
            sent_at << f.r.ticks_run;
    }
    // Each loss is known two polls after its send, each send then waits a
    // poll longer.
    QCOMPARE(sent_at.size(), 5);
    const int first = sent_at.value(0);
    QCOMPARE(sent_at, (QVector<int>{first, first + 2, first + 5, first + 9, first + 14}));
    QCOMPARE(f.r.ticks_run, first + 20);
    // The same record every time.
    const auto sent = f.r.sim.requests_with_code(uint8_t(code));
    for (const SimRequest& q : sent)
        QCOMPARE(q.data, sent.first().data);
    f.r.ticks(30);
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.filter(failure), (QStringList{"3 нет ответа на запрос", timeout}));
    const QString start = code == 8 ? QStringLiteral("0 изменение настроек модуля...")
                                    : QStringLiteral("0 изменение настроек гидроключа 1...");
    QCOMPARE(logs.count(start), 1);
    QStringList read_again{"0 обновление настроек процесса...", "2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        read_again << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
                   << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    QCOMPARE(logs.mid(logs.indexOf(timeout) + 1), read_again);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
    // The page shows what the device took: the block, and the first key when it went.
    QCOMPARE(int(f.w->settings[__ktq_m_custom_dav320_04k::CyclesDefNum]), 42);
    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
    QCOMPARE(f.w->key_names[0], code == 8 ? key_name(0) : QStringLiteral("NEW"));
    // The answers coming after all are no longer taken.
    f.r.sim.faults.release_line_fault(fault);
    f.r.ticks(2);
    QVERIFY(f.module_logs().isEmpty());
    f.r.sim.clear_log();
    f.r.show_again(wrench_fixture::idx, 2);
    f.r.ticks(30);
    QVERIFY(f.transfer_requests().isEmpty());
    QVERIFY(f.module_logs().isEmpty());
}

void tst_wrench_process::always_refused_write_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("block") << 8;
    QTest::newRow("key") << 30;
}

// Refused every time: written again until the tries are spent, then the
// failure text once and nothing more.
void tst_wrench_process::always_refused_write_ends()
{
    QFETCH(int, code);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.module_logs();
    f.r.sim.faults.refuse_codes = {uint8_t(code)};
    f.w->send_settings();
    f.r.ticks(150);
    QCOMPARE(f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code)), most_sends);
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 в "))).size(), most_sends);
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 [^в]"))), QStringList{timeout});
    QVERIFY(f.w->transfer_idle());
    f.r.ticks(100);
    QCOMPARE(f.r.sim.count_requests(wrench_fixture::idx, uint8_t(code)), most_sends);
    QVERIFY(f.module_logs().isEmpty());
}

void tst_wrench_process::write_sequence()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.module_logs();

    f.w->settings[__ktq_m_custom_dav320_04k::CyclesDefNum] = 42;
    f.w->send_settings();
    f.r.ticks(8);

    QStringList expected{QStringLiteral("8:") + QString::fromLatin1(f.dev().settings.toHex())};
    for (int k = 0; k < 5; ++k)
        expected << QStringLiteral("30:%1%2").arg(k, 2, 10, QLatin1Char('0'))
                        .arg(QString::fromLatin1(bytes_of(f.w->keys[k], 62).toHex()));
    QCOMPARE(f.transfer_requests(), expected);
    QCOMPARE(uint8_t(f.dev().settings[__ktq_m_custom_dav320_04k::CyclesDefNum]), uint8_t(42));

    QStringList logs{"0 изменение настроек модуля...", "2 настройки процесса изменены"};
    for (int k = 1; k <= 5; ++k)
        logs << QStringLiteral("0 изменение настроек гидроключа %1...").arg(k)
             << QStringLiteral("2 настройки гидроключа %1 изменены").arg(k);
    QCOMPARE(f.module_logs(), logs);
    QVERIFY(f.w->transfer_idle());
    for (int k = 0; k < 5; ++k)
        QCOMPARE(f.dev().blobs.value(QStringLiteral("key%1").arg(k)), bytes_of(f.w->keys[k], 62));
}

void tst_wrench_process::refused_key_written_again()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.module_logs();
    int acks = 0;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 30 && ++acks == 3)
                rec.data = hex("00");
    };
    f.w->send_settings();
    f.r.ticks(10);

    QStringList keys_sent;
    for (const QString& q : f.transfer_requests())
        if (q.startsWith("30:"))
            keys_sent << q.mid(3, 2);
    QCOMPARE(keys_sent, (QStringList{"00", "01", "02", "02", "03", "04"}));
    const QStringList logs = f.module_logs();
    const int refused = logs.indexOf(QStringLiteral("3 в изменении настроек гидроключа 3 отказано"));
    QVERIFY(refused > 0);
    // The same key goes out again at the next poll; its start line was said.
    QCOMPARE(logs.count(QStringLiteral("0 изменение настроек гидроключа 3...")), 1);
    QCOMPARE(logs.value(refused + 1), QStringLiteral("2 настройки гидроключа 3 изменены"));
    QCOMPARE(logs.last(), QStringLiteral("2 настройки гидроключа 5 изменены"));
}

void tst_wrench_process::refused_block_written_again()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.module_logs();
    int acks = 0;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 8 && ++acks == 1)
                rec.data = hex("00");
    };
    f.w->send_settings();
    f.r.ticks(10);
    QStringList codes;
    for (const QString& q : f.transfer_requests())
        codes << q.section(':', 0, 0);
    QCOMPARE(codes, (QStringList{"8", "8", "30", "30", "30", "30", "30"}));
    const QStringList logs = f.module_logs();
    // Written again, its start line said once.
    QCOMPARE(logs.mid(0, 3), (QStringList{"0 изменение настроек модуля...",
                                          "3 в изменении настроек процесса отказано",
                                          "2 настройки процесса изменены"}));
}

void tst_wrench_process::names_encoded_in_the_record_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("field");   // the 20 bytes after "Применить"

    const QByteArray old = QByteArray("OLDNAMEOLDNAMEOLDNAM");
    QTest::newRow("20 bytes, no zero byte")
        << QStringLiteral("Гидроключ номер 1234")
        << encode_device_text(QStringLiteral("Гидроключ номер 1234"));
    QTest::newRow("3 bytes and a zero byte")
        << QStringLiteral("abc") << QByteArray("abc\0", 4) + old.mid(4);
    QTest::newRow("longer than the field")
        << QStringLiteral("Ключ с очень длинным названием")
        << encode_device_text(QStringLiteral("Ключ с очень длинным названием")).left(20);
    QTest::newRow("empty") << QString() << QByteArray(1, '\0') + old.mid(1);
}

void tst_wrench_process::names_encoded_in_the_record()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, field);

    wrench_fixture f;
    QVERIFY(f.bring_up());
    std::memcpy(f.w->keys[2], "OLDNAMEOLDNAMEOLDNAM", 20);
    f.w->key_names[2] = name;
    f.w->send_settings();
    QCOMPARE(bytes_of(f.w->keys[2], 20), field);
    f.r.ticks(8);
    QCOMPARE(f.dev().blobs.value("key2").left(20), field);
}

void tst_wrench_process::cyrillic_name_round_trip()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    const QString name = QStringLiteral("Ключ №5 «Ф»");
    f.w->key_names[4] = name;
    f.w->send_settings();
    f.r.ticks(8);
    QCOMPARE(f.dev().blobs.value("key4").left(name.size()), encode_device_text(name));

    f.w->key_names[4].clear();
    f.w->request_settings();
    f.r.ticks(8);
    QCOMPARE(f.w->key_names[4], name);
}

void tst_wrench_process::name_without_zero_byte()
{
    wrench_fixture f;
    f.dev().blobs["key3"] = device_key(3, QByteArray("100% torque key #12x"));
    QVERIFY(f.bring_up());
    QCOMPARE(f.w->key_names[3], QStringLiteral("100% torque key #12x"));
}

void tst_wrench_process::load_defaults()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    const QByteArray kept = bytes_of(f.w->settings + 16, 8);
    const QString name4 = f.w->key_names[4];
    f.r.sim.clear_log();

    f.w->load_defaults();

    // EmerMinSupplyV 250 and the other three supervision limits stay; every
    // other byte of the block is the construction default.
    QCOMPARE(bytes_of(f.w->settings + 16, 8), kept);
    QCOMPARE(bytes_of(f.w->settings, 51), QByteArray(construction_block()).replace(16, 8, kept));
    QCOMPARE(u16_at(f.w->settings + __ktq_m_custom_dav320_04k::EmerMinSupplyV), uint16_t(250));
    QCOMPARE(u16_at(f.w->settings + __ktq_m_custom_dav320_04k::CalMinPressReal), uint16_t(58900));
    QCOMPARE(bytes_of(f.w->settings + 8, 8), hex("00 00 14 E6 58 02 B8 0B"));
    QCOMPARE(int(f.w->settings[__ktq_m_custom_dav320_04k::Mode]), 1);
    QCOMPARE(int(f.w->settings[__ktq_m_custom_dav320_04k::UiLanguage]), 1);
    QCOMPARE(u16_at(f.w->settings + __ktq_m_custom_dav320_04k::UiPassword), uint16_t(0));

    // Key 0 "S75": HKA 13, HKB 100, maximum 909, the fifteen moments; the
    // return pressures and the zone of the generic key.
    QByteArray key0 = QByteArray("key\0", 4) + bytes_of(f.w->keys[0] + 4, 16);
    key0 += hex("0D 00 64 00 8D 03");
    for (int m : {20, 65, 118, 177, 201, 302, 304, 350, 439, 456, 500, 606, 659, 750, 909})
        key0 += le16(uint16_t(m));
    key0 += hex("1E 00 6E 00 00 00");
    QCOMPARE(bytes_of(f.w->keys[0], 62), key0);
    QCOMPARE(f.w->key_names[0], QStringLiteral("S75"));
    QCOMPARE(f.w->key_names[1], QStringLiteral("S130"));
    QCOMPARE(f.w->key_names[2], QStringLiteral("S200"));
    QCOMPARE(f.w->key_names[3], QStringLiteral("S250"));
    QCOMPARE(u16_at(f.w->keys[3] + __ktq_m_custom_dav320_04k::AutoHKMoment), uint16_t(14445));
    QCOMPARE(u16_at(f.w->keys[1] + __ktq_m_custom_dav320_04k::HKA), uint16_t(178));

    // Key 4: generic data, its name kept.
    QByteArray generic = hex("01 00 01 00 14 00") + QByteArray(30, '\0') + hex("1E 00 6E 00 00 00");
    QCOMPARE(bytes_of(f.w->keys[4] + 20, 42), generic);
    QCOMPARE(bytes_of(f.w->keys[4], 4), QByteArray("key\0", 4));
    QCOMPARE(f.w->key_names[4], name4);

    // Nothing sent.
    f.r.ticks(3);
    QVERIFY(f.transfer_requests().isEmpty());
}

void tst_wrench_process::construction_defaults()
{
    wrench_fixture f;
    QCOMPARE(bytes_of(f.w->settings, 51), construction_block());
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(bytes_of(f.w->keys[k], 20), QByteArray("key", 3) + QByteArray(17, '\0'));
        QCOMPARE(bytes_of(f.w->keys[k] + 20, 42),
                 hex("01 00 01 00 14 00") + QByteArray(30, '\0') + hex("1E 00 6E 00 00 00"));
        QVERIFY(f.w->key_names[k].isEmpty());
    }
    // The block is read first.
    QCOMPARE(int(f.w->reads.code()), 7);
}

void tst_wrench_process::apply_during_read_refused()
{
    wrench_fixture f;
    f.r.ticks(4);   // block read, two keys asked
    QVERIFY(f.w->settings_fetch.needed);
    f.module_logs();
    f.w->send_settings();
    QCOMPARE(f.module_logs(), QStringList{"3 необходимо дождаться получения всех параметров модуля"});
    QVERIFY(f.bring_up());
    QVERIFY(f.r.sent(wrench_fixture::idx, 8).isEmpty());
    QVERIFY(f.r.sent(wrench_fixture::idx, 30).isEmpty());
}

void tst_wrench_process::update_restarts_key_reads()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.dev().blobs["key2"] = device_key(2, QByteArray("NEW"));
    f.w->refill_table = 0;
    f.w->request_settings();
    f.r.ticks(8);
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    QCOMPARE(f.w->key_names[2], QStringLiteral("NEW"));
    QCOMPARE(int(f.w->refill_table), 1);
}

void tst_wrench_process::stray_replies_change_nothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("phase");   // idle, during the key read, or during a write

    const QByteArray record = device_key(0, QByteArray("STRAY"));
    QTest::newRow("key record while idle") << 31 << record << "idle";
    QTest::newRow("key acknowledgement while idle") << 30 << hex("F0") << "idle";
    QTest::newRow("block acknowledgement while idle") << 8 << hex("F0") << "idle";
    QTest::newRow("block acknowledgement during the key read") << 8 << hex("F0") << "reading";
    QTest::newRow("key acknowledgement during the key read") << 30 << hex("F0") << "reading";
    QTest::newRow("key record during a write") << 31 << record << "writing";
    QTest::newRow("block during a write") << 7 << pattern(51, 9) << "writing";
}

void tst_wrench_process::stray_replies_change_nothing()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, phase);

    wrench_fixture f;
    if (phase == "reading") {
        // The stray record comes just before the answer for key 3.
        bool sent = false;
        f.edit = [&](QVector<SimRequest>& records) {
            for (int i = 0; i < records.size() && !sent; ++i)
                if (records[i].code == 31 && records[i].data.startsWith("HK3")) {
                    records.insert(i, SimRequest{wrench_fixture::idx, uint8_t(code), data});
                    sent = true;
                }
        };
        QVERIFY(f.bring_up());
        QVERIFY(sent);
        // The read ends as if nothing had come: every key read, nothing written.
        QCOMPARE(f.transfer_requests(),
                 (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
        for (int k = 0; k < 5; ++k)
            QCOMPARE(bytes_of(f.w->keys[k], 62), f.dev().blobs.value(QStringLiteral("key%1").arg(k)));
        f.r.ticks(12);
        QCOMPARE(f.transfer_requests().size(), 6);
        for (const QString& l : f.module_logs())
            QVERIFY2(!l.contains("изменен") && !l.startsWith("3 "), qPrintable(l));
        return;
    }
    const bool writing = phase == "writing";
    QVERIFY(f.bring_up());
    f.r.sim.clear_log();
    f.module_logs();
    if (writing) {
        f.w->send_settings();
        f.r.ticks(3);   // the block is written, key 1 is being written
        f.module_logs();
    }
    const QByteArray settings = bytes_of(f.w->settings, 51);
    const QByteArray keys = bytes_of(&f.w->keys[0][0], 5 * 62);
    const QStringList names(f.w->key_names, f.w->key_names + 5);
    const int read_code = f.w->reads.code();
    const int key = f.w->reads.item();
    const int sent = f.transfer_requests().size();

    f.inject(uint8_t(code), data);
    f.r.tick();
    f.r.tick();   // the answer packet with the stray record is read here

    QCOMPARE(bytes_of(f.w->settings, 51), settings);
    QCOMPARE(bytes_of(&f.w->keys[0][0], 5 * 62), keys);
    QCOMPARE(QStringList(f.w->key_names, f.w->key_names + 5), names);
    if (!writing) {
        QCOMPARE(int(f.w->reads.code()), read_code);
        QCOMPARE(f.w->reads.item(), key);
        f.r.ticks(12);
        QCOMPARE(f.transfer_requests().size(), sent);
        QVERIFY(f.module_logs().isEmpty());
    } else {
        // The write goes on as if nothing had come.
        f.r.ticks(8);
        QStringList keys_sent;
        for (const QString& q : f.transfer_requests())
            if (q.startsWith("30:"))
                keys_sent << q.mid(3, 2);
        QCOMPARE(keys_sent, (QStringList{"00", "01", "02", "03", "04"}));
        for (const QString& l : f.module_logs())
            QVERIFY2(!l.contains("обновлен"), qPrintable(l));
    }
}

void tst_wrench_process::request_texts_only_when_queued_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("block request") << "read";
    QTest::newRow("key request") << "key";
    QTest::newRow("key write") << "write";
}

void tst_wrench_process::request_texts_only_when_queued()
{
    QFETCH(QString, stage);
    wrench_fixture f(true);
    if (stage == "read" || stage == "key") {
        QStringList logs;
        if (stage == "read") {
            f.filler->leave = 2;
            f.r.ticks(60);
        } else {
            f.r.ticks(2);            // the block is asked
            f.filler->leave = 3;     // room for a request without data, not for a key request
            f.r.ticks(60);
            logs << "0 обновление настроек процесса..." << "2 настройки процесса обновлены";
        }
        // A read that never went out is not waited for: it goes, and is
        // logged, once it fits.
        QCOMPARE(f.module_logs(), logs);
        QVERIFY(f.r.sent(wrench_fixture::idx, stage == "read" ? 7 : 31).isEmpty());
        f.filler->leave = -1;
        QVERIFY(f.bring_up());
        const QString text = stage == "read" ? QStringLiteral("0 обновление настроек процесса...")
                                             : QStringLiteral("0 обновление настроек гидроключа 1...");
        QCOMPARE(f.module_logs().count(text), 1);
        QCOMPARE(f.r.sent(wrench_fixture::idx, 7).size(), 1);
        QCOMPARE(f.r.sent(wrench_fixture::idx, 31).size(), 5);
        return;
    }
    QVERIFY(f.bring_up());
    f.module_logs();
    f.w->send_settings();
    f.r.tick();               // the block goes out
    f.filler->leave = 60;     // no room for a 66-byte key write
    f.r.ticks(40);
    // A write that never went out is not waited for: no time-out while it
    // cannot go, and it goes, logged, once it fits.
    QCOMPARE(f.module_logs(), (QStringList{"0 изменение настроек модуля...",
                                           "2 настройки процесса изменены"}));
    QVERIFY(f.r.sent(wrench_fixture::idx, 30).isEmpty());
    f.filler->leave = -1;
    f.r.ticks(8);
    QStringList logs;
    for (int k = 1; k <= 5; ++k)
        logs << QStringLiteral("0 изменение настроек гидроключа %1...").arg(k)
             << QStringLiteral("2 настройки гидроключа %1 изменены").arg(k);
    QCOMPARE(f.module_logs(), logs);
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), 5);
    QVERIFY(f.w->transfer_idle());
}

void tst_wrench_process::apply_button_acknowledgements_data()
{
    QStringList keys_written;
    for (int k = 1; k <= 5; ++k)
        keys_written << QStringLiteral("0 изменение настроек гидроключа %1...").arg(k)
                     << QStringLiteral("2 настройки гидроключа %1 изменены").arg(k);
    const QStringList block_written{"0 изменение настроек модуля...", "2 настройки процесса изменены"};
    // "Применить" writes the block, then the keys: one acknowledgement lost
    // (the block's, the first key's) sends its write again once the line
    // shows it lost; its start line is said once.
    ack_fault_rows({
        ack_lines("block", "Settings_Set_Btn", 8, block_written + keys_written, block_written + keys_written),
        ack_lines("keys", "Settings_Set_Btn", 30, block_written + keys_written, block_written + keys_written),
    });
}

// "Применить" with one acknowledgement lost: that write goes again and the
// transfer ends written, nothing when the answer comes late; with each
// acknowledgement twice: one text each.
void tst_wrench_process::apply_button_acknowledgements()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    const bool lost = mode == ack_faults::lost;
    wrench_fixture f;
    QVERIFY(f.bring_up());
    if (lost) {
        line_fault once;
        once.module = wrench_fixture::idx;
        once.code = code;
        once.count = 1;
        f.r.sim.faults.add_line_fault(once);
    } else {
        fault_answers(f.r, wrench_fixture::idx, uint8_t(code), ack_faults::mode(mode));
    }
    f.r.sim.clear_log();
    auto* apply = module_rig::child<QPushButton>(f.w, button.toLatin1().constData());
    const outcome o = act_and_watch(f.r, f.w->get_name(), wrench_fixture::idx, uint8_t(code),
                                    [&] { QTest::mouseClick(apply, Qt::LeftButton); }, 100);
    QCOMPARE(o.lines, lines);
    QVERIFY(o.late_lines.isEmpty());
    QCOMPARE(f.r.sent(wrench_fixture::idx, 8).size(), lost && code == 8 ? 2 : 1);
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), lost && code == 30 ? 6 : 5);
}

// After "Соединение восстановлено" the device may have restarted: the block
// and the five keys are read again, each logged once; nothing is written.
void tst_wrench_process::restored_link_reads_everything_again()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.dev().blobs["key3"] = device_key(3, QByteArray("AFTER"));
    f.r.sim.clear_log();
    f.module_logs();
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.bring_up());
    f.r.ticks(20);
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    QStringList expected{"0 обновление настроек процесса...", "2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        expected << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
                 << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    QCOMPARE(owner_lines(f.r, f.w->get_name()), expected);
    QCOMPARE(f.w->key_names[3], QStringLiteral("AFTER"));
}

void tst_wrench_process::block_without_room_data()
{
    QTest::addColumn<bool>("refused");
    QTest::newRow("its first send") << false;
    QTest::newRow("sent again after a refusal") << true;
}

// The block's first send finds no room in the packet: the postponement text
// ends the write, with no time-out after it. Refused by the device, its
// write again finds no room: no time-out while it cannot go, its start line
// not said again, and it goes once it fits; the keys follow.
void tst_wrench_process::block_without_room()
{
    QFETCH(bool, refused);
    wrench_fixture f(true);
    QVERIFY(f.bring_up());
    f.module_logs();
    bool refusal_sent = false;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 8 && refused && !refusal_sent) {
                rec.data = hex("00");
                refusal_sent = true;
            }
    };
    if (!refused) {
        f.filler->leave = 20;
        f.w->send_settings();
        f.r.ticks(60);
        QCOMPARE(f.module_logs(), (QStringList{"3 изменение настроек модуля отложено, т.к. буфер связи переполнен"}));
        QVERIFY(f.w->transfer_idle());
        QVERIFY(f.r.sent(wrench_fixture::idx, 8).isEmpty());
        return;
    }
    f.w->send_settings();
    f.r.tick();               // the block goes out
    f.filler->leave = 20;     // its refusal comes with no room for the block again
    f.r.ticks(60);
    QVERIFY(refusal_sent);
    QCOMPARE(f.module_logs(), (QStringList{"0 изменение настроек модуля...", "3 в изменении настроек процесса отказано"}));
    QCOMPARE(f.r.sent(wrench_fixture::idx, 8).size(), 1);
    f.filler->leave = -1;
    f.r.ticks(10);
    QCOMPARE(f.module_logs(), QStringList{"2 настройки процесса изменены"} + keys_written());
    QCOMPARE(f.r.sent(wrench_fixture::idx, 8).size(), 2);
    QVERIFY(f.w->transfer_idle());
}

namespace {
QStringList whole_read()
{
    QStringList lines{"2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        lines << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
              << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    return lines;
}
} // namespace

// "Обновить" while a key is being written: the write is given up, its late
// acknowledgement logs its own key's text and moves nothing, and the read
// runs whole.
void tst_wrench_process::update_during_the_key_writes()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.module_logs();
    f.w->send_settings();
    f.r.ticks(2);   // the block written, key 1 on its way
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), 1);
    f.r.sim.clear_log();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(30);
    QCOMPARE(f.module_logs(), (QStringList{"0 изменение настроек модуля...", "2 настройки процесса изменены",
                                           "0 изменение настроек гидроключа 1...", "0 обновление настроек модуля...",
                                           "2 настройки гидроключа 1 изменены"}
                               + whole_read()));
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    for (int k = 0; k < 5; ++k)
        QCOMPARE(bytes_of(f.w->keys[k], 62), f.dev().blobs.value(QStringLiteral("key%1").arg(k)));
}

// "Обновить" while the block's acknowledgement is on its way and lost: the
// read runs; the write ends with the base's failure text, and what the
// device holds is read once more.
void tst_wrench_process::update_during_a_block_write_whose_answer_is_lost()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    lose_answers(f.r, wrench_fixture::idx, 8);
    f.module_logs();
    f.w->send_settings();
    f.r.tick();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(80);
    QCOMPARE(f.module_logs(),
             (QStringList{"0 изменение настроек модуля...", "0 обновление настроек модуля..."} + whole_read()
              + QStringList{"3 нет ответа на запрос", "0 обновление настроек процесса..."} + whole_read()));
    QCOMPARE(f.r.sent(wrench_fixture::idx, 8).size(), 1);
    QVERIFY(f.r.sent(wrench_fixture::idx, 30).isEmpty());
}

// The link lost while a key is read: once it is back, the read starts over
// from the block.
void tst_wrench_process::restored_link_during_the_key_read()
{
    wrench_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({31}));
    f.r.ticks(4);
    QCOMPARE(f.transfer_requests(), (QStringList{"7:", key_read(0)}));
    const QRegularExpression failure(QStringLiteral("^3 [^С]"));
    QVERIFY(f.module_logs().filter(failure).isEmpty());
    QVERIFY(lose_and_restore_link(f.r));
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("Соединение восстановлено")).size(), 1);
    f.r.sim.faults.remove_line_fault(unheard);
    f.r.sim.clear_log();
    QVERIFY(f.bring_up());
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", key_read(0), key_read(1), key_read(2), key_read(3), key_read(4)}));
    QVERIFY(f.module_logs().filter(failure).isEmpty());
}

void tst_wrench_process::acknowledgement_of_another_length_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("answered");        // the poll whose packet brings the first answer
    QTest::addColumn<QStringList>("before");  // the write's lines once that answer came
    QTest::newRow("block") << 8 << 2 << QStringList{"0 изменение настроек модуля..."};
    QTest::newRow("first key") << 30 << 3
                               << QStringList{"0 изменение настроек модуля...", "2 настройки процесса изменены",
                                              "0 изменение настроек гидроключа 1..."};
}

// An acknowledgement of two bytes is none: nothing is logged for it, and the
// write goes again as one whose answer was lost, the same record, 1 + 4
// sends, its start line said once; then "нет ответа на запрос", the
// transfer's own text, and what the device holds is read again.
void tst_wrench_process::acknowledgement_of_another_length()
{
    QFETCH(int, code);
    QFETCH(int, answered);
    QFETCH(QStringList, before);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.r.sim.faults.wrong_length_codes = {uint8_t(code)};
    f.r.sim.clear_log();
    f.module_logs();
    f.w->send_settings();
    f.r.ticks(answered);
    QCOMPARE(f.module_logs(), before);
    QCOMPARE(f.r.sent(wrench_fixture::idx, uint8_t(code)).size(), 1);
    f.r.ticks(60);
    QStringList read_again{"0 обновление настроек процесса...", "2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        read_again << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
                   << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    QCOMPARE(f.module_logs(), (QStringList{"3 нет ответа на запрос", timeout} + read_again));
    const QVector<QByteArray> sent = f.r.sent(wrench_fixture::idx, uint8_t(code));
    QCOMPARE(sent.size(), 5);
    for (const QByteArray& d : sent)
        QCOMPARE(d, sent.first());
}

namespace {
// Runs until the module is on and everything is read, at most `most` polls.
bool bring_up_within(wrench_fixture& f, int most)
{
    for (int i = 0; i < most; ++i) {
        f.r.tick();
        if (f.w->get_state() == 0 && !f.w->settings_fetch.needed && f.w->transfer_idle())
            return true;
    }
    return false;
}

bool run_until_logged(wrench_fixture& f, const QString& line, int most)
{
    const QString named = line.left(2) + f.w->get_name() + QStringLiteral(":  ") + line.mid(2);
    return f.r.tick_until([&f, &named] { return f.r.log_lines().contains(named); }, most);
}

QByteArray device_keys(wrench_fixture& f)
{
    QByteArray all;
    for (int k = 0; k < 5; ++k)
        all += f.dev().blobs.value(QStringLiteral("key%1").arg(k));
    return all;
}
} // namespace

void tst_wrench_process::late_answers_land_in_their_key_data()
{
    QTest::addColumn<QSet<int>>("late");   // empty: every answer of the module
    QTest::addRow("keys 200 ms late") << QSet<int>{31};
    QTest::addRow("every answer of the module 200 ms late") << QSet<int>();
}

// A line 200 ms slow: each key is asked again before its answer comes, and
// each answer lands in its own key; "Применить" on the unchanged page then
// leaves the controller's block and keys as they were.
void tst_wrench_process::late_answers_land_in_their_key()
{
    QFETCH(QSet<int>, late);
    wrench_fixture f;
    const QByteArray block = f.dev().settings;
    const QByteArray keys = device_keys(f);
    delay_answers(f.r, wrench_fixture::idx, late, 20);
    QVERIFY(bring_up_within(f, 400));
    QCOMPARE(bytes_of(&f.w->keys[0][0], 5 * 62), keys);
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(f.w->key_names[k], key_name(k));
        const int asked = f.transfer_requests().count(key_read(k));
        QVERIFY2(asked >= 1 && asked <= 2, qPrintable(QString::number(k)));
    }
    QVERIFY(f.module_logs().filter(QRegularExpression(QStringLiteral("^3 "))).isEmpty());

    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Set_Btn"), Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("2 настройки гидроключа 5 изменены"), 400));
    QCOMPARE(f.dev().settings, block);
    QCOMPARE(device_keys(f), keys);
    QVERIFY(f.module_logs().filter(QRegularExpression(QStringLiteral("^3 "))).isEmpty());
}

void tst_wrench_process::late_acknowledgements_end_the_write_written_data()
{
    QTest::addColumn<int>("late_by");   // answer packets
    QTest::addRow("300 ms late") << 30;
    QTest::addRow("at the last poll of the wait") << 48;
}

// Every acknowledgement of "Применить" comes late but within 500 ms: the block
// and the five keys are written, each with its success text.
void tst_wrench_process::late_acknowledgements_end_the_write_written()
{
    QFETCH(int, late_by);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    delay_answers(f.r, wrench_fixture::idx, {8, 30}, late_by);
    f.w->load_defaults();
    f.module_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(6 * (late_by + 1) + 10);
    QCOMPARE(f.module_logs(),
             (QStringList{"0 изменение настроек модуля...", "2 настройки процесса изменены"} + keys_written()));
    QCOMPARE(f.dev().settings, bytes_of(f.w->settings, 51));
    QCOMPARE(device_keys(f), bytes_of(&f.w->keys[0][0], 5 * 62));
    QVERIFY(f.w->transfer_idle());
}

void tst_wrench_process::reload_marks_the_settings_only_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<QStringList>("after");     // the transfer's requests from the reload on, by code
    QTest::addColumn<QStringList>("written");   // the write's lines from the reload on
    const QStringList read{"7", "31", "31", "31", "31", "31"};
    QTest::addRow("nothing") << "idle" << read << QStringList();
    QTest::addRow("a key read") << "read" << read << QStringList();
    QTest::addRow("the block's write")
        << "block" << QStringList{"30", "30", "30", "30", "30"} + read
        << QStringList{"2 настройки процесса изменены"} + keys_written();
    QTest::addRow("the keys' write") << "keys" << QStringList{"30", "30", "30", "30"} + read
                                     << QStringList(keys_written().mid(1));
}

// "Загрузить" marks the settings only: a write under way goes on to its end,
// then the block and the five keys are read; a read under way starts again
// from the block.
void tst_wrench_process::reload_marks_the_settings_only()
{
    QFETCH(QString, during);
    QFETCH(QStringList, after);
    QFETCH(QStringList, written);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    const bool writing = during == "block" || during == "keys";
    if (writing) {
        f.w->key_names[2] = QStringLiteral("NEW");
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Set_Btn"), Qt::LeftButton);
        // The block on its way, or written and key 1 on its way.
        f.r.ticks(during == "keys" ? 2 : 1);
    } else if (during == "read") {
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Upd_Btn"), Qt::LeftButton);
        f.r.ticks(2);   // the block read, key 1 on its way
        QCOMPARE(int(f.w->reads.code()), 31);
        QCOMPARE(f.w->reads.item(), 0);
    }
    f.module_logs();
    f.r.sim.clear_log();
    f.r.device.settings_reloaded_all();
    f.r.ticks(30);
    QStringList codes;
    for (const QString& q : f.transfer_requests())
        codes << q.section(':', 0, 0);
    QCOMPARE(codes, after);
    QStringList read{"0 обновление настроек процесса...", "2 настройки процесса обновлены"};
    for (int k = 1; k <= 5; ++k)
        read << QStringLiteral("0 обновление настроек гидроключа %1...").arg(k)
             << QStringLiteral("2 настройки гидроключа %1 обновлены").arg(k);
    QCOMPARE(f.module_logs(), written + read);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
    QCOMPARE(f.w->key_names[2], writing ? QStringLiteral("NEW") : key_name(2));
    QCOMPARE(bytes_of(&f.w->keys[0][0], 5 * 62), device_keys(f));
}

void tst_wrench_process::key_acknowledgement_after_update_logs_its_key_data()
{
    QTest::addColumn<int>("key");   // 1 to 5
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("line");
    QTest::addRow("key 1 accepted") << 1 << false << "2 настройки гидроключа 1 изменены";
    QTest::addRow("key 3 refused") << 3 << true << "3 в изменении настроек гидроключа 3 отказано";
    QTest::addRow("key 5 accepted") << 5 << false << "2 настройки гидроключа 5 изменены";
}

// "Обновить" while a key's acknowledgement is on its way: when it comes it
// logs that key's text, moves nothing, and the read runs whole.
void tst_wrench_process::key_acknowledgement_after_update_logs_its_key()
{
    QFETCH(int, key);
    QFETCH(bool, refused);
    QFETCH(QString, line);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    int acks = 0;
    f.edit = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 30 && ++acks == key && refused)
                rec.data = hex("00");
    };
    delay_answers(f.r, wrench_fixture::idx, {30}, 5);
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Set_Btn"), Qt::LeftButton);
    for (int i = 0; i < 100 && f.r.sent(wrench_fixture::idx, 30).size() < key; ++i)
        f.r.tick();
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), key);
    f.module_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(30);
    const QStringList logs = f.module_logs();
    QCOMPARE(logs.count(line), 1);
    QCOMPARE(logs.filter(QStringLiteral("гидроключа %1").arg(key)).size(), 3);   // read, updated, and this
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 [^в]"))), QStringList());
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), key);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
}

// More refusals than a write's sends in all: every key goes, each counted
// from its own first send.
void tst_wrench_process::keys_refused_many_times_written_whole()
{
    wrench_fixture f;
    QVERIFY(f.bring_up());
    QMap<int, int> refusals;
    f.edit = [&](QVector<SimRequest>& records) {
        const auto writes = f.r.sim.requests_with_code(30);
        for (auto& rec : records)
            if (rec.code == 30 && !writes.isEmpty() && ++refusals[uint8_t(writes.last().data[0])] <= 12)
                rec.data = hex("00");
    };
    f.w->load_defaults();
    f.module_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Set_Btn"), Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("2 настройки гидроключа 5 изменены"), 200));
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), 5 * 13);
    QCOMPARE(device_keys(f), bytes_of(&f.w->keys[0][0], 5 * 62));
    QCOMPARE(f.module_logs().filter(QRegularExpression(QStringLiteral("^3 [^в]"))), QStringList());
}

void tst_wrench_process::default_key_set_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("hka");
    QTest::addColumn<int>("hkb");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QVector<int>>("moments");
    QTest::newRow("S75") << 0 << "S75" << 13 << 100 << 909
                         << QVector<int>{20, 65, 118, 177, 201, 302, 304, 350, 439, 456, 500, 606, 659, 750, 909};
    QTest::newRow("S130") << 1 << "S130" << 178 << 100 << 11520
                          << QVector<int>{20, 65, 304, 370, 457, 1000, 3500, 5500, 6500, 7680, 7900, 8250, 8800,
                                          9500, 11520};
    QTest::newRow("S200") << 2 << "S200" << 171 << 100 << 11100
                          << QVector<int>{20, 65, 300, 450, 1000, 2000, 3500, 5500, 6500, 7400, 8200, 8500, 9500,
                                          10500, 11100};
    QTest::newRow("S250") << 3 << "S250" << 222 << 100 << 14445
                          << QVector<int>{20, 65, 300, 450, 1000, 2000, 3500, 5500, 6500, 7400, 8200, 9630,
                                          10000, 12500, 14445};
}

// "По умолчанию": each key of the default set, every field as the set has it.
void tst_wrench_process::default_key_set()
{
    QFETCH(int, key);
    QFETCH(QString, name);
    QFETCH(int, hka);
    QFETCH(int, hkb);
    QFETCH(int, maximum);
    QFETCH(QVector<int>, moments);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    f.w->load_defaults();
    QCOMPARE(f.w->key_names[key], name);
    QByteArray record = le16(uint16_t(hka)) + le16(uint16_t(hkb)) + le16(uint16_t(maximum));
    for (int m : moments)
        record += le16(uint16_t(m));
    record += hex("1E 00 6E 00 00 00");
    QCOMPARE(bytes_of(f.w->keys[key] + 20, 42), record);
}

QTEST_MAIN(tst_wrench_process)
#include "tst_wrench_process.moc"

void tst_wrench_process::second_transfer_written_like_the_first_data()
{
    QTest::addColumn<bool>("updated");   // "Обновить" pressed between the two
    QTest::addRow("one after the other") << false;
    QTest::addRow("Обновить between them") << true;
}

// A transfer that ended leaves no write on its way: the next "Применить" is
// written whole, block and keys, each with its own text, also after "Обновить".
void tst_wrench_process::second_transfer_written_like_the_first()
{
    QFETCH(bool, updated);
    wrench_fixture f;
    QVERIFY(f.bring_up());
    auto* set = module_rig::child<QPushButton>(f.w, "Settings_Set_Btn");
    f.w->key_names[2] = QStringLiteral("NEW");
    QTest::mouseClick(set, Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("2 настройки гидроключа 5 изменены"), 200));
    if (updated) {
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "Settings_Upd_Btn"), Qt::LeftButton);
        f.r.tick();
        QVERIFY(bring_up_within(f, 200));
    }
    f.module_logs();
    f.w->key_names[4] = QStringLiteral("LAST");
    QTest::mouseClick(set, Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("2 настройки гидроключа 5 изменены"), 200));
    QCOMPARE(f.module_logs(),
             (QStringList{"0 изменение настроек модуля...", "2 настройки процесса изменены"} + keys_written()));
    QCOMPARE(device_keys(f), bytes_of(&f.w->keys[0][0], 5 * 62));
    QCOMPARE(f.w->key_names[2], QStringLiteral("NEW"));
    QVERIFY(f.w->transfer_idle());
}
