#include "ack_faults.h"
#include "ask_timing.h"
#include "comm_fixture.h"
#include "late_answers.h"
#include "operator_edit.h"
#include "warning_guard.h"

#include "modules/comm/submodule_rs485_modbus_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>

using namespace __ktq_sm_rs485_modbus;
using modbus = CKTQ_sm_rs485_modbus;
Q_DECLARE_METATYPE(modbus::master_state)

namespace {

const QByteArray default_block = hex("00 F7 64 00 00 C2 01 00 04 00");

master_request_params params(uint32_t function, uint8_t count, uint16_t start = 16,
                             uint32_t slave = 1, uint8_t repeat = 0)
{
    master_request_params p;
    p.slave = slave;
    p.function = function;
    p.start = start;
    p.count = count;
    p.auto_repeat = repeat;
    return p;
}

// A transaction of the fixture's object driven through its steps, as the
// tick and the device would, up to the given state (idle: one whole
// transaction done and its values shown).
void drive(submodule_fixture<modbus>& f, modbus::master_state state, uint8_t repeat = 0)
{
    f.w.build_master_request(params(3, 1, 16, 1, repeat));
    if (state == modbus::MASTER_SUBMIT)
        return;
    f.poll();
    if (state == modbus::MASTER_AWAIT_ACCEPT)
        return;
    f.reply(63, hex("F0"));
    f.poll();
    if (state == modbus::MASTER_AWAIT_STATUS)
        return;
    f.reply(62, hex("0B 00 00 00"));
    f.poll();
    if (state == modbus::MASTER_AWAIT_REPLY)
        return;
    f.reply(64, hex("01 03 02 00 01"));
    f.w.values_updated = 0;
}

struct rs485_modbus_fixture : comm_fixture
{
    submodule_rs485_modbus_wnd* w = nullptr;
    explicit rs485_modbus_fixture(const QByteArray& block = default_block)
        : comm_fixture(0x0102, {0x0100}, {block})
    {
        if (bring_up())
            w = sub<submodule_rs485_modbus_wnd>(0);
    }
    template <class T>
    T* c(const char* name) const { return module_rig::child<T>(w, name); }
    // The request's fields as the operator sets them: function row, slave,
    // first register (left as it is when negative) and count.
    void set_request(int function, int slave, int first, int count)
    {
        c<QComboBox>("Modbus_MasterFunc_CmbBx")->setCurrentIndex(function);
        c<QSpinBox>("Modbus_MasterAddres_SpnBx")->setValue(slave);
        if (first >= 0)
            c<QSpinBox>("Modbus_MasterRegAddr_SpnBx")->setValue(first);
        c<QSpinBox>("Modbus_MasterElNum_SpnBx")->setValue(count);
    }
    // What the device saw of the master tool, tick by tick, from now on.
    QStringList master_codes(int ticks)
    {
        QStringList out;
        for (int t = 0; t < ticks; ++t) {
            r.tick();
            QStringList codes;
            for (int code : last_codes())
                if (code >= 62 && code <= 64)
                    codes << QString::number(code);
            out << codes.join(QLatin1Char(','));
        }
        return out;
    }
};

} // namespace

class tst_rs485_modbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void fresh_object();
    void request_bytes_data();
    void request_bytes();
    void request_never_outgrows_its_area();
    void count_limits_data();
    void count_limits();
    void parse_reply_data();
    void parse_reply();
    void replies_only_in_their_state_data();
    void replies_only_in_their_state();
    void late_reply_does_not_end_the_new_request();
    void status_outcomes_data();
    void status_outcomes();
    void auto_repeat_and_timeout();
    void error_counter_replies();
    void settings_fetch_every_second_tick();

    void transaction_on_consecutive_ticks();
    void give_up_text();
    void lost_answers_data();
    void lost_answers();
    void copies_change_nothing();
    void stray_and_late_answers_from_the_line();
    void refused_request_ends_there_data();
    void refused_request_ends_there();
    void slow_line_keeps_each_answer_in_its_place();
    void late_acknowledgement_data();
    void late_acknowledgement();
    void replaced_request_ignores_the_old_acknowledgement();
    void result_unknown_until_a_request_ended();
    void result_is_the_requests_own_data();
    void result_is_the_requests_own();
    void stopped_repetition_unticks_its_box_data();
    void stopped_repetition_unticks_its_box();
    void repeated_not_ready();
    void never_ready_ends_data();
    void never_ready_ends();
    void slow_transactions_each_get_their_tries_data();
    void slow_transactions_each_get_their_tries();
    void device_faults_data();
    void device_faults();
    void function_rows_send_their_codes();
    void function_box_limits_the_count();
    void count_and_start_address_cascade();
    void write_waits_for_execute();
    void cell_formats();
    void typed_cells();
    void settings_editors_data();
    void settings_editors();
    void settings_block_layout_data();
    void settings_block_layout();
    void result_texts_data();
    void result_texts();
    void buttons_send_their_records();
};

void tst_rs485_modbus::fresh_object()
{
    submodule_fixture<modbus> f;
    // No transaction has ended: its result is not known.
    QCOMPARE(int(f.w.result_code), int(modbus::RESULT_UNKNOWN));
    QCOMPARE(f.w.error_counter, 0u);
    QCOMPARE(int(f.w.master_request_state), 0);
    QCOMPARE(bytes_of(f.w.settings, 10), default_block);
    QCOMPARE(int(f.w.request_length), 0);
    QCOMPARE(int(f.w.request_count), 0);
    QCOMPARE(f.w.request_function, 0u);
    QCOMPARE(int(f.w.values[1999]), 0);
    QCOMPARE(f.w.get_name(), QStringLiteral("Modbus"));
}

void tst_rs485_modbus::request_bytes_data()
{
    QTest::addColumn<uint32_t>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("values");   // big-endian words
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("3") << 3u << 10 << QByteArray() << hex("01 00 00 00 03 00 10 0A");
    QTest::newRow("1") << 1u << 200 << QByteArray() << hex("01 00 00 00 01 00 10 C8");
    QTest::newRow("2") << 2u << 8 << QByteArray() << hex("01 00 00 00 02 00 10 08");
    QTest::newRow("4") << 4u << 1 << QByteArray() << hex("01 00 00 00 04 00 10 01");
    QTest::newRow("5 on") << 5u << 1 << hex("00 07") << hex("01 00 00 00 05 00 10 FF 00");
    QTest::newRow("5 off") << 5u << 1 << hex("00 00") << hex("01 00 00 00 05 00 10 00 00");
    QTest::newRow("6") << 6u << 1 << hex("12 34") << hex("01 00 00 00 06 00 10 12 34");
    QTest::newRow("15") << 15u << 10 << hex("0001 0000 0001 0001 0000 0000 0000 0000 0001 0005")
                        << hex("01 00 00 00 0F 00 10 00 0A 02 0D 03");
    QTest::newRow("16") << 16u << 2 << hex("1234 0001")
                        << hex("01 00 00 00 10 00 10 00 02 04 12 34 00 01");
    QTest::newRow("other") << 7u << 3 << QByteArray() << hex("01 00 00 00 07 00 10");
}

void tst_rs485_modbus::request_bytes()
{
    QFETCH(uint32_t, function);
    QFETCH(int, count);
    QFETCH(QByteArray, values);
    QFETCH(QByteArray, expected);
    submodule_fixture<modbus> f;
    for (int k = 0; k < values.size() / 2; ++k)
        f.w.values[k] = uint16_t(uint8_t(values[2 * k]) << 8 | uint8_t(values[2 * k + 1]));
    f.w.build_master_request(params(function, uint8_t(count)));
    QCOMPARE(bytes_of(f.w.request_bytes, f.w.request_length), expected);
    QCOMPARE(int(f.w.master_request_state), 1);
    // The next poll submits exactly these bytes.
    f.w.settings_fetch.needed = 0;
    QCOMPARE(f.poll(), QStringList{QStringLiteral("63:") + QString::fromLatin1(expected.toHex(' '))});
    QCOMPARE(int(f.w.master_request_state), 2);
}

void tst_rs485_modbus::request_never_outgrows_its_area()
{
    submodule_fixture<modbus> f;
    for (int k = 0; k < 2000; ++k)
        f.w.values[k] = uint16_t(k);
    std::memset(f.w.request_bytes, 0xAA, sizeof f.w.request_bytes);
    f.w.build_master_request(params(16, 255));
    QCOMPARE(int(f.w.request_count), 122);
    QCOMPARE(int(f.w.request_length), 254);
    QCOMPARE(bytes_of(f.w.request_bytes + 7, 3), hex("00 7A F4"));
    QCOMPARE(bytes_of(f.w.request_bytes + 252, 2), hex("00 79"));   // register 121
    f.w.build_master_request(params(15, 255));
    QCOMPARE(int(f.w.request_length), 10 + 32);
    QCOMPARE(bytes_of(f.w.request_bytes + 7, 3), hex("00 FF 20"));
}

void tst_rs485_modbus::count_limits_data()
{
    QTest::addColumn<uint32_t>("function");
    QTest::addColumn<int>("limit");
    // Requests of code 63 and, for reads, replies of code 64 of that many
    // elements still travel in one record each.
    QTest::newRow("1") << 1u << 255;
    QTest::newRow("2") << 2u << 255;
    QTest::newRow("3") << 3u << 116;
    QTest::newRow("4") << 4u << 116;
    QTest::newRow("5") << 5u << 1;
    QTest::newRow("6") << 6u << 1;
    QTest::newRow("15") << 15u << 255;
    QTest::newRow("16") << 16u << 112;
}

void tst_rs485_modbus::count_limits()
{
    QFETCH(uint32_t, function);
    QFETCH(int, limit);
    QCOMPARE(modbus::max_count(function), limit);
    submodule_fixture<modbus> f;
    f.w.build_master_request(params(function, uint8_t(limit)));
    QVERIFY(f.w.request_length + 12 <= 247);
    if (function <= 4) {
        const int reply = function <= 2 ? 3 + (limit + 7) / 8 : 3 + 2 * limit;
        QVERIFY(reply + 12 <= 247);
    }
    if (function == 3 || function == 4 || function == 16)
        QVERIFY(modbus::max_count(function) + 1 > (function == 16 ? (235 - 10) / 2 : (235 - 3) / 2));
}

void tst_rs485_modbus::parse_reply_data()
{
    QTest::addColumn<uint32_t>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("result");
    const QByteArray regs = hex("0001 0002 0003 0004 0005 0006 0007 0008 0009 00FF");
    QTest::newRow("3 read") << 3u << 10 << hex("01 03 14") + regs << true << 11;
    QTest::newRow("3 odd byte count") << 3u << 10 << hex("01 03 15") + regs + hex("00") << true << 11;
    QTest::newRow("3 count short of the data") << 3u << 10 << hex("01 03 14") + regs.left(10) << false << 3;
    QTest::newRow("3 wrong count") << 3u << 10 << hex("01 03 12") + regs.left(18) << false << 3;
    QTest::newRow("3 no byte count") << 3u << 10 << hex("01 03") << false << 3;
    QTest::newRow("1 read") << 1u << 10 << hex("01 01 02 0D 03") << true << 11;
    QTest::newRow("1 read of 8") << 1u << 8 << hex("01 01 01 0D") << true << 11;
    QTest::newRow("2 read of 16") << 2u << 16 << hex("01 02 02 0D 03") << true << 11;
    QTest::newRow("1 read of 8, 2 bytes") << 1u << 8 << hex("01 01 02 0D 03") << false << 3;
    QTest::newRow("1 byte count 20") << 1u << 10 << hex("01 01 14") + QByteArray(20, '\0') << false << 3;
    QTest::newRow("1 data missing") << 1u << 10 << hex("01 01 02 0D") << false << 3;
    QTest::newRow("exception 2") << 3u << 10 << hex("01 83 02") << false << 2;
    QTest::newRow("exception 8") << 3u << 10 << hex("01 83 08") << false << 8;
    QTest::newRow("exception 11 is no success") << 3u << 10 << hex("01 83 0B") << false << 0;
    QTest::newRow("exception 0") << 3u << 10 << hex("01 83 00") << false << 0;
    QTest::newRow("exception without code") << 3u << 10 << hex("01 83") << false << 3;
    QTest::newRow("other function") << 3u << 10 << hex("01 04 14") + regs << false << 1;
    QTest::newRow("6 echo") << 6u << 1 << hex("01 06 00 10 12 34") << true << 11;
    QTest::newRow("6 other address") << 6u << 1 << hex("01 06 00 11 12 34") << false << 2;
    QTest::newRow("5 short") << 5u << 1 << hex("01 05 00") << false << 3;
    QTest::newRow("16 echo") << 16u << 2 << hex("01 10 00 10 00 02") << true << 11;
    QTest::newRow("16 other count") << 16u << 2 << hex("01 10 00 10 00 03") << false << 3;
    QTest::newRow("15 other address") << 15u << 10 << hex("01 0F 00 11 00 0A") << false << 2;
    QTest::newRow("15 short") << 15u << 10 << hex("01 0F 00 10 00") << false << 3;
    QTest::newRow("slave byte only") << 3u << 10 << hex("01") << false << 3;
    // Slave and function byte only: what the function byte says still counts.
    QTest::newRow("other function, nothing after it") << 3u << 10 << hex("01 04") << false << 1;
    QTest::newRow("function 7, nothing after it") << 7u << 3 << hex("01 07") << true << 11;
}

void tst_rs485_modbus::parse_reply()
{
    QFETCH(uint32_t, function);
    QFETCH(int, count);
    QFETCH(QByteArray, reply);
    QFETCH(bool, accepted);
    QFETCH(int, result);
    submodule_fixture<modbus> f;
    f.w.build_master_request(params(function, uint8_t(count)));
    // As the status reply before it left it.
    f.w.result_code = modbus::RESULT_SUCCESS;
    // The record lives in a buffer exactly its size: a read beyond it shows under ASan.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(reply.size())]);
    std::memcpy(exact.get(), reply.constData(), size_t(reply.size()));
    QCOMPARE(f.w.parse_master_reply(exact.get(), reply.size()), accepted);
    QCOMPARE(int(f.w.result_code), result);
    QCOMPARE(int(f.w.values_updated), accepted && function <= 4 ? 1 : 0);
    if (accepted && function == 3) {
        QCOMPARE(int(f.w.values[0]), 1);
        QCOMPARE(int(f.w.values[9]), 255);
    }
    if (accepted && function <= 2) {
        const int bits[] = {1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < count; ++k)
            QCOMPARE(int(f.w.values[k]), bits[k]);
    }
}

void tst_rs485_modbus::replies_only_in_their_state_data()
{
    QTest::addColumn<modbus::master_state>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<modbus::master_state>("after");
    const modbus::master_state idle = modbus::MASTER_IDLE, accept = modbus::MASTER_AWAIT_ACCEPT,
                               poll = modbus::MASTER_POLL_STATUS, status = modbus::MASTER_AWAIT_STATUS,
                               fetch = modbus::MASTER_FETCH_REPLY, reply = modbus::MASTER_AWAIT_REPLY;
    QTest::newRow("63 while idle") << idle << 63 << hex("F0") << idle;
    QTest::newRow("63 while awaiting the status") << status << 63 << hex("F0") << status;
    QTest::newRow("63 awaited") << accept << 63 << hex("F0") << poll;
    QTest::newRow("63 of two bytes") << accept << 63 << hex("F0 F0") << accept;
    QTest::newRow("62 while idle") << idle << 62 << hex("0B 00 00 00") << idle;
    QTest::newRow("62 while awaiting the reply") << reply << 62 << hex("0B 00 00 00") << reply;
    QTest::newRow("62 awaited") << status << 62 << hex("0B 00 00 00") << fetch;
    QTest::newRow("62 not ready") << status << 62 << QByteArray() << poll;
    QTest::newRow("64 while idle") << idle << 64 << hex("01 03 02 00 01") << idle;
    QTest::newRow("64 while awaiting accept") << accept << 64 << hex("01 03 02 00 01") << accept;
    QTest::newRow("64 awaited") << reply << 64 << hex("01 03 02 00 01") << idle;
}

void tst_rs485_modbus::replies_only_in_their_state()
{
    QFETCH(modbus::master_state, state);
    QFETCH(int, code);
    QFETCH(QByteArray, reply);
    QFETCH(modbus::master_state, after);
    submodule_fixture<modbus> f;
    drive(f, state);
    QCOMPARE(int(f.w.master_request_state), int(state));
    f.w.result_code = 11;
    f.logs();
    f.reply(uint8_t(code), reply);
    QCOMPARE(int(f.w.master_request_state), int(after));
    if (after == state)
        QVERIFY(f.logs().isEmpty());
    QCOMPARE(int(f.w.values_updated), code == 64 && state == modbus::MASTER_AWAIT_REPLY ? 1 : 0);
}

void tst_rs485_modbus::late_reply_does_not_end_the_new_request()
{
    submodule_fixture<modbus> f;
    f.w.settings_fetch.needed = 0;
    f.w.build_master_request(params(3, 1));
    f.poll();
    f.reply(63, hex("F0"));
    f.poll();
    f.reply(62, hex("0B 00 00 00"));
    f.poll();
    QCOMPARE(int(f.w.master_request_state), 6);
    // The operator changes the request before the slave's reply is read.
    f.w.build_master_request(params(3, 2, 20));
    f.reply(64, hex("01 03 02 00 01"));
    QCOMPARE(int(f.w.master_request_state), 1);
    QCOMPARE(int(f.w.values_updated), 0);
    QCOMPARE(f.poll(), QStringList{"63:01 00 00 00 03 00 14 02"});
}

void tst_rs485_modbus::status_outcomes_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("repeat");
    QTest::addColumn<int>("state");
    QTest::addColumn<QStringList>("logs");
    const QString failed = QStringLiteral("3 Modbus:  во время операции обмена произошла ошибка");
    QTest::newRow("success") << hex("0B 00 00 00") << false << 5 << QStringList();
    QTest::newRow("timeout") << hex("09 00 00 00") << false << 0 << QStringList{failed};
    QTest::newRow("timeout, repeating") << hex("09 00 00 00") << true << 1 << QStringList();
    QTest::newRow("large status") << hex("FF FF FF 7F") << false << 0 << QStringList{failed};
}

void tst_rs485_modbus::status_outcomes()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, repeat);
    QFETCH(int, state);
    QFETCH(QStringList, logs);
    submodule_fixture<modbus> f;
    drive(f, modbus::MASTER_AWAIT_STATUS, repeat ? 1 : 0);
    QCOMPARE(int(f.w.master_request_state), int(modbus::MASTER_AWAIT_STATUS));
    f.logs();
    f.reply(62, status);
    QCOMPARE(int(f.w.master_request_state), state);
    QCOMPARE(f.w.result_code, qFromLittleEndian<qint32>(status.constData()));
    QCOMPARE(f.logs(), logs);
}

void tst_rs485_modbus::auto_repeat_and_timeout()
{
    submodule_fixture<modbus> f;
    f.w.settings_fetch.needed = 0;
    f.w.build_master_request(params(3, 1, 16, 1, 1));
    f.poll();
    f.reply(63, hex("F0"));
    f.poll();
    f.reply(62, hex("0B 00 00 00"));
    f.poll();
    f.reply(64, hex("01 03 02 00 07"));
    QCOMPARE(int(f.w.master_request_state), 1);
    QVERIFY(f.logs().isEmpty());   // repeating quietly
    QCOMPARE(f.poll(), QStringList{"63:01 00 00 00 03 00 10 01"});
    // No acceptance: the acknowledgement's wait of 500 ms ends it, and with
    // it the repetition. Bare polls read what came only at the next poll:
    // it ends at the 52nd poll after its own.
    for (int t = 1; t <= ack_ticks + 1; ++t)
        QVERIFY(f.poll().isEmpty());
    QCOMPARE(int(f.w.master_request_state), 2);
    QVERIFY(f.logs().isEmpty());
    QVERIFY(f.poll().isEmpty());
    QCOMPARE(int(f.w.master_request_state), 0);
    QCOMPARE(int(f.w.auto_repeat), 0);
    QCOMPARE(f.logs(), QStringList{"3 Modbus:  во время операции обмена произошла ошибка"});
    QVERIFY(f.poll().isEmpty());
    // Its acknowledgement after all: nothing more.
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.master_request_state), 0);
    QVERIFY(f.poll().isEmpty());
    QVERIFY(f.logs().isEmpty());
}

void tst_rs485_modbus::error_counter_replies()
{
    submodule_fixture<modbus> f;
    // Unasked, neither answer changes anything or logs.
    f.w.error_counter = 7;
    f.reply(60, hex("2A 00 00 80"));
    f.reply(61, hex("F0"));
    QCOMPARE(f.w.error_counter, 7u);
    QVERIFY(f.logs().isEmpty());

    // "Обновить" is a read, asked at the next poll; "Сбросить" a command.
    // The settings are not what this is about.
    f.w.settings_fetch.needed = 0;
    auto ask = [&f](uint8_t code) {
        if (code == modbus::CODE_ERROR_COUNTER) {
            f.w.error_read.press();
            QCOMPARE(f.poll(), QStringList{"60:"});
        } else {
            f.w.send_code(code);
        }
    };
    ask(60);
    f.reply(60, hex("2A 00 00 80"));
    QCOMPARE(f.w.error_counter, 0x8000002Au);
    f.reply(60, hex("01 00 00 00"));   // a copy
    QCOMPARE(f.w.error_counter, 0x8000002Au);
    ask(60);
    f.reply(60, hex("01 00 00"));
    QCOMPARE(f.w.error_counter, 0x8000002Au);
    f.reply(60, hex("01 00 00 00 00"));
    QCOMPARE(f.w.error_counter, 0x8000002Au);
    ask(61);
    ask(61);
    f.reply(61, hex("00"));
    QCOMPARE(f.w.error_counter, 0x8000002Au);
    f.reply(61, hex("F0"));
    QCOMPARE(f.w.error_counter, 0u);
    f.w.error_counter = 3;
    f.reply(61, hex("F0"));   // a copy
    QCOMPARE(f.w.error_counter, 3u);
    const QString asked = QStringLiteral("0 Modbus:  запрос выполнения команды...");
    QCOMPARE(f.logs(), (QStringList{asked, "2 Modbus:  значение счетчика ошибок обновлено", asked, asked,
                                    asked, "3 Modbus:  в сбросе счетчика ошибок отказано",
                                    "2 Modbus:  значение счетчика ошибок сброшено"}));
}

// Through the tick, every answer lost: the fetch asks on every second poll of
// the shared counter; a loss is known two polls after its ask, and each
// re-ask waits a poll longer than the one before, over five; 49 sends, then
// the failure text once. Fed by hand, a block of the wrong size is not taken
// and is asked again; the re-ask's answer is.
void tst_rs485_modbus::settings_fetch_every_second_tick()
{
    {
        comm_fixture r(0x0102, {0x0100}, {default_block});
        r.r.sim.faults.add_line_fault({comm_index, 9, line_mode::lost});
        QVERIFY(r.start());
        const QVector<int> at = r.send_ticks(9, 250);
        QCOMPARE(at.size(), most_sends);
        QVector<int> gaps;
        for (int i = 1; i <= 6; ++i)
            gaps << at[i] - at[i - 1];
        QCOMPARE(gaps, (QVector<int>{3, 3, 4, 5, 6, 3}));
        QCOMPARE(r.r.log_lines().count(QStringLiteral("3 Modbus:  не удалось получить параметры подмодуля")), 1);
    }
    submodule_fixture<modbus> f;
    QVector<int> asked;
    for (int t = 0; t < 3; ++t)
        if (f.poll().contains(QStringLiteral("9:")))
            asked << t;
    QCOMPARE(asked, QVector<int>{1});
    f.reply(9, hex("01 05 E8 03 80 25 00 00 01 02 03"));   // 11 bytes
    QCOMPARE(int(f.w.settings_fetch.needed), 1);
    // Asked again at the next turn of the counter.
    QVERIFY(f.poll().isEmpty());
    QCOMPARE(f.poll(), QStringList{"9:"});
    f.reply(9, hex("01 05 E8 03 80 25 00 00 01 02"));
    QCOMPARE(int(f.w.settings_fetch.needed), 0);
    QCOMPARE(bytes_of(f.w.settings, 10), hex("01 05 E8 03 80 25 00 00 01 02"));
    QVERIFY(f.poll().isEmpty());
}

void tst_rs485_modbus::transaction_on_consecutive_ticks()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.set_request(2, 1, 16, 10);
    f.r.take_logs();
    f.r.tick();
    QVERIFY(f.r.transport.sent.last().contains(hex("0B 01 3F 01 00 00 00 03 00 10 0A")));
    QCOMPARE(f.master_codes(3), (QStringList{"62", "64", ""}));
    // The status and the slave's reply are asked for with no data.
    QCOMPARE(f.sent(62), QVector<QByteArray>{QByteArray()});
    QCOMPARE(f.sent(64), QVector<QByteArray>{QByteArray()});
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(f.r.take_logs(), (QStringList{"2 Modbus:  запрос одобрен",
                                           "2 Modbus:  операция обмена завершилась успешно"}));
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    QCOMPARE(table->rowCount(), 10);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("4112"));   // 0x1010
    QCOMPARE(table->item(9, 0)->text(), QStringLiteral("4121"));
    QCOMPARE(int(f.w->values_updated), 0);
    QCOMPARE(f.c<QLabel>("Modbus_MasterOpRes_Txt")->text(), QStringLiteral("Результат:\nуспех"));
}

// The slave's reply never read: asked again four times, ten ticks after the
// first ask and one tick more at each re-ask, then the failure text once,
// and nothing more.
void tst_rs485_modbus::give_up_text()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.r.sim.faults.add_line_fault(line_fault::unheard({64}));
    f.w->build_master_request(params(3, 1));
    f.r.take_logs();
    QCOMPARE(f.master_codes(3), (QStringList{"63", "62", "64"}));
    // The ticks between one ask of the reply (the first at tick 2) and the next.
    auto gap = [](int lost) { return ask_tick(2, read_wait, lost) - ask_tick(2, read_wait, lost - 1); };
    for (int lost = 1; lost <= read_re_asks; ++lost) {
        QCOMPARE(f.master_codes(gap(lost)).join(QLatin1Char(',')), QString(gap(lost) - 1, QLatin1Char(',')) + "64");
        QCOMPARE(int(f.w->master_request_state), 6);
    }
    f.r.ticks(gap(read_re_asks + 1) - 1);
    QCOMPARE(int(f.w->master_request_state), 6);
    QVERIFY(!f.r.take_logs().contains(QStringLiteral("3 Modbus:  во время операции обмена произошла ошибка")));
    f.r.tick();
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(f.r.take_logs(), QStringList{"3 Modbus:  во время операции обмена произошла ошибка"});
    QCOMPARE(f.master_codes(30).join(QString()), QString());
    QVERIFY(f.r.take_logs().isEmpty());
}

// Each step's answer lost on the line: the status and the reply (reads) are
// asked again after ten ticks, one tick more at each re-ask; the submission
// (a command, it may write to the slave) is never sent twice and ends with
// the failure text.
void tst_rs485_modbus::lost_answers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("always");   // else only its first answer is lost
    QTest::addColumn<QString>("sends"); // tick:code of what the master tool sent
    QTest::addColumn<QStringList>("logs");
    const QString accepted = QStringLiteral("2 Modbus:  запрос одобрен");
    const QString done = QStringLiteral("2 Modbus:  операция обмена завершилась успешно");
    const QString failed = QStringLiteral("3 Modbus:  во время операции обмена произошла ошибка");
    QTest::newRow("submission") << 63 << false << "0:63" << QStringList{failed};
    QTest::newRow("status once") << 62 << false << "0:63 1:62 11:62 12:64" << QStringList{accepted, done};
    QTest::newRow("status always") << 62 << true << "0:63 1:62 11:62 22:62 34:62 47:62"
                                   << QStringList{accepted, failed};
    QTest::newRow("reply once") << 64 << false << "0:63 1:62 2:64 12:64" << QStringList{accepted, done};
}

void tst_rs485_modbus::lost_answers()
{
    QFETCH(int, code);
    QFETCH(bool, always);
    QFETCH(QString, sends);
    QFETCH(QStringList, logs);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    if (always)
        f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    else
        f.r.sim.faults.reply_on_attempt[uint8_t(code)] = 2;
    f.w->build_master_request(params(3, 2));
    f.r.take_logs();
    const QStringList codes = f.master_codes(80);
    QStringList got;
    for (int t = 0; t < codes.size(); ++t)
        if (!codes[t].isEmpty())
            got << QStringLiteral("%1:%2").arg(t).arg(codes[t]);
    QCOMPARE(got.join(QLatin1Char(' ')), sends);
    QCOMPARE(f.r.take_logs(), logs);
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(int(f.w->values[1]), logs.contains(QStringLiteral("2 Modbus:  операция обмена завершилась успешно")) ? 0x1011 : 0);
}

// A copy of each answer after its step took it moves nothing and logs nothing.
void tst_rs485_modbus::copies_change_nothing()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.w->build_master_request(params(3, 2));
    f.r.take_logs();
    // Every answer of the transaction comes twice: once in its own packet,
    // once more in the next.
    line_fault echo(comm_index, line_fault::any, line_mode::echoed, 1);
    echo.codes = {62, 63, 64};
    const int echoes = f.r.sim.faults.add_line_fault(echo);
    QCOMPARE(f.master_codes(5), (QStringList{"63", "62", "64", "", ""}));
    QCOMPARE(f.r.sim.faults.line_taken(echoes), 3);
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(f.r.take_logs(), (QStringList{"2 Modbus:  запрос одобрен",
                                           "2 Modbus:  операция обмена завершилась успешно"}));
}

void tst_rs485_modbus::stray_and_late_answers_from_the_line()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    // A stray slave reply rides along with every answer: it never ends the transaction.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({comm_index, 64, hex("01 03 02 77 77")});
    };
    f.w->build_master_request(params(3, 2));
    f.r.take_logs();
    QCOMPARE(f.master_codes(4), (QStringList{"63", "62", "64", ""}));
    QCOMPARE(int(f.w->values[0]), 0x1010);
    QCOMPARE(int(f.w->master_request_state), 0);
    f.r.transport.rewrite = nullptr;
    f.r.tick();
    QCOMPARE(int(f.w->values[0]), 0x1010);

    // Every answer a tick late: the same transaction, twice as slow, nothing lost.
    f.r.sim.faults.add_line_fault({line_fault::any, line_fault::any, line_mode::late, 1});
    f.w->build_master_request(params(3, 3, 20));
    QCOMPARE(f.master_codes(8), (QStringList{"63", "", "62", "", "64", "", "", ""}));
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(int(f.w->values[2]), 0x1016);
    QCOMPARE(f.r.take_logs().count(QStringLiteral("2 Modbus:  операция обмена завершилась успешно")), 2);
}

void tst_rs485_modbus::refused_request_ends_there_data()
{
    QTest::addColumn<bool>("repeat");
    QTest::newRow("once") << false;
    QTest::newRow("repeating") << true;
}

// A request refused after an accepted one: the device's status still holds
// the accepted one's success and it still has that one's reply, so nothing is
// asked after the refusal and no old reply is shown as this request's. The
// refusal text ends it, a repeating request too.
void tst_rs485_modbus::refused_request_ends_there()
{
    QFETCH(bool, repeat);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.set_request(2, 1, 16, 2);
    f.r.ticks(5);
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("4112"));   // 0x1010
    QVERIFY(f.r.take_logs().contains(QStringLiteral("2 Modbus:  операция обмена завершилась успешно")));

    // The operator's own values in the cells, then a request the device refuses.
    table->item(0, 0)->setText(QStringLiteral("7"));
    table->item(1, 0)->setText(QStringLiteral("8"));
    f.r.sim.faults.rs485.set(comm_index, rs485_fault::refuse_request);
    f.c<QSpinBox>("Modbus_MasterRegAddr_SpnBx")->setValue(20);
    if (repeat)
        click_box(f.c<QCheckBox>("Modbus_MasterAutoUpd_ChkBx"));
    QCOMPARE(int(f.w->auto_repeat), repeat ? 1 : 0);
    f.r.sim.clear_log();
    const QStringList codes = f.master_codes(30);
    QCOMPARE(codes.first(), QStringLiteral("63"));
    QCOMPARE(codes.mid(1).join(QString()), QString());
    QVERIFY(f.sent(62).isEmpty());
    QVERIFY(f.sent(64).isEmpty());
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(f.r.take_logs(), QStringList{"3 Modbus:  запрос отклонен"});
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("7"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("8"));
    QCOMPARE(int(f.w->values[0]), 7);

    // The repetition stopped, and the page says so.
    QVERIFY(!f.c<QCheckBox>("Modbus_MasterAutoUpd_ChkBx")->isChecked());

    // Accepted again: it goes on through the status and the reply.
    f.r.sim.faults.rs485.clear(comm_index, rs485_fault::refuse_request);
    QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
    QCOMPARE(f.master_codes(4).mid(0, 3), (QStringList{"63", "62", "64"}));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("4116"));   // 0x1014
}

// Every answer of the device 200 ms late: the status and the reply are asked
// again before their answers come, and those late answers and their copies
// land in their own transaction; the next request, with other registers,
// shows its own values.
void tst_rs485_modbus::slow_line_keeps_each_answer_in_its_place()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.set_request(2, 1, -1, 2);
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    f.r.ticks(5);
    f.r.sim.faults.add_line_fault({line_fault::any, line_fault::any, line_mode::late, 20});
    f.r.take_logs();
    f.r.sim.clear_log();
    for (int start : {16, 20, 24}) {
        f.c<QSpinBox>("Modbus_MasterRegAddr_SpnBx")->setValue(start);
        f.r.ticks(120);
        QCOMPARE(int(f.w->master_request_state), int(modbus::MASTER_IDLE));
        QCOMPARE(table->item(0, 0)->text(), QString::number(0x1000 + start));
        QCOMPARE(table->item(1, 0)->text(), QString::number(0x1000 + start + 1));
    }
    QCOMPARE(f.sent(63).size(), 3);
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.count(QStringLiteral("2 Modbus:  операция обмена завершилась успешно")), 3);
    QVERIFY2(!logs.join('\n').contains(QStringLiteral("ошибка")), qPrintable(logs.join('\n')));
}

void tst_rs485_modbus::late_acknowledgement_data()
{
    QTest::addColumn<int>("late");     // polls the acknowledgement comes after its packet
    QTest::addColumn<bool>("taken");   // within its 500 ms
    QTest::newRow("300 ms") << 30 << true;
    QTest::newRow("490 ms") << 49 << true;
    QTest::newRow("600 ms") << 60 << false;
}

// The device takes the request at once and its acknowledgement is late on
// the line: within 500 ms the transaction goes on through the status and the
// slave's reply, as on a fast line; later, it has ended with the failure
// text, and the late answer changes nothing.
void tst_rs485_modbus::late_acknowledgement()
{
    QFETCH(int, late);
    QFETCH(bool, taken);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.set_request(2, 1, 16, 2);
    f.r.ticks(5);
    delay_answers(f.r, comm_index, {63}, late);
    f.r.take_logs();
    f.r.sim.clear_log();
    f.c<QSpinBox>("Modbus_MasterRegAddr_SpnBx")->setValue(20);
    const QStringList codes = f.master_codes(late + 10);
    QCOMPARE(codes.first(), QStringLiteral("63"));
    QCOMPARE(codes.mid(1, late).join(QString()), QString());
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    const QStringList logs = f.r.take_logs();
    if (taken) {
        QCOMPARE(codes.mid(late + 1, 2), (QStringList{"62", "64"}));
        QCOMPARE(logs, (QStringList{"2 Modbus:  запрос одобрен", "2 Modbus:  операция обмена завершилась успешно"}));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("4117"));   // 0x1015
    } else {
        QCOMPARE(codes.join(QString()), QStringLiteral("63"));
        // The line keeps its packets' order: every answer behind the late one
        // is as late, so the link counts as lost too, and comes back with them.
        QCOMPARE(logs.filter(QStringLiteral("Modbus:  ")).filter(QStringLiteral("обмен")),
                 QStringList{"3 Modbus:  во время операции обмена произошла ошибка"});
        QVERIFY(!logs.contains(QStringLiteral("2 Modbus:  запрос одобрен")));
        QVERIFY(logs.contains(QStringLiteral("2 Соединение восстановлено")));
        QCOMPARE(table->item(1, 0)->text(), QStringLiteral("4113"));   // the request before
    }
    QCOMPARE(int(f.w->master_request_state), int(modbus::MASTER_IDLE));
}

// The operator replaces a request whose acknowledgement is still on its way:
// that acknowledgement is the old request's, and the new one waits for its own.
void tst_rs485_modbus::replaced_request_ignores_the_old_acknowledgement()
{
    submodule_fixture<modbus> f;
    f.w.settings_fetch.needed = 0;
    f.w.build_master_request(params(3, 1));
    QCOMPARE(f.poll(), QStringList{"63:01 00 00 00 03 00 10 01"});
    f.w.build_master_request(params(3, 2, 20));
    QCOMPARE(f.poll(), QStringList{"63:01 00 00 00 03 00 14 02"});
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.master_request_state), int(modbus::MASTER_AWAIT_ACCEPT));
    QVERIFY(f.poll().isEmpty());
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.master_request_state), int(modbus::MASTER_POLL_STATUS));
    QCOMPARE(f.poll(), QStringList{"62:"});
    QCOMPARE(f.logs(), QStringList{"2 Modbus:  запрос одобрен"});

    // The old one's acknowledgement lost: it ends with its own word, the new one goes on.
    f.w.build_master_request(params(3, 1));
    QCOMPARE(f.poll(), QStringList{"63:01 00 00 00 03 00 10 01"});
    f.w.build_master_request(params(3, 2, 20));
    QCOMPARE(f.poll(), QStringList{"63:01 00 00 00 03 00 14 02"});
    // Given up at the 52nd bare poll after its own.
    for (int t = 2; t <= ack_ticks + 1; ++t)
        f.poll();
    QVERIFY(f.logs().isEmpty());
    f.poll();
    QCOMPARE(f.logs(), QStringList{"3 Modbus:  нет ответа на запрос"});
    QCOMPARE(int(f.w.master_request_state), int(modbus::MASTER_AWAIT_ACCEPT));
    f.reply(63, hex("F0"));
    QCOMPARE(int(f.w.master_request_state), int(modbus::MASTER_POLL_STATUS));
}

// Before any request has ended the page does not claim a result; the first
// one that ends shows its own.
void tst_rs485_modbus::result_unknown_until_a_request_ended()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    auto* result = f.c<QLabel>("Modbus_MasterOpRes_Txt");
    f.r.tick();
    QCOMPARE(result->text(), QStringLiteral("Результат: неизвестен"));
    delay_answers(f.r, comm_index, {63}, 20);
    QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
    f.r.ticks(10);
    QCOMPARE(int(f.w->master_request_state), int(modbus::MASTER_AWAIT_ACCEPT));
    QCOMPARE(result->text(), QStringLiteral("Результат: неизвестен"));
    f.r.ticks(20);
    QCOMPARE(int(f.w->master_request_state), int(modbus::MASTER_IDLE));
    QCOMPARE(result->text(), QStringLiteral("Результат:\nуспех"));
}

void tst_rs485_modbus::result_is_the_requests_own_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("code");   // the answer the line loses; 0: the device refuses
    QTest::newRow("refused") << "refused" << 0;
    QTest::newRow("acknowledgement lost") << "lost" << 63;
    QTest::newRow("status lost") << "lost" << 62;
    QTest::newRow("slave's reply lost") << "lost" << 64;
}

// A request ends in success; the next one is refused, or one of its answers
// never comes: the page does not go on reading "успех" from the one before,
// and the next sound request shows its own success again.
void tst_rs485_modbus::result_is_the_requests_own()
{
    QFETCH(QString, how);
    QFETCH(int, code);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    auto* result = f.c<QLabel>("Modbus_MasterOpRes_Txt");
    auto* execute = f.c<QPushButton>("Modbus_MasterReqSend_Btn");
    QTest::mouseClick(execute, Qt::LeftButton);
    f.r.ticks(5);
    QCOMPARE(result->text(), QStringLiteral("Результат:\nуспех"));

    int lost = 0;
    if (how == QLatin1String("refused")) {
        f.r.sim.faults.rs485.set(comm_index, rs485_fault::refuse_request);
    } else {
        line_fault every;
        every.module = comm_index;
        every.code = code;
        lost = f.r.sim.faults.add_line_fault(every);
    }
    QTest::mouseClick(execute, Qt::LeftButton);
    f.r.ticks(150);
    QCOMPARE(int(f.w->master_request_state), int(modbus::MASTER_IDLE));
    QCOMPARE(result->text(), QStringLiteral("Результат: неизвестен"));

    f.r.sim.faults.rs485.clear(comm_index, rs485_fault::refuse_request);
    if (lost)
        f.r.sim.faults.remove_line_fault(lost);
    QTest::mouseClick(execute, Qt::LeftButton);
    f.r.ticks(5);
    QCOMPARE(result->text(), QStringLiteral("Результат:\nуспех"));
}

void tst_rs485_modbus::stopped_repetition_unticks_its_box_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("refused") << "refused";
    QTest::newRow("acknowledgement lost") << "acknowledgement lost";
    QTest::newRow("status never read") << "status never read";
}

// The operator ticks "Автообновление"; the device refuses, or an answer never
// comes: the repetition stops and the box is unticked. Ticked again on a
// sound line, it repeats.
void tst_rs485_modbus::stopped_repetition_unticks_its_box()
{
    QFETCH(QString, how);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    auto* box = f.c<QCheckBox>("Modbus_MasterAutoUpd_ChkBx");
    f.r.tick();
    int unheard = 0;
    if (how == QLatin1String("refused"))
        f.r.sim.faults.rs485.set(comm_index, rs485_fault::refuse_request);
    else
        unheard = f.r.sim.faults.add_line_fault(
            line_fault::unheard({how == QLatin1String("acknowledgement lost") ? 63 : 62}));
    click_box(box);
    QVERIFY(box->isChecked());
    f.r.ticks(2);
    QVERIFY(box->isChecked() == (how != QLatin1String("refused")));
    f.r.ticks(80);
    QCOMPARE(int(f.w->master_request_state), int(modbus::MASTER_IDLE));
    QVERIFY(!box->isChecked());
    QCOMPARE(int(f.w->auto_repeat), 0);
    f.r.sim.clear_log();
    f.r.ticks(10);
    QVERIFY(f.sent(63).isEmpty());

    f.r.sim.faults.rs485.clear(comm_index, rs485_fault::refuse_request);
    f.r.sim.faults.remove_line_fault(unheard);
    click_box(box);
    f.r.ticks(12);
    QVERIFY(box->isChecked());
    QCOMPARE(f.sent(63).size(), 4);   // one every third tick
}

void tst_rs485_modbus::repeated_not_ready()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.r.sim.faults.rs485.set(comm_index, rs485_fault::not_ready, 12);   // longer than one wait
    f.w->build_master_request(params(4, 2));
    const QStringList codes = f.master_codes(17);
    QCOMPARE(codes.first(), QStringLiteral("63"));
    QCOMPARE(codes.count(QStringLiteral("62")), 13);
    QCOMPARE(codes.at(14), QStringLiteral("64"));
    QCOMPARE(int(f.w->master_request_state), 0);
    QVERIFY(!f.r.log_lines().join('\n').contains(QStringLiteral("во время операции")));
}

void tst_rs485_modbus::never_ready_ends_data()
{
    QTest::addColumn<bool>("long_status");   // else no data: not ready
    QTest::addColumn<int>("repeat");
    QTest::newRow("not ready") << false << 0;
    QTest::newRow("status of five bytes") << true << 0;
    QTest::newRow("not ready, repeating") << false << 1;
}

// A result that never gets ready: the status is asked again until the tries
// are spent, then the transaction ends with the failure text, once, and
// nothing more goes to the line, a repeating request included.
void tst_rs485_modbus::never_ready_ends()
{
    QFETCH(bool, long_status);
    QFETCH(int, repeat);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    if (long_status)
        f.r.sim.faults.wrong_length_codes = {62};
    else
        f.r.sim.faults.rs485.set(comm_index, rs485_fault::not_ready, 255);
    f.w->build_master_request(params(4, 2, 16, 1, uint8_t(repeat)));
    f.r.take_logs();
    // 499 asks, one a poll: about five seconds.
    const int status_asks = 499;
    const QStringList codes = f.master_codes(2 * (status_asks + 1) + 100);
    QCOMPARE(codes.first(), QStringLiteral("63"));
    QCOMPARE(codes.count(QStringLiteral("62")), status_asks);
    QCOMPARE(int(f.w->master_request_state), 0);
    const QString failed = QStringLiteral("3 Modbus:  во время операции обмена произошла ошибка");
    QCOMPARE(f.r.take_logs(), repeat ? QStringList{failed} : (QStringList{"2 Modbus:  запрос одобрен", failed}));
    QCOMPARE(f.master_codes(200).join(QString()), QString());
    QVERIFY(f.r.take_logs().isEmpty());
}

void tst_rs485_modbus::slow_transactions_each_get_their_tries_data()
{
    QTest::addColumn<int>("repeat");
    QTest::newRow("one after another") << 0;
    QTest::newRow("repeating") << 1;
}

// Slaves slow to answer, transaction after transaction: three such waits
// together take more status requests than one may, and every one ends with
// the slave's reply.
void tst_rs485_modbus::slow_transactions_each_get_their_tries()
{
    QFETCH(int, repeat);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    const int not_ready = 200;
    QVERIFY(3 * not_ready > 499 + 1);   // more than one transaction's status asks
    f.r.sim.faults.rs485.set(comm_index, rs485_fault::not_ready, not_ready);
    f.w->build_master_request(params(4, 2, 16, 1, uint8_t(repeat)));
    f.r.take_logs();
    int replies = 0;
    for (int t = 0; t < 3 * (not_ready + 10) && replies < 3; ++t) {
        if (f.master_codes(1).first().contains(QStringLiteral("64")))
            ++replies;
        if (!repeat && f.w->master_request_state == CKTQ_sm_rs485_modbus::MASTER_IDLE)
            f.w->build_master_request(params(4, 2));
    }
    QCOMPARE(replies, 3);
    f.r.tick();
    QCOMPARE(f.r.log_lines().count(QStringLiteral("2 Modbus:  операция обмена завершилась успешно")),
             repeat ? 0 : 3);
    QVERIFY(!f.r.log_lines().join('\n').contains(QStringLiteral("во время операции")));
}

void tst_rs485_modbus::device_faults_data()
{
    QTest::addColumn<int>("fault");   // an rs485_fault
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    using rf = rs485_fault;
    QTest::newRow("exception 83 02") << int(rf::exception) << 0x02 << 2 << "Результат:\nневерный адрес";
    QTest::newRow("exception 0x11") << int(rf::exception) << 0x11 << 0 << "Результат: неизвестен";
    QTest::newRow("wrong slave") << int(rf::wrong_slave) << 0 << 13 << "Результат:\nневерное устройство";
    QTest::newRow("short record") << int(rf::short_reply) << 4 << 3 << "Результат:\nневерный регистр";
    QTest::newRow("empty record") << int(rf::short_reply) << 0 << 3 << "Результат:\nневерный регистр";
}

void tst_rs485_modbus::device_faults()
{
    QFETCH(int, fault);
    QFETCH(int, value);
    QFETCH(int, result);
    QFETCH(QString, text);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.r.sim.faults.rs485.set(comm_index, rs485_fault(fault), value);
    f.w->build_master_request(params(3, 4));
    f.r.take_logs();
    f.r.ticks(4);
    QCOMPARE(int(f.w->master_request_state), 0);
    QCOMPARE(int(f.w->result_code), result);
    QCOMPARE(f.r.take_logs(), QStringList{"2 Modbus:  запрос одобрен"});   // no success, no failure text
    QCOMPARE(f.c<QLabel>("Modbus_MasterOpRes_Txt")->text(), text);
}

void tst_rs485_modbus::function_rows_send_their_codes()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    auto* function = f.c<QComboBox>("Modbus_MasterFunc_CmbBx");
    QCOMPARE(function->count(), 8);
    QVector<int> codes;
    for (int row = function->count() - 1; row >= 0; --row) {
        function->setCurrentIndex(row);
        // A read goes out at once, a write with "Выполнить".
        const int before = f.sent(63).size();
        f.r.tick();
        if (f.sent(63).size() == before)
            QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
        f.r.tick();
        QVERIFY(f.sent(63).size() > before);
        const QByteArray request = f.sent(63).last();
        const int code = int(qFromBigEndian<quint32>(request.constData() + 1));
        // The number the row shows is the function that goes out.
        QCOMPARE(function->itemText(row).left(2).toInt(), code);
        codes.prepend(code);
    }
    QCOMPARE(codes, (QVector<int>{1, 2, 3, 4, 5, 6, 15, 16}));
}

void tst_rs485_modbus::function_box_limits_the_count()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    auto* function = f.c<QComboBox>("Modbus_MasterFunc_CmbBx");
    auto* count = f.c<QSpinBox>("Modbus_MasterElNum_SpnBx");
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    QCOMPARE(count->maximum(), 124);
    count->setValue(120);
    function->setCurrentIndex(4);
    QCOMPARE(count->value(), 1);
    QVERIFY(!count->isEnabled());
    QCOMPARE(table->rowCount(), 1);
    // A write function goes out only with "Выполнить".
    QCOMPARE(int(f.w->request_function), 1u);
    QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
    QCOMPARE(int(f.w->request_function), 5u);
    QCOMPARE(int(f.w->master_request_state), 1);
    function->setCurrentIndex(2);
    QVERIFY(count->isEnabled());
    QCOMPARE(count->maximum(), 116);
    function->setCurrentIndex(0);
    QCOMPARE(count->maximum(), 255);
    count->setValue(300);
    QCOMPARE(count->value(), 255);
    QCOMPARE(int(f.w->request_count), 255);
    function->setCurrentIndex(7);
    QCOMPARE(count->maximum(), 112);
    QCOMPARE(count->value(), 112);
    QCOMPARE(table->rowCount(), 112);
    QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
    QCOMPARE(int(f.w->request_count), 112);
    QCOMPARE(int(f.w->request_length), 10 + 224);
    // The largest request goes out whole in one record.
    f.r.tick();
    QCOMPARE(f.sent(63).last().size(), 234);
}

void tst_rs485_modbus::count_and_start_address_cascade()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    auto* start = f.c<QSpinBox>("Modbus_MasterRegAddr_SpnBx");
    auto* count = f.c<QSpinBox>("Modbus_MasterElNum_SpnBx");
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    start->setValue(10);
    f.w->master_request_state = 0;
    count->selectAll();
    QTest::keyClicks(count, "3");
    QCOMPARE(table->rowCount(), 3);
    QCOMPARE(int(f.w->master_request_state), 1);
    auto labels = [table] {
        QStringList out;
        for (int r = 0; r < table->rowCount(); ++r)
            out << table->verticalHeaderItem(r)->text();
        return out;
    };
    QCOMPARE(labels(), (QStringList{"10", "11", "12"}));
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("0"));
    QCOMPARE(int(table->item(2, 0)->textAlignment()), int(Qt::AlignCenter));
    QCOMPARE(table->columnWidth(0), table->width() - table->verticalHeader()->width());
    f.w->master_request_state = 0;
    start->setValue(20);
    QCOMPARE(labels(), (QStringList{"20", "21", "22"}));
    QCOMPARE(int(f.w->master_request_state), 1);
    QCOMPARE(int(f.w->request_start), 20);
    // The slave address alone does not submit.
    f.w->master_request_state = 0;
    f.c<QSpinBox>("Modbus_MasterAddres_SpnBx")->setValue(9);
    QCOMPARE(int(f.w->master_request_state), 0);
    // Shrinking keeps the first rows; the same count changes nothing.
    count->setValue(2);
    QCOMPARE(labels(), (QStringList{"20", "21"}));
    f.w->master_request_state = 0;
    count->setValue(2);
    QCOMPARE(int(f.w->master_request_state), 0);
    // Ticking and clearing auto-update both submit.
    QTest::mouseClick(f.c<QCheckBox>("Modbus_MasterAutoUpd_ChkBx"), Qt::LeftButton);
    QCOMPARE(int(f.w->auto_repeat), 1);
    QCOMPARE(int(f.w->master_request_state), 1);
}

void tst_rs485_modbus::write_waits_for_execute()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    // The write requests (functions 5, 6, 15, 16) the device was handed so far.
    auto writes = [&f] {
        QVector<QByteArray> out;
        for (const QByteArray& d : f.sent(63))
            if (d.size() > 4 && QByteArray::fromHex("05060f10").contains(d[4]))
                out << d;
        return out;
    };
    auto type = [](QWidget* w, const char* text) {
        w->setFocus();
        if (auto* box = qobject_cast<QAbstractSpinBox*>(w))
            box->selectAll();
        QTest::keyClicks(w, QString::fromLatin1(text));
    };
    auto* function = f.c<QComboBox>("Modbus_MasterFunc_CmbBx");
    auto* start = f.c<QSpinBox>("Modbus_MasterRegAddr_SpnBx");
    type(function, "06");
    QCOMPARE(function->currentIndex(), 5);
    type(f.c<QSpinBox>("Modbus_MasterAddres_SpnBx"), "5");
    type(start, "40000");
    f.c<QTableWidget>("Modbus_MasterElList_TblWdg")->item(0, 0)->setText(QStringLiteral("7"));
    f.r.ticks(3);
    QCOMPARE(writes(), QVector<QByteArray>());
    QCOMPARE(start->value(), 40000);

    QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
    f.r.ticks(4);
    QCOMPARE(writes(), QVector<QByteArray>{hex("05 00 00 00 06 9C 40 00 07")});
    QCOMPARE(int(f.w->master_request_state), 0);

    // Auto-repeat writes once ticked, and stops without one more write when cleared.
    auto* repeat = f.c<QCheckBox>("Modbus_MasterAutoUpd_ChkBx");
    QTest::mouseClick(repeat, Qt::LeftButton);
    f.r.ticks(8);
    const int repeated = writes().size();
    QVERIFY(repeated >= 3);
    QTest::mouseClick(repeat, Qt::LeftButton);
    f.r.ticks(4);
    const int after = writes().size();
    QVERIFY(after <= repeated + 1);
    f.r.ticks(4);
    QCOMPARE(writes().size(), after);
    QCOMPARE(int(f.w->master_request_state), 0);
}

void tst_rs485_modbus::cell_formats()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.c<QSpinBox>("Modbus_MasterElNum_SpnBx")->setValue(2);
    auto* format = f.c<QComboBox>("Modbus_MasterElListFormat_CmbBx");
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    format->setCurrentIndex(1);
    f.w->values[0] = 255;
    f.w->values[1] = 5;
    f.w->values_updated = 1;
    f.r.tick();
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ff"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("5"));
    // The format alone rewrites nothing; the next read does.
    format->setCurrentIndex(2);
    f.r.tick();
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("5"));
    f.w->values[0] = 0xFFFF;
    f.w->values_updated = 1;
    f.r.tick();
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("101"));
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1111111111111111"));
    QCOMPARE(int(f.w->values[0]), 0xFFFF);
}

void tst_rs485_modbus::typed_cells()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.c<QSpinBox>("Modbus_MasterElNum_SpnBx")->setValue(3);
    auto* table = f.c<QTableWidget>("Modbus_MasterElList_TblWdg");
    table->item(0, 0)->setText(QStringLiteral("abc"));
    QCOMPARE(int(f.w->values[0]), 0);
    table->item(1, 0)->setText(QStringLiteral("-1"));
    QCOMPARE(int(f.w->values[1]), 0xFFFF);
    f.c<QComboBox>("Modbus_MasterElListFormat_CmbBx")->setCurrentIndex(1);
    table->item(2, 0)->setText(QStringLiteral("abc"));
    QCOMPARE(int(f.w->values[2]), 0xABC);
    // Editing a cell does not submit; the values go with the next request.
    QCOMPARE(int(f.w->master_request_state), 1);
    f.c<QComboBox>("Modbus_MasterFunc_CmbBx")->setCurrentIndex(7);
    QTest::mouseClick(f.c<QPushButton>("Modbus_MasterReqSend_Btn"), Qt::LeftButton);
    QCOMPARE(bytes_of(f.w->request_bytes + 10, 6), hex("00 00 FF FF 0A BC"));
}

void tst_rs485_modbus::settings_editors_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QByteArray>("shown");     // the block after one refresh
    QTest::addColumn<int>("parity_row");
    QTest::addColumn<int>("stop_row");
    QTest::addColumn<int>("mode_row");
    QTest::addColumn<int>("page");
    QTest::newRow("default") << default_block << default_block << 2 << 0 << 0 << 0;
    QTest::newRow("master, odd, 2 stop bits")
        << hex("01 10 E8 03 80 25 00 00 01 02") << hex("01 10 E8 03 80 25 00 00 01 02") << 1 << 2 << 1 << 1;
    // Rows the boxes do not have: no row shown, the bytes stay as they came.
    QTest::newRow("parity 2, stop bits 5, mode 3")
        << hex("03 10 E8 03 80 25 00 00 02 05") << hex("03 10 E8 03 80 25 00 00 02 05") << -1 << -1 << -1 << 0;
    // Beyond the boxes: clamped, and the clamped value kept.
    QTest::newRow("address 0, timeout 5000, 4 000 000 baud")
        << hex("00 00 88 13 00 09 3D 00 04 00") << hex("00 01 E8 03 70 38 39 00 04 00") << 2 << 0 << 0 << 0;
    QTest::newRow("baud rate above INT_MAX")
        << hex("00 F7 64 00 FF FF FF FF 04 00") << hex("00 F7 64 00 70 38 39 00 04 00") << 2 << 0 << 0 << 0;
}

void tst_rs485_modbus::settings_editors()
{
    QFETCH(QByteArray, block);
    QFETCH(QByteArray, shown);
    QFETCH(int, parity_row);
    QFETCH(int, stop_row);
    QFETCH(int, mode_row);
    QFETCH(int, page);
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    f.device_module().submodule_settings[0] = block;
    QTest::mouseClick(f.c<QPushButton>("Modbus_SettingsRefresh_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(bytes_of(f.w->settings, 10), shown);
    QCOMPARE(f.c<QComboBox>("Modbus_Parity_CmbBx")->currentIndex(), parity_row);
    QCOMPARE(f.c<QComboBox>("Modbus_StopBits_CmbBx")->currentIndex(), stop_row);
    QCOMPARE(f.c<QComboBox>("Modbus_Mode_CmbBx")->currentIndex(), mode_row);
    QCOMPARE(f.c<QStackedWidget>("Modbus_ModeField_StcWdg")->currentIndex(), page);
    // "Установить" sends what the page shows.
    QTest::mouseClick(f.c<QPushButton>("Modbus_SetSet_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).last(), shown);
}

void tst_rs485_modbus::settings_block_layout_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");   // at the offset; every other byte as the device sent it

    // The device's block: master, address 17, 500 ms, 19200 baud, odd parity, 2 stop bits.
    QTest::newRow("mode") << QByteArray("Modbus_Mode_CmbBx") << 0 << "1" << "0" << hex("00");
    QTest::newRow("address") << QByteArray("Modbus_Addres_SpnBx") << 1 << "17" << "200" << hex("C8");
    QTest::newRow("frame timeout") << QByteArray("Modbus_FarmeTimeout_SpnBx") << 2 << "500" << "750" << hex("EE 02");
    QTest::newRow("baud rate") << QByteArray("Modbus_Baudrate_SpnBx") << 4 << "19200" << "57600" << hex("00 E1 00 00");
    QTest::newRow("parity none") << QByteArray("Modbus_Parity_CmbBx") << 8 << "1" << "2" << hex("04");
    QTest::newRow("parity even") << QByteArray("Modbus_Parity_CmbBx") << 8 << "1" << "0" << hex("00");
    QTest::newRow("stop bits") << QByteArray("Modbus_StopBits_CmbBx") << 9 << "2" << "1" << hex("01");
}

void tst_rs485_modbus::settings_block_layout()
{
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    const QByteArray device = hex("01 11 F4 01 00 4B 00 00 01 02");
    rs485_modbus_fixture f(device);
    QVERIFY(f.w);
    f.r.tick();
    QWidget* e = f.c<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    f.r.tick();
    QTest::mouseClick(f.c<QPushButton>("Modbus_SetSet_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).size(), 1);
    QCOMPARE(f.sent(10).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

void tst_rs485_modbus::result_texts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "Результат:\nневерная функция";
    QTest::newRow("4") << 4 << "Результат:\nвнутренняя ошибка устройства";
    QTest::newRow("5") << 5 << "Результат:\nмедленное устройство";
    QTest::newRow("6") << 6 << "Результат:\nустройство занято";
    QTest::newRow("7") << 7 << "Результат:\nневерная программная\nфункция";
    QTest::newRow("8") << 8 << "Результат:\nустройство сломалось";
    QTest::newRow("9") << 9 << "Результат:\nпревышен таймаут\nожидания";
    QTest::newRow("10") << 10 << "Результат:\nошибка CRC";
    QTest::newRow("0") << 0 << "Результат: неизвестен";
    QTest::newRow("14") << 14 << "Результат: неизвестен";
    QTest::newRow("-1") << -1 << "Результат: неизвестен";
}

void tst_rs485_modbus::result_texts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(modbus::result_text(code), text);
}

void tst_rs485_modbus::buttons_send_their_records()
{
    rs485_modbus_fixture f;
    QVERIFY(f.w);
    QCOMPARE(f.c<QLabel>("Modbus_ErrCntr_Txt")->text(), QStringLiteral("Количество ошибок: 0"));
    f.device_module().blobs[QStringLiteral("error_counter")] = hex("39 30 00 00");
    f.r.take_logs();
    QTest::mouseClick(f.c<QPushButton>("Modbus_UpdErrCntr_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.c<QLabel>("Modbus_ErrCntr_Txt")->text(), QStringLiteral("Количество ошибок: 12345"));
    QTest::mouseClick(f.c<QPushButton>("Modbus_ResetErrCntr_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.c<QLabel>("Modbus_ErrCntr_Txt")->text(), QStringLiteral("Количество ошибок: 0"));
    QCOMPARE(f.r.take_logs(), (QStringList{"0 Modbus:  запрос выполнения команды...",
                                           "2 Modbus:  значение счетчика ошибок обновлено",
                                           "0 Modbus:  запрос выполнения команды...",
                                           "2 Modbus:  значение счетчика ошибок сброшено"}));
    // Both are bare commands: no data byte rides along.
    QCOMPARE(f.sent(60), QVector<QByteArray>{QByteArray()});
    QCOMPARE(f.sent(61), QVector<QByteArray>{QByteArray()});
}

QTEST_MAIN(tst_rs485_modbus)
#include "tst_rs485_modbus.moc"
