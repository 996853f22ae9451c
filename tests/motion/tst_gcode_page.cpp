/*
 * Runs the G-code page against a simulated device and checks what it shows, what it sends and what
 * it logs. A typical test builds its own gmachine_fixture, sets up the device or a line fault,
 * brings the page up by running polls, acts on widgets and then compares. Three places hold the
 * state: f.dev() is the device, f.w the page with its own copies of the values, and f.r the polls,
 * sent records and log. Order matters: device data that the start-up is to read must be set before
 * bring_up(), and taking the log empties it, so a later check sees just the newer lines.
 */
#include <QtTest>

#include <QTemporaryDir>

#include "gmachine_fixture.h"
#include "ask_timing.h"

#include "operator_edit.h"
#include "ack_faults.h"
#include "late_answers.h"
#include "warning_guard.h"

using __ktq_m_gmachine::CKTQ_gmachine;

namespace {

// The arguments are overwritten by each call, so they describe the latest one; calls alone adds
// up, which lets a test tell one opening of the dialog from two.
struct chooser_call
{
    QWidget* parent = nullptr;
    QString caption, dir, filter;
    int calls = 0;
};

// Puts a fake file dialog in place for one test.
struct fake_dialog
{
    chooser_call call;
    QString answer;
    // Taken by the member initialiser, which runs before the constructor body puts the fake in.
    // Were it read after that assignment, the destructor would put back the fake, holding a
    // pointer to a dead object.
    module_g_code_wnd::file_chooser saved = module_g_code_wnd::choose_file;

    fake_dialog()
    {
        // The lambda keeps this, so the object must stay where it was built and outlive the clicks
        // that may call it. A copy would also carry saved and restore the chooser when it dies,
        // too early for the original.
        module_g_code_wnd::choose_file = [this](QWidget* p, const QString& c, const QString& d, const QString& f) {
            call.parent = p;
            call.caption = c;
            call.dir = d;
            call.filter = f;
            ++call.calls;
            // Read at the time of the call, so a test can change the answer between two presses
            // without installing the fake again.
            return answer;
        };
    }
    // Restoring in the destructor also covers a failed QCOMPARE, which returns from the test
    // early; the chooser is shared by the whole program and would otherwise stay replaced for the
    // tests that follow.
    ~fake_dialog() { module_g_code_wnd::choose_file = saved; }
};

// Opened without the Text flag, so line ends and zero bytes reach the disk unchanged and the
// lengths the tests expect hold on each platform. The file is closed when f goes out of scope,
// before the caller hands the path to the page. A failed write aborts the run, since the test
// would otherwise examine the wrong file.
QString write_file(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", name);
    return path;
}

// Goes through key events rather than setText or setValue, so the editor's own limits and signals
// take part as they do for an operator. Selecting first makes the text replace the old value;
// otherwise typing 4 into a box showing 3 could give 34 or 43. Line edits and spin boxes need
// separate casts because selectAll is not a QWidget method. The tests that type show the tabs
// beforehand so that the focus can land.
void type_into(QWidget* w, const QString& text)
{
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->selectAll();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w))
        s->selectAll();
    QTest::keyClicks(w, text);
}

} // namespace

// QtTest runs the private slots in the order they are declared here, and runs a slot once for each
// row that the slot of the same name ending in _data creates. A fresh fixture in each test keeps
// rows from inheriting device or page state.
class tst_gcode_page : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this slot once, before the first test, so the guard is installed before any
    // fixture exists.
    void initTestCase() { install_warning_guard(); }

    void nothing_but_the_state_row_before_settings();
    void slots_and_write_without_paths();
    void file_with_a_zero_byte();
    void unreadable_file();
    void file_larger_than_program_memory();
    void dialog_caption_filter_and_slot_paths();
    void slots_and_paths_stay_while_the_device_answers();
    void temporary_parameter_exact_and_bytes();
    void temporary_parameter_sent_as_shown_data();
    void temporary_parameter_sent_as_shown();
    void settings_reply_during_startup_data();
    void settings_reply_during_startup();
    void geometry_answered_wrong_ends_data();
    void geometry_answered_wrong_ends();
    void lost_startup_answers_data();
    void lost_startup_answers();
    void temporary_parameter_number_limit_data();
    void temporary_parameter_number_limit();
    void machine_state_texts_data();
    void machine_state_texts();
    void result_texts_data();
    void result_texts();
    void status_line_texts();
    void mode_text_and_mode_button();
    void settings_editors();
    void settings_block_layout_data();
    void settings_block_layout();
    void switched_off_page();
    void page_switch_titles();
    void state_and_mode_replies_of_one_byte_only();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void unsolicited_answers_log_nothing();
    void lost_settings_write_fetches_again();
    void lost_refresh_asked_again();
    void restored_link_reads_geometry_and_settings_again();
    void malformed_parameter_answer_asked_again_data();
    void malformed_parameter_answer_asked_again();
    void lost_parameter_answer_asked_again_data();
    void lost_parameter_answer_asked_again();
    void parameter_read_of_another_number_is_its_own_data();
    void parameter_read_of_another_number_is_its_own();
    void late_geometry_answers_land_in_their_place();
    void reload_reads_no_geometry();
};

void tst_gcode_page::nothing_but_the_state_row_before_settings()
{
    // The arguments are the memory size, the page size and the number of programs, in bytes for
    // the first two. Leaving question 7, the settings, unheard holds the page in its last start-up
    // stage, with the geometry read but the settings outstanding.
    gmachine_fixture f(1024, 128, 3);
    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(36);
    // State 0 is on and 1 is off, so the button offers the opposite of the label. The slot list is
    // still empty here although the number of programs is already known, and the status line has
    // its heading without a text.
    QCOMPARE(int(f.w->get_state()), 0);
    QCOMPARE(f.child<QLabel>("Gmachine_State_Txt")->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(f.child<QPushButton>("Gmachine_StateChange_Bt")->text(), QStringLiteral("Выключить"));
    QCOMPARE(f.child<QComboBox>("Gmachine_Program_Select_CmbBx")->count(), 0);
    QCOMPARE(f.child<QLabel>("Gmachine_Status_State_Txt")->text(), QStringLiteral("Состояние:"));
    // The geometry came first; the settings are asked for on the fetch's paced
    // turns (every second poll), logged once. Each re-ask waits until the
    // line shows the ask lost (two polls after it went) and its own wait is
    // over (a poll, and a poll more per re-ask over a cycle of five), then
    // goes at the next turn.
    QCOMPARE(int(f.w->init_state), int(CKTQ_gmachine::INIT_SETTINGS));
    // Positions in the list of sent packets serve as the clock, and the gaps are differences
    // between them. The eight asks span 3+3+4+5+6+3+3 = 27 packets, which fits into the 36 polls
    // run above; the fall from 6 back to 3 is the cycle of five starting over.
    QVector<int> asked;
    for (int i = 0; i < f.r.transport.sent.size(); ++i)
        for (const SimRequest& r : parse_packet(f.r.transport.sent[i]))
            if (r.module == gm_index && r.code == 7)
                asked << i;
    QVector<int> gaps;
    for (int i = 1; i < asked.size(); ++i)
        gaps << asked[i] - asked[i - 1];
    QCOMPARE(gaps, (QVector<int>{3, 3, 4, 5, 6, 3, 3}));
    // The second argument of line() is the level of the log entry: in these tests 3 goes with
    // failures, 2 with successes, and 0 or 1 with the start of an action. A count of one here
    // shows that the seven re-asks are silent.
    QCOMPARE(f.r.log_lines().count(f.line("обновление настроек модуля...", 0)), 1);
    // A write now finds no slots: nothing is built.
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Program_Write_Btn"), Qt::LeftButton);
    // Only looks for the line among the others, because the log still holds the text about the
    // settings fetch.
    QVERIFY(f.r.take_logs().contains(
        f.line("необходимо дождаться окончания получения параметров модуля", 3)));
}

void tst_gcode_page::slots_and_write_without_paths()
{
    gmachine_fixture f(1024, 128, 3);
    f.bring_up();
    f.r.tick();
    auto* box = f.child<QComboBox>("Gmachine_Program_Select_CmbBx");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QStringLiteral("1"));
    QCOMPARE(box->itemText(2), QStringLiteral("3"));
    QCOMPARE(box->currentIndex(), 0);
    // One entry exists per slot from the start, so a slot's index is valid in this list even when
    // no file was chosen for it.
    QCOMPARE(f.w->program_paths, (QStringList{QString(), QString(), QString()}));
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Program_Write_Btn"), Qt::LeftButton);
    QCOMPARE(f.r.take_logs(),
             QStringList{f.line("запись кода программы в энергонезависимую память устройства...", 1)});
    // Three empty programs, one page each.
    for (int slot = 0; slot < 3; ++slot) {
        // The image opens with a table of eight bytes per slot: a 32-bit length at offset 0 and a
        // 16-bit first page at offset 4, both little-endian. Page 0 holds the table, so programs
        // start at page 1. For slot 2 the entry lies at byte 16 and names page 3, which with
        // 128-byte pages is byte 384. An empty program still takes a page, or two slots would
        // share a start.
        QCOMPARE(int(qFromLittleEndian<quint32>(f.w->image.data() + 8 * slot)), 0);
        QCOMPARE(int(qFromLittleEndian<quint16>(f.w->image.data() + 8 * slot + 4)), slot + 1);
    }
    f.run_transfer();
    QCOMPARE(f.r.take_logs().last(), f.line("программы успешно записаны в память устройства", 2));
}

void tst_gcode_page::file_with_a_zero_byte()
{
    QTemporaryDir dir;
    // The length is given because a plain literal would end at the zero byte. It counts 7 bytes up
    // to and including the line feed, the zero, and 6 bytes for the second line: 14.
    const QString path = write_file(dir, "a.txt", QByteArray("G1 X1\r\n\0G1 X2\n", 14));
    gmachine_fixture f;
    f.r.tabs.show();
    f.bring_up();
    f.r.tick();
    type_into(f.child<QLineEdit>("Gmachine_Program_Path_LnEdt"), path);
    QCOMPARE(f.w->program_paths.value(0), path);
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Program_Write_Btn"), Qt::LeftButton);
    // The program ends before the zero byte, so the length in the table is 7 and not 14; the
    // carriage return and line feed count and are kept.
    QCOMPARE(int(qFromLittleEndian<quint32>(f.w->image.data())), 7);
    f.run_transfer();
    // Slot 0 starts on page 1, so its bytes are found at 1 * 128 in the device's memory. This
    // checks what arrived, while the table check above looks at what the page built.
    QCOMPARE(f.dev().blobs["memory"].mid(128, 7), QByteArray("G1 X1\r\n"));
    QCOMPARE(f.r.take_logs().last(), f.line("программы успешно записаны в память устройства", 2));
}

void tst_gcode_page::unreadable_file()
{
    QTemporaryDir dir;
    gmachine_fixture f;
    f.bring_up();
    f.r.tick();
    // The paths go straight into the page's list, past the line edit. Slot 0 is readable and slot
    // 2 is not, which shows that one bad file stops the whole write rather than leaving a gap for
    // that slot.
    f.w->program_paths[0] = write_file(dir, "ok.txt", "G1\n");
    f.w->program_paths[2] = dir.filePath("missing.txt");
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Program_Write_Btn"), Qt::LeftButton);
    QCOMPARE(f.r.take_logs(), QStringList{f.line("невозможно открыть один из указанных файлов программ", 3)});
    QVERIFY(!f.w->upload.active());
    // The polls after the refusal give a wrongly queued upload time to send something; without
    // them an empty list of requests 36 would prove nothing.
    f.r.ticks(3);
    QCOMPARE(f.r.sent(gm_index, 36).size(), 0);
}

void tst_gcode_page::file_larger_than_program_memory()
{
    QTemporaryDir dir;
    gmachine_fixture f;
    f.bring_up();
    f.r.tick();
    // 1025 is one byte above the 1024 that other tests give the fixture as memory size. Programs
    // have even less room than the memory, since page 0 is taken by the table. The refusal must
    // come before the upload starts, so that no part of the programs reaches the device.
    f.w->program_paths[1] = write_file(dir, "big.txt", QByteArray(1025, 'G'));
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Program_Write_Btn"), Qt::LeftButton);
    QCOMPARE(f.r.take_logs(), QStringList{f.line("размер вводимых программ превышает допустимый объем", 3)});
    QVERIFY(!f.w->upload.active());
}

void tst_gcode_page::dialog_caption_filter_and_slot_paths()
{
    // Declared before the fixture, so it is destroyed after it: the page is gone by the time the
    // real chooser comes back.
    fake_dialog dialog;
    gmachine_fixture f;
    f.bring_up();
    f.r.tick();
    auto* box = f.child<QComboBox>("Gmachine_Program_Select_CmbBx");
    auto* path = f.child<QLineEdit>("Gmachine_Program_Path_LnEdt");
    auto* browse = f.child<QPushButton>("Gmachine_Program_PathSelect_Btn");

    box->setCurrentIndex(1);
    dialog.answer = QStringLiteral("/data/programs/two.txt");
    // Press and release are sent apart, and one call is expected from the pair. A page that
    // reacted to both would count two.
    QTest::mousePress(browse, Qt::LeftButton);
    QTest::mouseRelease(browse, Qt::LeftButton);
    QCOMPARE(dialog.call.calls, 1);
    QCOMPARE(dialog.call.parent, static_cast<QWidget*>(f.w));
    QCOMPARE(dialog.call.caption, QStringLiteral("Open File"));
    QCOMPARE(dialog.call.dir, QString());
    QCOMPARE(dialog.call.filter, QStringLiteral("GCode (*.txt)"));
    QCOMPARE(path->text(), dialog.answer);

    // The path belongs to the slot, not to the line edit: slot 0 shows its own empty path, and
    // going back to slot 1 must bring the chosen one back. If switching stored the text under the
    // new index, slot 0 would end up with the path of slot 1.
    box->setCurrentIndex(0);
    QCOMPARE(path->text(), QString());
    box->setCurrentIndex(1);
    QCOMPARE(path->text(), QStringLiteral("/data/programs/two.txt"));
    QCOMPARE(f.w->program_paths,
             (QStringList{QString(), QStringLiteral("/data/programs/two.txt"), QString(), QString()}));

    // Cancelled: the selected slot's path is emptied.
    dialog.answer.clear();
    // A press alone is enough to open the dialog, as the emptied path shows. An answer without a
    // file is taken like any other and replaces the old path; it is not ignored.
    QTest::mousePress(browse, Qt::LeftButton);
    QCOMPARE(path->text(), QString());
    QCOMPARE(f.w->program_paths.value(1), QString());
}

void tst_gcode_page::slots_and_paths_stay_while_the_device_answers()
{
    // The slot list is filled once, when the number of programs is known; the
    // ticks after it, a switch-off and a settings fetch keep the rows and paths.
    gmachine_fixture f;
    f.r.tabs.show();
    f.bring_up();
    f.r.tick();
    auto* box = f.child<QComboBox>("Gmachine_Program_Select_CmbBx");
    auto* path = f.child<QLineEdit>("Gmachine_Program_Path_LnEdt");
    // The last slot is filled first and slot 1 last, so slot 1 is the selected one when the device
    // starts answering. A list filled anew would be likely to fall back to row 0, which the index
    // check below would catch.
    box->setCurrentIndex(3);
    type_into(path, QStringLiteral("/p/four.txt"));
    box->setCurrentIndex(1);
    type_into(path, QStringLiteral("/p/two.txt"));
    const QStringList paths{QString(), QStringLiteral("/p/two.txt"), QString(), QStringLiteral("/p/four.txt")};
    QCOMPARE(f.w->program_paths, paths);

    f.r.ticks(8);
    f.r.off_and_on(gm_index);
    f.bring_up();
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(8);
    // Question 28 asks for the number of programs. One ask in the whole test shows that neither
    // the switch-off nor the settings fetch repeats the geometry, which is why the rows and paths
    // survive.
    QCOMPARE(f.r.sim.count_requests(gm_index, 28), 1);
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->currentIndex(), 1);
    QCOMPARE(path->text(), QStringLiteral("/p/two.txt"));
    QCOMPARE(f.w->program_paths, paths);
}

void tst_gcode_page::temporary_parameter_exact_and_bytes()
{
    gmachine_fixture f;
    f.r.tabs.show();
    QByteArray params(16, '\0');
    // Parameters are four bytes each, so parameter 2 starts at byte 8. The value is written as a
    // subtraction because 2147483648 does not fit into an int, so the minus sign would be applied
    // to a wider type.
    qToLittleEndian<qint32>(-2147483647 - 1, params.data() + 8);   // the lowest signed 32-bit value
    f.dev().blobs["params"] = params;
    f.bring_up();
    f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx")->setValue(2);
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamUpd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sent(gm_index, 41), QVector<QByteArray>{QByteArray(1, char(2))});
    QVERIFY(f.r.take_logs().contains(f.line("значение временного параметра обновлено", 2)));
    auto* value = f.child<QSpinBox>("Gmachine_TmpParamValue_SpnBx");
    QCOMPARE(value->value(), -2147483647 - 1);
    QCOMPARE(f.w->temp_param_value, -2147483647 - 1);

    // After the keys one poll runs, and then the page's own copy is expected to match the editor.
    type_into(value, QStringLiteral("-1"));
    f.r.tick();
    QCOMPARE(f.w->temp_param_value, -1);
    // The number of packets so far is the index of the first one sent after the press, so the
    // check looks at exactly that packet.
    const int packets = f.r.transport.sent.size();
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamSet_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // Within the bytes, 28 is code 40 in hex, 02 is the parameter number and the four FF bytes are
    // -1 as a signed 32-bit value. Going through -1 shows that the sign survives on the way out,
    // as the lowest value did on the way in.
    QVERIFY(f.r.transport.sent[packets].contains(QByteArray::fromHex("08012802ffffffff")));
    QVERIFY(f.r.take_logs().contains(f.line("временный параметр установлен", 2)));
}

// Both rows leave the page unable to refresh its editors: once because the module is off, once
// because it is on again but its settings have not come.
void tst_gcode_page::temporary_parameter_sent_as_shown_data()
{
    QTest::addColumn<bool>("settings_missing");
    QTest::newRow("switched off") << false;
    QTest::newRow("switched on, settings missing") << true;
}

// Reading a parameter while the page does not refresh makes the page's copy and the box differ:
// 123456 against 77. The write must then send what the operator sees, so the press has to take the
// number from the box and not from the copy.
void tst_gcode_page::temporary_parameter_sent_as_shown()
{
    QFETCH(bool, settings_missing);
    gmachine_fixture f;
    f.r.tabs.show();
    QByteArray params(16, '\0');
    qToLittleEndian<qint32>(77, params.data() + 4);
    f.dev().blobs["params"] = params;
    f.bring_up();
    type_into(f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx"), QStringLiteral("1"));
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamUpd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    auto* value = f.child<QSpinBox>("Gmachine_TmpParamValue_SpnBx");
    QCOMPARE(value->value(), 77);

    // The page stops refreshing; the device's value changes and is read again.
    auto* power = f.child<QPushButton>("Gmachine_StateChange_Bt");
    QTest::mouseClick(power, Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(int(f.w->get_state()), 1);
    if (settings_missing) {
        // With question 7 unheard, switching on leaves the fetch outstanding, so the page counts
        // as on while its editors stay frozen. The fault must be in place before the click, or the
        // settings would arrive within the three polls.
        f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
        QTest::mouseClick(power, Qt::LeftButton);
        f.r.ticks(3);
        QCOMPARE(int(f.w->get_state()), 0);
        QCOMPARE(int(f.w->settings_fetch.needed), 1);
    }
    // The device got its own value of the array at the earlier assignment, so changing params here
    // does not reach it until it is assigned again.
    qToLittleEndian<qint32>(123456, params.data() + 4);
    f.dev().blobs["params"] = params;
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamUpd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.w->temp_param_value, 123456);
    QCOMPARE(value->value(), 77);

    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamSet_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // The record is the parameter number and then the value in four little-endian bytes: 01 4d 00
    // 00 00, where 4d is 77. Afterwards the page's copy is 77 as well, so the copy and the box
    // agree again.
    QCOMPARE(f.r.sent(gm_index, 40).value(0).toHex(), (QByteArray(1, char(1)) + le32(77)).toHex());
    QCOMPARE(f.w->temp_param_value, 77);
}

void tst_gcode_page::settings_reply_during_startup_data()
{
    QTest::addColumn<bool>("page_size_answered");
    QTest::newRow("page size answered") << true;
    QTest::newRow("page size never answered") << false;
}

// A settings answer can arrive before the geometry is complete, when the operator asks for it
// early. It must be accepted without ending the start-up: the remaining geometry questions still
// have to run, or a program write would have no sizes to work with.
void tst_gcode_page::settings_reply_during_startup()
{
    QFETCH(bool, page_size_answered);
    gmachine_fixture f;
    int unheard = 0;
    if (!page_size_answered)
        unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({27}));
    // Waits for the exact moment when the memory size has been asked and not yet answered. The
    // stage alone is not enough, because it is entered before the question goes out. The loop has
    // a limit, so the QVERIFY after it reports a page that never gets there.
    auto memory_asked = [&f] {
        return f.w->init_state == CKTQ_gmachine::INIT_MEMORY && f.w->startup_request.expecting();
    };
    for (int i = 0; i < 10 && !memory_asked(); ++i)
        f.r.tick();
    QVERIFY(memory_asked());
    // "Обновить" at the start: its reply comes while the page size is awaited.
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    // Compares stages by their order in the enum: each geometry stage must come before
    // INIT_SETTINGS there.
    QVERIFY(f.w->init_state < CKTQ_gmachine::INIT_SETTINGS);
    // Twelve polls finish an undisturbed start-up. The long run covers an unanswered question: by
    // the waits described at lost_startup_answers its re-asks come 10, 21, 33 and 46 polls after
    // the first ask, and the failure follows.
    f.r.ticks(page_size_answered ? 12 : 60);
    auto* write = f.child<QPushButton>("Gmachine_Program_Write_Btn");
    const QString started = f.line("запись кода программы в энергонезависимую память устройства...", 1);
    if (!page_size_answered) {
        QCOMPARE(int(f.w->init_state), int(CKTQ_gmachine::INIT_PAGE));
        QVERIFY(f.w->startup_request.given_up());
        // Five is the first ask and four re-asks, after which the start-up rests at the page size
        // stage and does not skip to the next question.
        QCOMPARE(f.r.sim.count_requests(gm_index, 27), 5);
        QCOMPARE(f.r.log_lines().count(f.line("не удалось получить параметры модуля", 3)), 1);
        // Once the device answers again, switching the module off and on asks again.
        f.r.sim.faults.remove_line_fault(unheard);
        // The polls between the two clicks let the page see the module off; two clicks at once
        // would not show it a change of state.
        QTest::mouseClick(f.child<QPushButton>("Gmachine_StateChange_Bt"), Qt::LeftButton);
        f.r.ticks(3);
        QTest::mouseClick(f.child<QPushButton>("Gmachine_StateChange_Bt"), Qt::LeftButton);
        // The unanswered asks stay open for 500 ms: until then an answer
        // counts for them first and is dropped, and its question asked again.
        for (int t = 0; t < 100 && (f.w->init_state != CKTQ_gmachine::INIT_SETTINGS || f.w->settings_fetch.needed); ++t)
            f.r.tick();
    }
    QCOMPARE(int(f.w->init_state), int(CKTQ_gmachine::INIT_SETTINGS));
    // Once where every ask of the page size was answered; where they were
    // not, the answers that count for those asks first are asked again.
    if (page_size_answered)
        QCOMPARE(f.r.sim.count_requests(gm_index, 42), 1);
    else
        QVERIFY(f.r.sim.count_requests(gm_index, 42) >= 1);
    // Coming back after the failure adds no second failure text, so the count stays at the one
    // already logged.
    QCOMPARE(f.r.log_lines().count(f.line("не удалось получить параметры модуля", 3)), page_size_answered ? 0 : 1);
    QVERIFY(f.w->geometry_known());
    // Empties the log so that the exact comparison below covers the write alone: the start text
    // and no complaint about missing parameters.
    f.r.take_logs();
    QTest::mouseClick(write, Qt::LeftButton);
    QCOMPARE(f.r.take_logs(), QStringList{started});
}

void tst_gcode_page::geometry_answered_wrong_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("memory size") << 26;
    QTest::newRow("page size") << 27;
    QTest::newRow("number of programs") << 28;
    QTest::newRow("number of temporary parameters") << 42;
}

// A device that always answers one geometry question with another length:
// asked again as often as a lost question, the failure logged once, then the
// question is never asked again; a switch-on starts a new series.
void tst_gcode_page::geometry_answered_wrong_ends()
{
    // Unlike a lost answer, a wrong-length one does arrive, yet it must not be taken as a value
    // nor reset the count of re-asks. The log has to hold the failure text and nothing else, which
    // also shows that the settings fetch has not begun with incomplete geometry.
    QFETCH(int, code);
    gmachine_fixture f;
    f.r.sim.faults.wrong_length_codes = {uint8_t(code)};
    f.r.ticks(100);
    const QString failed = f.line("не удалось получить параметры модуля", 3);
    QCOMPARE(f.r.log_lines(), QStringList{failed});
    QVERIFY(f.w->startup_request.given_up());
    QCOMPARE(f.r.sim.count_requests(gm_index, uint8_t(code)), 1 + read_re_asks);
    // Three times as many polls again, with both the number of asks and the log unchanged: giving
    // up is final until something restarts the start-up.
    f.r.ticks(300);
    QCOMPARE(f.r.sim.count_requests(gm_index, uint8_t(code)), 1 + read_re_asks);
    QCOMPARE(f.r.log_lines(), QStringList{failed});

    f.r.sim.faults.wrong_length_codes.clear();
    QTest::mouseClick(f.child<QPushButton>("Gmachine_StateChange_Bt"), Qt::LeftButton);
    f.r.ticks(3);
    QTest::mouseClick(f.child<QPushButton>("Gmachine_StateChange_Bt"), Qt::LeftButton);
    // A fixed twelve polls are enough here, because the earlier questions were answered, if badly,
    // and leave no open asks that would swallow the new answers.
    f.r.ticks(12);
    QCOMPARE(int(f.w->init_state), int(CKTQ_gmachine::INIT_SETTINGS));
    QVERIFY(f.w->geometry_known());
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
}

void tst_gcode_page::lost_startup_answers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("lost");            // the first questions of that code left unanswered
    QTest::addColumn<bool>("shown_again");    // the page shown again after the silence
    QTest::addColumn<bool>("failed");

    // One and four lost answers are the two ends of what the re-asks can mend: after four the
    // fifth and last ask succeeds. Five lost answers use up the series and leave the sixth ask,
    // made after the page is shown again, to be answered. A thousand stands for silence throughout
    // the test.
    for (int code : {26, 27, 28, 42}) {
        const QByteArray name = QByteArray::number(code);
        QTest::addRow("%s: one answer lost", name.constData()) << code << 1 << false << false;
        QTest::addRow("%s: four answers lost", name.constData()) << code << 4 << false << false;
        QTest::addRow("%s: silence", name.constData()) << code << 1000 << false << true;
        QTest::addRow("%s: silence, then the page shown again", name.constData()) << code << 5 << true << true;
    }
}

// A start-up question whose answer is lost is asked again ten polls later,
// each re-ask waiting one poll longer than the one before, four times at
// most; then the failure text once and nothing more, until the
// page is shown again: the start-up then goes on from that question.
void tst_gcode_page::lost_startup_answers()
{
    QFETCH(int, code);
    QFETCH(int, lost);
    QFETCH(bool, shown_again);
    QFETCH(bool, failed);

    gmachine_fixture f(1024, 128, 3);
    // The setting names the first ask that gets an answer, hence the one added: with four lost
    // answers the fifth ask is answered.
    f.r.sim.faults.reply_on_attempt[uint8_t(code)] = lost + 1;
    const QString gave_up = f.line("не удалось получить параметры модуля", 3);
    QVector<int> asked_at;
    int logged_at = -1;
    // Each poll is run singly so that the poll of each ask can be noted. Eighty polls leave room
    // for the whole series, which ends about 60 polls after the first ask.
    for (int t = 0; t < 80; ++t) {
        const int before = f.r.sim.count_requests(gm_index, uint8_t(code));
        f.r.tick();
        if (f.r.sim.count_requests(gm_index, uint8_t(code)) > before)
            asked_at << f.r.ticks_run;
        if (logged_at < 0 && f.r.log_lines().contains(gave_up))
            logged_at = f.r.ticks_run;
    }
    // Compares every re-ask with the first ask and not with the one before, so a drift of one poll
    // cannot hide. With waits of 10, 11, 12 and 13 polls the last re-ask falls 46 polls after the
    // first.
    for (int i = 1; i < asked_at.size(); ++i)
        QCOMPARE(asked_at[i], ask_tick(asked_at[0], read_wait, i));
    QCOMPARE(f.r.log_lines().count(gave_up), failed ? 1 : 0);
    if (!failed) {
        QCOMPARE(asked_at.size(), lost + 1);
        // The lost asks stay open for 500 ms: until then an answer counts for
        // them first and is dropped, so the next questions take more asks.
        for (int t = 0; t < 400 && (f.w->init_state != CKTQ_gmachine::INIT_SETTINGS || f.w->settings_fetch.needed); ++t)
            f.r.tick();
        QCOMPARE(f.r.log_lines().count(gave_up), 0);
        QCOMPARE(int(f.w->init_state), int(CKTQ_gmachine::INIT_SETTINGS));
        QVERIFY(f.w->geometry_known());
        QCOMPARE(int(f.w->settings_fetch.needed), 0);
        QCOMPARE(f.child<QComboBox>("Gmachine_Program_Select_CmbBx")->count(), 3);
        return;
    }

    QCOMPARE(asked_at.size(), 5);
    // The failure is due at the poll where a fifth re-ask would have gone: one more wait of 14
    // polls after the last, 60 after the first ask.
    QCOMPARE(logged_at, ask_tick(asked_at[0], read_wait, read_re_asks + 1));
    QVERIFY(f.w->startup_request.given_up());
    // After giving up, the page may go on asking for the state (3) and the mode (5), as it must in
    // order to notice a switch-on. Any other code for this module would mean that the start-up or
    // the settings fetch is still running.
    const int packets = f.r.sim.packets.size();
    f.r.ticks(30);
    for (int p = packets; p < f.r.sim.packets.size(); ++p)
        for (const SimRequest& r : parse_packet(f.r.sim.packets[p]))
            QVERIFY2(r.module != gm_index || r.code == 3 || r.code == 5, qPrintable(QString::number(r.code)));
    if (!shown_again)
        return;

    // Noted before the page is shown again, so that a start-up beginning from its first question
    // would show as a higher count of 26.
    const int earlier = f.r.sim.count_requests(gm_index, 26);
    f.r.show_again(gm_index);
    auto started = [&f] { return !f.w->settings_fetch.needed && f.w->init_state == CKTQ_gmachine::INIT_SETTINGS; };
    for (int i = 0; i < 20 && !started(); ++i)
        f.r.tick();
    QCOMPARE(int(f.w->init_state), int(CKTQ_gmachine::INIT_SETTINGS));
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    // Five asks from the failed series and one more that is answered. For code 26 this is also the
    // check that the first question goes again just once.
    QCOMPARE(f.r.sim.count_requests(gm_index, uint8_t(code)), 6);
    // Only the question that gave up goes again, and those after it.
    if (code != 26)
        QCOMPARE(f.r.sim.count_requests(gm_index, 26), earlier);
    QVERIFY(f.w->geometry_known());
    QCOMPARE(int(f.w->max_programs), 3);
    QCOMPARE(int(f.w->temp_param_count), 4);
    QCOMPARE(f.r.log_lines().count(gave_up), 1);
}

void tst_gcode_page::temporary_parameter_number_limit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("shown");
    // Parameters are numbered from 0, so a count of 4 allows 0 to 3. Typing 4, the first number
    // too many, and typing 7 both end at 3 and are not dropped.
    QTest::newRow("count 4, 7 typed") << 4 << "7" << 3;
    QTest::newRow("count 4, 3 typed") << 4 << "3" << 3;
    QTest::newRow("count 4, 4 typed") << 4 << "4" << 3;
    // With no parameters, count minus one would be -1; the box must stay at 0.
    QTest::newRow("count 0, 5 typed") << 0 << "5" << 0;
}

void tst_gcode_page::temporary_parameter_number_limit()
{
    QFETCH(int, count);
    QFETCH(QString, typed);
    QFETCH(int, shown);
    gmachine_fixture f;
    f.r.tabs.show();
    f.dev().blobs["temp_param_count"] = QByteArray(1, char(count));
    f.bring_up();
    auto* n = f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx");
    type_into(n, typed);
    QCOMPARE(n->value(), shown);
}

void tst_gcode_page::machine_state_texts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    // The position in the array is the value of the state byte, so the order of the texts is part
    // of the test. The loop below names the length, 20, and must be changed together with the
    // array.
    const char* texts[] = {
        "Состояние: программа выполнена успешно", "Состояние: проверка программы",
        "Состояние: запуск поиска референтной метки",
        "Состояние: ожидание окончания поцесса поиска референтной метки", "Состояние: чтение следующего кадра",
        "Состояние: обработка кадра", "Состояние: ожидание окончания процесса позиционирования",
        "Состояние: ожидание окончания паузы программы", "Состояние: ожидание обмена с внешними в/в",
        "Состояние: ожидание входного сигнала", "Состояние: обработка кадра завершена",
        "Состояние: пауза выполнения программы", "Состояние: программа аварийно завершена с ошибкой",
        "Состояние: выполнение программы прервано", "Состояние: автоматический запуск программы",
        "Состояние: обновление текущей позиции", "Состояние: установка смещения",
        "Состояние: ожидание пока смещение установится", "Состояние: установка системы координат",
        "Состояние: ожидание пока система координат установится"};
    for (int i = 0; i < 20; ++i)
        QTest::addRow("%d", i) << i << QString::fromUtf8(texts[i]);
    // 20 is the first value past the table. 255 also shows that the byte is read as unsigned:
    // taken as a signed char it would be -1, and the comparison of machine_state with 255 would
    // fail.
    QTest::newRow("20") << 20 << "Состояние: неизвестно";
    QTest::newRow("25") << 25 << "Состояние: неизвестно";
    QTest::newRow("255") << 255 << "Состояние: неизвестно";
}

void tst_gcode_page::machine_state_texts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    gmachine_fixture f;
    f.dev().blobs["machine_state"] = QByteArray(1, char(value));
    f.bring_up();
    f.r.ticks(7);
    // The number is checked apart from its text, so a failure tells a wrongly read byte from a
    // wrongly chosen text.
    QCOMPARE(int(f.w->machine_state), value);
    QCOMPARE(f.child<QLabel>("Gmachine_Status_State_Txt")->text(), text);
}

void tst_gcode_page::result_texts_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    const char* texts[] = {"Результат: успех", "Результат: в работе", "Результат: ошибка позиционирования",
                           "Результат: ошибка соединения", "Результат: ошибка в программе",
                           "Результат: неверные настройки", "Результат: прервано"};
    for (int i = 0; i < 7; ++i)
        QTest::addRow("%d", i) << i << QString::fromUtf8(texts[i]);
    // An unknown result leaves the label as it was, unlike the machine state, which has a text for
    // unknown values.
    QTest::newRow("7 keeps") << 7 << "Результат: ошибка в программе";
    QTest::newRow("9 keeps") << 9 << "Результат: ошибка в программе";
}

void tst_gcode_page::result_texts()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    gmachine_fixture f;
    // The device first reports 4, so that the label has a known text to keep when a value without
    // one follows.
    f.dev().blobs["run_result"] = QByteArray(1, char(4));
    f.bring_up();
    f.r.ticks(7);
    QCOMPARE(f.child<QLabel>("Gmachine_Status_Result_Txt")->text(), QStringLiteral("Результат: ошибка в программе"));
    f.dev().blobs["run_result"] = QByteArray(1, char(value));
    f.r.ticks(7);
    QCOMPARE(f.child<QLabel>("Gmachine_Status_Result_Txt")->text(), text);
}

void tst_gcode_page::status_line_texts()
{
    gmachine_fixture f;
    // Both numbers are 16-bit little-endian: 0a00 is 10, and 3930 is 0x3039, which is 12345.
    f.dev().blobs["cycle"] = QByteArray::fromHex("0a00");
    f.dev().blobs["frame_number"] = QByteArray::fromHex("3930");
    f.dev().blobs["program_number"] = QByteArray(1, char(3));
    // The length 12 covers 5 plain characters, the two bytes D0 96 that are one Ж in UTF-8, the
    // zero byte and the four letters of tail. The label must decode the letter and stop at the
    // zero, so the tail does not appear.
    f.dev().blobs["frame_text"] = QByteArray("G01 X\xd0\x96\0tail", 12);
    f.bring_up();
    f.r.ticks(7);
    QCOMPARE(f.child<QLabel>("Gmachine_Status_Cycle_Txt")->text(), QStringLiteral("Цикл: 10"));
    QCOMPARE(f.child<QLabel>("Gmachine_Status_Frame_Txt")->text(), QStringLiteral("Текущий кадр: 12345   G01 XЖ"));
    QCOMPARE(f.child<QLabel>("Gmachine_Status_Programm_Txt")->text(), QStringLiteral("Текущая программа: 3"));
}

void tst_gcode_page::mode_text_and_mode_button()
{
    gmachine_fixture f;
    f.bring_up();
    f.r.tick();
    QCOMPARE(f.child<QLabel>("Gmachine_Mode_Txt")->text(), QStringLiteral("Режим переключения кадров: авто"));
    // The selected row is the byte that the button sends. The label follows the mode reported by
    // the device, not the selector.
    f.child<QComboBox>("Gmachine_ModeSel_CmbBx")->setCurrentIndex(1);
    QTest::mouseClick(f.child<QPushButton>("Gmachine_ModeChange_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(f.r.sent(gm_index, 6), QVector<QByteArray>{QByteArray(1, char(1))});
    QVERIFY(f.r.take_logs().contains(f.line("режим модуля изменен", 2)));
    QCOMPARE(f.child<QLabel>("Gmachine_Mode_Txt")->text(), QStringLiteral("Режим переключения кадров: вручную"));
    // A mode the page has no text for leaves the line.
    f.dev().mode = 7;
    f.r.ticks(3);
    // The page does take in the mode 7, so the unchanged label comes from the missing text and not
    // from a rejected answer.
    QCOMPARE(int(f.w->get_mode()), 7);
    QCOMPARE(f.child<QLabel>("Gmachine_Mode_Txt")->text(), QStringLiteral("Режим переключения кадров: вручную"));
}

void tst_gcode_page::settings_editors()
{
    gmachine_fixture f;
    f.r.tabs.show();
    QByteArray block(32, '\0');
    qToLittleEndian<quint16>(65535, block.data());        // cycles at the top of their 16 bits
    qToLittleEndian<quint16>(1500, block.data() + 2);     // auto-start pause
    block[4] = char(0xAA);                                // carried, never shown
    block[20] = 2;                                        // Z: foreign axis
    block[21] = 3;                                        //    address 3
    // The selector has no row for type 7, so it shows nothing selected. The byte must still go
    // back as 7: an editor without a selection may not overwrite it.
    block[22] = 7;                                        // A: a type without a row
    block[28] = 1;
    block[29] = 1;
    block[31] = char(0x55);
    f.dev().settings = block;
    f.bring_up();
    f.r.tick();
    QCOMPARE(f.child<QSpinBox>("Gmachine_Settings_Cycles_SpnBx")->value(), 65535);
    QCOMPARE(f.child<QSpinBox>("Gmachine_Settings_AutoStartPause_SpnBx")->value(), 1500);
    QCOMPARE(f.child<QComboBox>("Gmachine_Settings_RefCap_CmbBx")->currentIndex(), 1);
    QVERIFY(f.child<QCheckBox>("Gmachine_Settings_AutoStart_ChkBx")->isChecked());

    auto* axis = f.child<QComboBox>("Gmachine_Settings_Axis_CmbBx");
    auto* type = f.child<QComboBox>("Gmachine_Settings_AxisType_CmbBx");
    auto* address = f.child<QSpinBox>("Gmachine_Settings_AxisAddr_CmbBx");
    axis->setCurrentIndex(2);
    // The poll after choosing an axis lets the type and address editors take over that axis's
    // values. The same pair of editors serves all six axes, so reading them earlier could show the
    // axis chosen before.
    f.r.tick();
    QCOMPARE(type->currentIndex(), 2);
    QCOMPARE(address->value(), 3);
    type->setCurrentIndex(1);
    type_into(address, QStringLiteral("4"));
    // Moving to another axis before pressing the button checks that the edits stay with Z and do
    // not spill over to A.
    axis->setCurrentIndex(3);
    f.r.tick();
    QCOMPARE(type->currentIndex(), -1);

    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    // The cycles go back as the device sent them, the edited axis as typed.
    QByteArray expected = block;
    // Byte 20 is the type of Z and byte 21 its address. The rest must match the block received,
    // including bytes 4 and 31, which the page does not show, and the type 7 of axis A.
    expected[20] = 1;
    expected[21] = 4;
    QCOMPARE(f.r.sent(gm_index, 8).value(0).toHex(), expected.toHex());
    QVERIFY(f.r.take_logs().contains(f.line("настройки изменены", 2)));
}

void tst_gcode_page::settings_block_layout_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("axis");     // the row of the axis selector first; -1 none
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");   // at the offset; every other byte as the device sent it

    // The device's block: 1234 cycles, pause 2500, bytes 4-15 its own, the
    // axes Х {1, 4}, Y {2, 3}, Z {1, 2}, A {2, 1}, B {1, 0}, C {2, 4}, mark
    // search always, automatic start on, bytes 30-31 its own.
    const QByteArray type("Gmachine_Settings_AxisType_CmbBx"), address("Gmachine_Settings_AxisAddr_CmbBx");
    // Each row changes one field to a value unlike the one shown, so a write that ignores the
    // editor cannot pass. Axis n has its type at byte 16 + 2n and its address right after it: for
    // B, n is 4, which gives 24 and 25.
    QTest::newRow("cycles") << QByteArray("Gmachine_Settings_Cycles_SpnBx") << -1 << 0 << "1234" << "65535" << hex("FF FF");
    QTest::newRow("start pause") << QByteArray("Gmachine_Settings_AutoStartPause_SpnBx") << -1 << 2 << "2500" << "65535"
                                 << hex("FF FF");
    QTest::newRow("Х type") << type << 0 << 16 << "1" << "2" << hex("02");
    QTest::newRow("Х address") << address << 0 << 17 << "4" << "0" << hex("00");
    QTest::newRow("Y type") << type << 1 << 18 << "2" << "0" << hex("00");
    QTest::newRow("Y address") << address << 1 << 19 << "3" << "4" << hex("04");
    QTest::newRow("Z type") << type << 2 << 20 << "1" << "2" << hex("02");
    QTest::newRow("Z address") << address << 2 << 21 << "2" << "3" << hex("03");
    QTest::newRow("A type") << type << 3 << 22 << "2" << "1" << hex("01");
    QTest::newRow("A address") << address << 3 << 23 << "1" << "0" << hex("00");
    QTest::newRow("B type") << type << 4 << 24 << "1" << "0" << hex("00");
    QTest::newRow("B address") << address << 4 << 25 << "0" << "2" << hex("02");
    QTest::newRow("C type") << type << 5 << 26 << "2" << "1" << hex("01");
    QTest::newRow("C address") << address << 5 << 27 << "4" << "1" << hex("01");
    QTest::newRow("mark search") << QByteArray("Gmachine_Settings_RefCap_CmbBx") << -1 << 28 << "1" << "2" << hex("02");
    QTest::newRow("automatic start") << QByteArray("Gmachine_Settings_AutoStart_ChkBx") << -1 << 29 << "1" << ""
                                     << hex("00");
}

void tst_gcode_page::settings_block_layout()
{
    QFETCH(QByteArray, editor);
    QFETCH(int, axis);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    // The numbers are little-endian: D2 04 is 1234 and C4 09 is 2500. The bytes the page does not
    // show all differ, so one that is cleared or moved is noticed in the comparison.
    const QByteArray device = hex("D2 04 C4 09 10 11 12 13 14 15 16 17 18 19 1A 1B"
                                  "01 04 02 03 01 02 02 01 01 00 02 04 01 01 5A A5");
    gmachine_fixture f;
    f.r.tabs.show();
    f.dev().settings = device;
    f.bring_up();
    QTest::mouseClick(f.child<QPushButton>("GMachine_OptionFieldSwitch_Btn"), Qt::LeftButton);   // "Настройки"
    f.r.tick();
    // The axis has to be chosen first and a poll has to pass, otherwise the shared type and
    // address editors would still stand for another axis.
    if (axis >= 0) {
        enter_value(f.child<QComboBox>("Gmachine_Settings_Axis_CmbBx"), QString::number(axis));
        f.r.tick();
    }
    QWidget* e = f.child<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    // Gives the page one poll with the new entry before the block is sent.
    f.r.tick();
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sent(gm_index, 8).size(), 1);
    // Comparing the whole block, and not just the edited field, catches a field written at a wrong
    // offset as well as lost bytes.
    QCOMPARE(f.r.sent(gm_index, 8).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

void tst_gcode_page::switched_off_page()
{
    gmachine_fixture f;
    f.bring_up();
    // The state is changed on the device and not with the button, so the page has to learn of it
    // from its regular question.
    f.dev().state = 1;
    f.r.ticks(3);
    QCOMPARE(f.child<QLabel>("Gmachine_State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(f.child<QPushButton>("Gmachine_StateChange_Bt")->text(), QStringLiteral("Включить"));
    for (const char* box : {"Gmachine_Control_GpBx", "Gmachine_Program_GpBx", "Gmachine_Settings_GpBx",
                            "Gmachine_Status_GpBx"})
        QVERIFY2(!f.child<QGroupBox>(box)->isEnabled(), box);
    // These stay usable while the module is off: the temporary parameters, the change of option
    // page and the mode. The page must therefore disable single groups and not the whole widget.
    QVERIFY(f.child<QGroupBox>("groupBox_21")->isEnabled());
    QVERIFY(f.child<QPushButton>("Gmachine_TmpParamSet_Btn")->isEnabled());
    QVERIFY(f.child<QPushButton>("GMachine_OptionFieldSwitch_Btn")->isEnabled());
    QVERIFY(f.child<QPushButton>("Gmachine_ModeChange_Btn")->isEnabled());
    QTest::mouseClick(f.child<QPushButton>("Gmachine_StateChange_Bt"), Qt::LeftButton);
    f.r.ticks(2);
    // The button sends the state wanted next: 0, which is on, because the page shows off.
    QCOMPARE(f.r.sent(gm_index, 4), QVector<QByteArray>{QByteArray(1, '\0')});
}

void tst_gcode_page::page_switch_titles()
{
    gmachine_fixture f;
    auto* stack = f.child<QStackedWidget>("GMachine_OptionsFields_StcWdg");
    auto* group = f.child<QGroupBox>("Gmachine_OptionFieldName_GpBx");
    QCOMPARE(stack->currentIndex(), 0);
    QCOMPARE(group->title(), QStringLiteral("Управление"));
    // The titles appear in the order of the clicks, starting from page 0: pages 1, 2, 0 and 1
    // again. The fourth click shows that the switch wraps round after the third page. No poll runs
    // here, so switching does not depend on the device.
    const QStringList titles{"Настройки", "Программа", "Управление", "Настройки"};
    for (int i = 0; i < titles.size(); ++i) {
        QTest::mouseClick(f.child<QPushButton>("GMachine_OptionFieldSwitch_Btn"), Qt::LeftButton);
        QCOMPARE(stack->currentIndex(), (i + 1) % 3);
        QCOMPARE(group->title(), titles[i]);
    }
}

void tst_gcode_page::state_and_mode_replies_of_one_byte_only()
{
    gmachine_fixture f;
    // Makes each state answer two bytes long. Both bytes are 0, so a page that took just the first
    // would switch to on; it must stay at 1 and not start asking for the geometry.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (SimRequest& r : records)
            if (r.module == gm_index && r.code == 3)
                r.data = QByteArray(2, '\0');
    };
    f.r.ticks(6);
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.r.sim.count_requests(gm_index, 26), 0);
    f.r.transport.rewrite = nullptr;
    // Now the mode answers are too long while the state answers are good again. The first byte is
    // 1, so taking it would change the label to вручную; авто and mode_known at 0 show that the
    // answer was dropped.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (SimRequest& r : records)
            if (r.module == gm_index && r.code == 5)
                r.data = QByteArray::fromHex("0101");
    };
    f.bring_up();
    f.r.ticks(3);
    QCOMPARE(int(f.w->mode_known), 0);
    QCOMPARE(f.child<QLabel>("Gmachine_Mode_Txt")->text(), QStringLiteral("Режим переключения кадров: авто"));
}

namespace {
// The stacked option page the operator switches to with ">".
void to_page(gmachine_fixture& f, int page)
{
    // The stack has three pages, so at most two clicks are needed and the limit just stops an
    // endless loop. A QCOMPARE that fails here returns from this helper only; the calling test
    // runs on, already marked as failed.
    auto* stack = f.child<QStackedWidget>("GMachine_OptionsFields_StcWdg");
    for (int i = 0; i < 3 && stack->currentIndex() != page; ++i)
        QTest::mouseClick(f.child<QPushButton>("GMachine_OptionFieldSwitch_Btn"), Qt::LeftButton);
    QCOMPARE(stack->currentIndex(), page);
}
} // namespace

void tst_gcode_page::acknowledgement_faults_data()
{
    // A row gives the button, the code it sends, the text of success and, where it is not 0, the
    // option page on which the button lies. Both start buttons send code 29. The mode of the
    // fault, which the test fetches as well, is not in these rows and comes from ack_fault_rows.
    ack_fault_rows({
        {"Gmachine_StateChange_Bt", 4, "состояние изменено"},
        {"Gmachine_ModeChange_Btn", 6, "режим модуля изменен"},
        {"Gmachine_Control_Start_Btn", 29, "программа запущена"},
        {"Gmachine_Control_Start_N_Btn", 29, "программа запущена"},
        {"Gmachine_Control_Stop_Btn", 31, "выполнение программы остановлено"},
        {"Gmachine_Control_Pause_Btn", 32, "программа приостановлена"},
        {"Gmachine_Control_NextFrame_Btn", 33, "переход к следующему кадру выполнен"},
        {"Gmachine_TmpParamSet_Btn", 40, "временный параметр установлен"},
        {"Gmachine_Settings_Set_Btn", 8, "настройки изменены", 1},
    });
}

// Each command or write whose answer the line loses (and brings late) or
// brings twice ends with one text.
void tst_gcode_page::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    gmachine_fixture f;
    f.dev().blobs["params"] = QByteArray(16, '\x05');
    f.bring_up();
    f.r.tick();
    to_page(f, page);
    // Done before the press because the mode button sends the selected row; for the other buttons
    // it makes no difference to the text expected.
    f.child<QComboBox>("Gmachine_ModeSel_CmbBx")->setCurrentIndex(1);
    QPushButton* b = f.child<QPushButton>(qPrintable(button));
    press_with_ack_fault(f.r, gm_index, uint8_t(code), ack_faults::mode(mode), QStringLiteral("Процессор g-кодов"),
                         success, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sim.count_requests(gm_index, uint8_t(code)), mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

// Answers no command waits for log nothing, a parameter value among them.
void tst_gcode_page::unsolicited_answers_log_nothing()
{
    gmachine_fixture f;
    f.bring_up();
    // Two different answer bytes are fed in for each code, straight into the page and with no
    // request open, so neither outcome may produce a text.
    for (uint8_t code : {4, 6, 8, 29, 30, 31, 32, 33, 40})
        for (const char* data : {"F0", "00"}) {
            const QByteArray ack = hex(data);
            f.w->process_reply(make_record(code, ack.constData(), ack.size()));
        }
    const QByteArray value = le32(99);
    // A full four-byte value and a one-byte answer, the form of a refusal. Neither may be taken
    // while no read is waiting, so the page's copy keeps its starting value of 0.
    f.w->process_reply(make_record(41, value.constData(), value.size()));
    f.w->process_reply(make_record(41, value.constData(), 1));
    QCOMPARE(f.w->temp_param_value, 0);
    f.r.drain();
    QCOMPARE(f.r.take_logs(), QStringList());
}

// "Установить" the device neither applies nor answers: the block goes again
// each time the line shows its answer lost, then one "нет ответа на запрос",
// then the block is fetched again and the page shows the device's.
void tst_gcode_page::lost_settings_write_fetches_again()
{
    gmachine_fixture f;
    f.bring_up();
    f.r.tabs.show();
    to_page(f, 1);
    f.r.tick();
    auto* cycles = f.child<QSpinBox>("Gmachine_Settings_Cycles_SpnBx");
    QCOMPARE(cycles->value(), 1);
    type_into(cycles, QStringLiteral("77"));
    f.r.tick();
    // The edit has reached the page's own block before anything is sent. That is why a failed
    // write cannot simply end there: the page would go on showing 77 while the device still has 1.
    QCOMPARE(qFromLittleEndian<quint16>(f.w->settings), quint16(77));
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({8}));
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(settings_write_ticks);
    f.r.sim.faults.remove_line_fault(unheard);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(f.line("изменение настроек модуля...", 0)), 1);
    QCOMPARE(logs.count(f.line("нет ответа на запрос", 3)), 1);
    QCOMPARE(logs.count(f.line("настройки модуля обновлены", 2)), 1);
    // Back to the device's value: the typed 77 is discarded with the failed write and is not kept
    // as a pending edit.
    QCOMPARE(cycles->value(), 1);
    QCOMPARE(f.r.sim.count_requests(gm_index, 8), write_sends);
}

// "Обновить" of a known block whose answer is lost is asked again; one never
// answered ends with its failure text, once.
void tst_gcode_page::lost_refresh_asked_again()
{
    gmachine_fixture f;
    f.bring_up();
    to_page(f, 1);
    // Clears the requests made during the start-up, so the count of question 7 below covers the
    // button alone.
    f.r.sim.clear_log();
    QByteArray block(32, '\0');
    block[0] = 9;
    f.dev().settings = block;
    f.r.sim.faults.reply_on_attempt[7] = 2;
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Upd_Btn"), Qt::LeftButton);
    f.r.ticks(6);
    QCOMPARE(f.r.sim.count_requests(gm_index, 7), 2);
    // Byte 0 is the low byte of the cycles. The 9 was put into the device after the start-up, so
    // it can only have come with the repeated question.
    QCOMPARE(int(f.w->settings[0]), 9);

    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.take_logs();
    QTest::mouseClick(f.child<QPushButton>("Gmachine_Settings_Upd_Btn"), Qt::LeftButton);
    // 49 sends, each re-ask waiting longer than the one before: 217 polls.
    f.r.ticks(300);
    QCOMPARE(f.r.take_logs().count(f.line("не удалось получить параметры модуля", 3)), 1);
}

// After a restored link the geometry is read again, then the settings;
// nothing is written.
void tst_gcode_page::restored_link_reads_geometry_and_settings_again()
{
    gmachine_fixture f;
    f.bring_up();
    f.r.sim.clear_log();
    // Changed after the page has read its geometry, so the 3 can only appear if the number of
    // programs is asked again after the link returns.
    f.dev().blobs["max_programs"] = QByteArray(1, char(3));
    QVERIFY(lose_and_restore_link(f.r));
    f.r.ticks(12);
    QVector<int> codes;
    // Keeps codes from 7 up and drops 20 to 25, leaving the geometry and settings questions. A
    // settings write (8) or a parameter write (40) would stay in the list and break the
    // comparison, which also fixes the order: geometry first, settings last.
    for (const auto& q : f.r.sim.requests)
        if (q.module == gm_index && q.code >= 7 && q.code != 20 && !(q.code >= 21 && q.code <= 25))
            codes << q.code;
    QCOMPARE(codes, (QVector<int>{26, 27, 28, 42, 7}));
    QCOMPARE(int(f.w->max_programs), 3);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.r.take_logs().count(f.line("обновление настроек модуля...", 0)), 1);
}

void tst_gcode_page::malformed_parameter_answer_asked_again_data()
{
    QTest::addColumn<int>("malformed");   // answers of three bytes before a good one
    QTest::newRow("one") << 1;
    QTest::newRow("four") << 4;
    QTest::newRow("always") << 1000;
}

// A temporary parameter read answered with three bytes is no refusal: it is
// asked again (four times at most), and the next good answer is taken; when
// none comes, the read ends with "не удалось выполнить команду": answers
// came, none of them usable.
void tst_gcode_page::malformed_parameter_answer_asked_again()
{
    QFETCH(int, malformed);
    gmachine_fixture f;
    QByteArray params(16, '\0');
    qToLittleEndian<qint32>(-12345, params.data() + 4);
    f.dev().blobs["params"] = params;
    f.bring_up();
    // The counter is shared because the lambda outlives this statement, and the test sets the
    // counter to 0 later to let the last answers through whole.
    auto left = std::make_shared<int>(malformed);
    edit_answers(f.r, [left](QVector<SimRequest>& records) {
        for (SimRequest& r : records)
            if (r.module == gm_index && r.code == 41 && *left > 0) {
                // Takes one byte off the four-byte value. Three bytes are neither a value nor the
                // one-byte refusal, so the page has to treat them as a damaged answer.
                r.data.chop(1);
                --*left;
            }
    });
    f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx")->setValue(1);
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamUpd_Btn"), Qt::LeftButton);
    f.r.ticks(ack_ticks + 10);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(f.line("в обновлении временного параметра отказано", 3)), 0);
    QCOMPARE(logs.count(f.line("запрос выполнения команды...", 0)), 1);
    // The last good chance is the fifth ask: one bad answer gives 2 asks, four give 5, and a
    // thousand also stop at 5.
    const int asked = malformed > 4 ? 5 : malformed + 1;
    QCOMPARE(f.r.sent(gm_index, 41), QVector<QByteArray>(asked, QByteArray(1, char(1))));
    QCOMPARE(logs.count(f.line("нет ответа на запрос", 3)), 0);
    if (malformed > 4) {
        // Answers did come, so the text differs from the one for silence, and the page's copy
        // keeps its starting 0.
        QCOMPARE(logs.count(f.line("не удалось выполнить команду", 3)), 1);
        QCOMPARE(logs.count(f.line("значение временного параметра обновлено", 2)), 0);
        QCOMPARE(f.w->temp_param_value, 0);
    } else {
        QCOMPARE(logs.count(f.line("не удалось выполнить команду", 3)), 0);
        QCOMPARE(logs.count(f.line("значение временного параметра обновлено", 2)), 1);
        QCOMPARE(f.w->temp_param_value, -12345);
        QCOMPARE(f.child<QSpinBox>("Gmachine_TmpParamValue_SpnBx")->value(), -12345);
    }
    // A refusal (one byte) still says so, once.
    f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx")->setValue(3);
    // The device now has parameters 0 and 1 only and refuses number 3. The page read a larger
    // count at its start, so its box still accepts the 3 set above.
    f.dev().blobs["temp_param_count"] = QByteArray(1, char(2));
    *left = 0;
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamUpd_Btn"), Qt::LeftButton);
    f.r.ticks(ack_ticks + 10);
    QCOMPARE(f.r.take_logs(), (QStringList{f.line("запрос выполнения команды...", 0),
                                           f.line("в обновлении временного параметра отказано", 3)}));
}

void tst_gcode_page::lost_parameter_answer_asked_again_data()
{
    QTest::addColumn<int>("lost");   // answers the line loses
    // The number is the fault's count of lost answers; -1 stands for no limit.
    QTest::newRow("one") << 1;
    QTest::newRow("every one") << -1;
}

// The temporary parameter's "Обновить" is a read: a lost answer is asked
// again, and the next answer is taken; when none comes, five asks and then
// "нет ответа на запрос", once; the answers coming after all say nothing.
void tst_gcode_page::lost_parameter_answer_asked_again()
{
    QFETCH(int, lost);
    gmachine_fixture f;
    QByteArray params(16, '\0');
    qToLittleEndian<qint32>(-12345, params.data() + 4);
    f.dev().blobs["params"] = params;
    f.bring_up();
    line_fault fault;
    fault.module = gm_index;
    fault.code = 41;
    fault.count = lost;
    const int id = f.r.sim.faults.add_line_fault(fault);
    f.r.take_logs();
    f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx")->setValue(1);
    QTest::mouseClick(f.child<QPushButton>("Gmachine_TmpParamUpd_Btn"), Qt::LeftButton);
    f.r.ticks(100);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(f.line("запрос выполнения команды...", 0)), 1);
    if (lost > 0) {
        QCOMPARE(f.r.sent(gm_index, 41), QVector<QByteArray>(2, QByteArray(1, char(1))));
        // A log line begins with its level and a space, so the pattern picks out the failures
        // whatever their text. A single lost answer must leave none.
        QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
        QCOMPARE(logs.count(f.line("значение временного параметра обновлено", 2)), 1);
        QCOMPARE(f.w->temp_param_value, -12345);
    } else {
        QCOMPARE(f.r.sent(gm_index, 41), QVector<QByteArray>(5, QByteArray(1, char(1))));
        QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList{f.line("нет ответа на запрос", 3)});
        QCOMPARE(f.w->temp_param_value, 0);
        // Lets through the answers held back so far. The read has already ended with its failure,
        // so they must neither log anything nor change the value.
        f.r.sim.faults.release_line_fault(id);
        f.r.ticks(2);
        QCOMPARE(f.r.take_logs(), QStringList());
        QCOMPARE(f.w->temp_param_value, 0);
    }
}

void tst_gcode_page::parameter_read_of_another_number_is_its_own_data()
{
    QTest::addColumn<int>("late");    // polls the line holds the reads' answers
    QTest::addColumn<int>("after");   // polls between the two presses
    // In the first row both presses happen before any poll, so neither request has gone out when
    // the second is made. In the second row the first request has left, and its answer is held for
    // five polls while the second press follows after two.
    QTest::newRow("both pressed in one poll") << 0 << 0;
    QTest::newRow("the first answer on its way, slow line") << 5 << 2;
}

// "Обновить" of parameter 1, then of parameter 2 while the first read is on
// its way: the second is a read of its own, and the box shows parameter 2's
// value, never parameter 1's.
void tst_gcode_page::parameter_read_of_another_number_is_its_own()
{
    QFETCH(int, late);
    QFETCH(int, after);
    gmachine_fixture f;
    f.r.tabs.show();
    QByteArray params(16, '\0');
    qToLittleEndian<qint32>(111, params.data() + 4);
    qToLittleEndian<qint32>(222, params.data() + 8);
    f.dev().blobs["params"] = params;
    f.bring_up();
    if (late > 0)
        delay_answers(f.r, gm_index, {41}, late);
    auto* number = f.child<QSpinBox>("Gmachine_TmpParamN_SpinBx");
    auto* update = f.child<QPushButton>("Gmachine_TmpParamUpd_Btn");
    type_into(number, QStringLiteral("1"));
    QTest::mouseClick(update, Qt::LeftButton);
    f.r.ticks(after);
    // Confirms that the first answer is still outstanding at the second press; otherwise the slow
    // row would test two reads one after the other.
    QCOMPARE(f.w->temp_param_value, 0);
    type_into(number, QStringLiteral("2"));
    QTest::mouseClick(update, Qt::LeftButton);
    f.r.ticks(ack_ticks + 10);
    // Each number is asked once and in the order of the presses: the second press neither replaces
    // the first request nor is swallowed as a repeat of it.
    QCOMPARE(f.r.sent(gm_index, 41), (QVector<QByteArray>{QByteArray(1, char(1)), QByteArray(1, char(2))}));
    QCOMPARE(f.w->temp_param_value, 222);
    QCOMPARE(f.child<QSpinBox>("Gmachine_TmpParamValue_SpnBx")->value(), 222);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(f.line("запрос выполнения команды...", 0)), 2);
    // Two reads start but just one reports an update: the answer for parameter 1 is passed over
    // without a text, and no failure is logged for it either.
    QCOMPARE(logs.count(f.line("значение временного параметра обновлено", 2)), 1);
    QCOMPARE(logs.filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
}

// The start-up questions answered 200 ms late (a slow line): each answer in
// its own place, each question asked at most twice.
void tst_gcode_page::late_geometry_answers_land_in_their_place()
{
    // The four values, 2048, 256, 5 and 7, all differ, so an answer stored in the place of another
    // question would show in one of the comparisons.
    gmachine_fixture f(2048, 256, 5);
    f.dev().blobs["temp_param_count"] = QByteArray(1, char(7));
    // Twenty polls are the 200 ms. By the waits described at lost_startup_answers the first re-ask
    // goes after 10 polls and the second only after 21, so the late answer comes just in time to
    // prevent a third ask.
    delay_answers(f.r, gm_index, {26, 27, 28, 42}, 20);
    for (int t = 0; t < 300 && (f.w->get_state() != 0 || f.w->settings_fetch.needed); ++t)
        f.r.tick();
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(int(f.w->memory_size), 2048);
    QCOMPARE(int(f.w->page_size), 256);
    QCOMPARE(int(f.w->max_programs), 5);
    QCOMPARE(int(f.w->temp_param_count), 7);
    // The image is sized by the memory answer; a size taken from another answer would make later
    // writes too short or too long.
    QCOMPARE(int(f.w->image.size()), 2048);
    for (int code : {26, 27, 28, 42})
        QVERIFY(f.r.sim.count_requests(gm_index, uint8_t(code)) <= 2);
    // Filters by a part of the text, so that the several failure texts beginning with these words
    // are covered at once.
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("не удалось")), QStringList());
    QCOMPARE(f.child<QComboBox>("Gmachine_Program_Select_CmbBx")->count(), 5);
}

// "Загрузить" (the device loaded its stored settings): the settings are
// fetched again, the geometry is not read again.
void tst_gcode_page::reload_reads_no_geometry()
{
    gmachine_fixture f;
    f.bring_up();
    f.r.sim.clear_log();
    QByteArray stored(32, '\0');
    // The other tests show a cycles value of 1 after the start-up, so 7 in the low byte proves
    // that the block was read anew.
    stored[0] = 7;
    f.dev().settings = stored;
    f.r.device.settings_reloaded_all();
    f.r.ticks(6);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(int(f.w->settings[0]), 7);
    // One settings question and no geometry question since the log was cleared. This is the
    // difference from a restored link, where the geometry is read again before the settings.
    QCOMPARE(f.r.sim.count_requests(gm_index, 7), 1);
    for (int code : {26, 27, 28, 42})
        QCOMPARE(f.r.sim.count_requests(gm_index, uint8_t(code)), 0);
}

// Supplies main() with the application object that the widgets need. The moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_gcode_page)
#include "tst_gcode_page.moc"
