/*
 * Drives the wrench control panel against a simulated device and checks the bytes it sends, the
 * log lines it writes and the label texts it shows. Each test builds its own fixture, clicks real
 * buttons or sets simulator answers, then advances the rig by ticks; a click's request goes out at
 * a poll, not at the click itself. Commands wait for an acknowledgement and log how it ended,
 * while the key name request is a read that is asked again when its answer is lost or has the
 * wrong length. Fault tests lose, refuse, resize, delay or repeat answers, and then tick on past
 * the wait to show that nothing more follows.
 */
#include "ack_faults.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "requests/awaited_acks.h"
#include "module_rig.h"
#include "wrench_fixture.h"
#include "warning_guard.h"
#include "requests/bounded_request.h"
#include "widgets/device_text.h"
#include "modules/panels/module_custom_dav320_04k_control_wnd.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>
#include <memory>

namespace {
// Place of the panel's module in both the rig and the simulator, and the module byte of its
// records. Place 0 belongs to the system module.
constexpr uint8_t idx = 1;

// Every command button, its code and the text its acceptance logs.
const struct command_button
{
    // Labels the test row; the failure output shows it.
    const char* name;
    // Object name of the button, by which the fixture finds the widget.
    const char* button;
    uint8_t code;
    // Log text without the severity digit and module name. The rows convert it with
    // QString::fromUtf8, as it holds Cyrillic.
    const char* accepted;
} command_buttons[] = {
    {"mode", "ChangeGSMode_Btn", 30, "режим КГС изменен"},
    {"key", "ChangeHKey_Btn", 31, "активный гидроключ изменен"},
    {"cycles", "ChangeCyclesNum_Btn", 32, "число циклов изменено"},
    {"torque", "ChangeScrewTorque_Btn", 33, "момент шпильки изменен"},
    {"key list", "UpdHKeysList_Btn", 34, "обновление списка гидроключей запущено"},
    {"start", "StartGS_Btn", 35, "КГС запущен"},
    {"fast start", "FastStartGS_Btn", 36, "КГС запущен"},
    {"stop", "StopGS_Btn", 37, "КГС остановлен"},
};

// One rig with a simulated device and the panel under test, already shown. The helpers read the
// simulator's log of sent packets, so a test that counts requests clears that log after its
// set-up.
struct wrench_control_fixture
{
    module_rig r;
    // Set by the constructor from what r.add returns. The fixture itself does not delete it.
    module_custom_dav320_04k_control_wnd* w = nullptr;

    wrench_control_fixture()
    {
        // The order of these calls fixes the numbering: the system module comes first, so the
        // module with id 0x010D lands at place 1, which is idx.
        r.sim.add_system_module();
        r.sim.add_module(0x010D, {}, 2);
        // The null entry fills place 0 on the rig's side, matching the system module in the
        // simulator. Without it the panel would not line up with idx.
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_custom_dav320_04k_control_wnd(nullptr, 0x010D, &r.link, idx, r.device.user_data));
        r.show(idx);
    }

    SimModule& dev() { return r.sim.modules[idx]; }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    // Gives the panel three ticks to learn the device state and returns true once it reads 0,
    // which is the "on" state here. Callers wrap it in QVERIFY, so a panel that stays off stops
    // the test early.
    bool switch_on()
    {
        r.ticks(3);
        return w->get_state() == 0;
    }

    // Sends a real mouse click, so the button's own signal path is exercised and a disabled button
    // would do nothing. Tick the rig afterwards to get the request sent.
    void click(const char* button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }

    // Status codes (38, 40) the module asked per tick, from the packets sent.
    QVector<int> status_codes_per_packet() const
    {
        // One entry per packet: 0 for no status request, the code itself for a single one, and -1
        // when a packet holds two or more. A comparison with 0, 38 or 40 therefore also proves
        // that the two were not sent together.
        QVector<int> out;
        for (const QByteArray& p : r.sim.packets) {
            int code = 0;
            for (const auto& q : parse_packet(p))
                if (q.module == idx && (q.code == 38 || q.code == 40))
                    code = code ? -1 : q.code;
            out << code;
        }
        return out;
    }

    // The records of module 1 with this code, whole, from the packets sent.
    QVector<QByteArray> records(uint8_t code) const
    {
        QVector<QByteArray> out;
        // Rebuilds the record as length, module, code, data. The length byte counts itself, the
        // module and the code, so six data bytes give 9.
        for (const auto& q : r.sim.requests)
            if (q.module == idx && q.code == code)
                out << QByteArray(1, char(q.data.size() + 3)) + char(q.module) + char(q.code) + q.data;
        return out;
    }
};
} // namespace

// Qt Test runs the private slots in the order declared and pairs a test with its rows through the
// _data suffix. A new data-driven test needs both slots, with matching names.
class tst_wrench_control : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test, so the guard is in place for all of them.
    void initTestCase() { install_warning_guard(); }

    void status_alternates_while_on_and_shown();
    void labels_before_any_answer();
    void fast_start_record();
    void start_record();
    void commands_data();
    void commands();
    void command_refused_data();
    void command_refused();
    void status_answers_shown_data();
    void status_answers_shown();
    void key_name_of_20_bytes();
    void key_name_of_19_bytes_ignored();
    void key_name_of_wrong_length_asked_again_data();
    void key_name_of_wrong_length_asked_again();
    void key_name_read_data();
    void key_name_read();
    void late_key_name_is_its_own_key_s();
    void function_names_unknown();
    void command_acknowledgements_data();
    void command_acknowledgements();
    void acknowledgement_without_its_command_data();
    void acknowledgement_without_its_command();
    // Borrows the other test's rows, as Qt Test looks for a slot with this exact name. The
    // "accepted" column goes unread here.
    void command_that_does_not_fit_logs_nothing_data() { acknowledgement_without_its_command_data(); }
    void command_that_does_not_fit_logs_nothing();
};

void tst_wrench_control::status_alternates_while_on_and_shown()
{
    // Three phases are compared: module off, module on with its page shown, and module on with its
    // page hidden. Status requests are expected in the second alone.
    wrench_control_fixture f;
    // Off: nothing but the state request.
    f.dev().state = 1;
    f.r.ticks(4);
    for (int c : f.status_codes_per_packet())
        QCOMPARE(c, 0);

    f.dev().state = 0;
    f.r.ticks(2);
    // Confirms the module is on before the log is cleared, so the packets counted next all come
    // from the "on" phase.
    QCOMPARE(int(f.w->get_state()), 0);
    f.r.sim.clear_log();
    // From a counter of 0 the run state comes first.
    __ktq_m_custom_dav320_04k_ctrl::module_custom_dav320_04k_control::status_counter = 0;
    // Six ticks give six packets and three full rounds of 38 and 40. The counter is set to 0 first
    // because it lives outside the panel object, and earlier tests may have left it at another
    // value, which could start the round with 40.
    f.r.ticks(6);
    QCOMPARE(f.status_codes_per_packet(), (QVector<int>{38, 40, 38, 40, 38, 40}));

    // Page hidden: nothing.
    f.r.device.current_module = 0;
    // Drops the packets of the shown phase, whose 38 and 40 would otherwise fail the check for
    // zeros.
    f.r.sim.clear_log();
    f.r.ticks(4);
    for (int c : f.status_codes_per_packet())
        QCOMPARE(c, 0);
}

void tst_wrench_control::labels_before_any_answer()
{
    wrench_control_fixture f;
    // A single tick refreshes the labels before any status has been received, so these are the
    // texts for the initial values. The key name stays empty until it is asked for.
    f.r.tick();
    QCOMPARE(f.child<QLabel>("State_TxtLbl")->text(), QStringLiteral("Отключен"));
    QCOMPARE(f.child<QLabel>("OpResult_TxtLbl")->text(), QStringLiteral("Выполняется"));
    QCOMPARE(f.child<QLabel>("HKeyName_TxtLbl")->text(), QString());
}

void tst_wrench_control::fast_start_record()
{
    // Data order is mode, key, direction, cycles, then torque in two bytes, low byte first. The
    // task 1000 is 0x03E8 and goes out as E8 03; code 36 appears as 24 in hex.
    wrench_control_fixture f;
    f.child<QComboBox>("GSMode_CmbBx")->setCurrentIndex(1);     // "Ручной"
    f.child<QSpinBox>("SelHKey_SpnBx")->setValue(3);
    f.child<QComboBox>("SelDir_CmbBx")->setCurrentIndex(1);     // "Возврат"
    f.child<QSpinBox>("SelCyclNum_SpnBx")->setValue(5);
    f.child<QSpinBox>("SelTask_SpnBx")->setValue(1000);
    f.click("FastStartGS_Btn");
    f.r.ticks(2);
    QCOMPARE(f.records(36), QVector<QByteArray>{hex("09 01 24 01 03 01 05 E8 03")});
    QCOMPARE(f.r.take_logs(), QStringList{"2 ДАВ-857ВКЕ КГС:  КГС запущен"});
}

void tst_wrench_control::start_record()
{
    // Unlike the fast start, this record puts the torque before the direction and carries no mode,
    // key or cycles. The value 258 is 0x0102, so swapped bytes would show: 02 01 is right, 01 02
    // is not. The length is 3 + 3 = 6.
    wrench_control_fixture f;
    f.child<QComboBox>("SelDir_CmbBx")->setCurrentIndex(0);     // "Набор"
    f.child<QSpinBox>("SelTask_SpnBx")->setValue(258);
    f.click("StartGS_Btn");
    f.r.ticks(2);
    QCOMPARE(f.records(35), QVector<QByteArray>{hex("06 01 23 02 01 00")});
}

void tst_wrench_control::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("accepted");

    // The editors hold: mode "Автоматический", key 7, cycles 12, torque 0x1234.
    QTest::newRow("mode") << "ChangeGSMode_Btn" << 30 << hex("02") << "режим КГС изменен";
    QTest::newRow("key") << "ChangeHKey_Btn" << 31 << hex("07") << "активный гидроключ изменен";
    QTest::newRow("cycles") << "ChangeCyclesNum_Btn" << 32 << hex("0C") << "число циклов изменено";
    // Two bytes, low byte first: 0x1234 goes out as 34 12.
    QTest::newRow("torque") << "ChangeScrewTorque_Btn" << 33 << hex("34 12") << "момент шпильки изменен";
    QTest::newRow("key list") << "UpdHKeysList_Btn" << 34 << QByteArray() << "обновление списка гидроключей запущено";
    QTest::newRow("stop") << "StopGS_Btn" << 37 << QByteArray() << "КГС остановлен";
    // An empty "accepted" text marks the read: its answer goes to a label, so no log line is
    // expected.
    QTest::newRow("key name") << "GetHKeyName_Btn" << 39 << hex("07") << "";
}

void tst_wrench_control::commands()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    QFETCH(QString, accepted);

    wrench_control_fixture f;
    // All four editors are filled for each row, with differing values, so a button that took its
    // data from the wrong editor would send other bytes.
    f.child<QComboBox>("GSMode_CmbBx")->setCurrentIndex(2);
    f.child<QSpinBox>("SelHKey_SpnBx")->setValue(7);
    f.child<QSpinBox>("SelCyclNum_SpnBx")->setValue(12);
    f.child<QSpinBox>("SetScrewTorque_SpnBx")->setValue(0x1234);
    f.click(button.toLatin1().constData());
    // Nothing is logged for the request itself.
    QVERIFY(f.r.take_logs().isEmpty());
    f.r.ticks(2);
    // Comparing with a one-element list checks the data and also that the command went out exactly
    // once in two ticks.
    QCOMPARE(f.r.sent(idx, uint8_t(code)), QVector<QByteArray>{data});
    const QStringList logs = f.r.take_logs();
    if (accepted.isEmpty())
        QVERIFY(logs.isEmpty());
    else
        QCOMPARE(logs, QStringList{QStringLiteral("2 ДАВ-857ВКЕ КГС:  ") + accepted});
}

void tst_wrench_control::command_refused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("refused");
    QTest::newRow("mode") << "ChangeGSMode_Btn" << 30 << "в изменении режима КГС отказано";
    QTest::newRow("key") << "ChangeHKey_Btn" << 31 << "в изменении активного гидроключа отказано";
    QTest::newRow("cycles") << "ChangeCyclesNum_Btn" << 32 << "в изменении числа циклов отказано";
    QTest::newRow("torque") << "ChangeScrewTorque_Btn" << 33 << "в изменении момента шпильки отказано";
    QTest::newRow("key list") << "UpdHKeysList_Btn" << 34 << "в обновлении списка гидроключей отказано";
    QTest::newRow("start") << "StartGS_Btn" << 35 << "в запуске КГС отказано";
    QTest::newRow("fast start") << "FastStartGS_Btn" << 36 << "в запуске КГС отказано";
    QTest::newRow("stop") << "StopGS_Btn" << 37 << "в остановке КГС отказано";
}

void tst_wrench_control::command_refused()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, refused);

    wrench_control_fixture f;
    // The simulator refuses this code, and the panel must log one line at severity 3, where an
    // acceptance has severity 2.
    f.r.sim.faults.refuse_codes.insert(uint8_t(code));
    f.click(button.toLatin1().constData());
    f.r.ticks(2);
    QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("3 ДАВ-857ВКЕ КГС:  ") + refused});

    // An answer of two bytes is no acknowledgement: nothing logged.
    f.r.sim.faults.refuse_codes.clear();
    f.r.sim.faults.wrong_length_codes.insert(uint8_t(code));
    f.click(button.toLatin1().constData());
    // Two ticks are enough for the answer to arrive but far short of the 51 polls after which an
    // unanswered command logs its failure, so an empty log here speaks of the odd answer alone.
    f.r.ticks(2);
    QVERIFY(f.r.take_logs().isEmpty());
}

void tst_wrench_control::status_answers_shown_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("state_text");
    QTest::addColumn<QString>("result_text");

    QTest::newRow("idle, success") << 1 << 1 << "Бездействие" << "Успех";
    QTest::newRow("starting, failure") << 2 << 2 << "Запускается" << "Неудача";
    QTest::newRow("running") << 3 << 0 << "Запущен" << "Выполняется";
    QTest::newRow("stopping") << 4 << 0 << "Останавливается" << "Выполняется";
    QTest::newRow("emergency stop") << 5 << 1 << "Аварийно остановлен" << "Успех";
    // Values with no text of their own are shown as plain numbers, so 6 gives "6". The next row
    // checks the top of the byte range, where a signed reading of 255 would give -1.
    QTest::newRow("beyond the tables") << 6 << 3 << "6" << "3";
    QTest::newRow("largest values") << 255 << 255 << "255" << "255";
}

void tst_wrench_control::status_answers_shown()
{
    QFETCH(int, state);
    QFETCH(int, result);
    QFETCH(QString, state_text);
    QFETCH(QString, result_text);

    wrench_control_fixture f;
    f.dev().blobs["run_state"] = QByteArray(1, char(state));
    f.dev().blobs["run_result"] = QByteArray(1, char(result));
    QVERIFY(f.switch_on());
    // Run state and result are asked in turn, one per tick, so both need more than one tick to
    // reach the labels.
    f.r.ticks(3);
    QCOMPARE(f.child<QLabel>("State_TxtLbl")->text(), state_text);
    QCOMPARE(f.child<QLabel>("OpResult_TxtLbl")->text(), result_text);

    // A status answer of two bytes changes nothing.
    f.dev().blobs["run_state"] = QByteArray(2, char(1));
    f.dev().blobs["run_result"] = QByteArray(2, char(2));
    f.r.ticks(4);
    QCOMPARE(int(f.w->run_state), state);
    QCOMPARE(int(f.w->run_result), result);
}

void tst_wrench_control::key_name_of_20_bytes()
{
    wrench_control_fixture f;
    // Windows-1251, all 20 bytes, no zero byte; markup is shown as text.
    const QString name = QStringLiteral("<b>Ключ</b> S130-123");
    QCOMPARE(encode_device_text(name).size(), 20);
    f.dev().blobs["key_name"] = encode_device_text(name);
    f.click("GetHKeyName_Btn");
    f.r.ticks(3);
    auto* label = f.child<QLabel>("HKeyName_TxtLbl");
    QCOMPARE(label->text(), name);
    QCOMPARE(label->textFormat(), Qt::PlainText);

    // The explicit size keeps the bytes after the zero: 3 + 1 + 16 = 20. The text after \0 must
    // not start with an octal digit, or C++ would take it into the escape.
    f.dev().blobs["key_name"] = QByteArray("S75\0garbage after it", 20);
    f.click("GetHKeyName_Btn");
    f.r.ticks(3);
    QCOMPARE(label->text(), QStringLiteral("S75"));
}

void tst_wrench_control::key_name_of_19_bytes_ignored()
{
    wrench_control_fixture f;
    // A valid name is shown first, so the test can tell an ignored answer from one that cleared
    // the label.
    f.dev().blobs["key_name"] = QByteArray("S200", 4).leftJustified(20, '\0');
    f.click("GetHKeyName_Btn");
    f.r.ticks(3);
    QCOMPARE(f.child<QLabel>("HKeyName_TxtLbl")->text(), QStringLiteral("S200"));
    f.dev().blobs["key_name"] = QByteArray("OTHER", 5).leftJustified(19, '\0');
    f.click("GetHKeyName_Btn");
    f.r.ticks(3);
    QCOMPARE(f.child<QLabel>("HKeyName_TxtLbl")->text(), QStringLiteral("S200"));
}

void tst_wrench_control::key_name_of_wrong_length_asked_again_data()
{
    QTest::addColumn<bool>("always");   // else only the first answer is short
    QTest::newRow("once") << false;
    QTest::newRow("always") << true;
}

// An answer of 19 bytes cannot be shown: the name is asked again, spaced a
// poll from the answer, and a device that never answers otherwise ends the
// read with its failure text, once, within a lost read's bound.
void tst_wrench_control::key_name_of_wrong_length_asked_again()
{
    QFETCH(bool, always);
    wrench_control_fixture f;
    QVERIFY(f.switch_on());
    f.dev().blobs["key_name"] = QByteArray("S90", 3).leftJustified(20, '\0');
    // The flag is shared through a pointer because the lambda captures by value and is not
    // mutable; copies of the lambda also see the same flag.
    auto short_once = std::make_shared<bool>(true);
    f.r.transport.rewrite = [always, short_once](QVector<SimRequest>& records) {
        // Cuts the 20-byte name to 19. In the "once" row the first cut clears the flag, so the
        // next answer passes whole.
        for (SimRequest& q : records)
            if (q.module == idx && q.code == 39 && (always || *short_once)) {
                q.data.chop(1);
                *short_once = false;
            }
    };
    f.r.take_logs();
    f.r.sim.clear_log();
    f.click("GetHKeyName_Btn");
    auto* label = f.child<QLabel>("HKeyName_TxtLbl");
    if (!always) {
        // After three ticks the second ask is out but its answer is not yet shown; the fourth tick
        // brings the name without a third ask. The further 100 ticks show that the completed read
        // leaves no timer behind that would log a failure.
        f.r.ticks(3);
        QVERIFY(label->text().isEmpty());
        QCOMPARE(f.r.sent(idx, 39).size(), 2);
        f.r.ticks(1);
        QCOMPARE(label->text(), QStringLiteral("S90"));
        QCOMPARE(f.r.sent(idx, 39).size(), 2);
        f.r.ticks(100);
        QVERIFY(f.r.take_logs().isEmpty());
        return;
    }
    const QString failed = QStringLiteral("3 ДАВ-857ВКЕ КГС:  не удалось получить название гидроключа");
    // Stops as soon as the failure text appears, with 400 ticks as a bound so that a read that
    // never ends fails the test instead of hanging it. log_lines() leaves the lines in place for
    // take_logs() below.
    for (int t = 0; t < 400 && !f.r.log_lines().contains(failed); ++t)
        f.r.tick();
    QCOMPARE(f.r.take_logs(), QStringList{failed});
    const int asks = f.r.sent(idx, 39).size();
    QCOMPARE(asks, 5);
    // The read is over: no sixth ask, no second failure text, and the label was not touched by the
    // short answers.
    f.r.ticks(100);
    QCOMPARE(f.r.sent(idx, 39).size(), asks);
    QVERIFY(f.r.take_logs().isEmpty());
    QCOMPARE(label->text(), QString());
}

void tst_wrench_control::key_name_read_data()
{
    QTest::addColumn<int>("lost");          // answers lost before one comes; -1: every one
    // Derived from read_re_asks, so the rows follow that constant; the check below keeps it at
    // three or more.
    QTest::addColumn<bool>("other_page");   // another page shown right after the click
    // One first ask and at least three more before the failure text.
    const int asks = 1 + read_re_asks;
    QVERIFY(asks >= 4);
    QTest::newRow("answered at once") << 0 << false;
    QTest::newRow("lost once") << 1 << false;
    QTest::newRow("lost once, another page shown") << 1 << true;
    // The edge of success: with asks - 1 answers lost, the last permitted ask gets the reply, and
    // no failure may be logged.
    QTest::newRow("lost but the last ask") << asks - 1 << false;
    QTest::newRow("every ask lost") << -1 << false;
    QTest::newRow("every ask lost, another page shown") << -1 << true;
}

// "Получить название гидроключа" is a read: a lost answer is asked again, a
// few times, and the name is shown when it comes; when every ask is lost the
// read ends with one failure text and asks nothing more. No acknowledgement
// is waited for, so an answered read logs nothing at all.
void tst_wrench_control::key_name_read()
{
    QFETCH(int, lost);
    QFETCH(bool, other_page);
    const int asks = 1 + read_re_asks;
    wrench_control_fixture f;
    QVERIFY(f.switch_on());
    f.dev().blobs["key_name"] = QByteArray("HK-7", 4).leftJustified(20, '\0');
    if (lost < 0)
        f.r.sim.faults.add_line_fault(line_fault::unheard({39}));
    else
        f.r.sim.faults.reply_on_attempt[39] = lost + 1;
    f.r.take_logs();
    f.r.sim.clear_log();
    f.child<QSpinBox>("SelHKey_SpnBx")->setValue(7);
    f.click("GetHKeyName_Btn");
    // Leaving the page right after the click must not end the read. Status polling stops on a
    // hidden page, but this read goes on until it has a name or fails.
    if (other_page)
        f.r.show(0);
    f.r.ticks(150);
    const QVector<QByteArray> sent = f.r.sent(idx, 39);
    QCOMPARE(sent.size(), lost < 0 ? asks : lost + 1);
    // Repeats must carry the key chosen at the click, 7, in each ask.
    for (const QByteArray& d : sent)
        QCOMPARE(d, hex("07"));
    const QStringList logs = f.r.take_logs();
    if (lost < 0) {
        QCOMPARE(logs, QStringList{"3 ДАВ-857ВКЕ КГС:  не удалось получить название гидроключа"});
    } else {
        QVERIFY2(logs.isEmpty(), qPrintable(logs.join('\n')));
    }
    // Returns to the page and ticks once before reading the label, as the read may have ended
    // while another page was shown.
    f.r.show(idx);
    f.r.tick();
    auto* label = f.child<QLabel>("HKeyName_TxtLbl");
    QCOMPARE(label->text(), lost < 0 ? QString() : QStringLiteral("HK-7"));

    // A late or stray answer is no read's: the label stays and nothing is asked.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append(SimRequest{idx, 39, QByteArray("STRAY", 5).leftJustified(20, '\0')});
    };
    f.r.ticks(3);
    QCOMPARE(label->text(), lost < 0 ? QString() : QStringLiteral("HK-7"));
    QCOMPARE(f.r.sent(idx, 39).size(), sent.size());
    QVERIFY(f.r.take_logs().isEmpty());
}

void tst_wrench_control::function_names_unknown()
{
    wrench_control_fixture f;
    // Covers both ends of the byte range and two values between them; each must give the fallback
    // text.
    for (int i : {0, 1, 8, 255}) {
        QCOMPARE(f.w->get_input_function_name(uint8_t(i)), QStringLiteral("Неизвестный"));
        QCOMPARE(f.w->get_output_function_name(uint8_t(i)), QStringLiteral("Неизвестный"));
    }
}

void tst_wrench_control::command_acknowledgements_data()
{
    QVector<ack_button> rows;
    // Each row carries two sets of lines, one for a lost acknowledgement and one for an answered
    // command. They leave out the module name, which the test hands to act_and_watch separately.
    for (const auto& c : command_buttons)
        rows << ack_lines(c.name, c.button, int(c.code), {QStringLiteral("3 нет ответа на запрос")},
                          {QStringLiteral("2 ") + QString::fromUtf8(c.accepted)});
    ack_fault_rows(rows);
}

// A command whose acknowledgement is lost ends with one failure text 51
// polls after its send (more than 500 ms and a poll) and nothing when the
// answer comes late; one whose acknowledgement comes twice logs its success
// once.
void tst_wrench_control::command_acknowledgements()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    const bool lost = mode == ack_faults::lost;
    wrench_control_fixture f;
    QVERIFY(f.switch_on());
    // The fault is set after the module is switched on and before the click, so it meets this
    // command's acknowledgement.
    fault_answers(f.r, idx, uint8_t(code), ack_faults::mode(mode));
    f.r.sim.clear_log();
    int failed_at = 0;
    const outcome o = act_and_watch(f.r, f.w->get_name(), idx, uint8_t(code), [&] {
        // The loop runs in the lost mode alone. It keeps the first poll at which the failure is
        // seen and leaves the log untaken, so act_and_watch can still collect the lines.
        f.click(button.toLatin1().constData());
        // Sent at the first poll; the failure comes 51 polls later, not sooner.
        for (int i = 1; i <= ack_ticks + 2 && lost; ++i) {
            f.r.tick();
            if (!failed_at && !f.r.log_lines().filter(QStringLiteral("нет ответа")).isEmpty())
                failed_at = i;
        }
    });
    QCOMPARE(o.lines, lines);
    QVERIFY(o.late_lines.isEmpty());
    // Poll 1 sends and the failure follows 51 polls later, at poll 52. An earlier failure gives a
    // smaller number, and a later one leaves failed_at at 0, so both miss the expected value.
    if (lost)
        QCOMPARE(failed_at, ack_ticks + 2);
    // A command is not repeated when its acknowledgement is lost, unlike the key name read.
    QCOMPARE(f.r.sent(idx, uint8_t(code)).size(), 1);
}

void tst_wrench_control::acknowledgement_without_its_command_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("accepted");
    for (const auto& c : command_buttons)
        QTest::addRow("%s", c.name) << c.button << int(c.code) << QString::fromUtf8(c.accepted);
}

// An acknowledgement no command of this module waits for logs nothing,
// accepted or refused; nor does a copy after its command was answered.
void tst_wrench_control::acknowledgement_without_its_command()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, accepted);
    wrench_control_fixture f;
    QVERIFY(f.switch_on());
    f.r.take_logs();
    // Hands a one-byte answer straight to the panel, past the simulator, so it can arrive with no
    // request behind it. The local array keeps the bytes alive for the length of the call.
    auto deliver = [&](char answer) {
        const QByteArray data(1, answer);
        f.w->process_reply(make_record(uint8_t(code), data.constData(), 1));
    };
    deliver(char(0xF0));
    deliver(char(0x00));
    QVERIFY(f.r.take_logs().isEmpty());

    f.click(button.toLatin1().constData());
    f.r.ticks(2);
    QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("2 ДАВ-857ВКЕ КГС:  ") + accepted});
    deliver(char(0xF0));
    // Ticks past the acknowledgement wait: a command still held as waiting would log its failure
    // in this time.
    f.r.ticks(ack_ticks + 2);
    QVERIFY(f.r.take_logs().isEmpty());
}

// A command the full packet refused is dropped without a word: nothing waits
// for its acknowledgement, so no failure text follows either.
void tst_wrench_control::command_that_does_not_fit_logs_nothing()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    wrench_control_fixture f;
    QVERIFY(f.switch_on());
    f.r.take_logs();
    packet_filler filler(&f.r.link);
    // Leaves no room in the packet. The filler has to run before the click, so that the command
    // finds the packet already full.
    filler.leave = 0;
    filler.poll();
    f.click(button.toLatin1().constData());
    // Goes ten polls beyond the wait, so a command wrongly kept as waiting would have shown its
    // failure text, and one sent later would appear in the simulator's requests.
    f.r.ticks(ack_ticks + 10);
    QVERIFY(f.r.sent(idx, uint8_t(code)).isEmpty());
    QVERIFY(f.r.take_logs().isEmpty());
}

// A line 200 ms slow: the name of key 1 asked, then of key 2 before key 1's
// answer came; the late answer for key 1 is not taken for key 2's read, and
// key 2's name is shown.
void tst_wrench_control::late_key_name_is_its_own_key_s()
{
    wrench_control_fixture f;
    QVERIFY(f.switch_on());
    // Each answer names the key its request asked for.
    int answered = 0;
    edit_answers(f.r, [&](QVector<SimRequest>& records) {
        // Matches answers to requests by order: the first answer is named after the key in the
        // first request, and so on. The size check guards the index when there are more answers
        // than requests.
        const QVector<SimRequest> asked = f.r.sim.requests_with_code(39);
        for (auto& rec : records)
            if (rec.module == idx && rec.code == 39 && answered < asked.size())
                rec.data = (QByteArray("KEY-") + QByteArray::number(int(uint8_t(asked[answered++].data[0]))))
                               .leftJustified(20, '\0');
    });
    // Twenty polls of delay make the 200 ms, at 10 ms a poll.
    delay_answers(f.r, idx, {39}, 20);
    f.r.take_logs();
    f.child<QSpinBox>("SelHKey_SpnBx")->setValue(1);
    f.click("GetHKeyName_Btn");
    // Five ticks send the request for key 1 but are well short of its delayed answer, so the
    // second click comes while the first read is still open.
    f.r.ticks(5);
    f.child<QSpinBox>("SelHKey_SpnBx")->setValue(2);
    f.click("GetHKeyName_Btn");
    f.r.ticks(80);
    QCOMPARE(f.child<QLabel>("HKeyName_TxtLbl")->text(), QStringLiteral("KEY-2"));
    QVERIFY(f.r.take_logs().isEmpty());
    // Allows the two clicks and at most one repeat, so a slow line must not set off a run of asks.
    QVERIFY(f.r.sent(idx, 39).size() <= 3);
}

// Provides main() with the application object that widgets need. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(tst_wrench_control)
#include "tst_wrench_control.moc"
