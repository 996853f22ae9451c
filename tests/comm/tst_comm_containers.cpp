/*
 * Checks the RS-485, radio and Ethernet container pages: which submodule they show, poll and pass
 * replies to, and what they queue and log. Some tests build a bare container on a link of its own,
 * hand replies straight to process_reply() and read the outgoing buffer, so no tick or device
 * takes part. The others bring up a simulated device and let ticks carry the requests and answers.
 * In both, the mode is the index of the active submodule, and state 0 means switched on, 1
 * switched off. Switching on makes the mode unknown again, so the bare tests apply the state
 * before the mode.
 */
#include "ack_faults.h"
#include "ask_timing.h"
#include "comm_fixture.h"
#include "operator_edit.h"
#include "warning_guard.h"

#include "framework/CKTQ_dummy.h"
#include "widgets/page_area.h"
#include "modules/comm/module_ethernet_wnd.h"
#include "modules/comm/module_radio_wnd.h"
#include "modules/comm/module_rs485_wnd.h"
#include "modules/comm/submodule_ethernet_modbus_rtu_wnd.h"
#include "modules/comm/submodule_ethernet_modbus_tcp_wnd.h"
#include "modules/comm/submodule_radio_sync_wnd.h"
#include "modules/comm/submodule_radio_vke_link_wnd.h"
#include "modules/comm/submodule_rs485_dav233_2_wnd.h"
#include "modules/comm/submodule_rs485_kvro_wnd.h"
#include "modules/comm/submodule_rs485_modbus_wnd.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <memory>

using __ktq_module::CKTQ_module_base;
using __ktq_submodule::CKTQ_submodule_base;

namespace {

// Records which replies reach it and how often it is polled.
struct recording_sub : CKTQ_submodule_base
{
    explicit recording_sub(link_context* l) : CKTQ_submodule_base(QStringLiteral("Запись"), 0, l, comm_index, nullptr) {}
    // Keeps the codes in order of arrival, duplicates included, so a test can compare both the
    // routing and the sequence.
    void process_reply(const record_descriptor& d) override { codes << d.code; }
    void poll() override { ++polls; }
    void refresh_view() override { ++refreshes; }
    QVector<int> codes;
    int polls = 0;
    int refreshes = 0;
};

// A link of its own for a container made by the test, without a device.
struct container_fixture
{
    // The containers and recorders keep a pointer to this link, so the fixture is declared first
    // in each test and is destroyed after them.
    link_context link;
    device_record device;
    // The device is attached before a container is made on the link. The log is shared by the
    // whole program and is emptied here, so that lines of an earlier row do not count in this one;
    // whatever a container logs in its constructor still lands in it.
    container_fixture()
    {
        link.device = &device;
        link.reset_tx();
        system_log.clear();
    }
    // Goes past the link and its ticks: the container handles the reply before this returns, and
    // the test alone chooses the code and the length, wrong lengths too.
    void reply(CKTQ_module_base& m, uint8_t code, const QByteArray& data)
    {
        m.process_reply(make_record(code, data.constData(), data.size()));
    }
    // Takes the lines out of the log, so a second call returns only what was logged since the
    // first.
    QStringList logs()
    {
        return take_log_lines();
    }
    // Reads the packet being built without sending it, so the requests stay queued and come back
    // in the order they were added.
    QVector<SimRequest> queued() const
    {
        return parse_packet(QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length()));
    }
};

template <class W>
std::unique_ptr<W> make_container(link_context* l)
{
    return std::unique_ptr<W>(new W(nullptr, 0x0100, l, comm_index, nullptr));
}

template <class T>
T* child(QWidget* w, const char* name)
{
    return module_rig::child<T>(w, name);
}

} // namespace

// Qt Test runs a test once for each row of its _data slot, so every row builds its container or
// device anew and no row depends on the one before.
class tst_comm_containers : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void rs485_pages_by_mode();
    void before_the_mode_is_known_data();
    void before_the_mode_is_known();
    void code3_length_data();
    void code3_length();
    void acknowledgements_data();
    void acknowledgements();
    void forwarding_data();
    void forwarding();
    void polls_only_the_active_submodule();
    void switched_off_controls_data();
    void switched_off_controls();
    void empty_selector_sends_no_mode();
    void mode_and_state_buttons();
    void output_function_names();
    void radio_page_is_current_and_switched_on();
    void write_lost_across_a_mode_change_data();
    void write_lost_across_a_mode_change();
    void restored_link_fetches_the_active_submodule_data();
    void restored_link_fetches_the_active_submodule();
    void factory_gives_every_submodule_its_window_data();
    void factory_gives_every_submodule_its_window();
};

// The selector has an entry for each submodule, the stack only a page for each known kind. The
// unknown kind in the middle makes the two indexes differ: Kvro is mode 2 and selector entry 2,
// but page 1 of the stack.
void tst_comm_containers::rs485_pages_by_mode()
{
    // Modbus, a kind the tool does not know, Kvro.
    comm_fixture f(0x0102, {0x0100, 0x0107, 0x0101},
                   {QByteArray(10, '\0'), QByteArray(), QByteArray(6, '\0')});
    QVERIFY(f.bring_up());
    auto* w = f.r.module_as<module_rs485_wnd>(comm_index);
    QVERIFY(w);
    auto* selector = child<QComboBox>(w, "Modbus_ModeSel_CmbBx");
    auto* stack = child<QStackedWidget>(w, "rs485_Mode_StkWdg");
    QCOMPARE(selector->count(), 3);
    QCOMPARE(selector->itemText(1), QStringLiteral("Неизвестный"));
    QCOMPARE(stack->count(), 2);
    QVERIFY(stack->currentWidget() == dynamic_cast<QWidget*>(f.sub<submodule_rs485_modbus_wnd>(0)));
    QCOMPARE(child<QLabel>(w, "Modbus_Mode_Txt")->text(), QStringLiteral("Текущий режим: Modbus"));

    // The mode is changed on the device's side, not by the page's button, so the container has to
    // learn it from its own polling; the ticks leave time for that.
    f.device_module().mode = 2;
    f.r.ticks(6);
    auto* kvro = f.sub<submodule_rs485_kvro_wnd>(2);
    QVERIFY(kvro);
    QVERIFY(stack->currentWidget() == kvro);
    QCOMPARE(child<QLabel>(w, "Modbus_Mode_Txt")->text(), QStringLiteral("Текущий режим: Квро"));
    // The Kvro page is refreshed: its block reached the boxes.
    f.device_module().submodule_settings[2] = hex("01 03 01 10 05 01");
    // The new block is put only into the simulator, so the page has to ask for it. Its second
    // byte, 03, is the value the axis box must show; the block read before was all zeros, so a 3
    // can only come from this fetch.
    kvro->request_settings();
    f.r.ticks(3);
    QCOMPARE(child<QSpinBox>(kvro, "Kvro_AxisN_SpnBx")->value(), 3);

    // A mode without a page: the Kvro page is neither shown nor enabled.
    f.device_module().mode = 1;
    f.r.ticks(4);
    QCOMPARE(int(w->mode), 1);
    QCOMPARE(child<QLabel>(w, "Modbus_Mode_Txt")->text(), QStringLiteral("Текущий режим: Неизвестный"));
    // Mode 1 is the unknown kind, while page 1 of the stack is Kvro. Using the mode as a page
    // index would show Kvro here, with controls for a submodule the device is not running.
    QVERIFY(!kvro->isVisible() && !kvro->isEnabled());
    QVERIFY(!f.sub<QWidget>(0)->isVisible() && !f.sub<QWidget>(0)->isEnabled());
    // Kvro again: its page is back.
    f.device_module().mode = 2;
    f.r.ticks(4);
    QVERIFY(stack->currentWidget() == kvro);
    QVERIFY(kvro->isVisible() && kvro->isEnabled());
}

void tst_comm_containers::before_the_mode_is_known_data()
{
    // The kind is the low byte of the module type in decimal: 2 for 0x0102, 14 for 0x010E, 10 for
    // 0x010A. The other tables use the same numbers.
    QTest::addColumn<int>("kind");
    // Whether the container already treats submodule 0 as the active one while the mode is
    // unknown: RS-485 and radio refresh it and show its name, Ethernet does neither.
    QTest::addColumn<bool>("follows");
    QTest::newRow("RS-485") << 2 << true;
    QTest::newRow("radio") << 14 << true;
    QTest::newRow("Ethernet") << 10 << false;
}

void tst_comm_containers::before_the_mode_is_known()
{
    QFETCH(int, kind);
    QFETCH(bool, follows);
    container_fixture f;
    // Two pointers to one object: page owns it and serves the lookup of child widgets, m reaches
    // its container side. It is declared after the fixture, so the page is gone before the link it
    // points to.
    std::unique_ptr<QWidget> page;
    CKTQ_module_base* m = nullptr;
    const char* label = nullptr;
    if (kind == 2) {
        auto* w = new module_rs485_wnd(nullptr, 0x0102, &f.link, comm_index, nullptr);
        page.reset(w), m = w, label = "Modbus_Mode_Txt";
    } else if (kind == 14) {
        auto* w = new module_radio_wnd(nullptr, 0x010E, &f.link, comm_index, nullptr);
        page.reset(w), m = w, label = "ModuleMode_Txt";
    } else {
        auto* w = new module_ethernet_wnd(nullptr, 0x010A, &f.link, comm_index, nullptr);
        page.reset(w), m = w, label = "Ethernet_Mode_Txt";
    }
    auto* first = new recording_sub(&f.link);
    auto* second = new recording_sub(&f.link);
    m->add_submodule(first);
    m->add_submodule(second);
    m->apply_state(0);
    QCOMPARE(int(m->mode_known), 0);
    m->refresh_view();
    QCOMPARE(first->refreshes, follows ? 1 : 0);
    QCOMPARE(child<QLabel>(page.get(), label)->text(),
             follows ? QStringLiteral("Текущий режим: Запись") : QStringLiteral("Текущий режим: "));
    // Not polled before the mode is known, in any of the three.
    m->poll();
    QCOMPARE(first->polls, 0);
    // Once the mode is known all three kinds behave alike: the second recorder gets the next poll
    // and the next refresh, exactly one of each.
    m->apply_mode(1);
    m->poll();
    m->refresh_view();
    QCOMPARE(second->polls, 1);
    QCOMPARE(second->refreshes, 1);
    // recording_sub is no window: the container does not own it.
    m->submodules.clear();
    // Deleted only after the list is emptied, because the container lives until the end of the
    // function and must not keep pointers to freed recorders.
    delete first;
    delete second;
}

void tst_comm_containers::code3_length_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("reply");
    // A container starts switched off, state 1, so an expected 1 means the reply was ignored.
    // RS-485 and radio take only a reply of exactly one byte; Ethernet takes the first byte of a
    // longer one, so 00 05 switches it to 0, and ignores an empty one.
    QTest::addColumn<int>("state");
    QTest::newRow("RS-485, one byte") << 2 << hex("00") << 0;
    QTest::newRow("RS-485, two bytes") << 2 << hex("00 05") << 1;
    QTest::newRow("radio, two bytes") << 14 << hex("00 05") << 1;
    QTest::newRow("Ethernet, two bytes") << 10 << hex("00 05") << 0;
    QTest::newRow("Ethernet, none") << 10 << QByteArray() << 1;
}

void tst_comm_containers::code3_length()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, reply);
    QFETCH(int, state);
    container_fixture f;
    std::unique_ptr<CKTQ_module_base> m;
    if (kind == 2)
        m.reset(new module_rs485_wnd(nullptr, 0x0102, &f.link, comm_index, nullptr));
    else if (kind == 14)
        m.reset(new module_radio_wnd(nullptr, 0x010E, &f.link, comm_index, nullptr));
    else
        m.reset(new module_ethernet_wnd(nullptr, 0x010A, &f.link, comm_index, nullptr));
    f.reply(*m, 3, reply);
    QCOMPARE(int(m->state), state);
}

// Codes 4, 6 and 8 acknowledge a change of state, mode and settings. The single byte F0 means
// accepted, and the rows with another byte, 00 or 01, expect the refusal text. A reply of two
// bytes logs nothing, even when both are F0.
void tst_comm_containers::acknowledgements_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("asked");   // the write of that code was sent first
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("log");
    const QString none;
    QTest::newRow("state accepted") << 2 << 4 << true << hex("F0") << "2 RS-485:  состояние изменено";
    QTest::newRow("state refused") << 14 << 4 << true << hex("00") << "3 Радио:  в изменении состояния отказано";
    QTest::newRow("mode accepted") << 10 << 6 << true << hex("F0") << "2 Ethernet:  режим изменен";
    QTest::newRow("mode refused") << 2 << 6 << true << hex("01") << "3 RS-485:  в изменении режима отказано";
    QTest::newRow("settings accepted") << 2 << 8 << true << hex("F0") << "2 RS-485:  настройки изменены";
    QTest::newRow("settings refused") << 14 << 8 << true << hex("00") << "3 Радио:  в изменении настроек отказано";
    QTest::newRow("two bytes") << 2 << 4 << true << hex("F0 F0") << none;
    QTest::newRow("Ethernet settings go to the submodule") << 10 << 8 << true << hex("F0") << none;
    // Nothing was sent that it could answer.
    QTest::newRow("state, nothing asked") << 2 << 4 << false << hex("F0") << none;
    QTest::newRow("mode, nothing asked") << 10 << 6 << false << hex("00") << none;
    QTest::newRow("settings, nothing asked") << 14 << 8 << false << hex("F0") << none;
}

void tst_comm_containers::acknowledgements()
{
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(bool, asked);
    QFETCH(QByteArray, reply);
    QFETCH(QString, log);
    container_fixture f;
    std::unique_ptr<CKTQ_module_base> m;
    if (kind == 2)
        m.reset(new module_rs485_wnd(nullptr, 0x0102, &f.link, comm_index, nullptr));
    else if (kind == 14)
        m.reset(new module_radio_wnd(nullptr, 0x010E, &f.link, comm_index, nullptr));
    else
        m.reset(new module_ethernet_wnd(nullptr, 0x010A, &f.link, comm_index, nullptr));
    recording_sub sub(&f.link);
    m->add_submodule(&sub);
    // The radio page asks to be switched on when it is made: that write is asked already.
    if (asked && !(kind == 14 && code == 4)) {
        // The write opens the wait that the reply will close; without it the acknowledgement has
        // nothing to answer and logs nothing. The byte's value does not matter to the rows, only
        // that a write of that code went out.
        const uint8_t byte = 0;
        if (code == 4)
            m->set_state(byte);
        else if (code == 6)
            m->set_mode(byte);
        else
            m->write_settings(&byte, 1);
    }
    // Drops what was logged while the container was made and the write was asked, so the
    // comparison below sees the reply's text alone.
    f.logs();
    f.reply(*m, uint8_t(code), reply);
    QCOMPARE(f.logs(), log.isEmpty() ? QStringList() : QStringList{log});
    // A copy of the acknowledgement logs nothing more.
    f.reply(*m, uint8_t(code), reply);
    QVERIFY(f.logs().isEmpty());
    // Only the Ethernet container passes code 8 on to its submodule; the other two handle it
    // themselves. Codes 4 and 6 must not reach a submodule in any of them.
    QCOMPARE(sub.codes.contains(code), kind == 10 && code == 8);
    // The recorder is declared after the container and is destroyed before it, so its address has
    // to leave the list first.
    m->submodules.clear();
}

void tst_comm_containers::forwarding_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("RS-485") << 2;
    QTest::newRow("radio") << 14;
    QTest::newRow("Ethernet") << 10;
}

void tst_comm_containers::forwarding()
{
    QFETCH(int, kind);
    container_fixture f;
    std::unique_ptr<CKTQ_module_base> m;
    if (kind == 2)
        m.reset(new module_rs485_wnd(nullptr, 0x0102, &f.link, comm_index, nullptr));
    else if (kind == 14)
        m.reset(new module_radio_wnd(nullptr, 0x010E, &f.link, comm_index, nullptr));
    else
        m.reset(new module_ethernet_wnd(nullptr, 0x010A, &f.link, comm_index, nullptr));
    recording_sub first(&f.link), second(&f.link);
    m->add_submodule(&first);
    m->add_submodule(&second);
    // Switched off and the mode unknown: forwarded all the same, to submodule mode (0).
    for (int code : {0, 1, 2, 7, 9, 10, 60, 64, 255})
        f.reply(*m, uint8_t(code), hex("01"));
    // Codes 3 to 6 are left out of the loop because the container handles them itself, and 8
    // because its owner depends on the kind.
    QCOMPARE(first.codes, (QVector<int>{0, 1, 2, 7, 9, 10, 60, 64, 255}));
    QVERIFY(second.codes.isEmpty());
    // State and mode replies are the container's own.
    f.reply(*m, 3, hex("00"));
    // The mode reply has to follow the state reply, since switching on would make a mode received
    // earlier unknown again. With mode 1 in force, code 61 goes to the second recorder.
    f.reply(*m, 5, hex("01"));
    f.reply(*m, 61, hex("02"));
    QCOMPARE(second.codes, QVector<int>{61});
    // A mode without a submodule: dropped.
    f.reply(*m, 5, hex("05"));
    f.reply(*m, 62, hex("02"));
    // Mode 5 lies past the two submodules, so code 62 reaches neither: the total stays at the nine
    // codes of the loop plus the one 61.
    QCOMPARE(first.codes.size() + second.codes.size(), 10);
    m->submodules.clear();
}

void tst_comm_containers::polls_only_the_active_submodule()
{
    container_fixture f;
    module_rs485_wnd m(nullptr, 0x0102, &f.link, comm_index, nullptr);
    recording_sub first(&f.link), second(&f.link);
    m.add_submodule(&first);
    m.add_submodule(&second);
    // Each of the three polls below changes one condition: switched off with a known mode,
    // switched on with the mode forgotten, then switched on with the mode known. Only the last may
    // reach a submodule, so the second recorder counts 1.
    m.apply_mode(1);
    m.poll();   // switched off
    m.apply_state(0);
    m.poll();   // mode no longer known after switching on
    m.apply_mode(1);
    m.poll();
    QCOMPARE(first.polls, 0);
    QCOMPARE(second.polls, 1);
    // Switching off deactivates the active submodule.
    second.settings_fetch.needed = 1;
    m.apply_state(1);
    QCOMPARE(int(second.settings_fetch.needed), 0);
    m.submodules.clear();
}

void tst_comm_containers::switched_off_controls_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("RS-485") << 2;
    QTest::newRow("radio") << 14;
    QTest::newRow("Ethernet") << 10;
}

void tst_comm_containers::switched_off_controls()
{
    QFETCH(int, kind);
    container_fixture f;
    std::unique_ptr<QWidget> page;
    CKTQ_module_base* m;
    // The order is fixed, as the lookups below go by position: state label, state button, stack of
    // pages, mode button, mode selector.
    QStringList names;
    if (kind == 2) {
        auto* w = new module_rs485_wnd(nullptr, 0x0102, &f.link, comm_index, nullptr);
        page.reset(w), m = w;
        names = QStringList{"Modbus_State_Txt", "Modbus_StateChange_Btn", "rs485_Mode_StkWdg",
                            "Modbus_ModeChange_Btn", "Modbus_ModeSel_CmbBx"};
    } else if (kind == 14) {
        auto* w = new module_radio_wnd(nullptr, 0x010E, &f.link, comm_index, nullptr);
        page.reset(w), m = w;
        names = QStringList{"ModuleState_Txt", "ModuleStateChange_Btn", "ModuleMode_StkWdg",
                            "ModuleModeChange_Btn", "ModuleModeSel_CmbBx"};
    } else {
        auto* w = new module_ethernet_wnd(nullptr, 0x010A, &f.link, comm_index, nullptr);
        page.reset(w), m = w;
        names = QStringList{"Ethernet_State_Txt", "Ethernet_StateChange_Btn",
                            "Ethernet_SubmoduleSettingsField_StcWdg", "Ethernet_ModeChange_Btn",
                            "Ethernet_ModeSel_CmbBx"};
    }
    auto* state = child<QLabel>(page.get(), qPrintable(names[0]));
    auto* button = child<QPushButton>(page.get(), qPrintable(names[1]));
    auto* stack = child<QWidget>(page.get(), qPrintable(names[2]));
    auto* mode_btn = child<QWidget>(page.get(), qPrintable(names[3]));
    auto* selector = child<QWidget>(page.get(), qPrintable(names[4]));
    QCOMPARE(state->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    m->refresh_view();
    QVERIFY(!stack->isEnabled());
    // Ethernet lets the operator choose a mode while the module is off; RS-485 and radio lock both
    // mode controls until it is on. The stack of submodule pages is locked in all three.
    QCOMPARE(mode_btn->isEnabled(), kind == 10);
    QCOMPARE(selector->isEnabled(), kind == 10);
    m->apply_state(0);
    m->refresh_view();
    QCOMPARE(state->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    QVERIFY(stack->isEnabled() && mode_btn->isEnabled() && selector->isEnabled());
    // The radio page's own controls are never visible.
    if (kind == 14) {
        QCOMPARE(button->maximumSize(), QSize(0, 0));
        QCOMPARE(stack->geometry(), QRect(0, 0, 731, 181));
    }
}

void tst_comm_containers::empty_selector_sends_no_mode()
{
    container_fixture f;
    module_rs485_wnd w(nullptr, 0x0102, &f.link, comm_index, nullptr);
    // Switched on first, because RS-485 disables the mode button while it is off: the click would
    // then do nothing and the test would pass without reaching the handler. An empty combo box has
    // current index -1, which as a byte would go out as mode 255.
    w.apply_state(0);
    w.refresh_view();
    QCOMPARE(child<QStackedWidget>(&w, "rs485_Mode_StkWdg")->count(), 0);
    QTest::mouseClick(child<QPushButton>(&w, "Modbus_ModeChange_Btn"), Qt::LeftButton);
    QVERIFY(f.queued().isEmpty());
    QVERIFY(f.logs().isEmpty());
}

void tst_comm_containers::mode_and_state_buttons()
{
    container_fixture f;
    module_ethernet_wnd w(nullptr, 0x010A, &f.link, comm_index, nullptr);
    // These submodules are windows and pass to the container, so unlike the recorders they are not
    // taken out of the list at the end.
    w.add_submodule(new submodule_ethernet_modbus_rtu_wnd(nullptr, 0x0100, &f.link, comm_index, nullptr));
    w.add_submodule(new submodule_ethernet_modbus_tcp_wnd(nullptr, 0x0101, &f.link, comm_index, nullptr));
    auto* selector = child<QComboBox>(&w, "Ethernet_ModeSel_CmbBx");
    QCOMPARE(selector->itemText(0), QStringLiteral("Modbus RTU over TCP/IP"));
    QCOMPARE(selector->itemText(1), QStringLiteral("Modbus TCP/IP"));
    selector->setCurrentIndex(1);
    QTest::mouseClick(child<QPushButton>(&w, "Ethernet_ModeChange_Btn"), Qt::LeftButton);
    // Nothing is sent between the two clicks, so both writes wait in the same packet, in the order
    // of the clicks. The mode write carries the selector's index, 01.
    QTest::mouseClick(child<QPushButton>(&w, "Ethernet_StateChange_Btn"), Qt::LeftButton);
    const auto q = f.queued();
    QCOMPARE(q.size(), 2);
    QCOMPARE(int(q[0].code), 6);
    QCOMPARE(q[0].data, hex("01"));
    QCOMPARE(int(q[1].code), 4);
    QCOMPARE(q[1].data, hex("00"));   // switched off: switch on
    QCOMPARE(f.logs(), (QStringList{"0 Ethernet:  изменение режима модуля...",
                                    "0 Ethernet:  изменение состояния модуля..."}));
}

void tst_comm_containers::output_function_names()
{
    container_fixture f;
    module_radio_wnd w(nullptr, 0x010E, &f.link, comm_index, nullptr);
    // Output 0 is the one with a name here; the next output and input 0 get the fallback text
    // instead of an empty string.
    QCOMPARE(w.get_output_function_name(0), QStringLiteral("Ошибка связи"));
    QCOMPARE(w.get_output_function_name(1), QStringLiteral("Неизвестный"));
    QCOMPARE(w.get_input_function_name(0), QStringLiteral("Неизвестный"));
}

void tst_comm_containers::radio_page_is_current_and_switched_on()
{
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(0x0102, {0x0100});
    const int radio = r.sim.add_module(0x010E, {0x0100, 0x0101});
    // The simulated radio starts switched off, so state 0 at the end can only come from the write
    // the page sends. It is also the last module added, which shows that it becomes current ahead
    // of the RS-485 one.
    r.sim.modules[radio].state = 1;
    QVERIFY(r.discover());
    QCOMPARE(int(r.device.current_module), radio);
    QVERIFY(page_area::page_in(r.tabs.currentWidget()) == r.module_as<module_radio_wnd>(radio));
    // Its constructor asked for the module to be switched on, in the packet of that tick.
    bool seen = false;
    for (const auto& p : r.transport.sent)
        if (p.contains(hex("04 02 04 00")))
            seen = true;
    QVERIFY(seen);
    QCOMPARE(r.sent(uint8_t(radio), 4).size(), 1);
    QCOMPARE(r.sim.modules[radio].state, uint8_t(0));
}

void tst_comm_containers::write_lost_across_a_mode_change_data()
{
    QTest::addColumn<bool>("back");   // the Modbus submodule is chosen again before the wait ends
    QTest::newRow("left") << false;
    QTest::newRow("left and chosen again") << true;
}

// "Установить" on the Modbus page, its acknowledgement lost on the line,
// and the operator switches the port to Kvro (and back) meanwhile: the
// write still ends with its word under its own name, when its 500 ms are
// over, once.
void tst_comm_containers::write_lost_across_a_mode_change()
{
    QFETCH(bool, back);
    comm_fixture f(0x0102, {0x0100, 0x0101}, {hex("01 05 E8 03 80 25 00 00 01 02"), hex("01 03 01 10 05 01")});
    QVERIFY(f.bring_up());
    auto* w = f.r.module_as<module_rs485_wnd>(comm_index);
    auto* modbus = f.sub<submodule_rs485_modbus_wnd>(0);
    QVERIFY(w && modbus);
    auto* selector = child<QComboBox>(w, "Modbus_ModeSel_CmbBx");
    auto* change = child<QPushButton>(w, "Modbus_ModeChange_Btn");
    // The fault applies only to code 10 of this module, so the mode changes made meanwhile still
    // get their answers.
    f.r.sim.faults.add_line_fault({comm_index, 10, line_mode::unheard});
    f.r.take_logs();
    press_button(child<QPushButton>(modbus, "Modbus_SetSet_Btn"));
    int since = 0;   // ticks since the press
    auto run = [&](int n) {
        f.r.ticks(n);
        since += n;
    };
    // The switch goes before the line can show the write's answer lost.
    run(1);
    selector->setCurrentIndex(1);
    press_button(change);
    // Leaves time for the mode write to go out and for the container to take over the new mode,
    // which the next check depends on.
    run(5);
    QCOMPARE(int(f.container()->mode), 1);
    if (back) {
        run(10);
        selector->setCurrentIndex(0);
        press_button(change);
        run(5);
        QCOMPARE(int(f.container()->mode), 0);
    }
    // Its answer's time is over; it no longer reaches its owner, so it did
    // not go again: one word, once.
    const QString lost = QStringLiteral("3 Modbus:  нет ответа на запрос");
    // Subtracting the ticks already run puts the check at the same moment after the press in both
    // rows: 1 + 5 = 6 ticks are gone when the page was left, 6 + 10 + 5 = 21 when it was chosen
    // again.
    run(ack_ticks + 2 - since);
    QCOMPARE(f.r.log_lines().count(lost), 1);
    // A second whole wait would bring out a repeated text. Reading the log here does not empty it,
    // so the count covers all the time since the press.
    run(ack_ticks);
    QCOMPARE(f.r.log_lines().count(lost), 1);
    QCOMPARE(f.sent(10).size(), 1);
}

void tst_comm_containers::restored_link_fetches_the_active_submodule_data()
{
    QTest::addColumn<bool>("shown");   // the container's page shown when the link comes back
    QTest::newRow("shown") << true;
    QTest::newRow("shown later") << false;
}

// After "Соединение восстановлено" the device may have restarted: the
// submodule it runs, here the second one, fetches its block again (at once,
// or when the page is next shown); nothing is written.
void tst_comm_containers::restored_link_fetches_the_active_submodule()
{
    QFETCH(bool, shown);
    // The last argument starts the device in mode 1, so Kvro is active from the beginning and its
    // box shows 3, the second byte of its block.
    comm_fixture f(0x0102, {0x0100, 0x0101}, {QByteArray(10, '\0'), hex("01 03 01 10 05 01")}, 1);
    QVERIFY(f.bring_up());
    auto* kvro = f.sub<submodule_rs485_kvro_wnd>(1);
    QVERIFY(kvro);
    f.r.tick();
    QCOMPARE(child<QSpinBox>(kvro, "Kvro_AxisN_SpnBx")->value(), 3);
    if (!shown)
        f.r.show(0);
    // The device comes back with another block.
    f.device_module().submodule_settings[1] = hex("01 05 01 10 05 01");
    QVERIFY(lose_and_restore_link(f.r));
    // The requests counted at the end are only those made after the link is back, which leaves out
    // the fetch of the first bring-up.
    f.r.sim.clear_log();
    if (!shown)
        f.r.show(comm_index);
    f.r.ticks(6);
    QCOMPARE(child<QSpinBox>(kvro, "Kvro_AxisN_SpnBx")->value(), 5);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("0 Квро:  обновление настроек подмодуля...")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 Квро:  настройки подмодуля обновлены")), 1);
    QCOMPARE(f.sent(9).size(), 1);
    // Code 10 writes a settings block. Sending one here would put the page's old values over what
    // the device came back with.
    QVERIFY(f.sent(10).isEmpty());
}

void tst_comm_containers::factory_gives_every_submodule_its_window_data()
{
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<QStringList>("names");
    // The names follow the submodule types 0x0100 to 0x0103. RS-485 knows the first three,
    // Ethernet and radio the first two; the rest still get an entry, so positions in the list keep
    // matching the device's modes.
    QTest::newRow("RS-485") << uint16_t(0x0102) << QStringList{"Modbus", "Квро", "233/2", "Неизвестный"};
    QTest::newRow("Ethernet") << uint16_t(0x010A)
                              << QStringList{"Modbus RTU over TCP/IP", "Modbus TCP/IP", "Неизвестный", "Неизвестный"};
    QTest::newRow("radio") << uint16_t(0x010E) << QStringList{"Синхро", "ВКЭ Линк", "Неизвестный", "Неизвестный"};
}

void tst_comm_containers::factory_gives_every_submodule_its_window()
{
    QFETCH(uint16_t, type);
    QFETCH(QStringList, names);
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(type, {0x0100, 0x0101, 0x0102, 0x0103});
    QVERIFY(r.discover());
    auto* m = dynamic_cast<CKTQ_module_base*>(r.module(1));
    QVERIFY(m && dynamic_cast<QWidget*>(m));
    QStringList got;
    for (auto* s : m->submodules)
        got << s->get_name();
    QCOMPARE(got, names);
    int pages = 0;
    for (auto* s : m->submodules) {
        auto* w = dynamic_cast<QWidget*>(s);
        // An unknown submodule is an object without a window: it holds its place in the list but
        // adds no page.
        QCOMPARE(w != nullptr, s->get_name() != QStringLiteral("Неизвестный"));
        if (w) {
            ++pages;
            QVERIFY(w->parentWidget() != nullptr);   // a page of the container's stack
        }
        // The index a submodule carries is that of its module, 1 for all four here, not its own
        // position in the list.
        QCOMPARE(int(dynamic_cast<CKTQ_submodule_base*>(s)->index), 1);
    }
    // For RS-485 this is 4 - 1 = 3 pages, for Ethernet and radio 4 - 2 = 2.
    QCOMPARE(pages, names.count() - names.count(QStringLiteral("Неизвестный")));
}

QTEST_MAIN(tst_comm_containers)
#include "tst_comm_containers.moc"
