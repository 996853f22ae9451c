// What the operator does on the whole device, over a real line: every write
// and command ends with one word, whatever the line does to its answer, and no
// page goes on showing what the device does not hold.
#include "requests/awaited_acks.h"
#include "ask_timing.h"
#include "line_rig.h"
#include "operator_edit.h"
#include "warning_guard.h"

#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

namespace {

// One button of one page and the acknowledgement it waits for.
struct command_row
{
    const char* module;   // the module's name
    const char* button;
    uint8_t code;
    const char* accepted;
};

// Per module, the switch-off comes last: the rows before it need the module on.
const command_row commands[] = {
    {"Системный", "System_Settings_set_Btn", 8, "настройки установлены"},
    {"Системный", "System_Settings_Save_Btn", 25, "настройки успешно сохранены в память устройства"},
    {"Системный", "System_Setting_Load_Btn", 26, "настройки успешно загружены из памяти устройства"},
    {"Преобразователь", "Sensor_Correction_AddPointTbl_Btn", 58, "точка добавлена в таблицу коррекции"},
    {"Преобразователь", "Sensor_Correction_SaveTbl_Btn", 54, "таблица коррекции сохранена"},
    {"Преобразователь", "Sensor_Correction_ClearTbl_Btn", 50, "таблица коррекции очищена"},
    {"Позиционер", "Positioner_RefSearchCmd_Btn", 20, "поиск референтной метки начат"},
    {"Позиционер", "Positioner_GoToCmd_Btn", 21, "начато перемещение в заданную координату"},
    {"Позиционер", "Positioner_GoToWSpeedCmd_Btn", 22,
     "начато перемещение в заданную координату с ограничением скорости"},
    {"Позиционер", "Positioner_StopCmd_Btn", 23, "команда остановки принята"},
    {"Позиционер", "Positioner_Settings_Set_Btn", 8, "настройки изменены"},
    {"Позиционер", "Positioner_StateChange_Btn", 4, "состояние изменено"},
    {"Зоны", "Zone_settings_set_Btn", 8, "настройки изменены"},
    {"Зоны", "Zone_StateChange_Btn", 4, "состояние изменено"},
    {"Математический", "Mat_SettingsSave_Btn", 8, "настройки изменены"},
    {"Процессор g-кодов", "Gmachine_Control_Start_Btn", 29, "программа запущена"},
    {"Процессор g-кодов", "Gmachine_Control_Pause_Btn", 32, "программа приостановлена"},
    {"Процессор g-кодов", "Gmachine_Control_NextFrame_Btn", 33, "переход к следующему кадру выполнен"},
    {"Процессор g-кодов", "Gmachine_Control_Stop_Btn", 31, "выполнение программы остановлено"},
    {"Процессор g-кодов", "Gmachine_Settings_Set_Btn", 8, "настройки изменены"},
    {"Виртуальные преобразователи", "SetSettings_Btn", 8, "настройки изменены"},
};

// The row's page shown and loaded, its button clicked with the watched
// acknowledgement lost, late or doubled as the rig says, and the ticks run
// past the acknowledgement's wait. Empty when it went, else what failed.
QString press_command(line_rig& f, const command_row& c, bool lost)
{
    module_rig& r = f.r;
    const QString what = QString::fromUtf8(c.module) + QLatin1Char('/') + QLatin1String(c.button);
    const int i = module_named(r, QString::fromUtf8(c.module));
    if (i < 0)
        return what;
    r.show(uint8_t(i));
    if (!r.tick_until([&] { return loaded(r, i); }))
        return what + " did not load";
    r.ticks(5);
    auto* b = module_rig::child<QPushButton>(dynamic_cast<QWidget*>(r.module(i)), c.button);
    if (!b->isEnabled())
        return what + " is not enabled";
    r.take_logs();
    f.watch(i, c.code, lost);
    QTest::mouseClick(b, Qt::LeftButton);
    if (!r.tick_until([&] { return f.answered(); }, 20))
        return what + " never answered";
    r.ticks(ack_ticks + 10);
    f.watch(0, 0, false);
    return QString();
}

} // namespace

class tst_full_device_commands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void every_command_ends_with_one_word_data();
    void every_command_ends_with_one_word();
    void lost_settings_write_goes_again_data();
    void lost_settings_write_goes_again();
    void a_device_that_restarted_is_fetched_again_data();
    void a_device_that_restarted_is_fetched_again();
    void late_acknowledgements_end_with_their_success_data() { forms(); }
    void late_acknowledgements_end_with_their_success();
    void refused_settings_write_shows_what_the_device_kept_data() { forms(); }
    void refused_settings_write_shows_what_the_device_kept();
    void load_from_memory_shows_the_stored_values_data() { forms(); }
    void load_from_memory_shows_the_stored_values();
    void every_page_loads_through_a_periodic_loss_data() { forms(); }
    void every_page_loads_through_a_periodic_loss();

private:
    static void forms()
    {
        QTest::addColumn<modbus_tunnel::form_t>("form");
        QTest::newRow("RTU") << modbus_tunnel::form_t::RTU;
        QTest::newRow("MBAP") << modbus_tunnel::form_t::MBAP;
    }
};

void tst_full_device_commands::every_command_ends_with_one_word_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<bool>("lost");
    QTest::newRow("RTU, acknowledgement lost") << modbus_tunnel::form_t::RTU << true;
    QTest::newRow("MBAP, acknowledgement lost") << modbus_tunnel::form_t::MBAP << true;
    QTest::newRow("RTU, acknowledgement twice") << modbus_tunnel::form_t::RTU << false;
    QTest::newRow("MBAP, acknowledgement twice") << modbus_tunnel::form_t::MBAP << false;
}

// Each button clicked once while the answer that carries its acknowledgement
// is lost (a frame the splitter drops) or comes twice: one failure text and
// no success, or one success text, and nothing more however long one waits.
void tst_full_device_commands::every_command_ends_with_one_word()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(bool, lost);
    line_rig f(form);
    QVERIFY(f.start());
    module_rig& r = f.r;
    for (const command_row& c : commands) {
        const QString name = QString::fromUtf8(c.module);
        const QString accepted = QString::fromUtf8(c.accepted);
        const QString what = name + QLatin1Char('/') + QLatin1String(c.button);
        const QString failed = press_command(f, c, lost);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QStringList expected{lost ? QStringLiteral("3 %1:  нет ответа на запрос").arg(name)
                                        : QStringLiteral("2 %1:  %2").arg(name, accepted)};
        const QStringList got = words(r.take_logs(), name, accepted);
        QVERIFY2(got == expected, qPrintable(what + ": " + got.join(QLatin1String(" | "))));
    }
    QCOMPARE(r.link.connection_state, uint32_t(CONNECTION_CONNECTED));
}

void tst_full_device_commands::lost_settings_write_goes_again_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::newRow("RTU") << modbus_tunnel::form_t::RTU;
    QTest::newRow("MBAP") << modbus_tunnel::form_t::MBAP;
}

// The cycle time typed and set while the request is lost on its way (the
// device neither applies nor answers it): the line shows it lost, the same
// block goes again, and the device takes it; no "нет ответа на запрос".
void tst_full_device_commands::lost_settings_write_goes_again()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    QVERIFY(f.start());
    module_rig& r = f.r;
    auto* box = f.cycle_time_box();
    auto* page = f.system_page();
    const int held = qFromLittleEndian<quint16>(r.sim.modules[0].settings.constData());
    QCOMPARE(box->value(), held);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "77");
    QCOMPARE(box->value(), 77);
    r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(page, "System_Settings_set_Btn"), Qt::LeftButton);
    // The tick that carries the write reaches no device.
    SimDevice* device = r.transport.sim;
    r.transport.sim = nullptr;
    r.tick();
    r.transport.sim = device;
    QVERIFY(r.sent(0, 8).isEmpty());
    box->clearFocus();
    r.ticks(60);
    const QStringList logs = r.take_logs();
    QCOMPARE(logs.filter(QStringLiteral("Системный")),
             (QStringList{QStringLiteral("0 Системный:  изменение настроек модуля..."),
                          QStringLiteral("2 Системный:  настройки установлены")}));
    QCOMPARE(r.sent(0, 8).size(), 1);
    QCOMPARE(box->value(), 77);
    QCOMPARE(qFromLittleEndian<quint16>(r.sim.modules[0].settings.constData()), quint16(77));
}

void tst_full_device_commands::a_device_that_restarted_is_fetched_again_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::newRow("RTU") << modbus_tunnel::form_t::RTU;
    QTest::newRow("MBAP") << modbus_tunnel::form_t::MBAP;
}

// The operator sets the cycle time to 77 and switches three modules off; the
// device falls silent for 3 s and comes back from its initial state. Then the
// system page and every page shown afterwards fetch again and show the
// device's values; nothing is written.
void tst_full_device_commands::a_device_that_restarted_is_fetched_again()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    const QVector<SimModule> initial = f.r.sim.modules;
    QVERIFY(f.start());
    module_rig& r = f.r;
    const int held = qFromLittleEndian<quint16>(initial[0].settings.constData());

    r.show(0);
    r.ticks(5);
    auto* page = dynamic_cast<QWidget*>(r.module(0));
    auto* box = module_rig::child<QSpinBox>(page, "System_Settings_ProcessTime_SpnBx");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "77");
    QTest::mouseClick(module_rig::child<QPushButton>(page, "System_Settings_set_Btn"), Qt::LeftButton);
    box->clearFocus();
    r.ticks(5);
    QCOMPARE(qFromLittleEndian<quint16>(r.sim.modules[0].settings.constData()), quint16(77));
    const char* off[][2] = {{"Позиционер", "Positioner_StateChange_Btn"},
                            {"Зоны", "Zone_StateChange_Btn"},
                            {"Математический", "Mat_State_Btn"}};
    for (const auto& o : off) {
        const int i = module_named(r, QString::fromUtf8(o[0]));
        QVERIFY(i > 0);
        r.show(uint8_t(i));
        r.ticks(5);
        QTest::mouseClick(module_rig::child<QPushButton>(dynamic_cast<QWidget*>(r.module(i)), o[1]),
                          Qt::LeftButton);
        QVERIFY(r.tick_until([&] { return r.module(i)->get_state() != 0; }, 20));
    }
    r.show(0);
    r.ticks(5);
    QCOMPARE(box->value(), 77);

    // Silent for 3 s, then back from its initial state.
    r.sim.faults.silent = true;
    r.ticks(300);
    r.sim.modules = initial;
    r.sim.faults.silent = false;
    r.take_logs();
    r.sim.clear_log();
    QVERIFY(r.tick_until([&] { return r.link.connection_state == CONNECTION_CONNECTED; }, 10));
    r.ticks(30);
    QCOMPARE(box->value(), held);

    // Every page shown afterwards asks for its settings again and shows them.
    for (int i = 1; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] { return loaded(r, i); }), qPrintable(r.module(i)->get_name()));
        r.ticks(10);
        const bool fetches = !initial[i].settings.isEmpty() || !initial[i].submodule_settings.isEmpty();
        if (fetches)
            QVERIFY2(r.sim.count_requests(uint8_t(i), 7) + r.sim.count_requests(uint8_t(i), 9) > 0,
                     qPrintable(r.module(i)->get_name() + " not fetched again"));
    }
    // Nothing was written after the restart.
    for (const SimRequest& q : r.sim.requests)
        QVERIFY2(q.code != 8 && q.code != 10 && q.code != 4,
                 qPrintable(QStringLiteral("module %1 code %2").arg(q.module).arg(q.code)));
    const QStringList logs = r.take_logs();
    QVERIFY2(logs.filter(QStringLiteral("нет ответа на запрос")).isEmpty(), qPrintable(logs.join('\n')));
}

// Every button clicked once while its acknowledgement comes 200 ms late: the
// device applied it, so each ends with its one success text, no failure.
void tst_full_device_commands::late_acknowledgements_end_with_their_success()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    QVERIFY(f.start());
    module_rig& r = f.r;
    f.late_by = 20;
    QSet<QString> modules;
    for (const command_row& c : commands) {
        const QString name = QString::fromUtf8(c.module);
        const QString accepted = QString::fromUtf8(c.accepted);
        const QString what = name + QLatin1Char('/') + QLatin1String(c.button);
        const QString failed = press_command(f, c, false);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY2(f.left_held == 0, qPrintable(what + " still held"));
        const QStringList got = words(r.take_logs(), name, accepted);
        QVERIFY2(got == QStringList{QStringLiteral("2 %1:  %2").arg(name, accepted)},
                 qPrintable(what + ": " + got.join(QLatin1String(" | "))));
        modules.insert(name);
    }
    QVERIFY(modules.size() >= 6);
}

// The device refuses a settings write and keeps its block: the page says so
// once and then shows what the device holds, not the value typed.
void tst_full_device_commands::refused_settings_write_shows_what_the_device_kept()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    QVERIFY(f.start());
    module_rig& r = f.r;
    r.sim.faults.refuse_codes = {8, 10};
    struct page_row
    {
        const char* module;
        const char* box;
        const char* button;
        const char* typed;
    };
    const page_row pages[] = {
        {"Системный", "System_Settings_ProcessTime_SpnBx", "System_Settings_set_Btn", "77"},
        {"Виртуальные преобразователи", "UpdInterval_SpnBx", "SetSettings_Btn", nullptr},
        {"Процессор g-кодов", "Gmachine_Settings_Cycles_SpnBx", "Gmachine_Settings_Set_Btn", nullptr},
    };
    for (const page_row& p : pages) {
        const QString name = QString::fromUtf8(p.module);
        const int i = module_named(r, name);
        QVERIFY2(i >= 0, p.module);
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] { return loaded(r, i); }), p.module);
        r.ticks(5);
        auto* page = dynamic_cast<QWidget*>(r.module(i));
        auto* m = dynamic_cast<__ktq_module::CKTQ_module_base*>(r.module(i));
        const QByteArray held = r.sim.modules[i].settings;
        // Typed into the focused box: a number, or one step up as the arrow key.
        auto* box = module_rig::child<QSpinBox>(page, p.box);
        const int shown = box->value();
        enter_value(box, QString::number(p.typed ? QString::fromUtf8(p.typed).toInt() : shown + 1));
        box->clearFocus();
        QVERIFY(box->value() != shown);
        const int typed = box->value();
        r.take_logs();
        r.sim.clear_log();
        QTest::mouseClick(module_rig::child<QPushButton>(page, p.button), Qt::LeftButton);
        QVERIFY2(r.tick_until([&] { return r.sim.count_requests(uint8_t(i), 7) > 0 && !m->settings_fetch.needed; }, 100),
                 qPrintable(name + " not fetched after the refusal"));
        r.ticks(5);
        const QStringList logs = r.take_logs();
        QCOMPARE(logs.filter(QStringLiteral("отказано")).size(), 1);
        QVERIFY2(logs.filter(QStringLiteral("нет ответа")).isEmpty(), qPrintable(logs.join('\n')));
        QCOMPARE(r.sim.modules[i].settings, held);
        QVERIFY2(box->value() != typed, qPrintable(name + ": " + logs.join(QLatin1String(" | "))));
        QCOMPARE(box->value(), shown);
    }
}

// "Загрузить": the device loads its stored settings, which differ from what
// the pages show; the system page, and every page shown afterwards, shows
// what the device now holds.
void tst_full_device_commands::load_from_memory_shows_the_stored_values()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    QVERIFY(f.start());
    module_rig& r = f.r;
    auto* box = f.cycle_time_box();
    auto* page = f.system_page();
    // What the device has stored: another cycle time, and another block for
    // every other module (its first byte changed).
    QByteArray stored = r.sim.modules[0].settings;
    qToLittleEndian<quint16>(quint16(box->value() + 3), stored.data());
    QVector<QByteArray> blocks;
    for (int i = 0; i < module_count(r); ++i) {
        QByteArray b = r.sim.modules[i].settings;
        if (i > 0 && !b.isEmpty())
            b[0] = char(uint8_t(b[0]) ^ 1);
        blocks.append(b);
    }
    blocks[0] = stored;
    for (int i = 0; i < module_count(r); ++i)
        r.sim.modules[i].settings = blocks[i];
    r.sim.clear_log();
    r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(page, "System_Setting_Load_Btn"), Qt::LeftButton);
    r.ticks(10);
    QCOMPARE(box->value(), int(qFromLittleEndian<quint16>(stored.constData())));
    QVERIFY(r.take_logs().contains(
        QStringLiteral("2 Системный:  настройки успешно загружены из памяти устройства")));
    // Every other page fetches when it is next shown, not before.
    for (int i = 1; i < module_count(r); ++i)
        QCOMPARE(r.sim.count_requests(uint8_t(i), 7), 0);
    for (int i = 1; i < module_count(r); ++i) {
        if (blocks[i].isEmpty())
            continue;
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] { return r.sim.count_requests(uint8_t(i), 7) > 0 && loaded(r, i); }),
                 qPrintable(r.module(i)->get_name() + " not fetched after the load"));
    }
    // Nothing was written.
    for (const SimRequest& q : r.sim.requests)
        QVERIFY2(q.code != 8 && q.code != 10, qPrintable(QStringLiteral("module %1 code %2").arg(q.module).arg(q.code)));
    const QStringList logs = r.take_logs();
    QVERIFY2(logs.filter(QStringLiteral("не удалось")).isEmpty(), qPrintable(logs.join('\n')));
}

// Exactly every tenth answer is lost on the line while every page is shown
// once: no re-ask falls on the lost phase every time, so every page loads
// and none gives up.
void tst_full_device_commands::every_page_loads_through_a_periodic_loss()
{
    QFETCH(modbus_tunnel::form_t, form);
    line_rig f(form);
    f.line.spoil = [](int send) { return send % 10 == 9; };
    QVERIFY(f.start());
    module_rig& r = f.r;
    for (int i = 0; i < module_count(r); ++i) {
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] { return loaded(r, i); }, 1000), qPrintable(not_loaded(r, i)));
        // The page's own fetches after its block (strings, tables, channels).
        r.ticks(300);
    }
    const QStringList logs = r.take_logs();
    QVERIFY2(logs.filter(QStringLiteral("не удалось")).isEmpty(), qPrintable(logs.join('\n')));
    QVERIFY(f.line.frames_spoilt > 100);
}

QTEST_MAIN(tst_full_device_commands)
#include "tst_full_device_commands.moc"
