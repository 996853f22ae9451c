// The 320-04P panel module and its page: the geometry fetch, its re-asks and
// give-up, the state texts.
#include "ack_faults.h"
#include "ask_timing.h"
#include "gui_dav320_04_fixture.h"
#include "warning_guard.h"

#include "modules/panels/CKTQ_gui_dav320_04.h"
#include "modules/panels/dav320_04_front_panel.h"
#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/module_gui_dav320_04_wnd.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace __ktq_m_gui;
using panel_test::geometry;

class tst_gui_dav320_04 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        install_warning_guard();
        Q_INIT_RESOURCE(resources);
    }
    void init() { CKTQ_gui_dav320_04::frame_counter = 0; }

    void geometry_fetch_timing();
    void lost_geometry_asked_again_data();
    void lost_geometry_asked_again();
    void no_geometry_gives_up();
    void given_up_geometry_asked_when_shown_again();
    void geometry_copy_changes_nothing();
    void wrong_length_geometry_is_asked_again_data();
    void wrong_length_geometry_is_asked_again();
    void wrong_length_geometry_always_ends_data() { wrong_length_geometry_is_asked_again_data(); }
    void wrong_length_geometry_always_ends();
    void switched_on_again_keeps_the_geometry();
    void state_texts_and_button();
    void state_button_acknowledgement_data();
    void state_button_acknowledgement();
    void restored_link_asks_the_geometry_again();
    void restored_link_during_the_geometry_read();
    void reload_reads_no_geometry_again_data();
    void reload_reads_no_geometry_again();
    void state_and_mode_need_one_byte();
    void dialog_before_switch_on_asks_nothing();
    void chunks_follow_the_geometry_at_once();
    void function_names();
};

void tst_gui_dav320_04::geometry_fetch_timing()
{
    gui_dav320_04_fixture f;
    f.run(3);
    // Tick 2 switches the module on; its second poll asks, without data.
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    QCOMPARE(f.r.sent(panel_index, CODE_DISPLAY_GEOMETRY), QVector<QByteArray>{QByteArray()});
    QCOMPARE(int(f.w->fetch_state), int(CKTQ_gui_dav320_04::FETCH_GEOMETRY));
    QVERIFY(f.w->geometry_fetch.expecting());
    f.run(1);
    QCOMPARE(int(f.w->fetch_state), int(CKTQ_gui_dav320_04::FETCH_KNOWN));
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.w->frame_buffer.size(), 1024);
    f.run(20);
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    QVERIFY(f.r.log_lines().filter(QStringLiteral("не удалось")).isEmpty());
}

void tst_gui_dav320_04::lost_geometry_asked_again_data()
{
    QTest::addColumn<int>("lost");
    QTest::addRow("one answer lost") << 1;
    QTest::addRow("four answers lost") << 4;
}

// The tick of the geometry's ask after `lost` lost answers: first asked at
// the third poll, asked again at the eleventh poll after it.
static int geometry_ask_tick(int lost)
{
    return ask_tick(3, start_up_read_wait, lost);
}

// A lost answer: asked again, and the geometry loads.
void tst_gui_dav320_04::lost_geometry_asked_again()
{
    QFETCH(int, lost);
    gui_dav320_04_fixture f;
    f.r.sim.faults.reply_on_attempt[CODE_DISPLAY_GEOMETRY] = lost + 1;
    f.run(geometry_ask_tick(lost) + 1);
    QVector<int> asked;
    for (int i = 0; i <= lost; ++i)
        asked << geometry_ask_tick(i);
    QCOMPARE(f.geometry_ticks, asked);
    QCOMPARE(int(f.w->fetch_state), int(CKTQ_gui_dav320_04::FETCH_KNOWN));
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.w->frame_buffer.size(), 1024);
    f.run(30);
    QCOMPARE(f.geometry_ticks, asked);
    QVERIFY(f.r.log_lines().filter(QStringLiteral("не удалось")).isEmpty());
}

void tst_gui_dav320_04::no_geometry_gives_up()
{
    gui_dav320_04_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({CODE_DISPLAY_GEOMETRY}));
    f.run(3);
    f.r.take_logs();
    // Asked again four times, at the eleventh poll after the first ask and a
    // poll later after each next one; fourteen polls after the last ask
    // nothing is logged yet, the fifteenth gives up.
    f.run(50);
    QCOMPARE(f.geometry_ticks, (QVector<int>{3, 14, 26, 39, 53}));
    f.run(14);
    QCOMPARE(f.r.ticks_run, 53 + 14);
    QVERIFY(f.r.take_logs().isEmpty());
    QVERIFY(!f.w->geometry_fetch.given_up());
    f.run(1);
    QVERIFY(f.w->geometry_fetch.given_up());
    QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("3 Графический интерфейс:  не удалось получить параметры модуля")});

    // Nothing more while the page stays shown, even with the dialog open.
    f.w->on_PanelView_Btn_clicked();
    f.run(40);
    QCOMPARE(f.geometry_ticks, (QVector<int>{3, 14, 26, 39, 53}));
    QVERIFY(f.r.sent(panel_index, CODE_FRAME_CHUNK).isEmpty());
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    QVERIFY(f.r.take_logs().isEmpty());
    // The first redraw replaces the black start picture by nothing.
    f.w->panel_upd();
    QVERIFY(module_rig::child<QLabel>(f.w->panel, "Screen_Lb")->pixmap(Qt::ReturnByValue).isNull());
}

// Given up: a late answer changes nothing; the page shown again asks again.
void tst_gui_dav320_04::given_up_geometry_asked_when_shown_again()
{
    gui_dav320_04_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({CODE_DISPLAY_GEOMETRY}));
    f.run(68);
    QVERIFY(f.w->geometry_fetch.given_up());
    f.r.take_logs();
    bool late = true;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (late)
            records.append(SimRequest{panel_index, CODE_DISPLAY_GEOMETRY, geometry(128, 64)});
        late = false;
    };
    f.run(2);
    QVERIFY(!late);
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    QVERIFY(f.w->frame_buffer.isEmpty());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->display_geometry), 16), QByteArray(16, '\0'));

    f.r.sim.faults.remove_line_fault(unheard);
    f.r.show(0);
    f.run(2);
    QCOMPARE(f.geometry_ticks.size(), 5);
    f.r.show(panel_index);
    f.run(2);
    QCOMPARE(f.geometry_ticks.size(), 6);
    QCOMPARE(f.geometry_ticks.last(), f.r.ticks_run - 1);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.w->frame_buffer.size(), 1024);
    QVERIFY(f.r.take_logs().isEmpty());
    // Shown again once it has loaded: nothing is asked.
    f.r.show(0);
    f.run(2);
    f.r.show(panel_index);
    f.run(5);
    QCOMPARE(f.geometry_ticks.size(), 6);
}

// A copy of the geometry, with the answer or long after it, neither makes a
// new frame buffer nor starts the chunks again.
void tst_gui_dav320_04::geometry_copy_changes_nothing()
{
    gui_dav320_04_fixture f;
    const QByteArray frame = pattern(1024, 7);
    f.r.sim.modules[panel_index].blobs[QStringLiteral("frame")] = frame;
    bool copy = true;
    f.r.sim.faults.add_line_fault({line_fault::any, CODE_DISPLAY_GEOMETRY, line_mode::doubled});
    // Besides, one long after the answer.
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (copy && f.w->panel_open)
            records.append(SimRequest{panel_index, CODE_DISPLAY_GEOMETRY, geometry(128, 64)});
    };
    f.run(4);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    copy = false;
    f.w->on_PanelView_Btn_clicked();
    f.run(17);
    QCOMPARE(f.w->frame_buffer, frame);
    copy = true;
    f.run(1);
    copy = false;
    f.run(1);
    QCOMPARE(f.w->frame_buffer, frame);
    // The chunks went on in turn, never back to 0 before the last.
    const QVector<int> chunks = panel_test::chunk_numbers(f.r.sent(panel_index, CODE_FRAME_CHUNK));
    QVERIFY(chunks.size() > 8);
    for (int i = 0; i < chunks.size(); ++i)
        QCOMPARE(chunks[i], i % 8);
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    QVERIFY(f.r.take_logs().isEmpty());
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav320_04::wrong_length_geometry_is_asked_again_data()
{
    QTest::addColumn<int>("delta");
    QTest::addRow("15 bytes") << -1;
    QTest::addRow("17 bytes") << 1;
}

void tst_gui_dav320_04::wrong_length_geometry_is_asked_again()
{
    QFETCH(int, delta);
    gui_dav320_04_fixture f;
    bool spoiled = false;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == CODE_DISPLAY_GEOMETRY && !spoiled) {
                spoiled = true;
                if (delta < 0)
                    rec.data.chop(1);
                else
                    rec.data.append('\0');
            }
    };
    f.run(5);
    // The bad reply is taken at tick 4; the re-ask is spaced a poll from it.
    QCOMPARE(f.geometry_ticks, (QVector<int>{3, 5}));
    QVERIFY(f.w->frame_buffer.isEmpty());
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    f.run(1);
    QCOMPARE(int(f.w->fetch_state), int(CKTQ_gui_dav320_04::FETCH_KNOWN));
    f.run(1);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
}

// Every geometry answer of another length: asked again within a lost read's
// bound (1 + 4 sends), each re-ask spaced a poll more from the answer, then
// the failure text once, never "нет ответа на запрос", and never again.
void tst_gui_dav320_04::wrong_length_geometry_always_ends()
{
    QFETCH(int, delta);
    gui_dav320_04_fixture f;
    f.r.transport.rewrite = [delta](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == CODE_DISPLAY_GEOMETRY) {
                if (delta < 0)
                    rec.data.chop(1);
                else
                    rec.data.append('\0');
            }
    };
    f.run(100);
    QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("3 Графический интерфейс:  не удалось получить параметры модуля")});
    QVERIFY(f.w->geometry_fetch.given_up());
    QCOMPARE(f.geometry_ticks, (QVector<int>{3, 5, 8, 12, 17}));
    f.run(200);
    QCOMPARE(f.geometry_ticks.size(), 5);
    QVERIFY(f.r.take_logs().isEmpty());
}

void tst_gui_dav320_04::switched_on_again_keeps_the_geometry()
{
    gui_dav320_04_fixture f;
    f.run(5);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_StateChange_Btn"), Qt::LeftButton);
    f.run(3);
    QCOMPARE(int(f.w->state), 1);
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_StateChange_Btn"), Qt::LeftButton);
    f.run(4);
    QCOMPARE(int(f.w->state), 0);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    QCOMPARE(f.r.sent(panel_index, 4), (QVector<QByteArray>{QByteArray(1, 1), QByteArray(1, 0)}));
}

void tst_gui_dav320_04::state_texts_and_button()
{
    gui_dav320_04_fixture f;
    auto* text = module_rig::child<QLabel>(f.w, "GUI_State_Txt");
    auto* button = module_rig::child<QPushButton>(f.w, "GUI_StateChange_Btn");
    auto* panel = module_rig::child<QPushButton>(f.w, "PanelView_Btn");
    QCOMPARE(f.w->objectName(), QStringLiteral("module_gui_dav320_04_wnd"));
    QCOMPARE(f.w->size(), QSize(741, 421));
    QCOMPARE(button->geometry(), QRect(180, 20, 75, 23));
    QCOMPARE(text->geometry(), QRect(30, 20, 151, 21));
    QCOMPARE(panel->geometry(), QRect(630, 20, 75, 23));
    QCOMPARE(panel->text(), QStringLiteral("Пульт"));
    QCOMPARE(text->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));

    f.run(2);
    QCOMPARE(text->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    QVERIFY(button->isEnabled());
    f.r.take_logs();
    QTest::mouseClick(button, Qt::LeftButton);
    f.run(3);
    QCOMPARE(text->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    QCOMPARE(f.r.take_logs(), (QStringList{QStringLiteral("0 Графический интерфейс:  изменение состояния модуля..."),
                                           QStringLiteral("2 Графический интерфейс:  состояние изменено")}));
    f.r.sim.faults.refuse_codes << 4;
    QTest::mouseClick(button, Qt::LeftButton);
    f.run(2);
    QCOMPARE(f.r.take_logs().last(), QStringLiteral("3 Графический интерфейс:  в изменении состояния отказано"));
    QCOMPARE(f.r.sent(panel_index, 4).last(), QByteArray(1, 0));
}

void tst_gui_dav320_04::state_button_acknowledgement_data()
{
    const QString queued = QStringLiteral("0 изменение состояния модуля...");
    ack_fault_rows({ack_lines("switch", "GUI_StateChange_Btn", 4,
                              {queued, QStringLiteral("3 нет ответа на запрос")},
                              {queued, QStringLiteral("2 состояние изменено")})});
}

// The switch's acknowledgement lost: one failure text at the end of its
// wait and nothing when it comes late; twice: one success text.
void tst_gui_dav320_04::state_button_acknowledgement()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    gui_dav320_04_fixture f;
    f.bring_up();
    fault_answers(f.r, panel_index, uint8_t(code), ack_faults::mode(mode));
    // Before any click an acknowledgement waits for nothing: nothing logged.
    f.r.take_logs();
    for (const char answer : {char(0xF0), char(0x00)})
        f.w->process_reply(panel_test::reply(4, QByteArray(1, answer)));
    QVERIFY(f.r.take_logs().isEmpty());
    auto* b = module_rig::child<QPushButton>(f.w, button.toLatin1().constData());
    const outcome o = act_and_watch(f.r, f.w->get_name(), panel_index, uint8_t(code), [&] {
        QTest::mouseClick(b, Qt::LeftButton);
    });
    QCOMPARE(o.lines, lines);
    QVERIFY(o.late_lines.isEmpty());
    QCOMPARE(f.r.sent(panel_index, 4), QVector<QByteArray>{QByteArray(1, 1)});
}

// After "Соединение восстановлено" the device may have restarted: the
// geometry is asked again, once, and the frame buffer made anew.
void tst_gui_dav320_04::restored_link_asks_the_geometry_again()
{
    gui_dav320_04_fixture f;
    f.run(4);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    f.r.sim.modules[panel_index].blobs[QStringLiteral("geometry")] = geometry(64, 64);
    QVERIFY(lose_and_restore_link(f.r, [&] { f.run(1); }));
    f.run(5);
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("Соединение восстановлено")).size(), 1);
    QCOMPARE(f.geometry_ticks.size(), 2);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.w->frame_buffer.size(), 512);
    f.run(20);
    QCOMPARE(f.geometry_ticks.size(), 2);
    QVERIFY(f.r.log_lines().filter(QStringLiteral("не удалось")).isEmpty());
}

// The link lost while the geometry is asked: nothing asked before the
// restart answers, so the first ask after "Соединение восстановлено" loads
// the geometry with its own answer, not a re-ask later.
void tst_gui_dav320_04::restored_link_during_the_geometry_read()
{
    gui_dav320_04_fixture f;
    // The answer of the ask before the loss never comes.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({CODE_DISPLAY_GEOMETRY}));
    f.run(4);
    f.r.sim.faults.remove_line_fault(unheard);
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    QVERIFY(f.w->geometry_fetch.expecting());
    QVERIFY(lose_and_restore_link(f.r, [&] { f.run(1); }));
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    const int asked_before = f.geometry_ticks.size();
    for (int i = 0; i < 30 && f.w->settings_fetch.needed; ++i)
        f.run(1);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.geometry_ticks.size(), asked_before + 1);
    QCOMPARE(f.r.ticks_run, f.geometry_ticks.last() + 1);
    QCOMPARE(f.w->frame_buffer.size(), 1024);
    QVERIFY(f.r.log_lines().filter(QStringLiteral("не удалось")).isEmpty());
}

void tst_gui_dav320_04::state_and_mode_need_one_byte()
{
    gui_dav320_04_fixture f;
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.code == 3)
                rec.data.append(char(1));
    };
    f.run(5);
    QCOMPARE(int(f.w->state), 1);
    QVERIFY(f.r.sent(panel_index, CODE_DISPLAY_GEOMETRY).isEmpty());

    panel_test::reply on(3, QByteArray(1, 0));
    f.w->process_reply(on);
    QCOMPARE(int(f.w->state), 0);
    panel_test::reply mode2(5, QByteArray::fromHex("0100"));
    f.w->process_reply(mode2);
    QCOMPARE(int(f.w->mode_known), 0);
    panel_test::reply mode1(5, QByteArray(1, 1));
    f.w->process_reply(mode1);
    QCOMPARE(int(f.w->mode), 1);
    QCOMPARE(int(f.w->mode_known), 1);
}

void tst_gui_dav320_04::dialog_before_switch_on_asks_nothing()
{
    gui_dav320_04_fixture f;
    f.r.sim.modules[panel_index].state = 1;
    f.w->on_PanelView_Btn_clicked();
    f.run(10);
    QVERIFY(f.r.sent(panel_index, CODE_FRAME_CHUNK).isEmpty());
    QVERIFY(f.r.sent(panel_index, CODE_DISPLAY_GEOMETRY).isEmpty());
    f.w->panel_upd();
    QVERIFY(module_rig::child<QLabel>(f.w->panel, "Screen_Lb")->pixmap(Qt::ReturnByValue).isNull());
}

// The poll that asks for the geometry takes the chunk step too, so with the
// dialog open the first chunk is asked at the poll the geometry arrives,
// then at every second poll.
void tst_gui_dav320_04::chunks_follow_the_geometry_at_once()
{
    gui_dav320_04_fixture f;
    f.w->on_PanelView_Btn_clicked();
    QVector<int> chunk_ticks;
    for (int i = 0; i < 9; ++i) {
        f.run(1);
        if (f.last_packet_asks_chunk())
            chunk_ticks << f.r.ticks_run;
    }
    QCOMPARE(f.geometry_ticks, QVector<int>{3});
    QCOMPARE(chunk_ticks, (QVector<int>{4, 6, 8}));
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav320_04::function_names()
{
    gui_dav320_04_fixture f;
    QCOMPARE(f.w->get_name(), QStringLiteral("Графический интерфейс"));
    QCOMPARE(f.w->get_input_function_name(0), QStringLiteral("Неизвестный"));
    QCOMPARE(f.w->get_input_function_name(255), QStringLiteral("Неизвестный"));
    QCOMPARE(f.w->get_output_function_name(0), QStringLiteral("Неизвестный"));
}

void tst_gui_dav320_04::reload_reads_no_geometry_again_data()
{
    QTest::addColumn<bool>("known");
    QTest::addRow("geometry known") << true;
    QTest::addRow("geometry read under way") << false;
}

// "Загрузить" loads the stored settings; the display is the same: a known
// geometry is not asked again, one under way goes on as it was, and the
// picture is kept.
void tst_gui_dav320_04::reload_reads_no_geometry_again()
{
    QFETCH(bool, known);
    gui_dav320_04_fixture f;
    f.r.sim.faults.reply_on_attempt[CODE_DISPLAY_GEOMETRY] = 2;
    f.run(known ? 20 : 4);
    QCOMPARE(f.w->fetch_state, uint32_t(known ? CKTQ_gui_dav320_04::FETCH_KNOWN : CKTQ_gui_dav320_04::FETCH_GEOMETRY));
    if (known)
        f.w->frame_buffer[0] = char(0x5A);
    f.r.device.settings_reloaded_all();
    f.run(40);
    QCOMPARE(f.geometry_ticks, (QVector<int>{3, ask_tick(3, start_up_read_wait, 1)}));
    QCOMPARE(int(f.w->fetch_state), int(CKTQ_gui_dav320_04::FETCH_KNOWN));
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.w->frame_buffer.size(), 1024);
    QCOMPARE(int(f.w->frame_buffer[0]), known ? 0x5A : 0);
    QVERIFY(f.r.log_lines().filter(QStringLiteral("не удалось")).isEmpty());
}

QTEST_MAIN(tst_gui_dav320_04)
#include "tst_gui_dav320_04.moc"
