// Discovery and the window factory against the simulated device, one tick at a time.
#include "SimDevice.h"
#include "StubLink.h"
#include <memory>
#include "app/poll_cycle.h"
#include "warning_guard.h"

#include "framework/CKTQ_dummy.h"
#include "discovery/Cdevice_invetigator.h"
#include "framework/device_record.h"
#include "discovery/module_factory.h"
#include "widgets/page_area.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "modules/io/module_func_remap_wnd.h"
#include "modules/io/module_io_wnd.h"
#include "modules/io/module_virtual_io_wnd.h"
#include "modules/comm/module_ethernet_wnd.h"
#include "modules/comm/module_radio_wnd.h"
#include "modules/comm/module_rs485_wnd.h"
#include "modules/motion/module_math_wnd.h"
#include "modules/motion/module_zone_wnd.h"
#include "modules/motion/module_telemetry_wnd.h"
#include "modules/panels/module_gui_dav320_04_wnd.h"
#include "modules/panels/module_gui_dav740m_wnd.h"
#include "modules/motion/module_g_code_wnd.h"
#include "modules/motion/module_positioner_wnd.h"
#include "modules/motion/submodule_positioner_discrete_wnd.h"
#include "modules/panels/module_custom_dav320_04k_control_wnd.h"
#include "modules/panels/module_custom_dav320_04k_wnd.h"
#include "modules/panels/module_zelmarin_wnd.h"
#include "modules/sensor/module_sensor_wnd.h"
#include "modules/sensor/module_virtual_sensor_wnd.h"
#include "modules/sensor/submodule_sensor_analog_wnd.h"
#include "modules/sensor/submodule_sensor_biss_b_wnd.h"
#include "modules/sensor/submodule_sensor_biss_c_wnd.h"
#include "modules/sensor/submodule_sensor_inc_wnd.h"
#include "modules/sensor/submodule_sensor_ssi_wnd.h"
#include "modules/system/module_system_wnd.h"

#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <cstring>
#include <functional>

using __ktq_module::CKTQ_module_interface;
using __ktq_submodule::CKTQ_submodule_interface;

namespace {

// The tests compare whole log texts, so this must match the retry line of discovery to the letter.
// The placeholder takes the index of the module being asked: kRetry.arg(0) is the text for a lost
// device-wide request, since those go to module 0.
const QString kRetry = QStringLiteral("Не удалось получить информацию о модуле %1. Повторная попытка...");

// A module window of a kind whose real window does not exist yet.
class standin_wnd : public QWidget, public __ktq_module::CKTQ_module_base
{
public:
    standin_wnd(const QString& name, const module_factory::module_args& a)
        : QWidget(a.parent), CKTQ_module_base(name, a.type, a.link, a.index, a.user_data)
    {
    }
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
    // As a container window does: its submodule pages go with it.
    void add_submodule(CKTQ_submodule_interface* s) override
    {
        // The cast is needed because the interface is not a widget type. It gives null for a
        // submodule that is not a widget, which then gets no parent here but is still recorded by
        // the base below.
        if (auto* w = dynamic_cast<QWidget*>(s))
            w->setParent(this);
        CKTQ_module_base::add_submodule(s);
    }
};

class standin_sub_wnd : public QWidget, public __ktq_submodule::CKTQ_submodule_base
{
public:
    // Created without a parent widget; add_submodule() of the container window gives it one. A
    // submodule window made where there is no container window would therefore have no Qt owner,
    // which is what the count of made windows in submodule_windows_only_under_a_container_window
    // guards against.
    explicit standin_sub_wnd(const module_factory::submodule_args& a)
        : QWidget(nullptr),
          CKTQ_submodule_base(QStringLiteral("Стенд-подмодуль"), a.type, a.link, a.parent_index,
                              a.user_data)
    {
    }
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
};

// The returned maker holds its own copy of the name, so it can stay in the factory table after the
// caller's string is gone. The factory calls it each time it makes a module of that row.
module_factory::module_maker standin(const QString& name)
{
    return [name](const module_factory::module_args& a) { return new standin_wnd(name, a); };
}

using module_factory::module_key;
using module_factory::module_kind;
using module_factory::module_row;
using question = Cdevice_invetigator::question;

// Changes one row of the factory table for the life of a test, then puts it
// back. A row the table lacks is made (no window, placeholders), unless only
// an existing row is to change.
class row_change
{
public:
    // The old state is taken in the initialiser list, before the body touches the table. value()
    // does not insert a missing key, while operator[] in the body does; that difference is what
    // lets had tell a changed row from a made one.
    row_change(const module_key& key, const std::function<void(module_row&)>& change,
               bool existing_only = false)
        : key(key), had(table().contains(key)), old(table().value(key))
    {
        if (had || !existing_only)
            change(table()[key]);
    }
    // A row that was there is put back whole; one made by the constructor is removed, and removing
    // an absent key does nothing. Two changes to the same key nest correctly as locals, because
    // the later one is destroyed first and uncovers the earlier one's state.
    ~row_change()
    {
        if (had)
            table()[key] = old;
        else
            table().remove(key);
    }

private:
    // Returns a reference to the live table, not a copy: an edit through it is what the factory
    // sees when discovery makes its next module.
    static QMap<module_key, module_row>& table() { return module_factory::module_table(); }

    // The order of these three matters: members are initialised in the order declared, and had and
    // old are both looked up for the key given to the constructor.
    module_key key;
    bool had;
    module_row old;
};

// Keep the result in a named variable for as long as the change is needed. The row goes back the
// moment the object is destroyed, so a discarded result changes nothing for the lines after it.
row_change with_window(const module_key& key, const module_factory::module_maker& maker)
{
    return row_change(key, [&](module_row& r) { r.maker = maker; });
}

// The row's window taken out; what its submodules become stays.
row_change without_window(const module_key& key)
{
    // The last argument keeps a missing row missing. Making one would turn an unknown kind or
    // custom id into a known one, and placeholders_by_kind checks exactly that difference.
    return row_change(key, [](module_row& r) { r.maker = nullptr; }, true);
}

// Names the concrete class behind the interface, so that a failed comparison prints two readable
// words instead of two pointers. A window class without a line here comes out as "other", as does
// a null pointer.
QString tag(CKTQ_module_interface* m)
{
    if (dynamic_cast<module_system_wnd*>(m)) return QStringLiteral("system");
    if (dynamic_cast<module_math_wnd*>(m)) return QStringLiteral("math");
    if (dynamic_cast<module_zone_wnd*>(m)) return QStringLiteral("zone");
    if (dynamic_cast<module_telemetry_wnd*>(m)) return QStringLiteral("telemetry");
    if (dynamic_cast<module_gui_dav320_04_wnd*>(m)) return QStringLiteral("panel 320-04");
    if (dynamic_cast<module_gui_dav740m_wnd*>(m)) return QStringLiteral("panel 740M");
    if (dynamic_cast<module_positioner_wnd*>(m)) return QStringLiteral("positioner");
    if (dynamic_cast<module_g_code_wnd*>(m)) return QStringLiteral("gcode");
    if (dynamic_cast<module_custom_dav320_04k_wnd*>(m)) return QStringLiteral("wrench");
    if (dynamic_cast<module_custom_dav320_04k_control_wnd*>(m)) return QStringLiteral("wrench control");
    if (dynamic_cast<module_zelmarin_wnd*>(m)) return QStringLiteral("spreading");
    if (dynamic_cast<module_io_wnd*>(m)) return QStringLiteral("io");
    if (dynamic_cast<module_func_remap_wnd*>(m)) return QStringLiteral("remap");
    if (dynamic_cast<module_virtual_io_wnd*>(m)) return QStringLiteral("virtual io");
    if (dynamic_cast<module_sensor_wnd*>(m)) return QStringLiteral("sensor");
    if (dynamic_cast<module_virtual_sensor_wnd*>(m)) return QStringLiteral("virtual sensor");
    if (dynamic_cast<module_rs485_wnd*>(m)) return QStringLiteral("rs485");
    if (dynamic_cast<module_ethernet_wnd*>(m)) return QStringLiteral("ethernet");
    if (dynamic_cast<module_radio_wnd*>(m)) return QStringLiteral("radio");
    if (dynamic_cast<standin_wnd*>(m)) return QStringLiteral("standin");
    if (dynamic_cast<__ktq_m_dummy::CKTQ_dummy*>(m)) return QStringLiteral("dummy");
    if (dynamic_cast<Cdevice_invetigator*>(m)) return QStringLiteral("discovery");
    return QStringLiteral("other");
}

// The specific classes have to be tried before the general QWidget test: standin_sub_wnd is a
// widget too and would come out as "window". That general word is what the tests expect for the
// submodule windows of the RS-485 and Ethernet modules, which have no line of their own.
QString sub_tag(CKTQ_submodule_interface* s)
{
    if (dynamic_cast<standin_sub_wnd*>(s)) return QStringLiteral("standin");
    if (dynamic_cast<submodule_positioner_discrete_wnd*>(s)) return QStringLiteral("discrete");
    if (dynamic_cast<submodule_sensor_inc_wnd*>(s)) return QStringLiteral("incremental");
    if (dynamic_cast<submodule_sensor_ssi_wnd*>(s)) return QStringLiteral("ssi");
    if (dynamic_cast<submodule_sensor_biss_c_wnd*>(s)) return QStringLiteral("biss c");
    if (dynamic_cast<submodule_sensor_analog_wnd*>(s)) return QStringLiteral("analog");
    if (dynamic_cast<submodule_sensor_biss_b_wnd*>(s)) return QStringLiteral("biss b");
    if (dynamic_cast<__ktq_sm_dummy::CKTQ_submodule_dummy*>(s)) return QStringLiteral("dummy");
    if (dynamic_cast<QWidget*>(s)) return QStringLiteral("window");
    return QStringLiteral("other");
}

// Codes 0, 1 and 2 ask a module for its type word, submodule count and submodule type. Codes 20 to
// 24 cover the module count or custom id, device type, hardware version, software version and
// serial number. Other codes, such as the state request 3, are dropped, so requests of modules
// already made do not blur the sequence.
bool is_discovery_code(uint8_t code)
{
    return code <= 2 || (code >= 20 && code <= 24);
}

// One discovery request and the tick that sent it.
struct sent
{
    // Counted from 0, where 0 is the first tick after connect_device(). It is the position of the
    // packet in the list the simulated device keeps.
    int tick;
    uint8_t module;
    uint8_t code;
    QByteArray data;
};

// Turns requests into text, so that QCOMPARE needs no comparison operator for the struct and shows
// the first entry that differs. The request {9, 1, 2, hex("00")} becomes "tick 9: module 1 code 2
// [00]".
QStringList describe(const QVector<sent>& list)
{
    QStringList out;
    for (const auto& s : list)
        out << QStringLiteral("tick %1: module %2 code %3 [%4]")
                   .arg(s.tick).arg(s.module).arg(s.code).arg(QString::fromLatin1(s.data.toHex(' ')));
    return out;
}

// The main window's exchange with the device, without a window: the packet
// built in a tick goes to the simulated device, its answer is read and
// dispatched by module index at the next tick.
struct discovery_fixture
{
    SimDevice sim;
    StubLink transport{0, 255};
    link_context link;
    device_record device;
    QTabWidget tabs;
    // Null until connect_device() has run, and replaced by each further call. The object is handed
    // to the device's module list, so the fixture does not delete it itself.
    Cdevice_invetigator* disc = nullptr;
    // Collects the entries of the whole life of the fixture; connecting again does not empty it.
    QVector<log_entry> logs;
    // Edits the device's answer before the tool reads it.
    answer_edits& rewrite = transport.rewrite;

    discovery_fixture()
    {
        transport.sim = &sim;
        link.device = &device;
        link.transport = &transport;
        link.reset_tx();
        link.rx_packet.init(link.rx_buffer, sizeof(link.rx_buffer), false);
        // The main window's page-change rule.
        QObject::connect(&tabs, &QTabWidget::currentChanged, [this](int) {
            // A tab may hold a wrapper around the module window, so page_in() is asked for the
            // page itself. The cast and the index check leave current_module as it was when the
            // page is no module or when its index lies beyond the list, so this rule does not
            // store an index past the end.
            auto* m = dynamic_cast<CKTQ_module_interface*>(page_area::page_in(tabs.currentWidget()));
            if (m && m->get_index() < device.modules.size())
                device.current_module = m->get_index();
        });
        // The log is shared by all fixtures in the process. Entries left over from an earlier test
        // would otherwise turn up in the exact text comparisons of this one.
        system_log.clear();
    }
    // The modules must go while the tabs still exist. Members are destroyed after this body and in
    // reverse order, tabs before device, so the tab widget would delete the module windows as its
    // children while the device list still pointed at them.
    ~discovery_fixture() { device.clear_modules(); }

    void connect_device()
    {
        transport.open(0);
        link.connection_state = CONNECTION_NONE;
        // Nothing has been sent when the first tick runs, so there is no answer for that tick to
        // read.
        link.skip_receive = 1;
        device.clear_modules();
        disc = new Cdevice_invetigator(&link, &tabs, device.user_data);
        // Replies are dispatched by position in the list. With no module made yet the discovery
        // object sits at 0 and gets the answers of module 0. Each module made goes in ahead of it,
        // so with two modules made it sits at 2 and receives what module 2 answers.
        device.insert_module(disc);
        // start() writes the opening text to the log but sends nothing; the first request goes out
        // with the poll of the next tick. The drain that follows takes that text in, so it comes
        // first in logs.
        disc->start();
        drain();
    }

    void tick()
    {
        // One packet out per call, with the answer read in the next one. Discovery can therefore
        // move on by one request per tick at best, which is where the tick numbers in the tests
        // come from.
        run_exchange(link, device);
        drain();
    }

    void run(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    void drain()
    {
        // take() removes an entry and returns false once the log is empty, so each entry lands in
        // logs once and in order.
        log_entry e;
        while (system_log.take(e))
            logs.append(e);
    }

    // Discovery's own texts: those without a module name in front, and not
    // the connection's.
    QStringList plain_logs() const
    {
        QStringList out;
        // Module texts are told apart by a colon followed by two spaces. A discovery text such as
        // "Обнаружен модуль: Системный" has a single space after its colon and stays in the list.
        for (const auto& e : logs)
            if (!e.text.contains(QLatin1String(":  ")) && !e.text.startsWith(QStringLiteral("Соединение")))
                out << e.text;
        return out;
    }

    QVector<sent> discovery_requests() const
    {
        QVector<sent> out;
        // The position of a packet in sim.packets serves as its tick, which holds as long as each
        // tick sends one packet. One packet can carry several records, and those of a poll all get
        // the same tick.
        for (int t = 0; t < sim.packets.size(); ++t)
            for (const auto& r : parse_packet(sim.packets[t]))
                if (is_discovery_code(r.code))
                    out.append({t, r.module, r.code, r.data});
        return out;
    }

    // The request data is not looked at. For code 2 this counts the requests for all submodules of
    // the module together: two submodules, each asked once, give two ticks.
    QVector<int> ticks_of(uint8_t module, uint8_t code) const
    {
        QVector<int> out;
        for (const auto& s : discovery_requests())
            if (s.module == module && s.code == code)
                out << s.tick;
        return out;
    }

    // Tells whether the closing text has been logged at any time. As logs is not emptied, the
    // answer stays true once it has become true, and it can be used to end a loop of ticks.
    bool finished() const { return plain_logs().contains(QStringLiteral("Структура устройства определена")); }
};

// Module 0 the system module, module 1 of kind 20 with one submodule,
// module 2 of kind 13 without submodules.
void three_module_device(SimDevice& sim)
{
    sim.add_system_module();
    // The low byte of a type word is the kind and the high byte its version: 0x0114 is kind 20 and
    // 0x020D is kind 13. The list holds the submodule type words, and the last argument of the
    // next call is the custom id, which discovery asks of kind 13.
    sim.add_module(0x0114, {0x0203});
    sim.add_module(0x020D, {}, 77);
}

// The first `times` replies with this module and code are lost on the line.
void drop_replies(SimDevice& sim, uint8_t module, uint8_t code, int times)
{
    // The field given as 0 here carries the delay in ticks for a late reply and the period for
    // every_nth_lost. The last field limits how many packets are hit, after which the line is good
    // again.
    sim.faults.add_line_fault({module, code, line_mode::lost, 0, times});
}

// Gives the first reply with this module and code one data byte too many.
std::function<void(QVector<SimRequest>&)> lengthen_reply(uint8_t module, uint8_t code)
{
    // The flag is shared because std::function copies the closure, and because a value captured by
    // copy could not be changed in it. One reply in the whole run is spoilt, so the answer to the
    // re-ask comes through unharmed.
    auto done = std::make_shared<bool>(false);
    return [=](QVector<SimRequest>& records) {
        for (auto& r : records)
            if (!*done && r.module == module && r.code == code) {
                r.data.append('\0');
                *done = true;
            }
    };
}

// Runs discovery of the device in f with one stray record put ahead of the
// genuine replies when discovery is at at_step for module at_module; the
// stray must change neither the requests nor the log of a clean run.
void run_with_stray(discovery_fixture& f, const std::function<void(SimDevice&)>& device,
                    question at_step, int at_module, const SimRequest& stray)
{
    // The clean run is finished and drained before f connects. Both fixtures write to the same
    // system log, so ticking them alternately would mix their texts.
    discovery_fixture plain;
    device(plain.sim);
    plain.connect_device();
    plain.run(30);

    device(f.sim);
    int injected = 0;
    f.rewrite = [&](QVector<SimRequest>& records) {
        // The state of discovery is read while an answer is being edited, so the stray lands at a
        // chosen step instead of a fixed tick. The counter limits it to one injection, even though
        // the same step can last for several ticks.
        if (injected == 0 && f.disc->asking == at_step && f.disc->module_cursor == at_module) {
            // Ahead of the genuine reply, so it meets the waiting step.
            records.prepend(stray);
            ++injected;
        }
    };
    f.connect_device();
    f.run(30);
    // The closure refers to locals of this function and to its parameters. It has to be taken out
    // before returning, since the caller keeps f and a further tick would call it with those gone.
    f.rewrite = nullptr;

    // Shows that the chosen step was really reached. Without this check a row with an impossible
    // step would inject nothing and still match the clean run.
    QCOMPARE(injected, 1);
    QCOMPARE(describe(f.discovery_requests()), describe(plain.discovery_requests()));
    QCOMPARE(f.plain_logs(), plain.plain_logs());
}

} // namespace

// Lets the enumeration be stored in a QVariant, which QTest::addColumn and QFETCH need for the
// step columns. The macro specialises a Qt template and must therefore stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Cdevice_invetigator::question)

class tst_discovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void investigator_answers_as_a_module();
    void request_order_and_texts();
    // Qt Test runs the slot with the _data suffix to fill the table and then calls the test once
    // per row. Both repeat tests take their rows from request_rows(), so they cover the same
    // requests.
    void repeats_without_answer_data() { request_rows(); }
    void repeats_without_answer();
    void repeats_after_wrong_length_data() { request_rows(); }
    void repeats_after_wrong_length();
    void silent_device_repeats_forever();
    void re_asks_come_back_to_the_first_wait();
    void periodic_loss_from_the_first_frame_data();
    void periodic_loss_from_the_first_frame();
    void module_count_zero_goes_on();
    void module_made_once_nothing_more_can_come();
    void serial_number_data();
    void serial_number();
    void stray_reply_ignored_data();
    void stray_reply_ignored();
    void stray_submodule_type_ignored_data();
    void stray_submodule_type_ignored();
    void radio_page_rule_data();
    void radio_page_rule();
    void factory_table_data();
    void factory_table();
    void placeholders_by_kind_data();
    void placeholders_by_kind();
    void system_module_gets_placeholder_submodules();
    void submodule_windows_only_under_a_container_window_data();
    void submodule_windows_only_under_a_container_window();

private:
    // Kept out of the private slots, because Qt Test would otherwise run it as a test of its own.
    void request_rows();
};

// The module's last question asked again before its answer came (the line
// slower than measured): the module is made once the answer of that re-ask
// has come too, not before (making it moves the index the replies go to,
// and the late answer would reach the new module) and not an answer's time
// later (each answer closes its ask).
void tst_discovery::module_made_once_nothing_more_can_come()
{
    discovery_fixture f;
    three_module_device(f.sim);
    // The two packets that ask module 1's submodule type, and all behind them, 300 ms late.
    f.sim.faults.add_line_fault({1, 2, line_mode::late, 30, 2});
    // Counts finished ticks, so during f.tick() it is the number of the running one. The closure
    // below stores ticks + 1, because an answer passing through it in one tick is read by the tool
    // in the next.
    int ticks = 0;
    QVector<int> came;   // the ticks that read an answer of module 1's submodule type
    f.rewrite = [&](QVector<SimRequest>& records) {
        for (const SimRequest& r : records)
            if (r.module == 1 && r.code == 2)
                came << ticks + 1;
    };
    f.connect_device();
    int made = -1;
    // The limit of 400 ends the loop if the module is never made; made then stays -1 and the range
    // check further down fails instead of the test hanging.
    for (; ticks < 400 && made < 0; ++ticks) {
        f.tick();
        if (f.device.modules.size() >= 3)   // the system module, module 1, discovery
            made = ticks;
    }
    QCOMPARE(f.ticks_of(1, 2).size(), 2);
    // Must come before came[1] is used: with fewer than two answers that index would lie outside
    // the vector.
    QCOMPARE(came.size(), 2);
    QVERIFY2(came[1] > came[0], "the re-ask's answer comes after the first one");
    QVERIFY2(made >= came[1] && made <= came[1] + 1,
             qPrintable(QStringLiteral("made at %1, answers at %2 and %3").arg(made).arg(came[0]).arg(came[1])));
    f.run(200);
    QVERIFY(f.finished());
    // The submodule type was answered twice, and the module still holds the one value the device
    // reported.
    QCOMPARE(f.device.modules[1]->get_submodule_type(0), uint16_t(0x0203));
}

void tst_discovery::investigator_answers_as_a_module()
{
    link_context link;
    device_record device;
    link.device = &device;
    link.reset_tx();
    system_log.clear();

    // Built on the stack and put into no module list, with no tab widget and no transport. The
    // test calls poll(), process_reply() and send_command() directly and looks at the packet they
    // build.
    Cdevice_invetigator d(&link, nullptr, device.user_data);
    d.poll();
    // The first byte of a packet counts its records, so an idle poll leaves a packet of just that
    // one byte.
    QCOMPARE(int(link.tx_packet.get_length()), 1);   // idle until started
    QCOMPARE(d.asking, question::none);

    QCOMPARE(d.get_state(), uint8_t(1));
    QCOMPARE(d.get_mode(), uint8_t(0));
    QCOMPARE(d.get_index(), uint8_t(0));
    QCOMPARE(d.get_name(), QStringLiteral("Исследователь"));
    QCOMPARE(d.get_submodule_name(3), QString());
    QCOMPARE(d.get_submodule_type(3), uint16_t(0));
    QCOMPARE(d.get_submodule_count(), 0);
    QCOMPARE(d.get_input_function_name(0), QStringLiteral("Неизвестный"));
    QCOMPARE(d.get_output_function_name(7), QStringLiteral("Неизвестный"));
    d.module_type = 0x1234;
    QCOMPARE(d.get_type(), uint16_t(0x1234));

    d.start();
    log_entry e;
    QVERIFY(system_log.take(e));
    QCOMPARE(e.text, QStringLiteral("Определение структуры устройства.."));
    QCOMPARE(e.level, uint32_t(LOG_INFO));
    d.poll();
    // One record in the packet: 01 is the record count, 03 the length of the record including
    // itself, 00 the module and 0x15 the code 21, the device type request.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length()),
             hex("01 03 00 15"));

    // A state reply routed to it changes nothing.
    const uint8_t zero = 0;
    record_descriptor r{3, RECORD_MARKER, 1, &zero};
    d.process_reply(r);
    QCOMPARE(d.asking, question::device_type);

    // A command that does not fit is dropped without a word.
    d.module_cursor = 4;
    // With its three header bytes this record needs 253 bytes on top of the 4 already in the
    // packet, 257 in all. The length must still be 4 afterwards, so no part of the record may be
    // left behind.
    uint8_t big[250] = {};
    record_descriptor c{40, RECORD_MARKER, 250, big};
    d.send_command(c);
    QCOMPARE(int(link.tx_packet.get_length()), 4);
    record_descriptor s{41, RECORD_MARKER, 0, nullptr};
    d.send_command(s);
    // The small command still fits after the refused one. The count has gone up to 02, and the new
    // record is 03 04 29: length 3, module 4, code 41.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length()),
             hex("02 03 00 15 03 04 29"));
    QVERIFY(!system_log.take(e));
}

void tst_discovery::request_order_and_texts()
{
    discovery_fixture f;
    three_module_device(f.sim);
    f.connect_device();
    f.run(30);

    // One request per tick, each sent once the answer before it was read: five device-wide ones,
    // then type word and submodule count for each module. Module 1 has a submodule, so it is also
    // asked for a submodule type, with the submodule's index 00 as data. Module 2 has none but is
    // of kind 13, so its custom id is asked instead.
    const QVector<sent> expected{
        {0, 0, 21, {}}, {1, 0, 23, {}}, {2, 0, 22, {}}, {3, 0, 24, {}}, {4, 0, 20, {}},
        {5, 0, 0, {}}, {6, 0, 1, {}},
        {7, 1, 0, {}}, {8, 1, 1, {}}, {9, 1, 2, hex("00")},
        {10, 2, 0, {}}, {11, 2, 1, {}}, {12, 2, 20, {}},
    };
    // The run is longer than the 13 ticks the sequence takes, so this also proves that no request
    // follows once the structure is known.
    QCOMPARE(describe(f.discovery_requests()), describe(expected));
    QCOMPARE(f.disc->asking, question::none);

    // The count is followed by one line per module made. Modules 1 and 2 both read "Неизвестный",
    // as the factory has no window for kind 20 nor for kind 13 with custom id 77.
    QCOMPARE(f.plain_logs(), QStringList({
        QStringLiteral("Определение структуры устройства.."),
        QStringLiteral("Устройство имеет 3 модулей"),
        QStringLiteral("Определение типа модулей..."),
        QStringLiteral("Обнаружен модуль: Системный"),
        QStringLiteral("Обнаружен модуль: Неизвестный"),
        QStringLiteral("Обнаружен модуль: Неизвестный"),
        QStringLiteral("Структура устройства определена"),
    }));
    for (const auto& e : f.logs)
        if (!e.text.contains(QLatin1String(":  ")))
            QCOMPARE(e.level, uint32_t(LOG_INFO));

    // Device order, the discovery object last.
    QCOMPARE(f.device.modules.size(), 4);
    QCOMPARE(tag(f.device.modules[0]), QStringLiteral("system"));
    QCOMPARE(tag(f.device.modules[1]), QStringLiteral("dummy"));
    QCOMPARE(tag(f.device.modules[2]), QStringLiteral("dummy"));
    QVERIFY(f.device.modules[3] == f.disc);
    // Whole type words are compared, so the version in the high byte has to survive along with the
    // kind.
    const uint16_t types[] = {0x0A00, 0x0114, 0x020D};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(int(f.device.modules[i]->get_index()), i);
        QCOMPARE(f.device.modules[i]->get_type(), types[i]);
    }
    QCOMPARE(f.device.modules[1]->get_submodule_count(), 1);
    QCOMPARE(f.device.modules[1]->get_submodule_type(0), uint16_t(0x0203));
    QCOMPARE(f.disc->custom_id, 77u);

    // Only the system module has a page; it stays the shown one.
    QCOMPARE(f.tabs.count(), 1);
    QVERIFY(f.tabs.tabBar()->isHidden());
    QCOMPARE(f.tabs.tabText(0), QStringLiteral("Системный"));
    QCOMPARE(int(f.device.current_module), 0);

    // The identity reached the system module, and its information text is filled.
    auto* sys = dynamic_cast<module_system_wnd*>(f.device.modules[0]);
    QCOMPARE(sys->identity.device_type, uint16_t(371));
    QCOMPARE(sys->identity.software_version, uint16_t(15));
    QCOMPARE(sys->identity.hardware_version, uint16_t(10));
    // All 15 bytes are compared, padding included, so stray bytes behind the text would show up
    // here.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sys->identity.serial_number), 15),
             QByteArray("SN-0001").leftJustified(15, '\0'));
    auto* info = sys->findChild<QTextEdit*>(QStringLiteral("System_Info_Txt"));
    QVERIFY(info->toPlainText().startsWith(QStringLiteral("ДАВ-371\nСерийный номер: SN-0001\n")));
}

// Each request of the sequence: module, code, and the tick it first goes out
// on the three-module device.
void tst_discovery::request_rows()
{
    QTest::addColumn<int>("module");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_tick");
    QTest::newRow("device type") << 0 << 21 << 0;
    QTest::newRow("software version") << 0 << 23 << 1;
    QTest::newRow("hardware version") << 0 << 22 << 2;
    QTest::newRow("serial number") << 0 << 24 << 3;
    QTest::newRow("module count") << 0 << 20 << 4;
    QTest::newRow("type word of module 0") << 0 << 0 << 5;
    QTest::newRow("submodule count of module 0") << 0 << 1 << 6;
    QTest::newRow("type word of module 1") << 1 << 0 << 7;
    QTest::newRow("submodule count of module 1") << 1 << 1 << 8;
    QTest::newRow("submodule type of module 1") << 1 << 2 << 9;
    QTest::newRow("custom id of module 2") << 2 << 20 << 12;
}

void tst_discovery::repeats_without_answer()
{
    QFETCH(int, module);
    QFETCH(int, code);
    QFETCH(int, first_tick);

    discovery_fixture f;
    three_module_device(f.sim);
    // The first two answers are lost and the third comes through. For the serial number, first
    // asked at tick 3, that gives requests at ticks 3, 25 and 48.
    drop_replies(f.sim, uint8_t(module), uint8_t(code), 2);
    f.connect_device();
    f.run(150);

    // Again after 22 polls, then after 23, and nothing else in between.
    QCOMPARE(f.ticks_of(uint8_t(module), uint8_t(code)),
             QVector<int>({first_tick, first_tick + 22, first_tick + 45}));
    const QVector<sent> all = f.discovery_requests();
    // Discovery waits for one answer at a time. While a request is being repeated, no other
    // discovery request may slip in between.
    for (const auto& s : all)
        if (s.tick > first_tick && s.tick < first_tick + 45)
            QCOMPARE(int(s.code), code);
    QCOMPARE(f.plain_logs().count(kRetry.arg(module)), 2);
    QVERIFY(f.finished());
    QCOMPARE(f.device.modules.size(), 4);
    // Thirteen requests make up the clean sequence, and the two losses add two. A higher number
    // would mean that a request was repeated without need.
    QCOMPARE(all.size(), 13 + 2);
}

void tst_discovery::repeats_after_wrong_length()
{
    QFETCH(int, module);
    QFETCH(int, code);
    QFETCH(int, first_tick);

    discovery_fixture f;
    three_module_device(f.sim);
    f.rewrite = lengthen_reply(uint8_t(module), uint8_t(code));
    f.connect_device();
    f.run(40);

    // Queued again a poll after the answer, never in the same burst, without
    // a log line: the answer came.
    QCOMPARE(f.ticks_of(uint8_t(module), uint8_t(code)), QVector<int>({first_tick, first_tick + 2}));
    for (const auto& t : f.plain_logs())
        QVERIFY2(!t.startsWith(QStringLiteral("Не удалось")), qPrintable(t));
    QVERIFY(f.finished());
    QCOMPARE(f.device.modules.size(), 4);
    // These values come from the second, correct answer or from requests after it. They show that
    // the overlong reply was neither stored nor allowed to upset the rest of the run.
    QCOMPARE(f.device.modules[1]->get_submodule_type(0), uint16_t(0x0203));
    QCOMPARE(f.disc->custom_id, 77u);
    QCOMPARE(f.disc->module_count, uint8_t(3));
}

void tst_discovery::silent_device_repeats_forever()
{
    discovery_fixture f;
    three_module_device(f.sim);
    f.sim.faults.silent = true;
    f.connect_device();
    f.run(220);

    // Nothing shows an ask lost but its time: each re-ask once its answer
    // can no longer come (more than 500 ms after it went), and each says so.
    QCOMPARE(f.ticks_of(0, 21), QVector<int>({0, 51, 102, 153, 204}));
    QCOMPARE(f.discovery_requests().size(), 5);
    QCOMPARE(f.plain_logs(), QStringList({QStringLiteral("Определение структуры устройства.."),
                                          kRetry.arg(0), kRetry.arg(0), kRetry.arg(0),
                                          kRetry.arg(0)}));
    // Just the discovery object: no module is made from a device that has not answered.
    QCOMPARE(f.device.modules.size(), 1);
}

// The spacing goes up to four polls more, then starts again; each new
// request starts from the first wait: the line showed every loss, so nothing
// timed out that could make it wait longer.
void tst_discovery::re_asks_come_back_to_the_first_wait()
{
    discovery_fixture f;
    three_module_device(f.sim);
    drop_replies(f.sim, 0, 21, 6);
    f.connect_device();
    f.run(200);

    // The gaps are 22, 23, 24, 25 and 26 polls, then 22 again. The sixth loss is the one that
    // shows the wrap, and the answer to the seventh request at tick 142 ends the series.
    QCOMPARE(f.ticks_of(0, 21), QVector<int>({0, 22, 45, 69, 94, 120, 142}));
    QCOMPARE(f.plain_logs().count(kRetry.arg(0)), 6);
    // The software version lost once after that: the line showed the
    // losses before it, so it waits the first wait too, 22 polls.
    discovery_fixture g;
    three_module_device(g.sim);
    drop_replies(g.sim, 0, 21, 2);
    drop_replies(g.sim, 0, 23, 1);
    drop_replies(g.sim, 0, 24, 1);
    g.connect_device();
    g.run(250);
    // The third request, at tick 45, is answered and read at tick 46, where the software version
    // follows at once. Its re-ask comes 22 polls later, at 68, and not 24: the growing gap belongs
    // to one request and is not carried over.
    QCOMPARE(g.ticks_of(0, 21), QVector<int>({0, 22, 45}));
    QCOMPARE(g.ticks_of(0, 23), QVector<int>({46, 68}));
    // The hardware version's answer came at once: the serial number's loss
    // costs the first wait again.
    QCOMPARE(g.ticks_of(0, 22), QVector<int>({69}));
    QCOMPARE(g.ticks_of(0, 24), QVector<int>({70, 92}));
    QVERIFY(g.finished());
}

void tst_discovery::periodic_loss_from_the_first_frame_data()
{
    QTest::addColumn<int>("period");
    // The shorter the period, the more requests are hit. With every second answer lost, a re-ask
    // 22 packets after a lost one falls on a lost answer again; the 23 packets to the next one
    // bring it to an answer that gets through.
    QTest::newRow("every 11th answer lost") << 11;
    QTest::newRow("every 4th answer lost") << 4;
    QTest::newRow("every 2nd answer lost") << 2;
}

// Every n-th answer packet lost from the first frame on: each lost ask is
// asked again off the lost phase, and discovery ends with every module made.
void tst_discovery::periodic_loss_from_the_first_frame()
{
    QFETCH(int, period);
    discovery_fixture f;
    three_module_device(f.sim);
    f.sim.add_module(0x0F01, {0, 1, 2});
    f.sim.add_module(0x0A0D, {}, 2);
    // The wildcard for module and code makes the fault count all answer packets, not those of one
    // request.
    f.sim.faults.add_line_fault({line_fault::any, line_fault::any, line_mode::every_nth_lost, period});
    f.connect_device();
    // The number of ticks depends on the period, so the loop ends with discovery; the limit just
    // keeps a stuck run from going on for good.
    for (int t = 0; t < 3000 && !f.finished(); ++t)
        f.tick();

    QVERIFY2(f.finished(), qPrintable(f.plain_logs().join('\n')));
    // Makes sure the losses hit discovery at all. Without a single retry the remaining checks
    // would say nothing about lost answers.
    QVERIFY(!f.plain_logs().filter(QStringLiteral("Повторная попытка")).isEmpty());
    QCOMPARE(f.device.modules.size(), 6);
    QCOMPARE(f.disc->module_count, uint8_t(5));
    const uint16_t types[] = {0x0A00, 0x0114, 0x020D, 0x0F01, 0x0A0D};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(f.device.modules[i]->get_type(), types[i]);
    QCOMPARE(f.device.modules[1]->get_submodule_type(0), uint16_t(0x0203));
    QCOMPARE(f.device.modules[3]->get_submodule_count(), 3);
    QCOMPARE(f.device.modules[3]->get_submodule_type(2), uint16_t(2));
    // Two modules of kind 13 are present, with custom ids 77 and 2. The member holds the id asked
    // last, that of module 4.
    QCOMPARE(f.disc->custom_id, 2u);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.disc->serial_number), 15),
             QByteArray("SN-0001").leftJustified(15, '\0'));
}

void tst_discovery::module_count_zero_goes_on()
{
    discovery_fixture f;
    f.sim.add_system_module();
    f.sim.add_module(0x0103);
    f.rewrite = [](QVector<SimRequest>& records) {
        // Code 20 is also the custom id request of other modules, so the module index has to be
        // checked as well.
        for (auto& r : records)
            if (r.module == 0 && r.code == 20)
                r.data = hex("00");
    };
    f.connect_device();
    f.run(40);

    QVERIFY(f.plain_logs().contains(QStringLiteral("Устройство имеет 0 модулей")));
    // Module 0 and module 1 are still made; then module 2, which the device lacks, is asked for.
    QCOMPARE(f.device.modules.size(), 3);
    QCOMPARE(tag(f.device.modules[0]), QStringLiteral("system"));
    QCOMPARE(tag(f.device.modules[1]), QStringLiteral("io"));
    QVERIFY(f.device.modules[2] == f.disc);
    QCOMPARE(f.ticks_of(1, 0), QVector<int>({7}));
    // Module 1 has no submodules, so it takes ticks 7 and 8 and module 2 is asked at tick 9. No
    // answer comes, and the first re-ask follows 22 polls later at 31; the next would be due at
    // 54, after the 40 ticks of this run.
    QCOMPARE(f.ticks_of(2, 0), QVector<int>({9, 31}));
    QVERIFY(f.plain_logs().contains(kRetry.arg(2)));
    QVERIFY(!f.finished());
}

void tst_discovery::serial_number_data()
{
    QTest::addColumn<QByteArray>("first_reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("serial");

    const QByteArray device_serial = QByteArray("SN-0001").leftJustified(15, '\0');
    QTest::newRow("14 bytes asked again") << QByteArray("ABCDEFGHIJKLMN") << false << device_serial;
    QTest::newRow("16 bytes asked again") << QByteArray("ABCDEFGHIJKLMNOP") << false << device_serial;
    // The length is given because the constructor would otherwise stop at the inner zero; the
    // fifteenth byte is the literal's own terminator. The reply has the right length and is
    // accepted, but what follows the first zero is dropped and stored as zeros.
    QTest::newRow("15 bytes, zero inside")
        << QByteArray("AB\0CDEFGHIJKLM", 15) << true << QByteArray("AB").leftJustified(15, '\0');
    // Fifteen characters fill the field completely and leave no room for a terminating zero.
    // Whoever reads the stored serial number must stop after 15 bytes.
    QTest::newRow("15 bytes, no zero") << QByteArray("ABCDEFGHIJKLMNO") << true
                                       << QByteArray("ABCDEFGHIJKLMNO");
}

void tst_discovery::serial_number()
{
    QFETCH(QByteArray, first_reply);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, serial);

    discovery_fixture f;
    f.sim.add_system_module();
    auto done = std::make_shared<bool>(false);
    // Replaces the first serial number reply and lets later ones pass. A refused reply is
    // therefore followed by the device's own number, which is the expected result of the first two
    // rows.
    f.rewrite = [=](QVector<SimRequest>& records) {
        for (auto& r : records)
            if (!*done && r.code == 24) {
                r.data = first_reply;
                *done = true;
            }
    };
    f.connect_device();
    f.run(20);

    // An accepted reply costs one request at tick 3. A refused one is asked again at tick 5, the
    // same two-tick step as for any reply of the wrong length.
    QCOMPARE(f.ticks_of(0, 24), accepted ? QVector<int>({3}) : QVector<int>({3, 5}));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.disc->serial_number), 15), serial);
    QVERIFY(f.finished());
    auto* sys = dynamic_cast<module_system_wnd*>(f.device.modules[0]);
    QVERIFY(sys);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(sys->identity.serial_number), 15), serial);
}

void tst_discovery::stray_reply_ignored_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("stray");
    QTest::addColumn<question>("at_step");
    QTest::addColumn<int>("at_module");

    // The device: system, kind 13 (custom id 77), kind 3.
    // Module count and custom id share code 20: only the step waiting for one takes it.
    QTest::newRow("custom id while a type word is awaited")
        << 20 << hex("05 00 00 00") << question::module_type << 2;
    QTest::newRow("custom id while a submodule count is awaited")
        << 20 << hex("02 00 00 00") << question::submodule_count << 2;
    QTest::newRow("custom id while a submodule count of kind 13 is awaited")
        << 20 << hex("02 00 00 00") << question::submodule_count << 1;
    QTest::newRow("module count while a type word is awaited")
        << 20 << hex("07") << question::module_type << 1;
    // Module 3 is the place of the discovery object once the three modules are made, so a stray
    // addressed to it still reaches discovery, which by then waits for nothing.
    QTest::newRow("module count after the structure is known")
        << 20 << hex("07") << question::none << 3;
    QTest::newRow("device type after the structure is known")
        << 21 << hex("73 01") << question::none << 3;
    QTest::newRow("serial number while the module count is awaited")
        << 24 << QByteArray(15, 'x') << question::module_count << 0;
    QTest::newRow("submodule count while a type word is awaited")
        << 1 << hex("02") << question::module_type << 2;
    QTest::newRow("type word while a submodule count is awaited")
        << 0 << hex("0E 00") << question::submodule_count << 2;
    // If this type word were taken, module 1 would turn into kind 3 with version 0, and the check
    // for 0x010D would catch it.
    QTest::newRow("type word while the custom id is awaited")
        << 0 << hex("03 00") << question::custom_id << 1;
}

void tst_discovery::stray_reply_ignored()
{
    QFETCH(int, code);
    QFETCH(QByteArray, stray);
    QFETCH(question, at_step);
    QFETCH(int, at_module);

    auto device = [](SimDevice& sim) {
        sim.add_system_module();
        sim.add_module(0x010D, {}, 77);
        sim.add_module(0x0103);
    };
    discovery_fixture f;
    // The stray carries the index of the module being asked, which is also where the discovery
    // object sits in the list. With another index the dispatch would hand it to a different module
    // and the test would prove nothing.
    run_with_stray(f, device, at_step, at_module, {uint8_t(at_module), uint8_t(code), stray});
    // A failed QCOMPARE leaves just the function it stands in. Without this check the test would
    // go on after a failure in the helper and read modules that may not be there.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.device.modules.size(), 4);
    QCOMPARE(f.device.modules[1]->get_type(), uint16_t(0x010D));
    QCOMPARE(f.device.modules[2]->get_type(), uint16_t(0x0103));
    QCOMPARE(f.disc->device_type, uint16_t(371));
    QCOMPARE(f.disc->custom_id, 77u);
    QCOMPARE(f.disc->module_count, uint8_t(3));
    QCOMPARE(f.disc->asking, question::none);
}

void tst_discovery::stray_submodule_type_ignored_data()
{
    QTest::addColumn<question>("at_step");
    QTest::addColumn<int>("at_module");

    // The device: system, kind 13 without submodules, kind 20 with two.
    QTest::newRow("before any submodule count") << question::module_type << 1;
    QTest::newRow("after a count of 0, custom id awaited") << question::custom_id << 1;
    QTest::newRow("after the module with submodules was made") << question::none << 3;
}

void tst_discovery::stray_submodule_type_ignored()
{
    QFETCH(question, at_step);
    QFETCH(int, at_module);

    auto device = [](SimDevice& sim) {
        sim.add_system_module();
        sim.add_module(0x010D, {}, 77);
        sim.add_module(0x0114, {0x0105, 0x0106});
    };
    discovery_fixture f;
    run_with_stray(f, device, at_step, at_module, {uint8_t(at_module), 2, hex("09 09")});
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(f.device.modules.size(), 4);
    QCOMPARE(f.device.modules[1]->get_submodule_count(), 0);
    QCOMPARE(f.device.modules[2]->get_submodule_count(), 2);
    // Both types in device order: a stray counted as the first answer would have pushed 0x0105
    // into second place.
    QCOMPARE(f.device.modules[2]->get_submodule_type(0), uint16_t(0x0105));
    QCOMPARE(f.device.modules[2]->get_submodule_type(1), uint16_t(0x0106));
}

void tst_discovery::radio_page_rule_data()
{
    QTest::addColumn<QVector<uint16_t>>("kinds");
    QTest::addColumn<bool>("radio_window");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("current_page");
    QTest::addColumn<int>("current_module");

    // The page of the radio module is the one shown at the end, wherever it stands in the list.
    // With no radio page the system page at 0 stays in front. In the last row the radio is a
    // placeholder without a tab, so three modules give two pages.
    QTest::newRow("system, sensor, radio") << QVector<uint16_t>{0, 1, 14} << true << 3 << 2 << 2;
    QTest::newRow("radio before the sensor") << QVector<uint16_t>{0, 14, 1} << true << 3 << 1 << 1;
    QTest::newRow("no radio") << QVector<uint16_t>{0, 1, 3} << true << 3 << 0 << 0;
    QTest::newRow("radio without a window") << QVector<uint16_t>{0, 1, 14} << false << 2 << 0 << 0;
}

void tst_discovery::radio_page_rule()
{
    QFETCH(QVector<uint16_t>, kinds);
    QFETCH(bool, radio_window);
    QFETCH(int, pages);
    QFETCH(int, current_page);
    QFETCH(int, current_module);

    const row_change sensor =
        with_window({module_kind::sensor}, standin(QStringLiteral("Стенд-датчик")));
    const row_change radio = with_window(
        {module_kind::radio},
        radio_window ? standin(QStringLiteral("Стенд-радио")) : module_factory::module_maker());

    discovery_fixture f;
    f.sim.add_system_module();
    // Starts at 1 because the entry 0 stands for the system module added above. Each kind goes
    // into the low byte with version 1 above it, so 14 becomes 0x010E; the radio is the one module
    // here that reports a submodule.
    for (int i = 1; i < kinds.size(); ++i)
        f.sim.add_module(uint16_t(0x0100 | kinds[i]), kinds[i] == 14 ? QVector<uint16_t>{0x0100} : QVector<uint16_t>{});
    f.connect_device();
    f.run(40);

    QVERIFY(f.finished());
    QCOMPARE(f.tabs.count(), pages);
    QVERIFY(f.tabs.tabBar()->isHidden());
    QCOMPARE(f.tabs.currentIndex(), current_page);
    QCOMPARE(int(f.device.current_module), current_module);
    // Checks the link from page to module as well: current_module has to name the module whose
    // window is visible, not merely the number of the tab.
    auto* shown = dynamic_cast<CKTQ_module_interface*>(page_area::page_in(f.tabs.currentWidget()));
    QVERIFY(shown);
    QCOMPARE(int(shown->get_index()), current_module);
}

void tst_discovery::factory_table_data()
{
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<uint16_t>("device_type");
    QTest::addColumn<uint32_t>("custom_id");
    QTest::addColumn<QVector<uint16_t>>("submodules");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected_submodules");

    const QString unknown = QStringLiteral("Неизвестный");
    // Kind 11 is chosen by device type and kind 13 by custom id; the other kinds by the kind
    // alone. The submodules column holds what the device reports, the last column what is made of
    // it: an empty list means that the reported submodules get no objects.
    QTest::newRow("kind 11 on device 265")
        << uint16_t(0x010B) << uint16_t(265) << 0u << QVector<uint16_t>{0x0100, 0x0101}
        << "dummy" << unknown << QStringList();
    QTest::newRow("kind 11 on device 740")
        << uint16_t(0x010B) << uint16_t(740) << 0u << QVector<uint16_t>{0x0100}
        << "standin" << QStringLiteral("Стенд-панель") << QStringList();
    QTest::newRow("kind 11 on device 2320")
        << uint16_t(0x010B) << uint16_t(2320) << 0u << QVector<uint16_t>{0x0100}
        << "panel 320-04" << QStringLiteral("Графический интерфейс") << QStringList();
    QTest::newRow("kind 20")
        << uint16_t(0x0114) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101, 0x0202, 0x0303}
        << "dummy" << unknown << QStringList{"dummy", "dummy", "dummy"};
    QTest::newRow("kind 255")
        << uint16_t(0x00FF) << uint16_t(371) << 0u << QVector<uint16_t>{0x0001}
        << "dummy" << unknown << QStringList{"dummy"};
    // An unknown custom id is treated like an unknown kind and gets placeholder submodules. The
    // known id in the next row has the rule "none" and gets no submodule objects for the same two
    // types.
    QTest::newRow("kind 13, unknown custom id")
        << uint16_t(0x010D) << uint16_t(371) << 5u << QVector<uint16_t>{0x0101, 0x0102}
        << "dummy" << unknown << QStringList{"dummy", "dummy"};
    QTest::newRow("kind 13, known custom id")
        << uint16_t(0x010D) << uint16_t(371) << 4242u << QVector<uint16_t>{0x0101, 0x0102}
        << "standin" << QStringLiteral("Стенд-заказной") << QStringList();
    QTest::newRow("kind 3")
        << uint16_t(0x0103) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101}
        << "io" << QStringLiteral("Входы/Выходы") << QStringList();
    QTest::newRow("kind 5")
        << uint16_t(0x0A05) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101}
        << "remap" << QStringLiteral("Функциональные сигналы") << QStringList();
    QTest::newRow("kind 4")
        << uint16_t(0x0B04) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101}
        << "virtual io" << QStringLiteral("Виртуальные входы/выходы") << QStringList();
    QTest::newRow("kind 12")
        << uint16_t(0x0A0C) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101}
        << "math" << QStringLiteral("Математический") << QStringList();
    QTest::newRow("kind 8")
        << uint16_t(0x0A08) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101}
        << "telemetry" << QStringLiteral("Телеметрия") << QStringList();
    QTest::newRow("kind 9")
        << uint16_t(0x0A09) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101}
        << "zone" << QStringLiteral("Зоны") << QStringList();
    QTest::newRow("kind 13, custom id 32041")
        << uint16_t(0x010D) << uint16_t(371) << 32041u << QVector<uint16_t>{0x0101}
        << "wrench" << QStringLiteral("ДАВ-320-04К") << QStringList();
    QTest::newRow("kind 13, custom id 2")
        << uint16_t(0x020D) << uint16_t(371) << 2u << QVector<uint16_t>{0x0101}
        << "wrench control" << QStringLiteral("ДАВ-857ВКЕ КГС") << QStringList();
    QTest::newRow("kind 13, custom id 1")
        << uint16_t(0x010D) << uint16_t(371) << 1u << QVector<uint16_t>{0x0101}
        << "spreading" << QStringLiteral("Зельмаринтех") << QStringList();
    // The submodule window follows from the low byte alone: 0x0F02 gives the same window as 0x0102
    // would. Type 0x0107 has no window and becomes a placeholder in its place, so the positions
    // still match those the device reported.
    QTest::newRow("kind 1 sensor")
        << uint16_t(0x0F01) << uint16_t(371) << 0u
        << QVector<uint16_t>{0x0100, 0x0101, 0x0F02, 0x0103, 0x0104, 0x0107}
        << "sensor" << QStringLiteral("Преобразователь")
        << QStringList{"incremental", "ssi", "biss c", "analog", "biss b", "dummy"};
    QTest::newRow("kind 15 virtual sensor")
        << uint16_t(0x010F) << uint16_t(371) << 0u << QVector<uint16_t>{0x0100}
        << "virtual sensor" << QStringLiteral("Виртуальные преобразователи") << QStringList();
    QTest::newRow("kind 2 container")
        << uint16_t(0x0102) << uint16_t(371) << 0u << QVector<uint16_t>{0x0100, 0x0107, 0x0101}
        << "rs485" << QStringLiteral("RS-485") << QStringList{"window", "dummy", "window"};
    QTest::newRow("kind 10 container")
        << uint16_t(0x010A) << uint16_t(371) << 0u << QVector<uint16_t>{0x0101, 0x0100, 0x0102}
        << "ethernet" << QStringLiteral("Ethernet") << QStringList{"window", "window", "dummy"};
    QTest::newRow("kind 14 container")
        << uint16_t(0x010E) << uint16_t(371) << 0u << QVector<uint16_t>{0x0100, 0x0107, 0x0200}
        << "standin" << QStringLiteral("Стенд-радио") << QStringList{"standin", "dummy", "standin"};
    QTest::newRow("kind 6 container")
        << uint16_t(0x0106) << uint16_t(371) << 0u << QVector<uint16_t>{0x0100, 0x0107, 0x0200}
        << "positioner" << QStringLiteral("Позиционер") << QStringList{"discrete", "dummy", "discrete"};
    QTest::newRow("kind 7")
        << uint16_t(0x0A07) << uint16_t(371) << 0u << QVector<uint16_t>{0x0100}
        << "gcode" << QStringLiteral("Процессор g-кодов") << QStringList();
}

void tst_discovery::factory_table()
{
    QFETCH(uint16_t, type);
    QFETCH(uint16_t, device_type);
    QFETCH(uint32_t, custom_id);
    QFETCH(QVector<uint16_t>, submodules);
    QFETCH(QString, expected);
    QFETCH(QString, name);
    QFETCH(QStringList, expected_submodules);

    using namespace module_factory;
    const row_change radio({module_kind::radio}, [](module_row& r) {
        r.maker = standin(QStringLiteral("Стенд-радио"));
        r.submodule_windows = {{0, [](const submodule_args& a) { return new standin_sub_wnd(a); }}};
    });
    const row_change panel =
        with_window({module_kind::panel, 740}, standin(QStringLiteral("Стенд-панель")));
    // This row is made for the test. The rule has to be set, since a new row stands for
    // placeholder submodules and the expected list for custom id 4242 is empty.
    const row_change custom({module_kind::custom, 4242}, [](module_row& r) {
        r.maker = standin(QStringLiteral("Стенд-заказной"));
        r.submodules = submodule_rule::none;
    });
    // The rows "without a window" keep their meaning whatever the tables ship.

    discovery_fixture f;
    // Has to be set before connecting: discovery asks for the device type first, and the factory
    // uses it later to choose the panel window.
    f.sim.device_type = device_type;
    f.sim.add_system_module();
    f.sim.add_module(type, submodules, custom_id);
    f.connect_device();
    f.run(40);

    QVERIFY(f.finished());
    QCOMPARE(f.device.modules.size(), 3);
    CKTQ_module_interface* m = f.device.modules[1];
    QCOMPARE(tag(m), expected);
    QCOMPARE(m->get_name(), name);
    QCOMPARE(int(m->get_index()), 1);
    QCOMPARE(m->get_type(), type);
    QVERIFY(f.plain_logs().contains(QStringLiteral("Обнаружен модуль: %1").arg(name)));

    // A page for a window only, labelled with its name, behind the system page.
    const bool window = expected != QLatin1String("dummy");
    QCOMPARE(f.tabs.count(), window ? 2 : 1);
    if (window) {
        // The tab holds the page with the module window inside, so the inner page is compared,
        // cast to the same widget type as the module.
        QVERIFY(page_area::page_in(f.tabs.widget(1)) == dynamic_cast<QWidget*>(m));
        QCOMPARE(f.tabs.tabText(1), name);
    }
    QVERIFY(f.tabs.tabBar()->isHidden());

    QStringList got;
    for (int i = 0; i < m->get_submodule_count(); ++i)
        got << sub_tag(dynamic_cast<__ktq_module::CKTQ_module_base*>(m)->submodules[i]);
    QCOMPARE(got, expected_submodules);
    for (int i = 0; i < expected_submodules.size(); ++i) {
        QCOMPARE(m->get_submodule_type(uint8_t(i)), submodules[i]);
        auto* base = dynamic_cast<__ktq_module::CKTQ_module_base*>(m);
        auto* sub = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(base->submodules[i]);
        QVERIFY(sub);
        // The index of a submodule is that of the module it belongs to, so it is 1 for all of them
        // and not their position in the list.
        QCOMPARE(int(sub->index), 1);
    }
}

void tst_discovery::placeholders_by_kind_data()
{
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<uint16_t>("device_type");
    QTest::addColumn<uint32_t>("custom_id");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("submodules");   // objects made for the two reported

    // A kind whose window is not in the tables is a placeholder, with
    // submodule objects only where that kind takes submodules at all.
    const struct { int kind; int submodules; } kinds[] = {
        {2, 2}, {3, 0}, {4, 0}, {5, 0}, {6, 2}, {7, 0}, {8, 0}, {9, 0},
        {10, 2}, {14, 2}, {16, 2}, {200, 2}, {255, 2},
    };
    for (const auto& k : kinds)
        QTest::addRow("kind %d", k.kind) << uint16_t(0x0100 | k.kind) << uint16_t(371) << 0u
                                         << "dummy" << k.submodules;
    for (int device : {740, 2320, 265})
        QTest::addRow("kind 11 on device %d", device)
            << uint16_t(0x010B) << uint16_t(device) << 0u << "dummy" << 0;
    // These ids keep their rows with the window taken out, so the rule "no submodules" still
    // applies. The ids in the next loop have no row and get both placeholders.
    for (uint32_t id : {1u, 2u, 32041u})
        QTest::addRow("kind 13, custom id %u", id)
            << uint16_t(0x010D) << uint16_t(371) << id << "dummy" << 0;
    for (uint32_t id : {0u, 3u, 32040u})
        QTest::addRow("kind 13, unknown custom id %u", id)
            << uint16_t(0x010D) << uint16_t(371) << id << "dummy" << 2;
}

void tst_discovery::placeholders_by_kind()
{
    QFETCH(uint16_t, type);
    QFETCH(uint16_t, device_type);
    QFETCH(uint32_t, custom_id);
    QFETCH(QString, expected);
    QFETCH(int, submodules);

    // Covers all three ways a row is keyed: by kind, by kind and device type, by kind and custom
    // id. A key the table lacks is left alone, so the rows that do not concern the module under
    // test do no harm.
    const row_change no_window = without_window({module_factory::kind_of(type)});
    const row_change no_panel = without_window({module_kind::panel, device_type});
    const row_change no_custom = without_window({module_kind::custom, custom_id});

    discovery_fixture f;
    f.sim.device_type = device_type;
    f.sim.add_system_module();
    f.sim.add_module(type, {0x0100, 0x0207}, custom_id);
    f.connect_device();
    f.run(40);

    QVERIFY(f.finished());
    QCOMPARE(f.device.modules.size(), 3);
    CKTQ_module_interface* m = f.device.modules[1];
    QCOMPARE(tag(m), expected);
    QCOMPARE(m->get_submodule_count(), submodules);
    auto* base = dynamic_cast<__ktq_module::CKTQ_module_base*>(m);
    QVERIFY(base);
    for (int i = 0; i < submodules; ++i) {
        QCOMPARE(sub_tag(base->submodules[i]), QStringLiteral("dummy"));
        QCOMPARE(m->get_submodule_type(uint8_t(i)), i == 0 ? uint16_t(0x0100) : uint16_t(0x0207));
    }
    // Both submodule types were asked for whatever is made of them.
    QCOMPARE(f.ticks_of(1, 2).size(), 2);
    QCOMPARE(f.tabs.count(), expected == QLatin1String("dummy") ? 1 : 2);
}

void tst_discovery::system_module_gets_placeholder_submodules()
{
    discovery_fixture f;
    f.sim.add_system_module(0x0A00);
    // The system module was added first and so is entry 0. Its submodules are set directly, as
    // add_system_module() is given just the type word.
    f.sim.modules[0].submodule_types = {0x0105, 0x0A07};
    f.connect_device();
    f.run(20);

    QVERIFY(f.finished());
    auto* sys = dynamic_cast<module_system_wnd*>(f.device.modules[0]);
    QVERIFY(sys);
    QCOMPARE(sys->get_submodule_count(), 2);
    QCOMPARE(sub_tag(sys->submodules[0]), QStringLiteral("dummy"));
    QCOMPARE(sub_tag(sys->submodules[1]), QStringLiteral("dummy"));
    auto* info = sys->findChild<QTextEdit*>(QStringLiteral("System_Info_Txt"));
    // The version is the high byte of the type word in tenths: 0x0A00 and 0x0A07 read 1.0, 0x0105
    // reads 0.1. Submodules are listed indented below their module.
    QVERIFY(info->toPlainText().endsWith(QStringLiteral(
        "Модули:\nСистемный  1.0\n   Неизвестный  0.1\n   Неизвестный  1.0\n")));
}

void tst_discovery::submodule_windows_only_under_a_container_window_data()
{
    QTest::addColumn<bool>("window_maker");   // registered, but yields nothing
    QTest::newRow("container window missing") << false;
    QTest::newRow("container maker yields nothing") << true;
}

void tst_discovery::submodule_windows_only_under_a_container_window()
{
    QFETCH(bool, window_maker);
    using namespace module_factory;
    int made = 0;
    QMap<uint8_t, submodule_maker> makers;
    // Counts its calls through a reference. The row that holds this maker is declared after the
    // counter and so is restored before the counter goes out of scope.
    makers[0] = [&made](const submodule_args& a) -> CKTQ_submodule_interface* {
        ++made;
        return new standin_sub_wnd(a);
    };
    // The RS-485 window ships in the table; this test takes it out.
    const row_change rs485({module_kind::rs485}, [&](module_row& r) {
        r.submodule_windows = makers;
        r.maker = nullptr;
        // In this row the table has a maker, so the factory learns that there is no window only
        // after calling it. Submodule windows must therefore wait for the container's result and
        // not just for the presence of a maker.
        if (window_maker)
            r.maker = [](const module_args&) -> CKTQ_module_interface* { return nullptr; };
    });
    // Checks the set-up itself: the maker must be present in exactly one of the two rows, or both
    // would test the same case.
    QVERIFY(window_maker == bool(module_table().value({module_kind::rs485}).maker));

    discovery_fixture f;
    f.sim.add_system_module();
    // Both submodules have type 0x0100, for which a window maker is registered. Placeholders can
    // then be due to nothing but the missing container window.
    f.sim.add_module(0x0102, {0x0100, 0x0100});
    f.connect_device();
    f.run(40);

    QVERIFY(f.finished());
    CKTQ_module_interface* m = f.device.modules[1];
    QCOMPARE(tag(m), QStringLiteral("dummy"));
    auto* base = dynamic_cast<__ktq_module::CKTQ_module_base*>(m);
    QCOMPARE(base->get_submodule_count(), 2);
    QCOMPARE(sub_tag(base->submodules[0]), QStringLiteral("dummy"));
    QCOMPARE(sub_tag(base->submodules[1]), QStringLiteral("dummy"));
    // No submodule window was made that nothing would own.
    QCOMPARE(made, 0);
}

// Provides main() with the QApplication that the widgets of these tests need. The moc output is
// included below it because the test class, with its Q_OBJECT macro, is defined in this source and
// not in a header.
QTEST_MAIN(tst_discovery)
#include "tst_discovery.moc"
