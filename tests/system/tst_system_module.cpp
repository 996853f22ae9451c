// The system module and its page: replies, polling, the buttons, the information
// text and the firmware sequence.
#include "SimDevice.h"
#include "ask_timing.h"
#include "module_rig.h"
#include "ack_faults.h"
#include "ask_timing.h"
#include "packet_fill.h"
#include "warning_guard.h"
#include "widgets/wide_spin_box.h"

#include "framework/CKTQ_dummy.h"
#include "discovery/Cdevice_invetigator.h"
#include "framework/device_record.h"
#include "framework/program_launcher.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "modules/motion/module_zone_wnd.h"
#include "modules/system/module_system_wnd.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtEndian>
#include <QtTest>

#include <cstring>

using __ktq_m_system::CKTQ_system;

namespace {

// Builds the identity the page shows. Versions are given in tenths, so hw 10 and sw 23 appear as
// 1.0 and 2.3 in the information text.
device_identity make_identity(uint16_t type, const QByteArray& serial, uint16_t hw, uint16_t sw)
{
    device_identity id;
    // Whatever follows the serial in memory must not show.
    std::memset(static_cast<void*>(&id), 'X', sizeof(id));
    id.device_type = type;
    id.hardware_version = hw;
    id.software_version = sw;
    std::memset(id.serial_number, 0, sizeof(id.serial_number));
    // The length comes from the byte array, not from a terminator, so a serial with a zero inside
    // goes in whole: all 7 bytes of "AB\0CDEF" are copied, and the page has to stop at the zero by
    // itself.
    std::memcpy(id.serial_number, serial.constData(), size_t(qMin(serial.size(), 15)));
    return id;
}

// Level and text in one string, so that one comparison checks both. In the tables below level 0
// marks a request, 1 a notice, 2 a success and 3 a failure or a postponed request.
QString entry_text(const log_entry& e)
{
    return QStringLiteral("%1|%2").arg(e.level).arg(e.text);
}

// A system window on its own link, module index 0, as the first entry of the
// module list with the discovery object behind it.
struct system_fixture
{
    // The modules are given pointers to link and device. The destructor's body clears the modules
    // before these members are destroyed, so both still exist while the modules go.
    link_context link;
    device_record device;
    module_system_wnd* w;

    explicit system_fixture(const device_identity& id = make_identity(371, "SN-0001", 10, 15))
    {
        link.device = &device;
        link.reset_tx();
        // The high byte of the type word is the version in tenths: 0x0A is 10, listed as
        // "Системный  1.0".
        w = new module_system_wnd(nullptr, 0x0A00, &link, 0, id, device.user_data);
        device.modules.append(w);
        device.modules.append(new Cdevice_invetigator(&link, nullptr, device.user_data));
        // Comes last, so that a test starts with an empty log whatever building the modules wrote.
        // The log is shared by all fixtures, so a second fixture also clears what the first one
        // logged.
        system_log.clear();
    }
    ~system_fixture() { device.clear_modules(); }

    // The packet as the link would send it. Its first byte counts the records; a record is its own
    // length (that byte included), the module, the code and the data. So 00 is an empty packet,
    // and 01 03 00 07 is one 3-byte record asking module 0 for code 7.
    QByteArray tx() const
    {
        return QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length());
    }
    // A fresh tick's packet.
    void reset_tx() { link.reset_tx(); }
    // Leaves `free_bytes` of room in the outgoing packet: the tick's own state
    // and mode requests, and another module's request in the rest. The next
    // packet is full as well.
    void fill_tx(int free_bytes) { fill_after_own_requests(link, 0, free_bytes); }
    // Hands one record straight to the page's process_reply, past the link and the simulated
    // device. The descriptor points into the caller's bytes, which need to live only for this
    // call; empty data goes in as a null pointer with length 0.
    void reply(uint8_t code, const QByteArray& data)
    {
        record_descriptor d;
        d.code = code;
        d.marker = RECORD_MARKER;
        d.length = uint8_t(data.size());
        d.data = data.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(data.constData());
        w->process_reply(d);
    }
    // Takes the entries out of the log, oldest first, so a call returns what was logged since the
    // last one. Tests also call it and drop the result, to forget lines they do not check.
    QStringList logs()
    {
        QStringList out;
        log_entry e;
        while (system_log.take(e))
            out << entry_text(e);
        return out;
    }
    template <class T>
    T* child(const char* name) const
    {
        return w->findChild<T*>(QLatin1String(name));
    }
    // Presses the button through its own click(), so the page need not be shown or focused. A
    // failed QVERIFY2 leaves this helper, not the test: the test is marked as failed but its body
    // runs on.
    void click(const char* name)
    {
        QPushButton* b = child<QPushButton>(name);
        QVERIFY2(b, name);
        b->click();
    }
};

// Names the start functions of init() and firmware_sequence() were asked to start, noted even
// where the start is then reported as failed.
QStringList launched;

// Submodules are indented by three spaces under their module. The discovery object, though it is
// in the module list, has no line here.
const QString kBody = QStringLiteral(
    "Модули:\n"
    "Системный  1.0\n"
    "   Неизвестный  0.1\n"
    "   Неизвестный  3.0\n"
    "Неизвестный  1.2\n"
    "Неизвестный  1.5\n"
    "   Неизвестный  0.0\n");

// The module list behind kBody: the system module with two placeholder
// submodules, two placeholder modules, the discovery object last.
void build_module_list(system_fixture& r)
{
    using namespace __ktq_m_dummy;
    using namespace __ktq_sm_dummy;
    // The versions in kBody come from the high bytes in tenths: 0x01 gives 0.1, 0x1E (30) gives
    // 3.0, 0x0C (12) gives 1.2, 0x0F (15) gives 1.5 and 0x00 gives 0.0. Changing a number here
    // means changing kBody too.
    r.w->add_submodule(new CKTQ_submodule_dummy(0x0105, &r.link, 0, nullptr));
    r.w->add_submodule(new CKTQ_submodule_dummy(0x1E07, &r.link, 0, nullptr));
    r.device.insert_module(new CKTQ_dummy(0x0C14, &r.link, 1, nullptr));
    auto* m = new CKTQ_dummy(0x0F03, &r.link, 2, nullptr);
    m->add_submodule(new CKTQ_submodule_dummy(0x0000, &r.link, 2, nullptr));
    r.device.insert_module(m);
}

} // namespace

// QtTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once a row, with init() before and
// cleanup() after each row.
class tst_system_module : public QObject
{
    Q_OBJECT

private slots:
    // Done once, before the first test: from then on an unexpected Qt warning fails whichever test
    // it appears in.
    void initTestCase() { install_warning_guard(); }
    void init();
    void cleanup();

    void process_reply_data();
    void process_reply();
    void polls_settings_every_second_tick();
    void poll_counter_is_shared();
    void function_names_data();
    void function_names();
    void state_text_data();
    void state_text();
    void cycle_time_box_data();
    void cycle_time_box();
    void cycle_time_box_edit();
    void settings_copy_keeps_an_unsaved_edit();
    void cycle_time_typed_while_polling();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void reboot_awaits_no_acknowledgement_data();
    void reboot_awaits_no_acknowledgement();
    void unsolicited_acknowledgements_log_nothing_data();
    void unsolicited_acknowledgements_log_nothing();
    void lost_cycle_time_write_fetches_again();
    void restored_link_fetches_again();
    void load_from_device_data();
    void load_from_device();
    void device_info_data();
    void device_info();
    void device_info_stops_at_empty_entry();
    void buttons_data();
    void buttons();
    void firmware_sequence_data();
    void firmware_sequence();
    void firmware_sequence_through_device();
    void carried_programming_mode_says_it_never_went();
    void save_all_settings_of_a_device();
    void launcher_real_start();
    void launcher_finds_what_starts_data();
    void launcher_finds_what_starts();
    void form_data();
    void form();
};

void tst_system_module::init()
{
    system_log.clear();
    // The counter is static and outlives the page objects. Left as the previous test had it, it
    // would decide whether the first or the second poll asks for settings, and the tick numbers
    // expected below would shift.
    CKTQ_system::settings_poll_ticks = 0;
    launched.clear();
    // Replaces the real start, so that pressing the firmware button in a test launches nothing and
    // leaves the program's name in launched.
    program_launcher::set_start_function([](const QString& program) {
        launched << program;
        return true;
    });
    program_launcher::set_find_function([](const QString&) { return true; });
}

void tst_system_module::cleanup()
{
    // An empty function takes the replacement off, and the launcher goes back to really starting
    // and looking for programs; launcher_real_start depends on that meaning.
    program_launcher::set_start_function({});
    program_launcher::set_find_function({});
}

void tst_system_module::process_reply_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("cycle_time");
    QTest::addColumn<int>("settings_needed");
    QTest::addColumn<QStringList>("logged");

    // At construction: state 1, cycle time 1, settings needed.
    const QStringList none;
    QTest::newRow("state 0") << 3 << hex("00") << 0 << 1 << 1 << none;
    QTest::newRow("state 2") << 3 << hex("02") << 2 << 1 << 1 << none;
    QTest::newRow("state 3") << 3 << hex("03") << 3 << 1 << 1 << none;
    // A state reply counts only when it is exactly one byte long: with two bytes or none the state
    // stays at the 1 it had from construction.
    QTest::newRow("state of two bytes") << 3 << hex("00 00") << 1 << 1 << 1 << none;
    QTest::newRow("state without data") << 3 << QByteArray() << 1 << 1 << 1 << none;
    // The block is the cycle time, low byte first: 2C 01 is 0x012C, or 300. Taking it ends the
    // fetch, so settings_needed drops to 0; the blocks of one and three bytes below change nothing
    // and log nothing.
    QTest::newRow("settings") << 7 << hex("2C 01") << 1 << 300 << 0
                              << QStringList{"2|Системный:  настройки обновлены"};
    QTest::newRow("settings of one byte") << 7 << hex("2C") << 1 << 1 << 1 << none;
    QTest::newRow("settings of three bytes") << 7 << hex("2C 01 00") << 1 << 1 << 1 << none;
    QTest::newRow("write accepted") << 8 << hex("F0") << 1 << 1 << 1
                                    << QStringList{"2|Системный:  настройки установлены"};
    // F0 means accepted, and another single byte means refused: 00 here, 01 for the save below. An
    // acknowledgement of any other length than one byte is passed over without a word.
    QTest::newRow("write refused") << 8 << hex("00") << 1 << 1 << 1
                                   << QStringList{"3|Системный:  в изменении настроек отказано"};
    QTest::newRow("write reply of two bytes") << 8 << hex("F0 F0") << 1 << 1 << 1 << none;
    QTest::newRow("save accepted")
        << 25 << hex("F0") << 1 << 1 << 1
        << QStringList{"2|Системный:  настройки успешно сохранены в память устройства"};
    QTest::newRow("save refused")
        << 25 << hex("01") << 1 << 1 << 1
        << QStringList{"3|Системный:  сохранение настроек в память устройства не удалось"};
    QTest::newRow("save reply of two bytes") << 25 << hex("F0 00") << 1 << 1 << 1 << none;
    // settings_needed is already 1 from construction, so this row cannot show that an accepted
    // load asks for the block again; load_from_device checks that.
    QTest::newRow("load accepted")
        << 26 << hex("F0") << 1 << 1 << 1
        << QStringList{"2|Системный:  настройки успешно загружены из памяти устройства"};
    QTest::newRow("load refused")
        << 26 << hex("00") << 1 << 1 << 1
        << QStringList{"3|Системный:  загрузка настроек из памяти устройства не удалась"};
    QTest::newRow("load reply without data") << 26 << QByteArray() << 1 << 1 << 1 << none;
    // Replies to codes 4, 5 and 112 change no state and log nothing. For the mode reply the test
    // also checks that mode and mode_known both stay 0.
    QTest::newRow("reboot acknowledged") << 4 << hex("F0") << 1 << 1 << 1 << none;
    QTest::newRow("mode") << 5 << hex("01") << 1 << 1 << 1 << none;
    QTest::newRow("programming mode") << 112 << hex("F0") << 1 << 1 << 1 << none;
}

void tst_system_module::process_reply()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(int, state);
    QFETCH(int, cycle_time);
    QFETCH(int, settings_needed);
    QFETCH(QStringList, logged);

    system_fixture r;
    // A settings block answers a fetch, an acknowledgement a write.
    if (code == 7) {
        // Two polls, because the shared counter starts at 0 and the request goes out on the odd
        // turn. The clock moves between them so that they count as separate ticks.
        r.w->poll();
        r.link.clock.advance();
        r.w->poll();
    }
    if (code == 8) {
        const uint8_t block[2] = {10, 0};
        r.w->write_settings(block, 2);
    }
    // An acknowledgement answers its command.
    if (code == 25 || code == 26)
        r.w->send_code(uint8_t(code));
    // Packet and log are emptied after the setup, so the checks below see only what the reply
    // itself caused.
    r.reset_tx();
    system_log.clear();
    r.reply(uint8_t(code), data);
    QCOMPARE(int(r.w->state), state);
    QCOMPARE(int(r.w->cycle_time), cycle_time);
    QCOMPARE(int(r.w->settings_fetch.needed), settings_needed);
    QCOMPARE(int(r.w->mode), 0);
    QCOMPARE(int(r.w->mode_known), 0);
    QCOMPARE(r.logs(), logged);
    // Length 1 is the count byte alone: taking a reply queues no request by itself.
    QCOMPARE(int(r.link.tx_packet.get_length()), 1);
}

void tst_system_module::polls_settings_every_second_tick()
{
    system_fixture r;
    QCOMPARE(int(r.w->state), 1);   // switched off does not matter
    QVector<int> asked;
    for (int tick = 0; tick < 104; ++tick) {
        // Emptied for each tick, so that a request found in the packet belongs to this tick.
        r.reset_tx();
        r.w->poll();
        if (r.tx() == hex("01 03 00 07"))
            asked << tick;
        else
            QCOMPARE(r.tx(), hex("00"));
    }
    // On the odd counts, and not again while its answer may still come:
    // bare polls show no line order, so until its time (500 ms and a poll)
    // has passed, then at the counter's next turn.
    QCOMPARE(asked, (QVector<int>{1, 54}));
    const QString asked_text = QStringLiteral("0|Системный:  обновление настроек модуля...");
    // A fetch that goes on logs its request once.
    QCOMPARE(r.logs(), QStringList({asked_text}));

    // The next re-ask, due now, does not fit: it is simply asked again two
    // ticks later; the fetch was logged already. Two ticks into full
    // packets, the link's clock moving with each.
    r.fill_tx(2);
    // Two bytes of room are one too few for the 3-byte request. Two polls are made because only
    // one of two neighbouring turns of the counter is a turn to ask.
    r.w->poll();
    r.link.clock.advance();
    r.w->poll();
    QCOMPARE(r.logs(), QStringList());
    r.reset_tx();
    r.w->poll();
    r.link.clock.advance();
    r.w->poll();
    QCOMPARE(r.tx(), hex("01 03 00 07"));
    r.logs();

    // Once the block is in, nothing more.
    r.reply(7, hex("05 00"));
    // Drops the line that reports the block as taken; the silence checked below is about the polls
    // after it.
    r.logs();
    // The packet is not emptied between these four ticks, so a request from any of them would
    // still be in it at the end.
    r.reset_tx();
    for (int tick = 0; tick < 4; ++tick) {
        if (tick > 0)
            r.link.clock.advance();
        r.w->poll();
    }
    QCOMPARE(r.tx(), hex("00"));
    QVERIFY(r.logs().isEmpty());
}

void tst_system_module::poll_counter_is_shared()
{
    system_fixture a;
    system_fixture b;
    a.reset_tx();
    b.reset_tx();
    // Three ticks into one packet each, both links' clocks moving with each.
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            a.link.clock.advance();
            b.link.clock.advance();
        }
        // From 0: a takes turn 0; b takes turn 1 and asks; a takes turn 2; b is waiting and takes
        // none; a takes turn 3 and asks. Two rounds would not do, as a would have seen just the
        // even turns 0 and 2.
        a.w->poll();
        b.w->poll();
    }
    // The counter advances on every turn either object takes: b meets the
    // first odd value and asks, then waits for its answer, and a meets the
    // next one.
    QCOMPARE(a.tx(), hex("01 03 00 07"));
    QCOMPARE(b.tx(), hex("01 03 00 07"));
}

void tst_system_module::function_names_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    // Index 0 has names of its own. 1 is the nearest index without any and 255 the largest a
    // uint8_t holds, so both ends of the unnamed range are tried.
    QTest::newRow("0") << 0 << QStringLiteral("Запись в буфер") << QStringLiteral("Переполнение буфера");
    QTest::newRow("1") << 1 << QStringLiteral("Неизвестный") << QStringLiteral("Неизвестный");
    QTest::newRow("255") << 255 << QStringLiteral("Неизвестный") << QStringLiteral("Неизвестный");
}

void tst_system_module::function_names()
{
    QFETCH(int, index);
    QFETCH(QString, input);
    QFETCH(QString, output);
    system_fixture r;
    QCOMPARE(r.w->get_input_function_name(uint8_t(index)), input);
    QCOMPARE(r.w->get_output_function_name(uint8_t(index)), output);
}

void tst_system_module::state_text_data()
{
    QTest::addColumn<QByteArray>("states");
    QTest::addColumn<QString>("text");
    QTest::newRow("no state yet") << QByteArray() << QStringLiteral("Состояние:");
    // States 1 and 7 have no text. The label then keeps what it showed: the bare heading at first,
    // or the text of the state before, as in the rows 00 01 and 03 07.
    QTest::newRow("1 at first") << hex("01") << QStringLiteral("Состояние:");
    QTest::newRow("0") << hex("00") << QStringLiteral("Состояние: нормально запущен");
    QTest::newRow("2") << hex("02") << QStringLiteral("Состояние: настройки повреждены");
    QTest::newRow("3") << hex("03") << QStringLiteral("Состояние: режим программирования");
    QTest::newRow("0, then reboot") << hex("00 01") << QStringLiteral("Состояние: нормально запущен");
    QTest::newRow("3, then unknown") << hex("03 07") << QStringLiteral("Состояние: режим программирования");
    QTest::newRow("2, then 0") << hex("02 00") << QStringLiteral("Состояние: нормально запущен");
}

void tst_system_module::state_text()
{
    QFETCH(QByteArray, states);
    QFETCH(QString, text);
    system_fixture r;
    // Covers the row without states, where the loop below does not run, and shows that a refresh
    // before the first reply leaves the heading alone.
    r.w->refresh_view();
    // Refreshed after each state and not once at the end: for 00 01 the label has to show the text
    // of 0 before 1 arrives, or there would be no earlier text to keep.
    for (char s : states) {
        r.reply(3, QByteArray(1, s));
        r.w->refresh_view();
    }
    QCOMPARE(r.child<QLabel>("System_Status_Txt")->text(), text);
}

void tst_system_module::cycle_time_box_data()
{
    QTest::addColumn<int>("before");   // a value shown earlier; -1 none
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QByteArray>("written");

    // The value is written back low byte first: 50 is 0x32, so the data is 32 00.
    QTest::newRow("50") << -1 << 50 << 50 << hex("01 05 00 08 32 00");
    QTest::newRow("0") << -1 << 0 << 0 << hex("01 05 00 08 00 00");
    QTest::newRow("100") << -1 << 100 << 100 << hex("01 05 00 08 64 00");
    // The box ends at 100. A device value above that is shown as 100, and the write then carries
    // 64 00 (100), not the 150 the device reported.
    QTest::newRow("150") << -1 << 150 << 100 << hex("01 05 00 08 64 00");
    QTest::newRow("65535") << -1 << 65535 << 100 << hex("01 05 00 08 64 00");
    // With 100 already in the box, cutting 150 to 100 does not change the box, so Qt emits no
    // valueChanged. The page's own cycle_time must come down to 100 all the same.
    QTest::newRow("150 while 100 is shown") << 100 << 150 << 100 << hex("01 05 00 08 64 00");
    QTest::newRow("150 after 20") << 20 << 150 << 100 << hex("01 05 00 08 64 00");
}

void tst_system_module::cycle_time_box()
{
    QFETCH(int, before);
    QFETCH(int, device);
    QFETCH(int, shown);
    QFETCH(QByteArray, written);

    system_fixture r;
    QSpinBox* box = r.child<QSpinBox>("System_Settings_ProcessTime_SpnBx");
    if (before >= 0) {
        // The first block is taken without a request from the test, because a new page still needs
        // its settings. Once it is in, a further block counts only if asked for, hence the press
        // of the update button below.
        r.reply(7, QByteArray(1, char(before)).append(char(0)));
        r.w->refresh_view();
        QCOMPARE(box->value(), before);
        // The block is asked for again.
        r.click("System_Settings_upd_Btn");
        // Removes the update request, so that the packet compared at the end holds the write
        // alone.
        r.reset_tx();
    }
    const uint16_t v = uint16_t(device);
    r.reply(7, QByteArray(1, char(v & 0xFF)).append(char(v >> 8)));
    // Until the page is refreshed, cycle_time holds the device's raw value, 150 for example.
    // refresh_view brings it down to what the box can show, so the same field reads 100 a few
    // lines further on.
    QCOMPARE(int(r.w->cycle_time), device);
    r.w->refresh_view();
    QCOMPARE(box->value(), shown);
    QCOMPARE(int(r.w->cycle_time), shown);
    r.logs();
    r.click("System_Settings_set_Btn");
    QCOMPARE(r.tx(), written);
}

void tst_system_module::cycle_time_box_edit()
{
    system_fixture r;
    QSpinBox* box = r.child<QSpinBox>("System_Settings_ProcessTime_SpnBx");
    box->setValue(42);
    // An edit reaches cycle_time at once, with no refresh in between; the set button then sends
    // that value, 42 as 2A 00.
    QCOMPARE(int(r.w->cycle_time), 42);
    r.click("System_Settings_set_Btn");
    QCOMPARE(r.tx(), hex("01 05 00 08 2A 00"));
    // A fetched block replaces an edit not yet sent.
    r.click("System_Settings_upd_Btn");
    r.reply(7, hex("07 00"));
    r.w->refresh_view();
    QCOMPARE(box->value(), 7);
}

void tst_system_module::settings_copy_keeps_an_unsaved_edit()
{
    system_fixture r;
    QSpinBox* box = r.child<QSpinBox>("System_Settings_ProcessTime_SpnBx");
    // Taken because a new page still needs its settings. It also ends that need, which is what
    // makes the second copy of the same block, further down, an unasked one.
    r.reply(7, hex("0A 00"));
    r.w->refresh_view();
    QCOMPARE(box->value(), 10);
    QCOMPARE(r.logs(), QStringList{"2|Системный:  настройки обновлены"});
    box->setFocus();
    // With everything selected the typed 77 replaces the 10. Without it the digits would join
    // those already in the box.
    box->selectAll();
    QTest::keyClicks(box, "77");
    QCOMPARE(int(r.w->cycle_time), 77);
    // A second copy of the answer already taken: nothing asked it.
    r.reply(7, hex("0A 00"));
    r.w->refresh_view();
    QCOMPARE(box->value(), 77);
    QCOMPARE(int(r.w->cycle_time), 77);
    QVERIFY(r.logs().isEmpty());
    // A copy of an acknowledgement already taken logs nothing either.
    r.click("System_Settings_set_Btn");
    r.reply(8, hex("F0"));
    r.reply(8, hex("F0"));
    QCOMPARE(r.logs(), QStringList({"0|Системный:  изменение настроек модуля...",
                                    "2|Системный:  настройки установлены"}));
}

void tst_system_module::device_info_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("serial");
    QTest::addColumn<int>("hw");
    QTest::addColumn<int>("sw");
    QTest::addColumn<QString>("head");

    // The lines above the module list, ending in the empty line before it. Versions are in tenths
    // with no upper limit on the whole part: 0 reads 0.0, 23 reads 2.3 and 1234 reads 123.4.
    auto head = [](const char* model, const QString& serial, const char* hw, const char* sw) {
        return QStringLiteral("%1\nСерийный номер: %2\nАппаратная версия: %3\nПрограммная версия: %4\n\n")
            .arg(QString::fromUtf8(model), serial, QLatin1String(hw), QLatin1String(sw));
    };
    QTest::newRow("ordinary") << 371 << QByteArray("SN-0001") << 10 << 23
                              << head("ДАВ-371", "SN-0001", "1.0", "2.3");
    QTest::newRow("15 characters") << 857 << QByteArray("ABCDEFGHIJKLMNO") << 10 << 23
                                   << head("ДАВ-857", "ABCDEFGHIJKLMNO", "1.0", "2.3");
    // The length is given because the bytes hold a zero: built from the literal alone, the array
    // would end after "AB" and the row would not test what follows the zero.
    QTest::newRow("zero inside") << 857 << QByteArray("AB\0CDEF", 7) << 10 << 23
                                 << head("ДАВ-857", "AB", "1.0", "2.3");
    QTest::newRow("empty serial") << 857 << QByteArray() << 10 << 23 << head("ДАВ-857", "", "1.0", "2.3");
    QTest::newRow("UTF-8 serial") << 857 << QByteArray("№7") << 10 << 23 << head("ДАВ-857", "№7", "1.0", "2.3");
    QTest::newRow("versions") << 857 << QByteArray("S") << 0 << 1234 << head("ДАВ-857", "S", "0.0", "123.4");

    // The number chooses the model name as a whole: 371, 1371 and 2371 are three different models,
    // while 372, right beside a known number, is an unknown device, as are both ends of the 16-bit
    // range.
    const struct { int type; const char* model; } models[] = {
        {371, "ДАВ-371"}, {1371, "ДАВ-371Д"}, {2371, "ДАВ-371П"}, {740, "ДАВ-740М"},
        {1320, "ДАВ-320-04К"}, {265, "ДАВ-265"}, {857, "ДАВ-857"}, {2320, "ДАВ-320-04П"},
        {0, "неизвестное устройство"}, {372, "неизвестное устройство"},
        {65535, "неизвестное устройство"},
    };
    for (const auto& m : models)
        QTest::addRow("device type %d", m.type) << m.type << QByteArray("S") << 10 << 23
                                                << head(m.model, "S", "1.0", "2.3");
}

void tst_system_module::device_info()
{
    QFETCH(int, type);
    QFETCH(QByteArray, serial);
    QFETCH(int, hw);
    QFETCH(int, sw);
    QFETCH(QString, head);

    system_fixture r(make_identity(uint16_t(type), serial, uint16_t(hw), uint16_t(sw)));
    build_module_list(r);
    QTextEdit* info = r.child<QTextEdit>("System_Info_Txt");
    // Old text in the field shows that the page replaces the text and does not add to it.
    info->setPlainText(QStringLiteral("stale"));
    r.w->show_device_info();
    QCOMPARE(info->toPlainText(), head + kBody);
    // Plain text: nothing of it is read as markup.
    QVERIFY(!info->document()->toHtml().contains(QLatin1String("<b>")));
    QVERIFY(r.logs().isEmpty());
    // The text is built from what the page already holds: no request is queued for it.
    QCOMPARE(r.tx(), hex("00"));
}

void tst_system_module::device_info_stops_at_empty_entry()
{
    system_fixture r(make_identity(371, "S", 10, 23));
    // The empty entry comes right after the system module and a real one follows it. If the list
    // were read on past the gap, the text would end with "Неизвестный  1.2" from 0x0C14.
    r.device.modules.insert(1, nullptr);
    r.device.modules.insert(2, new __ktq_m_dummy::CKTQ_dummy(0x0C14, &r.link, 2, nullptr));
    r.w->show_device_info();
    QVERIFY(r.child<QTextEdit>("System_Info_Txt")->toPlainText().endsWith(
        QStringLiteral("Модули:\nСистемный  1.0\n")));
}

void tst_system_module::buttons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("room");
    QTest::addColumn<QByteArray>("queued");   // the records the click adds
    QTest::addColumn<QString>("logged");

    const QString later = QStringLiteral("1|Данная опция будет доступна в следующих версиях программы");
    // queued_text is logged when the request fits and full_text when it does not. Both are
    // compared letter for letter, so a change of wording in the page has to be repeated here.
    struct row { const char* button; const char* bytes; const char* queued_text; const char* full_text; };
    const row rows[] = {
        {"System_Reboot_Btn", "04 00 04 01", "изменение состояния модуля...",
         "изменение состояние модуля отложено, т.к. буфер связи переполнен"},
        {"System_Settings_Save_Btn", "03 00 19", "запрос выполнения команды...",
         "запрос выполнения команды отложен, т.к. буфер связи переполнен"},
        {"System_Setting_Load_Btn", "03 00 1A", "запрос выполнения команды...",
         "запрос выполнения команды отложен, т.к. буфер связи переполнен"},
        {"System_Settings_upd_Btn", "03 00 07", "обновление настроек модуля...",
         "обновление настроек отложено, т.к. буфер связи переполнен"},
        {"System_Settings_set_Btn", "05 00 08 01 00", "изменение настроек модуля...",
         "изменение настроек модуля отложено, т.к. буфер связи переполнен"},
    };
    // Three rows a button: plenty of room, exactly the record's size, and one byte less. For the
    // reboot button, whose record takes 4 bytes, that is 255, 4 and 3; at 3 nothing is queued and
    // the text changes to the postponed one at level 3.
    for (const auto& r : rows) {
        const QByteArray bytes = hex(r.bytes);
        QTest::addRow("%s", r.button) << r.button << 255 << bytes
                                      << QStringLiteral("0|Системный:  ") + QString::fromUtf8(r.queued_text);
        QTest::addRow("%s, exactly room", r.button) << r.button << bytes.size() << bytes
                                      << QStringLiteral("0|Системный:  ") + QString::fromUtf8(r.queued_text);
        QTest::addRow("%s, packet full", r.button) << r.button << bytes.size() - 1 << QByteArray()
                                      << QStringLiteral("3|Системный:  ") + QString::fromUtf8(r.full_text);
    }
    // Saving to and loading from a file on the PC queue nothing; the press answers with a notice
    // at level 1.
    QTest::newRow("System_Settings_PCSave_Btn") << "System_Settings_PCSave_Btn" << 255 << QByteArray() << later;
    QTest::newRow("System_Settings_PCLoad_Btn") << "System_Settings_PCLoad_Btn" << 255 << QByteArray() << later;
}

void tst_system_module::buttons()
{
    QFETCH(QString, button);
    QFETCH(int, room);
    QFETCH(QByteArray, queued);
    QFETCH(QString, logged);

    system_fixture r;
    // A room of 255 stands for an untouched packet and is not filled at all; the smaller numbers
    // are the free bytes left in it.
    if (room < 254)
        r.fill_tx(room);
    const QByteArray before = r.tx();
    r.click(qPrintable(button));

    QByteArray expected = before;
    // A queued record goes to the end of the packet and raises the count in its first byte by one.
    // Where nothing is queued, the packet must be byte for byte what it was before the press.
    if (!queued.isEmpty()) {
        expected[0] = char(expected[0] + 1);
        expected.append(queued);
    }
    QCOMPARE(r.tx(), expected);
    QCOMPARE(r.logs(), QStringList{logged});
    // None of these buttons closes the connection or starts a program; of the buttons tested here,
    // that is left to the firmware one.
    QCOMPARE(int(r.link.disconnect_request), 0);
    QVERIFY(launched.isEmpty());
}

void tst_system_module::firmware_sequence_data()
{
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("tool_found");
    QTest::addColumn<bool>("tool_starts");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QStringList>("logged");

    // The lines of a completed handover: the notice that the device is being switched, then the
    // disconnection. A missing tool gives its failure line alone, as nothing else is then
    // attempted.
    const QStringList handed{"1|Перевод устройства в режим программирования", "0|Отключение..."};
    const QStringList missing{"3|Не удалось запустить программу Flashvint.exe"};
    QTest::newRow("room") << 255 << true << true << true << handed;
    // The command takes 5 bytes: length, module, code and the two guard bytes. So 5 is the
    // smallest room that works, and the rows with 4 are one byte short.
    QTest::newRow("exactly room") << 5 << true << true << true << handed;
    // The command is already queued by the time the start fails, so the failure is logged and the
    // link is closed all the same.
    QTest::newRow("tool found but does not start")
        << 255 << true << false << true
        << QStringList{"1|Перевод устройства в режим программирования",
                       "3|Не удалось запустить программу Flashvint.exe", "0|Отключение..."};
    QTest::newRow("tool missing") << 255 << false << true << false << missing;
    // Both obstacles at once: only the missing tool is reported, because it is looked for before
    // the command is put into the packet.
    QTest::newRow("tool missing, packet full") << 4 << false << true << false << missing;
    QTest::newRow("packet full")
        << 4 << true << true << false
        << QStringList{"3|Системный:  запрос выполнения команды отложен, т.к. буфер связи переполнен"};
}

void tst_system_module::firmware_sequence()
{
    QFETCH(int, room);
    QFETCH(bool, tool_found);
    QFETCH(bool, tool_starts);
    QFETCH(bool, queued);
    QFETCH(QStringList, logged);

    // Takes the place of the function from init(). The name is noted before the result is
    // returned, so a start that fails still appears in launched.
    program_launcher::set_start_function([tool_starts](const QString& program) {
        launched << program;
        return tool_starts;
    });
    QStringList looked_for;
    // Holds a reference to a local list of this test; cleanup() removes the function before the
    // next test could call it.
    program_launcher::set_find_function([&looked_for, tool_found](const QString& program) {
        looked_for << program;
        return tool_found;
    });
    system_fixture r;
    if (room < 254)
        r.fill_tx(room);
    const QByteArray before = r.tx();
    r.click("System_FirmwareUpd");

    QByteArray expected = before;
    if (queued) {
        expected[0] = char(expected[0] + 1);
        expected.append(hex("05 00 70"));
        // The guard follows the code low byte first, like the other 16-bit values in these
        // packets.
        expected.append(char(__ktq_m_system::PROGRAMMING_MODE_GUARD & 0xFF));
        expected.append(char(__ktq_m_system::PROGRAMMING_MODE_GUARD >> 8));
    }
    QCOMPARE(r.tx(), expected);
    QCOMPARE(r.logs(), logged);
    QCOMPARE(launched, queued ? QStringList{"Flashvint.exe"} : QStringList());
    QCOMPARE(int(r.link.disconnect_request), queued ? 1 : 0);
    // Looked for before anything else, once.
    QCOMPARE(looked_for, QStringList{"Flashvint.exe"});
}

void tst_system_module::firmware_sequence_through_device()
{
    // The simulated device takes the command only with its 2-byte guard.
    system_fixture r;
    r.click("System_FirmwareUpd");
    SimDevice sim;
    sim.add_system_module();
    // The page's packet is handed to the simulated device directly, with no transport between
    // them. The answer 00 has no records: the device takes the command, goes to state 3
    // (programming mode) and says nothing.
    const QByteArray answer = sim.handle_packet(r.tx());
    QCOMPARE(answer, hex("00"));
    QCOMPARE(int(sim.modules[0].state), 3);
    QCOMPARE(sim.requests.size(), 1);
    QCOMPARE(int(sim.requests[0].code), 112);

    // Any other guard leaves the device as it was.
    SimDevice other;
    other.add_system_module();
    QCOMPARE(other.handle_packet(hex("01 05 00 70 A5 5A")), hex("00"));
    QCOMPARE(int(other.modules[0].state), 0);
}

// The programming-mode command finds no room in this packet and is carried
// to the next; should the link close before that one goes, the carry says
// it was postponed, under the system module's name.
void tst_system_module::carried_programming_mode_says_it_never_went()
{
    system_fixture r;
    // One byte too few for the 5-byte command. fill_packet is used here and not the fixture's
    // fill_tx, which fills the following packet as well: in firmware_sequence the same 4 bytes
    // then lead to a refusal, not to a carried command.
    fill_packet(r.link, 4);
    // Returns true although the command is not in a packet yet: being carried to the next one
    // counts as accepted, and the log says the switch is under way.
    QVERIFY(r.w->enter_programming_mode());
    QCOMPARE(r.link.queue.carried_count(), 1);
    QCOMPARE(r.logs(), QStringList{"1|Перевод устройства в режим программирования"});
    // Takes the carried command away, as closing the link would, and returns a note with the name
    // and the text needed to report it.
    const QVector<request_note> notes = r.link.queue.drop_carried();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes[0].owner, QStringLiteral("Системный"));
    QCOMPARE(QString::fromUtf8(notes[0].postponed),
             QStringLiteral("запрос выполнения команды отложен, т.к. буфер связи переполнен"));
}

// Another page asks for all settings to be kept: the system page of its own
// device saves, no other; a device without one saves nothing.
void tst_system_module::save_all_settings_of_a_device()
{
    {
        system_fixture a;
        // Returns a function that is called later. It is made before b exists and called after b
        // has gone, which shows that it is tied to the device given here and not to the page
        // created last.
        const auto save_a = save_all_settings_of(&a.device);
        {
            system_fixture b;
            save_all_settings_of(&b.device)();
            QCOMPARE(b.tx(), hex("01 03 00 19"));
            QCOMPARE(a.tx(), hex("00"));
        }
        // The other device's page gone, this one's is still reached.
        save_a();
        QCOMPARE(a.tx(), hex("01 03 00 19"));
    }
    {
        // On the heap so that it can be destroyed before b, which was created after it: the
        // opposite order to the block above. Saving for b must not depend on the older page.
        auto* a = new system_fixture;
        system_fixture b;
        const auto save_b = save_all_settings_of(&b.device);
        delete a;
        save_b();
        QCOMPARE(b.tx(), hex("01 03 00 19"));
    }
    // A device whose first module is no system page: nothing is asked.
    link_context link;
    device_record other;
    link.device = &other;
    link.reset_tx();
    // The module has the same type word as a system module, 0x0A00, but is of another class, and
    // so it is not taken for a system page.
    other.modules.append(new __ktq_m_dummy::CKTQ_dummy(0x0A00, &link, 0, other.user_data));
    save_all_settings_of(&other)();
    // Without a device there is still a function to call, and calling it does nothing.
    save_all_settings_of(nullptr)();
    QCOMPARE(int(link.tx_packet.get_length()), 1);
    // There is no fixture here to do it: the modules have to go while link and other, both locals,
    // still exist.
    other.clear_modules();
}

void tst_system_module::launcher_real_start()
{
    // Takes the replacement off, so this test really tries to start a program: first one that does
    // not exist, which returns false and logs one failure.
    program_launcher::set_start_function({});
    QVERIFY(!program_launcher::start(QStringLiteral("ktq-no-such-program")));
    log_entry e;
    QVERIFY(system_log.take(e));
    QCOMPARE(e.text, QStringLiteral("Не удалось запустить программу ktq-no-such-program"));
    QCOMPARE(e.level, uint32_t(LOG_FAILURE));

    // "true" is the small POSIX command that does nothing and reports success; a start that works
    // logs nothing.
    QVERIFY(program_launcher::start(QStringLiteral("true")));
    QVERIFY(!system_log.take(e));
}

void tst_system_module::launcher_finds_what_starts_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("here");        // a file of that name in the working directory
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("found");

#ifdef Q_OS_WIN
    // Windows also looks in the current directory for a program given by its bare name.
    const bool in_working_directory_starts = true;
#else
    // Only a name with a directory is started from the working directory.
    const bool in_working_directory_starts = false;
#endif
    QTest::newRow("on the search path") << "true" << QByteArray() << false << true;
    // A minimal shell script that ends with success. It is the same in the next row, where only
    // the execute permission is missing. An empty "here" means that no file is written.
    QTest::newRow("in the working directory")
        << "ktq-tool-here" << QByteArray("#!/bin/sh\nexit 0\n") << true << in_working_directory_starts;
    QTest::newRow("in the working directory, not executable")
        << "ktq-tool-here" << QByteArray("#!/bin/sh\nexit 0\n") << false << false;
    QTest::newRow("nowhere") << "ktq-no-such-program" << QByteArray() << false << false;
}

void tst_system_module::launcher_finds_what_starts()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, here);
    QFETCH(bool, executable);
    QFETCH(bool, found);

    program_launcher::set_start_function({});
    program_launcher::set_find_function({});
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!here.isEmpty()) {
        QFile f(dir.filePath(program));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(here);
        f.close();
        // setPermissions replaces the whole set, so the file can be executed only if the flag is
        // added here.
        QFile::Permissions p = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            p |= QFile::ExeOwner;
        QVERIFY(f.setPermissions(p));
    }
    // The working directory belongs to the whole process. It is put back before the comparisons,
    // because a failing one leaves the function at once and later tests would run inside a
    // directory that is being deleted.
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const bool looked = program_launcher::can_start(program);
    const bool started = program_launcher::start(program);
    QVERIFY(QDir::setCurrent(before));

    // Found exactly when the start finds it.
    QCOMPARE(looked, found);
    QCOMPARE(started, found);
    const QString failure = QStringLiteral("Не удалось запустить программу %1").arg(program);
    log_entry e;
    if (!found) {
        // The look and the start each log the same failure, so there are two entries to take. When
        // the program is found the log has to be empty, which the last check covers in both cases.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(system_log.take(e));
            QCOMPARE(e.text, failure);
            QCOMPARE(e.level, uint32_t(LOG_FAILURE));
        }
    }
    QVERIFY(!system_log.take(e));
}

void tst_system_module::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");   // null: placed by a layout
    QTest::addColumn<QString>("text");

    // The texts are compared exactly, line breaks included. For the text edit and the spin box the
    // empty text is a filler that form() does not compare.
    struct row { const char* name; const char* cls; const char* parent; QRect g; const char* text; };
    const row rows[] = {
        {"System_Status_Txt", "QLabel", "module_system_wnd", {30, 20, 231, 21}, "Состояние:"},
        {"System_Reboot_Btn", "QPushButton", "module_system_wnd", {610, 20, 101, 23}, "Перезагрузка"},
        {"System_FirmwareUpd", "QPushButton", "module_system_wnd", {520, 20, 75, 23}, "Прошить"},
        {"groupBox_11", "QGroupBox", "module_system_wnd", {370, 240, 341, 141}, "Сохранение всех настроек"},
        {"groupBox_4", "QGroupBox", "groupBox_11", {20, 20, 131, 111}, "Устройство"},
        {"System_Settings_Save_Btn", "QPushButton", "groupBox_4", {20, 20, 91, 23}, "Сохранить"},
        {"System_Setting_Load_Btn", "QPushButton", "groupBox_4", {20, 50, 91, 23}, "Загрузить"},
        {"groupBox_6", "QGroupBox", "groupBox_11", {170, 20, 151, 111}, "ПК"},
        {"System_Settings_PCSave_Btn", "QPushButton", "groupBox_6", {20, 20, 111, 23}, "Сохранить в файл"},
        {"System_Settings_PCLoad_Btn", "QPushButton", "groupBox_6", {20, 50, 118, 23}, "Загрузить из файла"},
        {"groupBox_12", "QGroupBox", "module_system_wnd", {30, 60, 321, 321}, "Информация о системе:"},
        {"System_Info_Txt", "QTextEdit", "groupBox_12", {20, 30, 281, 271}, ""},
        {"groupBox_13", "QGroupBox", "module_system_wnd", {370, 60, 341, 171}, "Настройки"},
        {"gridLayoutWidget_20", "QWidget", "groupBox_13", {20, 20, 301, 80}, ""},
        {"label_103", "QLabel", "gridLayoutWidget_20", QRect(), "Время цикла\nуправления (мс):"},
        {"System_Settings_ProcessTime_SpnBx", "QSpinBox", "gridLayoutWidget_20", QRect(), ""},
        {"System_Settings_upd_Btn", "QPushButton", "groupBox_13", {30, 140, 75, 23}, "Обновить"},
        {"System_Settings_set_Btn", "QPushButton", "groupBox_13", {250, 140, 75, 23}, "Установить"},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << r.name << r.cls << r.parent << r.g << QString::fromUtf8(r.text);
}

void tst_system_module::form()
{
    QFETCH(QString, name);
    QFETCH(QString, cls);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    system_fixture r;
    QCOMPARE(r.w->size(), QSize(741, 421));
    QCOMPARE(r.w->objectName(), QStringLiteral("module_system_wnd"));
    // The page itself has no layout; its direct children sit at the fixed positions of the table,
    // which is why their geometry can be compared without showing the page.
    QVERIFY(!r.w->layout());

    QList<QWidget*> found = r.w->findChildren<QWidget*>(name);
    // The tests find widgets by name, so a name used twice could lead them to the wrong one.
    QCOMPARE(found.size(), 1);
    QWidget* w = found.first();
    // className() names the object's own class, so a widget of a class derived from the expected
    // one fails here as well.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), cls);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    if (!geometry.isNull())
        QCOMPARE(w->geometry(), geometry);
    // A group box carries its text as a title, labels and buttons as the "text" property. The spin
    // box is left out because its "text" is the current number, not a caption.
    if (auto* g = qobject_cast<QGroupBox*>(w))
        QCOMPARE(g->title(), text);
    else if (w->metaObject()->indexOfProperty("text") >= 0 && !qobject_cast<QTextEdit*>(w)
             && !qobject_cast<QSpinBox*>(w))
        QCOMPARE(w->property("text").toString(), text);

    if (name == QLatin1String("System_Info_Txt"))
        QCOMPARE(qobject_cast<QTextEdit*>(w)->textInteractionFlags(),
                 Qt::TextInteractionFlags(Qt::NoTextInteraction));
    if (name == QLatin1String("System_Settings_ProcessTime_SpnBx")) {
        auto* box = qobject_cast<QSpinBox*>(w);
        // These limits are what cuts a device value of 150 down to 100 in cycle_time_box.
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), 100);
    }
    if (name == QLatin1String("label_103") || name == QLatin1String("System_Settings_ProcessTime_SpnBx")) {
        // Label and box share a row that lies inside the grid, so their places come from the
        // layouts; that is why their rows in the table have no geometry.
        auto* row = r.w->findChild<QHBoxLayout*>(QStringLiteral("horizontalLayout_3"));
        QVERIFY(row);
        QVERIFY(row->indexOf(w) >= 0);
        auto* grid = r.w->findChild<QGridLayout*>(QStringLiteral("gridLayout_25"));
        QVERIFY(grid);
        QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
        QVERIFY(row->parent() == grid);
    }
}

// The operator retypes the cycle time while the tick refreshes the page.
void tst_system_module::cycle_time_typed_while_polling()
{
    module_rig r;
    r.sim.add_system_module(0x0A00, 40);
    QVERIFY(r.discover());
    // Enough ticks for the page to ask for its settings, get them and show them: the box has to
    // read 40 before the typing starts.
    r.ticks(10);
    auto* w = r.module_as<module_system_wnd>(0);
    QVERIFY(w);
    QSpinBox* box = module_rig::child<QSpinBox>(w, "System_Settings_ProcessTime_SpnBx");
    QCOMPARE(box->value(), 40);

    r.tabs.show();
    r.tabs.activateWindow();
    // The widget can hold the keyboard focus only in an active window, and the page has to see the
    // box as being edited.
    QVERIFY(QTest::qWaitForWindowActive(&r.tabs));
    box->setFocus();
    QVERIFY(box->hasFocus());
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    // The box is empty at this moment. The refreshes of these ticks must not put the 40 back.
    r.ticks(3);
    QCOMPARE(box->text(), QString());
    QTest::keyClicks(box, "5");
    // Ticks between the two digits: had a refresh replaced the half-typed 5, the second key would
    // not give 55.
    r.ticks(3);
    QTest::keyClicks(box, "5");
    r.ticks(3);
    QCOMPARE(box->value(), 55);
    QCOMPARE(int(w->cycle_time), 55);
    QTest::mouseClick(module_rig::child<QPushButton>(w, "System_Settings_set_Btn"), Qt::LeftButton);
    r.ticks(2);
    // One write, with 55 as 37 00 and not the 5 that stood in the box for a while.
    QCOMPARE(r.sent(0, 8), QVector<QByteArray>{hex("37 00")});
}

namespace {
// The system page of a discovered device, shown, its cycle time fetched.
module_system_wnd* discovered_system(module_rig& r, uint16_t cycle_time)
{
    r.sim.add_system_module(0x0A00, cycle_time);
    // Callers have to check for null. The logs of the discovery and of the first fetch are dropped
    // below, so a test sees just the lines it causes.
    if (!r.discover())
        return nullptr;
    r.ticks(10);
    r.take_logs();
    return r.module_as<module_system_wnd>(0);
}
} // namespace

void tst_system_module::acknowledgement_faults_data()
{
    // Page and owner stay at their defaults, 0 and empty; the test does not fetch those columns,
    // as all three buttons are on the system page. The text is the one an accepted acknowledgement
    // logs.
    ack_fault_rows({
        {"System_Settings_Save_Btn", 25, "настройки успешно сохранены в память устройства"},
        {"System_Setting_Load_Btn", 26, "настройки успешно загружены из памяти устройства"},
        {"System_Settings_set_Btn", 8, "настройки установлены"},
    });
}

// Each button's acknowledgement lost on the way (and brought after its wait
// ended) or brought twice: one end text, never a second.
void tst_system_module::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);

    module_rig r;
    module_system_wnd* w = discovered_system(r, 10);
    QVERIFY(w);
    QPushButton* b = module_rig::child<QPushButton>(w, qPrintable(button));
    // The log is checked inside the helper. The count after it tells the two kinds apart: a lost
    // settings write (code 8) is sent write_sends times, while the save and load commands go out
    // once even when their acknowledgement is lost.
    press_with_ack_fault(r, 0, uint8_t(code), ack_faults::mode(mode), QStringLiteral("Системный"), success,
                         [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(r.sim.count_requests(0, uint8_t(code)),
             mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

void tst_system_module::reboot_awaits_no_acknowledgement_data()
{
    QTest::addColumn<QString>("line");   // what the line does to the acknowledgement
    QTest::newRow("accepted") << "";
    QTest::newRow("refused") << "refused";
    QTest::newRow("lost") << "lost";
    QTest::newRow("doubled") << "doubled";
}

// "Перезагрузка": the device reboots and may never answer; whatever comes
// back, the only word is the request's own, no "нет ответа на запрос".
void tst_system_module::reboot_awaits_no_acknowledgement()
{
    QFETCH(QString, line);
    module_rig r;
    module_system_wnd* w = discovered_system(r, 10);
    QVERIFY(w);
    // A refusal is set in the simulated device; a lost or doubled acknowledgement is made on the
    // way back. With an empty line value nothing is disturbed.
    if (line == QLatin1String("refused"))
        r.sim.faults.refuse_codes = {4};
    else if (!line.isEmpty())
        fault_answers(r, 0, 4, line == QLatin1String("lost") ? ack_faults::lost : ack_faults::doubled);
    r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(w, "System_Reboot_Btn"), Qt::LeftButton);
    // Twice ack_ticks and a few more, so that a wait wrongly opened by the press would have ended,
    // and logged its text, before the check.
    r.ticks(2 * ack_ticks + 4);
    QCOMPARE(r.take_logs(), QStringList{"0 Системный:  изменение состояния модуля..."});
    // Sent once, with the data 01, and not repeated even when no acknowledgement comes.
    QCOMPARE(r.sent(0, 4), QVector<QByteArray>{hex("01")});
}

void tst_system_module::unsolicited_acknowledgements_log_nothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    // Nothing has been sent by the new page, so no wait is open for any of these codes, whether
    // the answer is F0 or a refusal.
    for (int code : {4, 8, 25, 26}) {
        QTest::addRow("%d accepted", code) << code << hex("F0");
        QTest::addRow("%d refused", code) << code << hex("00");
    }
}

// An acknowledgement no write or command waits for logs nothing, and does
// not answer the one sent after it.
void tst_system_module::unsolicited_acknowledgements_log_nothing()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    system_fixture r;
    r.reply(uint8_t(code), data);
    QCOMPARE(r.logs(), QStringList());
    // Nor does it leave a wait behind to end with a word of its own.
    for (int t = 0; t < ack_ticks + 2; ++t)
        r.w->step_waits();
    QCOMPARE(r.logs(), QStringList());
}

// The operator sets 77; the device neither applies the write nor answers it:
// one "нет ответа на запрос", then the page fetches again and shows the
// device's 10.
void tst_system_module::lost_cycle_time_write_fetches_again()
{
    module_rig r;
    module_system_wnd* w = discovered_system(r, 10);
    QVERIFY(w);
    QSpinBox* box = module_rig::child<QSpinBox>(w, "System_Settings_ProcessTime_SpnBx");
    QCOMPARE(box->value(), 10);

    r.tabs.show();
    r.tabs.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&r.tabs));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "77");
    r.tick();
    QCOMPARE(box->value(), 77);
    // Touches code 8 alone, so the fetch that follows the failed write (code 7) gets through. The
    // returned number is needed to take the fault away again.
    int unheard = r.sim.faults.add_line_fault(line_fault::unheard({8}));
    QTest::mouseClick(module_rig::child<QPushButton>(w, "System_Settings_set_Btn"), Qt::LeftButton);
    r.ticks(settings_write_ticks);
    r.sim.faults.remove_line_fault(unheard);
    const QStringList logs = r.take_logs();
    QCOMPARE(logs, (QStringList{"0 Системный:  изменение настроек модуля...", "3 Системный:  нет ответа на запрос",
                                "0 Системный:  обновление настроек модуля...",
                                "2 Системный:  настройки обновлены"}));
    // The typed 77 has given way to the device's 10: after an unanswered write the page shows what
    // the device really holds.
    QCOMPARE(box->value(), 10);
    QCOMPARE(int(w->cycle_time), 10);
    QCOMPARE(r.sim.modules[0].settings, hex("0A 00"));
    QCOMPARE(r.sim.count_requests(0, 8), write_sends);
    // More ticks after the end: the write is not taken up again, and nothing further is logged.
    r.ticks(20);
    QCOMPARE(r.take_logs(), QStringList());
    QCOMPARE(r.sim.count_requests(0, 8), write_sends);
}

// After "Соединение восстановлено" the device may have restarted: the system
// page fetches its cycle time again, logged once, and shows the device's.
void tst_system_module::restored_link_fetches_again()
{
    module_rig r;
    module_system_wnd* w = discovered_system(r, 10);
    QVERIFY(w);
    r.sim.faults.silent_packets = silent_for_a_lost_link;
    // Changed directly in the device while the line is silent, as if it had restarted with 42 (2A
    // 00). The page can learn of it only by fetching again.
    r.sim.modules[0].settings = hex("2A 00");
    const QString lost = QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения...");
    // Stops at the tick that reports the loss, or after a fixed number of ticks, so the test fails
    // at the next check and does not hang.
    for (int t = 0; t < silent_for_a_lost_link && !r.log_lines().contains(lost); ++t)
        r.tick();
    QVERIFY(r.take_logs().contains(lost));
    // No block has arrived since, so the page still holds the old value; 42 may appear only after
    // the link is back.
    QCOMPARE(int(w->cycle_time), 10);
    r.ticks(10);
    const QStringList logs = r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("2 Соединение восстановлено")), 1);
    QCOMPARE(logs.count(QStringLiteral("0 Системный:  обновление настроек модуля...")), 1);
    QCOMPARE(logs.count(QStringLiteral("2 Системный:  настройки обновлены")), 1);
    QCOMPARE(int(w->cycle_time), 42);
    QCOMPARE(module_rig::child<QSpinBox>(w, "System_Settings_ProcessTime_SpnBx")->value(), 42);
    // Nothing is written.
    QCOMPARE(r.sim.count_requests(0, 8), 0);
}

void tst_system_module::load_from_device_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

// "Загрузить": the device runs with the settings it had stored, which differ
// from those the pages show. Accepted, the system page fetches and shows the
// device's cycle time at once, another page fetches its block when it is
// next shown; refused, nothing is fetched and the pages keep what they show.
void tst_system_module::load_from_device()
{
    QFETCH(bool, accepted);

    // One zone whose first coordinate tells the stored table from the running one.
    auto one_zone = [](qint64 coordinate) {
        // The coordinate fills the first 8 of the 20 bytes, low byte first: 200 begins with C8
        // followed by zeros.
        QByteArray z(20, '\0');
        qToLittleEndian<qint64>(coordinate, z.data());
        z[17] = 1;
        return z;
    };
    module_rig r;
    r.sim.add_system_module(0x0A00, 10);
    // The simulated device gives the module its index; the same number then addresses the page,
    // the requests counted and the settings changed below.
    const uint8_t zone = uint8_t(r.sim.add_module(0x0A09));
    r.sim.modules[zone].settings = one_zone(100);
    auto* w = r.add(new module_system_wnd(nullptr, 0x0A00, &r.link, 0, make_identity(371, "SN-0001", 10, 15),
                                          r.device.user_data));
    auto* z = r.add(new module_zone_wnd(nullptr, 0x0A09, &r.link, zone, r.device.user_data));
    QSpinBox* cycle = module_rig::child<QSpinBox>(w, "System_Settings_ProcessTime_SpnBx");
    auto* coordinate = module_rig::child<wide_spin_box>(z, "Zone_Settings_Coordinate1_SpnBx");

    r.show(zone);
    // Ticks until both pages have their settings, 40 at most; the two checks after it tell a
    // finished fetch from a loop that ran out.
    for (int i = 0; i < 40 && (z->settings_fetch.needed || w->settings_fetch.needed); ++i)
        r.tick();
    QVERIFY(!z->settings_fetch.needed);
    QVERIFY(!w->settings_fetch.needed);
    r.tick();
    QCOMPARE(coordinate->value(), 100);
    r.show(0);
    r.ticks(3);
    QCOMPARE(cycle->value(), 10);

    // Both blocks are changed in the device behind the pages' backs: 10 becomes 42 and 100 becomes
    // 200. From here on a page shows a new number only if it has fetched again.
    r.sim.modules[0].settings = hex("2A 00");
    r.sim.modules[zone].settings = one_zone(200);
    if (!accepted)
        r.sim.faults.refuse_codes = {26};
    // The first fetches are already in these counts, so the checks below compare against them and
    // not against zero.
    const int system_fetches = r.sim.count_requests(0, 7);
    const int zone_counts = r.sim.count_requests(zone, 20);
    const int zone_fetches = r.sim.count_requests(zone, 7);
    r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(w, "System_Setting_Load_Btn"), Qt::LeftButton);
    r.ticks(10);
    const QString asked = QStringLiteral("0 Системный:  запрос выполнения команды...");
    if (accepted) {
        QCOMPARE(r.take_logs(), (QStringList{asked,
                                             "2 Системный:  настройки успешно загружены из памяти устройства",
                                             "0 Системный:  обновление настроек модуля...",
                                             "2 Системный:  настройки обновлены"}));
        // One fetch follows an accepted load, though the page had its settings already: the load
        // marks them as needed again.
        QCOMPARE(r.sim.count_requests(0, 7), system_fetches + 1);
        QCOMPARE(int(w->cycle_time), 42);
        QCOMPARE(cycle->value(), 42);
    } else {
        QCOMPARE(r.take_logs(),
                 (QStringList{asked, "3 Системный:  загрузка настроек из памяти устройства не удалась"}));
        QCOMPARE(r.sim.count_requests(0, 7), system_fetches);
        // The device now holds 42, yet the box stays at 10: a refusal gives no reason to fetch.
        QCOMPARE(cycle->value(), 10);
    }
    // The zone page is not shown: nothing of it is asked yet.
    QCOMPARE(r.sim.count_requests(zone, 20), zone_counts);
    QCOMPARE(r.sim.count_requests(zone, 7), zone_fetches);

    r.show(zone);
    // Showing the zone page is what starts its fetch, if the load was accepted; the change from
    // 100 to 200 is seen here for the first time.
    r.ticks(20);
    const QStringList logs = r.take_logs();
    if (accepted) {
        // Only the settings count as not fetched: the zone count is not read again.
        QCOMPARE(logs, (QStringList{"0 Зоны:  обновление настроек модуля...", "2 Зоны:  настройки модуля обновлены"}));
        QCOMPARE(r.sim.count_requests(zone, 20), zone_counts);
        QCOMPARE(r.sim.count_requests(zone, 7), zone_fetches + 1);
        QCOMPARE(coordinate->value(), 200);
    } else {
        QCOMPARE(logs, QStringList());
        QCOMPARE(r.sim.count_requests(zone, 20), zone_counts);
        QCOMPARE(r.sim.count_requests(zone, 7), zone_fetches);
        QCOMPARE(coordinate->value(), 100);
    }
    // Shown again later, nothing more is fetched.
    r.show_again(zone, 3);
    r.ticks(10);
    QCOMPARE(r.take_logs(), QStringList());
    QCOMPARE(r.sim.count_requests(zone, 7), zone_fetches + (accepted ? 1 : 0));
    QCOMPARE(r.sim.count_requests(0, 7), system_fetches + (accepted ? 1 : 0));
    // Nothing is written.
    QCOMPARE(r.sim.count_requests(0, 8), 0);
    QCOMPARE(r.sim.count_requests(zone, 8), 0);
    // The load command went out once, whether it was accepted or refused.
    QCOMPARE(r.sim.count_requests(0, 26), 1);
}

// Provides main() with a QApplication. The .moc file is included after it because the Q_OBJECT
// class is defined in a .cpp; without it the test slots would have no meta-object code.
QTEST_MAIN(tst_system_module)
#include "tst_system_module.moc"
