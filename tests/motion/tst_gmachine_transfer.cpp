#include <QtTest>

#include "gmachine_fixture.h"
#include "ack_faults.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "warning_guard.h"

using __ktq_m_gmachine::CKTQ_gmachine;

namespace {
// What the device does to the transfer's answers of one code.
enum class transfer_fault {
    refuse,      // acknowledged 00
    silent,      // not answered
    two_bytes,   // F0 F0
    no_bytes,    // no data
    one,         // 01
};
} // namespace

class tst_gmachine_transfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void whole_transfer_record_by_record();
    void two_chunks_per_page_data();
    void two_chunks_per_page();
    void device_validation_sees_a_corrupted_page();
    void failures_data();
    void failures();
    void lost_step_answer_sent_again();
    void pause_while_switched_off();
    void paused_transfer_ends_when_the_link_is_restored();
    void upload_cut_by_a_lost_link_ends_once_data();
    void upload_cut_by_a_lost_link_ends_once();
    void stray_transfer_answers_while_idle();
    void geometry_answers_during_a_transfer();
    void new_build_after_success();
    void status_and_run_commands_data();
    void status_and_run_commands();
    void late_acknowledgements_complete_data();
    void late_acknowledgements_complete();
    void reload_during_upload_goes_on();
    void lost_command_during_upload_data();
    void lost_command_during_upload();
};

void tst_gmachine_transfer::whole_transfer_record_by_record()
{
    gmachine_fixture f;
    f.bring_up();
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G0 X10\n"), QByteArray()}));
    // One record per tick: 7 pages of one chunk, the directory, the validation;
    // three ticks more where the frame text, whose answer may take the whole
    // answer packet, goes ahead of the next record.
    QCOMPARE(f.run_transfer(), 20);

    QStringList expected;
    for (int page = 1; page <= 7; ++page)
        expected << "36:0" << QStringLiteral("37:%1").arg(page);
    expected << "34" << "38";
    QCOMPARE(f.transfer_records(from), expected);

    QStringList log{gmachine_fixture::line("запись кода программы в энергонезависимую память устройства...", 1)};
    for (int page = 1; page <= 7; ++page)
        log << gmachine_fixture::line(QStringLiteral("запись страницы %1...").arg(page), 1)
            << gmachine_fixture::line("ОК", 2);
    log << gmachine_fixture::line("запись структуры программ в энергонезависимую память устройства...", 1)
        << gmachine_fixture::line("структура программ успешно записана", 2)
        << gmachine_fixture::line("валидация записанных программ...", 1)
        << gmachine_fixture::line("программы успешно записаны в память устройства", 2);
    QCOMPARE(f.r.take_logs(), log);

    // The device holds what the tool built: pages 1 to 7 and the directory of four slots.
    const QByteArray image(reinterpret_cast<const char*>(f.w->image.data()), int(f.w->image.size()));
    QCOMPARE(f.dev().blobs["memory"].mid(128).toHex(), image.mid(128).toHex());
    QCOMPARE(f.r.sent(gm_index, 34), QVector<QByteArray>{image.left(32)});
    for (const QByteArray& chunk : f.r.sent(gm_index, 36))
        QCOMPARE(chunk.size(), 129);
    // No status request in a tick that waits.
    QCOMPARE(f.r.sent(gm_index, 38), QVector<QByteArray>{QByteArray()});
}

void tst_gmachine_transfer::two_chunks_per_page_data()
{
    QTest::addColumn<bool>("twice");
    QTest::newRow("each answer once") << false;
    // A copy of a chunk's answer must not stand for the next chunk's.
    QTest::newRow("each answer twice") << true;
}

void tst_gmachine_transfer::two_chunks_per_page()
{
    QFETCH(bool, twice);
    gmachine_fixture f(1024, 256, 4);
    f.bring_up();
    int copies = 0;
    if (twice) {
        line_fault each(gm_index, line_fault::any, line_mode::doubled);
        each.codes = {34, 36, 37, 38};
        copies = f.r.sim.faults.add_line_fault(each);
    }
    const int from = f.r.sim.requests.size();
    // Every chunk of the text differs, so a chunk from the wrong half of a page shows.
    QByteArray text(300, '\0');
    for (int i = 0; i < text.size(); ++i)
        text[i] = char('A' + i % 23);
    QVERIFY(f.build({text}));
    QCOMPARE(f.run_transfer(), 14);   // two of them behind the frame text
    if (twice)
        QCOMPARE(f.r.sim.faults.line_taken(copies), 11);
    QCOMPARE(f.transfer_records(from), (QStringList{"36:0", "36:1", "37:1", "36:0", "36:1", "37:2", "36:0",
                                                     "36:1", "37:3", "34", "38"}));
    QVERIFY(f.r.take_logs().contains(gmachine_fixture::line("программы успешно записаны в память устройства", 2)));
    const QVector<QByteArray> chunks = f.r.sent(gm_index, 36);
    QCOMPARE(chunks[1].mid(1), text.mid(128, 128));   // bytes 128-255 of page 1
    const QByteArray image(reinterpret_cast<const char*>(f.w->image.data()), int(f.w->image.size()));
    QCOMPARE(f.dev().blobs["memory"].mid(256).toHex(), image.mid(256).toHex());
}

void tst_gmachine_transfer::device_validation_sees_a_corrupted_page()
{
    gmachine_fixture f;
    f.bring_up();
    QVERIFY(f.build({QByteArray("G1 X5\n")}));
    for (int i = 0; i < 50 && !f.dev().blobs["pages_written"].contains(char(2)); ++i)
        f.r.tick();
    f.dev().blobs["memory"][130] = 'Z';
    f.run_transfer();
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.last(), gmachine_fixture::line("исходный код программ записан с ошибками", 3));
}

namespace {
QStringList times(int n, const QString& record)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << record;
    return out;
}
} // namespace

void tst_gmachine_transfer::failures_data()
{
    QTest::addColumn<int>("fault");   // a transfer_fault
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("records");

    using tf = transfer_fault;
    QTest::newRow("page refused") << int(tf::refuse) << 37 << "ошибка при записи программы"
                                  << QStringList{"36:0", "37:1"};
    QTest::newRow("chunk answer of two bytes") << int(tf::two_bytes) << 36
        << "ошибка при записи кода программы в энергонезависимую память устройства" << QStringList{"36:0"};
    QTest::newRow("chunk answer of no bytes") << int(tf::no_bytes) << 36
        << "ошибка при записи кода программы в энергонезависимую память устройства" << QStringList{"36:0"};
    QStringList all_pages;
    for (int page = 1; page <= 7; ++page)
        all_pages << "36:0" << QStringLiteral("37:%1").arg(page);
    QTest::newRow("directory refused") << int(tf::refuse) << 34 << "ошибка при записи программы"
                                       << (all_pages + QStringList{"34"});
    QTest::newRow("validation fails") << int(tf::one) << 38 << "исходный код программ записан с ошибками"
                                      << (all_pages + QStringList{"34", "38"});
    QTest::newRow("validation of two bytes") << int(tf::two_bytes) << 38 << "ошибка при записи программы"
                                             << (all_pages + QStringList{"34", "38"});
    // A step whose answer never comes (or never in one byte) goes again as
    // often as a lost read is asked again, five sends in all: then the upload
    // ends, saying the programs were not written.
    const QString unwritten = QStringLiteral("программы не записаны в память устройства");
    QTest::newRow("page answer of two bytes waits, sent again")
        << int(tf::two_bytes) << 37 << unwritten << QStringList{"36:0"} + times(5, "37:1");
    QTest::newRow("directory answer of two bytes waits, sent again")
        << int(tf::two_bytes) << 34 << unwritten << all_pages + times(5, "34");
    QTest::newRow("lost chunk answers") << int(tf::silent) << 36 << unwritten
                                        << times(5, "36:0");
}

void tst_gmachine_transfer::failures()
{
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QStringList, records);

    using tf = transfer_fault;
    gmachine_fixture f;
    f.bring_up();
    if (tf(fault) == tf::refuse)
        f.r.sim.faults.refuse_codes.insert(uint8_t(code));
    if (tf(fault) == tf::silent) {
        line_fault lost;
        lost.module = gm_index;
        lost.code = code;
        f.r.sim.faults.add_line_fault(lost);
    }
    if (tf(fault) == tf::two_bytes || tf(fault) == tf::no_bytes || tf(fault) == tf::one)
        f.r.transport.rewrite = [fault, code](QVector<SimRequest>& rs) {
            for (SimRequest& r : rs)
                if (r.code == code)
                    r.data = tf(fault) == tf::two_bytes ? QByteArray(2, char(0xF0))
                             : tf(fault) == tf::no_bytes ? QByteArray() : QByteArray(1, char(1));
        };
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G1")}));
    f.run_transfer(5000);
    f.r.ticks(3);
    QCOMPARE(f.transfer_records(from), records);
    QVERIFY(!f.w->upload.active());
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.last(), gmachine_fixture::line(text, 3));
    QCOMPARE(logs.filter(QStringLiteral("  ") + text).size(), 1);
    // Only the sends running out says the answer never came.
    QCOMPARE(logs.count(gmachine_fixture::line("нет ответа на запрос", 3)),
             text == QStringLiteral("программы не записаны в память устройства") ? 1 : 0);
    // A failed transfer leaves the module ready for the next build.
    f.r.transport.rewrite = nullptr;
    f.r.sim.faults = SimDevice::Faults();
    QVERIFY(f.build({QByteArray("G1")}));
    f.run_transfer();
    QCOMPARE(f.r.take_logs().last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
}

// A step's answer lost on the line: once the line shows it lost (the answer
// packet of its own packet came without it, then the next one), the step
// goes again, and the upload goes on to its end.
void tst_gmachine_transfer::lost_step_answer_sent_again()
{
    gmachine_fixture f;
    f.bring_up();
    line_fault once;
    once.module = gm_index;
    once.code = 37;
    once.count = 1;
    f.r.sim.faults.add_line_fault(once);
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G1")}));
    f.r.ticks(2);   // chunk, then the page write
    QCOMPARE(int(f.w->upload.code()), 37);
    QVERIFY(f.w->upload.awaiting());
    const int status_before = f.r.sent(gm_index, 20).size() + f.r.sent(gm_index, 22).size();
    f.r.tick();
    QCOMPARE(int(f.w->upload.code()), 37);
    QCOMPARE(f.r.sent(gm_index, 37).size(), 1);
    // No status request while the transfer waits.
    QCOMPARE(f.r.sent(gm_index, 20).size() + f.r.sent(gm_index, 22).size(), status_before);
    f.r.tick();
    QCOMPARE(f.r.sent(gm_index, 37).size(), 2);
    QVERIFY(f.run_transfer(200) < 200);
    QStringList expected{"36:0", "37:1", "37:1"};
    for (int page = 2; page <= 7; ++page)
        expected << "36:0" << QStringLiteral("37:%1").arg(page);
    expected << "34" << "38";
    QCOMPARE(f.transfer_records(from), expected);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
    // Its start said once, however often it went.
    QCOMPARE(logs.count(gmachine_fixture::line("запись страницы 1...", 1)), 1);
    QCOMPARE(logs.count(gmachine_fixture::line("ОК", 2)), 7);
    QCOMPARE(logs.last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
    QCOMPARE(f.dev().blobs["pages_written"], QByteArray::fromHex("0101020304050607"));
}

void tst_gmachine_transfer::pause_while_switched_off()
{
    gmachine_fixture f;
    f.bring_up();
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G1 X1\n"), QByteArray("G1 X2\n")}));
    f.r.ticks(5);
    f.dev().state = 1;
    f.r.ticks(2);
    QCOMPARE(int(f.w->get_state()), 1);
    const QStringList so_far = f.transfer_records(from);
    const int stood = f.w->upload.code();
    const int page = f.w->write_page, chunk = f.w->write_chunk;
    f.r.ticks(30);
    QCOMPARE(f.transfer_records(from), so_far);
    QCOMPARE(int(f.w->upload.code()), stood);
    QCOMPARE(int(f.w->write_page), page);
    QCOMPARE(int(f.w->write_chunk), chunk);
    f.dev().state = 0;
    f.run_transfer();
    QStringList expected;
    for (int page = 1; page <= 7; ++page)
        expected << "36:0" << QStringLiteral("37:%1").arg(page);
    expected << "34" << "38";
    QCOMPARE(f.transfer_records(from), expected);
    QCOMPARE(f.r.take_logs().last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
    QCOMPARE(f.dev().blobs["pages_written"], QByteArray::fromHex("01020304050607"));
}

// A transfer paused by a switch-off does not go on after a restored link: the
// device may have restarted. It ends with its failure text, once; switched
// on again, the module reads its geometry again and a new write starts anew.
void tst_gmachine_transfer::paused_transfer_ends_when_the_link_is_restored()
{
    gmachine_fixture f;
    f.bring_up();
    QVERIFY(f.build({QByteArray("G1 X1\n")}));
    f.r.ticks(5);
    f.dev().state = 1;
    f.r.ticks(2);
    QCOMPARE(int(f.w->get_state()), 1);
    QVERIFY(f.w->upload.active());
    const int from = f.r.sim.requests.size();
    QVERIFY(lose_and_restore_link(f.r));
    f.r.ticks(2);
    QCOMPARE(f.r.take_logs().count(gmachine_fixture::line("программы не записаны в память устройства", 3)), 1);
    QVERIFY(!f.w->upload.active());
    f.dev().state = 0;
    f.r.ticks(12);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.transfer_records(from), QStringList());
    QVector<int> geometry;
    for (int i = from; i < f.r.sim.requests.size(); ++i)
        if (f.r.sim.requests[i].module == gm_index && (f.r.sim.requests[i].code == 26 || f.r.sim.requests[i].code == 42))
            geometry << f.r.sim.requests[i].code;
    QCOMPARE(geometry, (QVector<int>{26, 42}));
    QVERIFY(f.build({QByteArray("G1 X1\n")}));
    QCOMPARE(f.transfer_records(from).value(0), QString());
    f.run_transfer();
    QCOMPARE(f.transfer_records(from).value(0), QStringLiteral("36:0"));
    QCOMPARE(f.r.take_logs().last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
}

void tst_gmachine_transfer::upload_cut_by_a_lost_link_ends_once_data()
{
    QTest::addColumn<bool>("away");   // another page shown while the link is lost and back
    QTest::newRow("page shown") << false;
    // The page learns of the restart when shown again; its upload went on
    // meanwhile, and the restarted device answers no page write.
    QTest::newRow("page shown again after the restart") << true;
}

// An upload cut by a silent or restarting device (the link lost, then
// restored): it ends with its unfinished text, the settings are fetched
// again, and then nothing more: the page write it left ends quietly.
void tst_gmachine_transfer::upload_cut_by_a_lost_link_ends_once()
{
    QFETCH(bool, away);
    gmachine_fixture f;
    f.bring_up();
    QVERIFY(f.build({QByteArray("G1 X1\n"), QByteArray(300, 'G')}));
    auto page_on_its_way = [&f] {
        return f.w->upload.code() == 37 && f.w->upload.awaiting();
    };
    QVERIFY(f.r.tick_until(page_on_its_way, 20));
    if (away)
        f.r.show(0);
    QVERIFY(lose_and_restore_link(f.r));
    if (away) {
        lose_answers(f.r, gm_index, 37);
        QVERIFY(f.r.tick_until(page_on_its_way, 20));
        f.r.show(gm_index);
    }
    f.r.ticks(3 * ack_ticks);
    QVERIFY(!f.w->upload.active());
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    const QStringList logs = f.r.take_logs();
    const QString cut = f.line("программы не записаны в память устройства", 3);
    QCOMPARE(logs.count(cut), 1);
    QCOMPARE(logs.mid(logs.indexOf(cut) + 1),
             (QStringList{f.line("обновление настроек модуля...", 0), f.line("настройки модуля обновлены", 2)}));
    QCOMPARE(logs.count(f.line("нет ответа на запрос", 3)), 0);
}

void tst_gmachine_transfer::stray_transfer_answers_while_idle()
{
    gmachine_fixture f;
    f.bring_up();
    f.r.transport.rewrite = [](QVector<SimRequest>& rs) {
        rs.append({gm_index, 36, QByteArray(1, char(0xF0))});
        rs.append({gm_index, 37, QByteArray(1, char(0xF0))});
        rs.append({gm_index, 34, QByteArray(1, char(0xF0))});
        rs.append({gm_index, 38, QByteArray(1, char(0))});
    };
    f.r.ticks(5);
    QVERIFY(!f.w->upload.active());
    QCOMPARE(int(f.w->write_page), 0);
    QCOMPARE(int(f.w->write_chunk), 0);
    QCOMPARE(f.r.take_logs(), QStringList());
    // A late page answer during the chunk step of a transfer does nothing either.
    QVERIFY(f.build({QByteArray("G1")}));
    f.r.ticks(3);
    f.r.transport.rewrite = nullptr;
    f.run_transfer();
    QStringList expected{f.line("запись кода программы в энергонезависимую память устройства...", 1)};
    for (int page = 1; page <= 7; ++page)
        expected << f.line(QStringLiteral("запись страницы %1...").arg(page), 1) << f.line("ОК", 2);
    expected << f.line("запись структуры программ в энергонезависимую память устройства...", 1)
             << f.line("структура программ успешно записана", 2) << f.line("валидация записанных программ...", 1)
             << f.line("программы успешно записаны в память устройства", 2);
    QCOMPARE(f.r.take_logs(), expected);
}

void tst_gmachine_transfer::geometry_answers_during_a_transfer()
{
    // Every answer packet of the transfer carries start-up answers as well,
    // of the right and of a wrong length.
    gmachine_fixture f;
    f.bring_up();
    const int init_state = int(f.w->init_state);
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G1 X1\n"), QByteArray("G1 X2\n")}));
    f.r.transport.rewrite = [](QVector<SimRequest>& rs) {
        rs.append({gm_index, 26, le32(64)});
        rs.append({gm_index, 27, le32(4096)});
        rs.append({gm_index, 28, QByteArray(1, char(1))});
        rs.append({gm_index, 42, QByteArray(1, char(9))});
        rs.append({gm_index, 26, QByteArray(3, '\0')});
        rs.append({gm_index, 27, QByteArray()});
        rs.append({gm_index, 28, QByteArray(2, '\0')});
        rs.append({gm_index, 42, QByteArray(2, '\0')});
    };
    f.run_transfer();
    QCOMPARE(int(f.w->memory_size), 1024);
    QCOMPARE(int(f.w->page_size), 128);
    QCOMPARE(int(f.w->max_programs), 4);
    QCOMPARE(int(f.w->temp_param_count), 4);
    QCOMPARE(int(f.w->init_state), init_state);
    QCOMPARE(int(f.w->image.size()), 1024);
    // The transfer ran as without them: every page once, then the directory and the check.
    QStringList expected;
    for (int page = 1; page <= 7; ++page)
        expected << "36:0" << QStringLiteral("37:%1").arg(page);
    expected << "34" << "38";
    QCOMPARE(f.transfer_records(from), expected);
    const QByteArray image(reinterpret_cast<const char*>(f.w->image.data()), int(f.w->image.size()));
    QCOMPARE(f.dev().blobs["memory"].mid(128).toHex(), image.mid(128).toHex());
    // No start-up question goes out again, and nothing fails.
    for (int code : {26, 27, 28, 42})
        QCOMPARE(f.r.sim.count_requests(gm_index, uint8_t(code)), 1);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
    QCOMPARE(logs.last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
}

void tst_gmachine_transfer::new_build_after_success()
{
    gmachine_fixture f;
    f.bring_up();
    QVERIFY(f.build({QByteArray("G1")}));
    QVERIFY(!f.build({QByteArray("G2")}));
    QCOMPARE(f.r.take_logs(), (QStringList{
        f.line("запись кода программы в энергонезависимую память устройства...", 1),
        f.line("необходимо дождаться окончания выполнения предыдущей записи", 3)}));
    f.run_transfer();
    QVERIFY(f.build({QByteArray("G2")}));
    f.run_transfer();
    QCOMPARE(f.r.take_logs().last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
    QCOMPARE(f.dev().blobs["memory"].mid(128, 2), QByteArray("G2"));
}

void tst_gmachine_transfer::status_and_run_commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::newRow("start") << "Gmachine_Control_Start_Btn" << QByteArray::fromHex("03011d")
                           << "программа запущена" << "в запуске программы отказано";
    QTest::newRow("start N") << "Gmachine_Control_Start_N_Btn" << QByteArray::fromHex("05011de803")
                             << "программа запущена" << "в запуске программы отказано";
    QTest::newRow("stop") << "Gmachine_Control_Stop_Btn" << QByteArray::fromHex("03011f")
                          << "выполнение программы остановлено" << "в остановке выполнения программы отказано";
    QTest::newRow("pause") << "Gmachine_Control_Pause_Btn" << QByteArray::fromHex("030120")
                           << "программа приостановлена" << "в приостановке выполнения программы отказано";
    QTest::newRow("next frame") << "Gmachine_Control_NextFrame_Btn" << QByteArray::fromHex("030121")
                                << "переход к следующему кадру выполнен" << "в переходе к следующему кадру отказано";
}

void tst_gmachine_transfer::status_and_run_commands()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, record);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    for (bool refuse : {false, true}) {
        gmachine_fixture f;
        f.bring_up();
        f.child<QSpinBox>("Gmachine_Control_Cycles_SpnBx")->setValue(1000);
        if (refuse)
            f.r.sim.faults.refuse_codes.insert(uint8_t(record[2]));
        const int packets = f.r.transport.sent.size();
        QTest::mouseClick(f.child<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(f.r.take_logs(), QStringList{f.line("запрос выполнения команды...", 0)});
        f.r.ticks(2);
        QVERIFY(f.r.transport.sent[packets].contains(record));
        QVERIFY(f.r.take_logs().contains(refuse ? f.line(refused, 3) : f.line(accepted, 2)));
    }
}

void tst_gmachine_transfer::late_acknowledgements_complete_data()
{
    QTest::addColumn<int>("packets");
    QTest::newRow("300 ms") << 30;
    // The line shows nothing of them until they come.
    QTest::newRow("490 ms") << 49;
}

// Every answer of the transfer late (a slow line; every answer packet behind
// the held one): each step waits for its own, none goes twice, and the upload
// ends with its success text.
void tst_gmachine_transfer::late_acknowledgements_complete()
{
    QFETCH(int, packets);
    gmachine_fixture f;
    f.bring_up();
    delay_answers(f.r, gm_index, {34, 36, 37, 38}, packets);
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G0 X10\n"), QByteArray("G1 Y2\n")}));
    QVERIFY(f.run_transfer(2000) < 2000);
    QStringList expected;
    for (int page = 1; page <= 7; ++page)
        expected << "36:0" << QStringLiteral("37:%1").arg(page);
    expected << "34" << "38";
    QCOMPARE(f.transfer_records(from), expected);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
    QCOMPARE(logs.count(gmachine_fixture::line("ОК", 2)), 7);
    QCOMPARE(logs.last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
    const QByteArray image(reinterpret_cast<const char*>(f.w->image.data()), int(f.w->image.size()));
    QCOMPARE(f.dev().blobs["memory"].mid(128).toHex(), image.mid(128).toHex());
    // No wait is left behind to end with a word of its own.
    f.r.ticks(ack_ticks + 2);
    QCOMPARE(f.r.take_logs(), QStringList());
}

// "Загрузить" during an upload of 127 pages: the upload goes on to its end,
// every page once, and the settings are fetched after it, once; the
// geometry is not read again.
void tst_gmachine_transfer::reload_during_upload_goes_on()
{
    gmachine_fixture f(32768, 256, 4);
    f.bring_up();
    const int from = f.r.sim.requests.size();
    QVERIFY(f.build({QByteArray("G0 X1\n"), QByteArray(600, 'G')}));
    for (int t = 0; t < 2000 && f.w->write_page < 26; ++t)
        f.r.tick();
    QCOMPARE(int(f.w->write_page), 26);
    const int reloaded_at = f.r.sim.requests.size();
    QByteArray stored(32, '\0');
    stored[0] = 3;
    f.dev().settings = stored;
    f.r.device.settings_reloaded_all();
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    QVERIFY(f.run_transfer(2000) < 2000);
    f.r.ticks(10);

    QStringList expected;
    for (int page = 1; page <= 127; ++page)
        expected << "36:0" << "36:1" << QStringLiteral("37:%1").arg(page);
    expected << "34" << "38";
    QCOMPARE(f.transfer_records(from), expected);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
    QVERIFY(logs.contains(gmachine_fixture::line("программы успешно записаны в память устройства", 2)));
    QCOMPARE(logs.count(gmachine_fixture::line("настройки модуля обновлены", 2)), 1);
    const QByteArray image(reinterpret_cast<const char*>(f.w->image.data()), int(f.w->image.size()));
    QCOMPARE(f.dev().blobs["memory"].mid(256).toHex(), image.mid(256).toHex());

    int validated_at = -1;
    QVector<int> settings_asked_at;
    for (int i = reloaded_at; i < f.r.sim.requests.size(); ++i) {
        const SimRequest& q = f.r.sim.requests[i];
        if (q.module != gm_index)
            continue;
        QVERIFY(q.code != 26 && q.code != 27 && q.code != 28 && q.code != 42);
        if (q.code == 38)
            validated_at = i;
        if (q.code == 7)
            settings_asked_at << i;
    }
    QCOMPARE(settings_asked_at.size(), 1);
    QVERIFY(settings_asked_at[0] > validated_at);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(int(f.w->settings[0]), 3);
}

void tst_gmachine_transfer::lost_command_during_upload_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::newRow("stop") << "Gmachine_Control_Stop_Btn" << 31;
    QTest::newRow("temporary parameter") << "Gmachine_TmpParamSet_Btn" << 40;
}

// A command pressed during an upload (its steps answered 50 ms late) whose
// answer never comes ends with its own word; the upload goes on to its end.
void tst_gmachine_transfer::lost_command_during_upload()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    gmachine_fixture f(32768, 256, 4);
    f.bring_up();
    lose_answers(f.r, gm_index, uint8_t(code));
    delay_answers(f.r, gm_index, {34, 36, 37, 38}, 5);
    QVERIFY(f.build({QByteArray("G0 X1\n")}));
    f.r.ticks(20);
    QTest::mouseClick(f.child<QPushButton>(qPrintable(button)), Qt::LeftButton);
    f.r.ticks(ack_ticks + 5);
    QVERIFY(f.w->upload.active());
    QVERIFY(f.run_transfer(4000) < 4000);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(gmachine_fixture::line("нет ответа на запрос", 3)), 1);
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))).size(), 1);
    QCOMPARE(logs.last(), gmachine_fixture::line("программы успешно записаны в память устройства", 2));
    QCOMPARE(f.r.sent(gm_index, 38).size(), 1);
}

QTEST_MAIN(tst_gmachine_transfer)
#include "tst_gmachine_transfer.moc"
