#include "comm_fixture.h"
#include "operator_edit.h"
#include "warning_guard.h"
#include "ask_timing.h"

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

// Every write and command button of the communication pages, through the
// real tick: its answer lost (one "нет ответа на запрос" under its owner's
// name on the first tick after its wait, nothing more, also when the answer
// comes late; a lost settings write fetches the block again and the page
// shows the device's value), and its answer doubled (one text). The
// counters' "Обновить" are reads: a lost answer is asked again, one of
// another length too, spaced, ending with the read's own failure text.
namespace {

const QString no_answer = QStringLiteral("нет ответа на запрос");

// A container and its submodules as the device has them, the page's one active.
struct page_device
{
    uint16_t type;
    QVector<uint16_t> subs;
    QVector<QByteArray> blocks;
    int mode;
};

page_device device_of(const QString& page)
{
    const QVector<uint16_t> rs485{0x0100, 0x0101, 0x0102}, two{0x0100, 0x0101};
    const QVector<QByteArray> rs485_blocks{hex("01 05 E8 03 80 25 00 00 01 02"), hex("01 03 01 10 05 01"),
                                           hex("00 C2 01 00 E8 03 00 05 01 00 01 00 01")};
    const QVector<QByteArray> ethernet_blocks{QByteArray(22, '\x03'), QByteArray(22, '\x04')};
    const QVector<QByteArray> radio_blocks{hex("03 02 01 01 02 04 0A 01 C8 00 01") + QByteArray(41, '\x01'),
                                           hex("01 AA BB 02 14 00 01 CC")};
    if (page == QStringLiteral("RS-485") || page == QStringLiteral("Modbus"))
        return {0x0102, rs485, rs485_blocks, 0};
    if (page == QStringLiteral("Kvro"))
        return {0x0102, rs485, rs485_blocks, 1};
    if (page == QStringLiteral("233/2"))
        return {0x0102, rs485, rs485_blocks, 2};
    if (page == QStringLiteral("Ethernet") || page == QStringLiteral("Ethernet RTU"))
        return {0x010A, two, ethernet_blocks, 0};
    if (page == QStringLiteral("Ethernet TCP"))
        return {0x010A, two, ethernet_blocks, 1};
    if (page == QStringLiteral("radio") || page == QStringLiteral("sync") || page == QStringLiteral("sync statistics"))
        return {0x010E, two, radio_blocks, 0};
    return {0x010E, two, radio_blocks, 1};   // the link's pages
}

// The page a row's button is on, the container switched on and its
// submodule's settings read.
struct ack_page
{
    std::unique_ptr<comm_fixture> f;
    QWidget* root = nullptr;   // where the row's button and editor are
    bool up = false;

    explicit ack_page(const QString& page)
    {
        const page_device d = device_of(page);
        f.reset(new comm_fixture(d.type, d.subs, d.blocks, uint8_t(d.mode)));
        f->device_module().blobs[QStringLiteral("link_state")] = hex("00");
        if (!f->bring_up())
            return;
        f->r.ticks(10);   // the radio link polls every value once
        const bool container = page == QStringLiteral("RS-485") || page == QStringLiteral("Ethernet")
            || page == QStringLiteral("radio");
        root = container ? dynamic_cast<QWidget*>(f->container())
                         : dynamic_cast<QWidget*>(f->container()->active_submodule());
        if (!root)
            return;
        // The settings of the radio link and the statistics of the sync are one ">" away.
        if (page == QStringLiteral("link settings") || page == QStringLiteral("sync statistics")) {
            module_rig::child<QPushButton>(root, "OptionFieldSelect_Btn")->click();
            f->r.ticks(2);
        }
        up = true;
    }

    module_rig& r() { return f->r; }
    int count(const QString& line) const { return f->r.log_lines().count(line); }
};


} // namespace

class tst_comm_acks : public QObject
{
    Q_OBJECT

    static void rows()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<QString>("editor");     // a settings write: an editor it sends
        QTest::addColumn<QByteArray>("answer");  // as the device gives it
        const QByteArray ack = hex("F0");
        QTest::newRow("RS-485 state") << "RS-485" << "Modbus_StateChange_Btn" << 4 << "RS-485"
                                      << "состояние изменено" << "" << ack;
        QTest::newRow("RS-485 mode") << "RS-485" << "Modbus_ModeChange_Btn" << 6 << "RS-485" << "режим изменен"
                                     << "" << ack;
        QTest::newRow("radio state") << "radio" << "ModuleStateChange_Btn" << 4 << "Радио"
                                     << "состояние изменено" << "" << ack;
        QTest::newRow("radio mode") << "radio" << "ModuleModeChange_Btn" << 6 << "Радио" << "режим изменен" << ""
                                    << ack;
        QTest::newRow("Ethernet state") << "Ethernet" << "Ethernet_StateChange_Btn" << 4 << "Ethernet"
                                        << "состояние изменено" << "" << ack;
        QTest::newRow("Ethernet mode") << "Ethernet" << "Ethernet_ModeChange_Btn" << 6 << "Ethernet"
                                       << "режим изменен" << "" << ack;
        QTest::newRow("Modbus settings") << "Modbus" << "Modbus_SetSet_Btn" << 10 << "Modbus"
                                         << "настройки установлены" << "Modbus_Addres_SpnBx" << ack;
        QTest::newRow("Modbus error reset") << "Modbus" << "Modbus_ResetErrCntr_Btn" << 61 << "Modbus"
                                            << "значение счетчика ошибок сброшено" << "" << ack;
        QTest::newRow("Kvro settings") << "Kvro" << "Kvro_Settings_Set_Btn" << 10 << "Квро"
                                       << "настройки установлены" << "Kvro_AxisN_SpnBx" << ack;
        QTest::newRow("233/2 settings") << "233/2" << "Settings_Set_Btn" << 10 << "233/2"
                                        << "настройки установлены" << "Device_Address_SpnBx" << ack;
        for (const char* framing : {"RTU", "TCP"}) {
            const QString page = QStringLiteral("Ethernet %1").arg(QLatin1String(framing));
            const QString owner = framing == QLatin1String("RTU") ? QStringLiteral("Modbus RTU over TCP/IP")
                                                                  : QStringLiteral("Modbus TCP/IP");
            QTest::addRow("%s settings", framing) << page << "Ethernet_Settings_Set_Btn" << 10 << owner
                                                  << "настройки установлены"
                                                  << "Ethernet_Settings_ModbusAddress_SpnBx" << ack;
            QTest::addRow("%s error reset", framing) << page << "Ethernet_ResetErrCntr_Btn" << 61 << owner
                                                     << "счетчик ошибок сброшен" << "" << ack;
        }
        QTest::newRow("sync settings") << "sync" << "SettingsSet_Btn" << 10 << "Синхро"
                                       << "настройки установлены" << "SyncErrorCriticalSeries_SpnBx" << ack;
        QTest::newRow("sync error reset") << "sync statistics" << "ErrorCntrsClear_Btn" << 62 << "Синхро"
                                          << "счетчики ошибок сброшены" << "" << ack;
        const QString link = QStringLiteral("ВКЭ Линк");
        QTest::newRow("link settings") << "link settings" << "SetConf_Btn" << 10 << link
                                       << "настройки установлены" << "CritErrRate_SpnBx" << ack;
        QTest::newRow("link error reset") << "link" << "ErrorCntrsClear_Btn" << 62 << link
                                          << "счетчики ошибок сброшены" << "" << ack;
        QTest::newRow("sensors off") << "link" << "ExecPwrOff_Btn" << 70 << link
                                     << "команда на выключение преобразователей принята" << "" << ack;
        QTest::newRow("relative zero") << "link" << "ExecRelSwitch_Btn" << 71 << link
                                       << "команда на переключение в относительную СО принята" << "" << ack;
        QTest::newRow("task") << "link" << "ExecTaskSet_Btn" << 72 << link << "команда на установку задания принята"
                              << "" << ack;
        QTest::newRow("absolute") << "link" << "ExecAbsSwitch_Btn" << 73 << link
                                  << "команда на переключения на абсолютную СО принята" << "" << ack;
        QTest::newRow("sensor offset") << "link" << "ExecOffsetSet_Btn" << 74 << link
                                       << "команда на установку смещения принята" << "" << ack;
    }

    // The counters' "Обновить": reads, not commands.
    static void read_rows()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("updated");
        QTest::addColumn<QString>("label");      // where the value is shown
        QTest::addColumn<QString>("blob");       // the device's value
        QTest::addColumn<QByteArray>("value");   // another one than it had
        QTest::addColumn<QString>("shown");      // as the page then shows it
        QTest::newRow("Modbus error count") << "Modbus" << "Modbus_UpdErrCntr_Btn" << 60 << "Modbus"
                                            << "значение счетчика ошибок обновлено" << "Modbus_ErrCntr_Txt"
                                            << "error_counter" << hex("09 01 00 00") << "Количество ошибок: 265";
        QTest::newRow("RTU error count") << "Ethernet RTU" << "Ethernet_UpdErrCntr_Btn" << 60
                                         << "Modbus RTU over TCP/IP" << "значение счетчика ошибок обновлено"
                                         << "Ethernet_ErrCntr_Txt" << "error_counter" << hex("09 01 00 00")
                                         << "Количество ошибок: 265";
        QTest::newRow("TCP error count") << "Ethernet TCP" << "Ethernet_UpdErrCntr_Btn" << 60 << "Modbus TCP/IP"
                                         << "значение счетчика ошибок обновлено" << "Ethernet_ErrCntr_Txt"
                                         << "error_counter" << hex("09 01 00 00") << "Количество ошибок: 265";
        QTest::newRow("TCP global errors") << "Ethernet TCP" << "pushButton" << 63 << "Modbus TCP/IP"
                                           << "счетчик глобальных проблем обновлен" << "Ethernet_FailCntr_Txt"
                                           << "fail_counter" << hex("09 01") << "Глобальных ошибок: 265";
    }

private slots:
    void initTestCase() { install_warning_guard(); }

    void lost_answer_data() { rows(); }
    void lost_answer();
    void doubled_answer_data() { rows(); }
    void doubled_answer();
    void counter_read_asks_again_data() { read_rows(); }
    void counter_read_asks_again();
    void counter_read_of_wrong_length_data() { read_rows(); }
    void counter_read_of_wrong_length();
};

void tst_comm_acks::lost_answer()
{
    QFETCH(QString, page);
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, accepted);
    QFETCH(QString, editor);
    QFETCH(QByteArray, answer);
    ack_page p(page);
    QVERIFY(p.up);
    module_rig& r = p.r();
    auto* pressed = module_rig::child<QPushButton>(p.root, qPrintable(button));
    QVERIFY(pressed->isEnabled());
    QSpinBox* box = editor.isEmpty() ? nullptr : module_rig::child<QSpinBox>(p.root, qPrintable(editor));
    const int device_value = box ? box->value() : 0;
    if (box) {
        enter_value(box, QString::number(device_value + 1));
        QCOMPARE(box->value(), device_value + 1);
    }
    int unheard = r.sim.faults.add_line_fault({comm_index, uint8_t(code), line_mode::unheard});
    r.take_logs();
    const int fetches = p.f->sent(9).size();
    const int sends = p.f->sent(uint8_t(code)).size();
    press_button(pressed);

    const QString failed = QStringLiteral("3 %1:  %2").arg(owner, no_answer);
    const QString success = QStringLiteral("2 %1:  %2").arg(owner, accepted);
    const bool block = code == 10;
    if (block) {
        // A settings block goes again each time the line shows its answer
        // lost, the same bytes; the last loss says it.
        r.ticks(settings_write_ticks);
        QCOMPARE(p.count(failed), 1);
        const QVector<QByteArray> sent = p.f->sent(uint8_t(code)).mid(sends);
        QCOMPARE(sent.size(), write_sends);
        QCOMPARE(sent.count(sent.first()), write_sends);
    } else {
        // Sent in the first tick after the press, it is given up 51 polls later.
        r.ticks(ack_ticks + 1);
        QCOMPARE(p.count(failed), 0);
        r.tick();
        QCOMPARE(p.count(failed), 1);
        QCOMPARE(p.f->sent(uint8_t(code)).size(), sends + 1);
    }

    // A lost write: the page asks for the block again and shows what the device holds.
    r.sim.faults.remove_line_fault(unheard);
    r.ticks(12);
    if (box) {
        QVERIFY(p.f->sent(9).size() > fetches);
        QCOMPARE(box->value(), device_value);
    }

    // The answer comes after all: nothing more.
    bool once = true;
    r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (once)
            records.append({comm_index, uint8_t(code), answer});
        once = false;
    };
    r.ticks(3);
    QVERIFY(!once);
    QCOMPARE(p.count(failed), 1);
    QCOMPARE(p.count(success), 0);
    QCOMPARE(p.f->sent(uint8_t(code)).size(), sends + (block ? write_sends : 1));
}

void tst_comm_acks::doubled_answer()
{
    QFETCH(QString, page);
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, accepted);
    ack_page p(page);
    QVERIFY(p.up);
    module_rig& r = p.r();
    auto* pressed = module_rig::child<QPushButton>(p.root, qPrintable(button));
    const int doubled = r.sim.faults.add_line_fault({comm_index, code, line_mode::doubled});
    r.take_logs();
    const int before = p.f->sent(uint8_t(code)).size();
    press_button(pressed);
    // Past the whole wait: the copy leaves no wait behind to fail.
    r.ticks(ack_ticks + 2);
    QCOMPARE(p.f->sent(uint8_t(code)).size(), before + 1);
    QCOMPARE(r.sim.faults.line_taken(doubled), 1);
    QCOMPARE(p.count(QStringLiteral("3 %1:  %2").arg(owner, no_answer)), 0);
    QCOMPARE(p.count(QStringLiteral("2 %1:  %2").arg(owner, accepted)), 1);
}

// A counter's "Обновить" whose first answer the line loses: asked again, the
// value comes, no "нет ответа на запрос". Every answer lost: asked five times
// in all, then that one text; pressed again, it asks anew, and an answer that
// comes twice is taken once. A press while the read is on its way joins it.
void tst_comm_acks::counter_read_asks_again()
{
    QFETCH(QString, page);
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, updated);
    ack_page p(page);
    QVERIFY(p.up);
    module_rig& r = p.r();
    auto* pressed = module_rig::child<QPushButton>(p.root, qPrintable(button));
    const QString asked = QStringLiteral("0 %1:  запрос выполнения команды...").arg(owner);
    const QString failed = QStringLiteral("3 %1:  %2").arg(owner, no_answer);
    const QString got = QStringLiteral("2 %1:  %2").arg(owner, updated);

    line_fault once;
    once.module = comm_index;
    once.code = code;
    once.count = 1;
    r.sim.faults.add_line_fault(once);
    r.take_logs();
    int sends = p.f->sent(uint8_t(code)).size();
    press_button(pressed);
    press_button(pressed);
    r.ticks(100);
    QCOMPARE(p.f->sent(uint8_t(code)).size(), sends + 2);
    QCOMPARE(r.take_logs().filter(owner), (QStringList{asked, got}));

    line_fault always;
    always.module = comm_index;
    always.code = code;
    const int lost = r.sim.faults.add_line_fault(always);
    sends = p.f->sent(uint8_t(code)).size();
    press_button(pressed);
    r.ticks(200);
    QCOMPARE(p.f->sent(uint8_t(code)).size(), sends + 5);
    QCOMPARE(r.take_logs().filter(owner), (QStringList{asked, failed}));

    // Its answer doubled: one value, one text.
    r.sim.faults.remove_line_fault(lost);
    line_fault twice;
    twice.module = comm_index;
    twice.code = code;
    twice.mode = line_mode::doubled;
    r.sim.faults.add_line_fault(twice);
    press_button(pressed);
    r.ticks(ack_ticks + 2);
    QCOMPARE(p.f->sent(uint8_t(code)).size(), sends + 6);
    QCOMPARE(r.take_logs().filter(owner), (QStringList{asked, got}));
}

// A counter's "Обновить" answered with another length than the value's: an
// answer came, so it is asked again within the read's asks, spaced, never
// at two polls running, and then ends with its own failure text, never "нет
// ответа на запрос"; the page keeps what it showed. The right length then:
// one ask, the value.
void tst_comm_acks::counter_read_of_wrong_length()
{
    QFETCH(QString, button);
    QFETCH(QString, page);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, updated);
    QFETCH(QString, label);
    QFETCH(QString, blob);
    QFETCH(QByteArray, value);
    QFETCH(QString, shown);
    ack_page p(page);
    QVERIFY(p.up);
    module_rig& r = p.r();
    auto* pressed = module_rig::child<QPushButton>(p.root, qPrintable(button));
    auto* text = module_rig::child<QLabel>(p.root, qPrintable(label));
    const QString before = text->text();
    QVERIFY(before != shown);
    const QString asked = QStringLiteral("0 %1:  запрос выполнения команды...").arg(owner);

    p.f->device_module().blobs[blob] = value;
    r.sim.faults.wrong_length_codes = {uint8_t(code)};
    r.take_logs();
    press_button(pressed);
    const QVector<int> at = p.f->send_ticks(uint8_t(code), 300);
    QCOMPARE(at.size(), 1 + read_re_asks);
    // Spaced: never at two ticks running, each gap at least the one before.
    for (int i = 1; i < at.size(); ++i) {
        const QString where = QStringLiteral("asks at %1 and %2").arg(at[i - 1]).arg(at[i]);
        QVERIFY2(at[i] - at[i - 1] >= 2, qPrintable(where));
        QVERIFY2(i == 1 || at[i] - at[i - 1] >= at[i - 1] - at[i - 2], qPrintable(where));
    }
    QVERIFY(at.last() - at.first() < ack_ticks);   // answered, not waited out
    const QStringList logs = r.take_logs();
    QCOMPARE(logs.filter(owner),
             (QStringList{asked, QStringLiteral("3 %1:  не удалось выполнить команду").arg(owner)}));
    QVERIFY(logs.filter(no_answer).isEmpty());
    QCOMPARE(text->text(), before);

    r.sim.faults.wrong_length_codes.clear();
    press_button(pressed);
    QCOMPARE(p.f->send_ticks(uint8_t(code), ack_ticks + 2).size(), 1);
    QCOMPARE(r.take_logs().filter(owner), (QStringList{asked, QStringLiteral("2 %1:  %2").arg(owner, updated)}));
    QCOMPARE(text->text(), shown);
}

QTEST_MAIN(tst_comm_acks)
#include "tst_comm_acks.moc"
