// Modules of one kind pace their fetches on one class-wide counter. Two of a
// kind on one device, the device never answering the second one's fetch, the
// second shown first: once the second has given up, the first still loads.
#include "module_rig.h"
#include "warning_guard.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"
#include "modules/comm/CKTQ_sm_ethernet_modbus.h"
#include "modules/comm/CKTQ_sm_rs485_modbus.h"
#include "modules/io/CKTQ_func_remap.h"
#include "modules/io/CKTQ_io.h"
#include "modules/io/CKTQ_virtual_io.h"
#include "modules/motion/CKTQ_gmachine.h"
#include "modules/motion/CKTQ_math.h"
#include "modules/motion/CKTQ_positioner.h"
#include "modules/motion/CKTQ_sm_positioner_discrete.h"
#include "modules/motion/CKTQ_zone.h"
#include "modules/panels/CKTQ_zelmarin.h"
#include "modules/sensor/CKTQ_sensor.h"
#include "modules/sensor/CKTQ_sm_sensor_inc.h"
#include "modules/sensor/CKTQ_virtual_sensor.h"

#include <QtTest>
#include <functional>

using __ktq_module::CKTQ_module_base;
using __ktq_submodule::CKTQ_submodule_base;

namespace {

// One kind: how the device holds a module of it, which fetch the device
// leaves unanswered for the second module, and the counter it paces on.
struct pair_case
{
    // The type word handed to the simulated module, with the version in the high byte: 0x0F01 is
    // version 15 of kind 0x01.
    uint16_t type = 0;
    QVector<uint16_t> submodules;
    uint32_t custom_id = 0;
    QByteArray settings;
    QVector<QByteArray> submodule_settings;
    // This code picks both the request the line fault swallows and the flag loaded() reads. With 9
    // that is the active submodule's settings_fetch; with other codes it is the module's own.
    uint8_t silent_code = 7;        // 9: the active submodule's fetch
    const char* failure = "не удалось получить параметры модуля";
    // Must be set in each row, because the test calls it without a check and an empty
    // std::function throws. The counters are static members, so they outlive the rig and would
    // carry one pass's phase into the next.
    std::function<void()> reset_counter;
};

// Rows with silent code 9 expect this text, because the submodule's fetch is the one that gives
// up, not the module's.
const char* const submodule_failure = "не удалось получить параметры подмодуля";

// The fetch of the row's code has its answer.
bool loaded(const module_rig& r, int i, const pair_case& c)
{
    // A page of another class, or one whose state is not yet 0, counts as not loaded. The test's
    // waiting loop can therefore call this from its first tick, before anything has been answered.
    auto* m = dynamic_cast<CKTQ_module_base*>(r.module(i));
    if (!m || m->state != 0)
        return false;
    if (c.silent_code != 9)
        return !m->settings_fetch.needed;
    // The cast also yields null when there is no active submodule, and the row is then not loaded
    // rather than a crash.
    auto* s = dynamic_cast<CKTQ_submodule_base*>(m->active_submodule());
    return s && !s->settings_fetch.needed;
}

// Counts over the whole log whatever the owner's name, so a failure of either module of the pair
// is included. The test relies on this when it expects exactly 1.
int count_failures(const module_rig& r, const char* text)
{
    // A log line reads "level owner:  text" with two spaces after the colon. Matching from the
    // colon to the end keeps a longer text that merely contains this one from counting.
    const QString suffix = QStringLiteral(":  %1").arg(QString::fromUtf8(text));
    int n = 0;
    // The condition is a bool, so each matching line of level 3 adds 1 and the others add 0.
    for (const QString& l : r.log_lines())
        n += l.startsWith(QLatin1String("3 ")) && l.endsWith(suffix);
    return n;
}

} // namespace

// QTest::addColumn and QFETCH carry the struct through QVariant, which needs this declaration. It
// has to stand at global scope, after the complete type.
Q_DECLARE_METATYPE(pair_case)

class tst_shared_pacing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void sibling_loads_after_a_give_up_data();
    void sibling_loads_after_a_give_up();
};

void tst_shared_pacing::sibling_loads_after_a_give_up_data()
{
    QTest::addColumn<pair_case>("c");
    // The row takes its case by value, so c can be altered after the call without touching rows
    // already stored.
    auto row = [](const char* name, pair_case c) { QTest::newRow(name) << c; };
    pair_case c;

    // Each kind starts from a fresh pair_case, so no submodule, silent code or failure text leaks
    // in from the row above.
    c = pair_case();
    c.type = 0x0F01;
    c.settings = QByteArray(39, '\0');
    c.reset_counter = [] { __ktq_m_sensor::CKTQ_sensor::settings_poll_counter = 0; };
    row("sensor", c);
    // This row keeps the sensor's type and 39-byte block from the row above and adds one submodule
    // with a 4-byte block. The module's own fetch is answered now and the submodule's is the
    // silent one.
    c.submodules = {0};
    c.submodule_settings = {QByteArray(4, '\0')};
    c.silent_code = 9;
    c.failure = submodule_failure;
    // Two classes pace fetches in this row, the module and its submodule, so both counters go back
    // to 0. Resetting one alone would leave the other's phase to whatever ran before.
    c.reset_counter = [] {
        __ktq_m_sensor::CKTQ_sensor::settings_poll_counter = 0;
        __ktq_sm_sensor_inc::CKTQ_sm_sensor_inc::poll_counter = 0;
    };
    row("incremental encoder", c);

    c = pair_case();
    c.type = 0x0A06;
    c.submodules = {0};
    c.settings = QByteArray(28, '\0');
    c.submodule_settings = {QByteArray(16, '\0')};
    c.reset_counter = [] { __ktq_m_positioner::CKTQ_positioner::settings_poll_counter = 0; };
    row("positioner", c);
    // Only the silent code, the text and the reset change; the submodule and both blocks were
    // already in place for the positioner row.
    c.silent_code = 9;
    c.failure = submodule_failure;
    c.reset_counter = [] {
        __ktq_m_positioner::CKTQ_positioner::settings_poll_counter = 0;
        __ktq_sm_positioner_discrete::CKTQ_sm_positioner_discrete::settings_poll_counter = 0;
    };
    row("discrete stop zone", c);

    c = pair_case();
    c.type = 0x0A09;
    c.settings = QByteArray(3 * 20, '\0');
    c.reset_counter = [] { __ktq_m_zone::CKTQ_zone::settings_poll_counter = 0; };
    row("zone", c);

    c = pair_case();
    c.type = 0x0A07;
    // The settings stay empty for this kind, so the simulated module is given an empty block.
    c.reset_counter = [] { __ktq_m_gmachine::CKTQ_gmachine::settings_poll_counter = 0; };
    row("G-code machine", c);

    c = pair_case();
    c.type = 0x0A0C;
    c.settings = QByteArray(232, '\0');
    c.reset_counter = [] { __ktq_m_math::CKTQ_math::settings_poll_counter = 0; };
    row("math, every fourth poll", c);

    c = pair_case();
    c.type = 0x0A03;
    c.silent_code = __ktq_m_io::CKTQ_io::CODE_COUNTS;
    c.reset_counter = [] { __ktq_m_io::CKTQ_io::fetch_counter = 0; };
    row("I/O counts", c);

    c = pair_case();
    c.type = 0x0A04;
    c.reset_counter = [] { __ktq_m_virtual_io::CKTQ_virtual_io::fetch_counter = 0; };
    row("virtual I/O blob", c);

    c = pair_case();
    c.type = 0x0A05;
    // This kind words its failure differently. With the default text the count would stay 0 and
    // the waiting loop would run through all its 600 ticks before failing.
    c.failure = "не удалось получить всех параметров модуля";
    c.reset_counter = [] { __ktq_m_func_remap::CKTQ_func_remap::fetch_counter = 0; };
    row("function-remap blob", c);

    c = pair_case();
    c.type = 0x0A0F;
    // Two bytes of 1 followed by 22 zeros make a 24-byte block.
    c.settings = QByteArray::fromHex("0101") + QByteArray(22, '\0');
    c.reset_counter = [] { __ktq_m_virtual_sensor::CKTQ_virtual_sensor::fetch_counter = 0; };
    row("virtual sensor, every fourth poll", c);

    c = pair_case();
    c.type = 0x0A0D;
    c.custom_id = 1;
    c.settings = QByteArray(24, '\0');
    c.reset_counter = [] { __ktq_m_custom_dav857_zelmarin::CKTQ_zelmarin::settings_ticks = 0; };
    row("spreading machine, every fourth poll", c);

    c = pair_case();
    c.type = 0x0A02;
    c.submodules = {0};
    c.submodule_settings = {QByteArray::fromHex("0100c2010000f7000000")};
    c.silent_code = 9;
    c.failure = submodule_failure;
    c.reset_counter = [] { __ktq_sm_rs485_modbus::CKTQ_sm_rs485_modbus::settings_poll_counter = 0; };
    row("RS-485 Modbus", c);

    c = pair_case();
    c.type = 0x0A0A;
    // Two submodules, so two blocks of 22 bytes in the same order. The fault is set by module and
    // code, not by submodule.
    c.submodules = {0, 1};
    c.submodule_settings = {QByteArray(22, '\0'), QByteArray(22, '\0')};
    c.silent_code = 9;
    c.failure = submodule_failure;
    c.reset_counter = [] {
        __ktq_sm_ethernet_modbus_rtu::CKTQ_sm_ethernet_modbus_rtu::settings_poll_counter = 0;
    };
    row("Ethernet Modbus RTU", c);
}

void tst_shared_pacing::sibling_loads_after_a_give_up()
{
    QFETCH(pair_case, c);
    // Which module sees the sending phase of the counter depends on when the
    // first is switched on: both phases, one tick apart.
    for (int shown_after : {6, 7}) {
        // A new rig for each phase, so pages, log and request history start empty and the counts
        // below belong to this pass alone.
        module_rig r;
        // The system module takes index 0, which makes the pair indexes 1 and 2, the numbers used
        // in the rest of the test.
        r.sim.add_system_module();
        for (int k = 0; k < 2; ++k) {
            const int i = r.sim.add_module(c.type, c.submodules, c.custom_id);
            r.sim.modules[i].settings = c.settings;
            if (!c.submodule_settings.isEmpty())
                r.sim.modules[i].submodule_settings = c.submodule_settings;
        }
        // Only module 2 is affected. Module 1 sends the same code and gets its answer, so a
        // failure to load there can come only from sharing the counter.
        r.sim.faults.add_line_fault({uint8_t(2), c.silent_code, line_mode::unheard});
        // Without this the second pass would start from the count the first one left, and 6 and 7
        // ticks would no longer be sure to give opposite phases.
        c.reset_counter();
        QVERIFY(r.discover());

        r.show(2);
        r.ticks(shown_after);
        r.show(1);
        // Waits for both outcomes, since either may come first. The 600 ticks only bound the wait
        // when one of them never happens.
        for (int t = 0; t < 600 && !(loaded(r, 1, c) && count_failures(r, c.failure) > 0); ++t)
            r.tick();
        QVERIFY2(loaded(r, 1, c), qPrintable(QStringLiteral("shown after %1 ticks").arg(shown_after)));
        QVERIFY(!loaded(r, 2, c));
        // The second gave up, once; the first never did.
        QCOMPARE(count_failures(r, c.failure), 1);
        // A give-up must follow real requests; a count of 0 would mean the second module failed
        // without having asked.
        const int asked = r.sim.count_requests(2, c.silent_code);
        QVERIFY(asked > 0);
        // A hundred more ticks show that the give-up is final: no further request from module 2
        // and no second failure line from either module.
        r.ticks(100);
        QCOMPARE(r.sim.count_requests(2, c.silent_code), asked);
        QCOMPARE(count_failures(r, c.failure), 1);
    }
}

QTEST_MAIN(tst_shared_pacing)
#include "tst_shared_pacing.moc"
