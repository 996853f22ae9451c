/*
 * Checks the radio link submodule: fetching its 8-byte settings block, polling live values in
 * rotation, sending commands, and showing it all on the page. Timing and reply rules are mostly
 * tested on a bare submodule fed by hand, the page through the container and the simulated device.
 * The block comes first: the sensor count applied from it fixes the length of the value replies
 * that are accepted and the number of table rows. The reported link state then decides whether
 * most commands may go out. The rotation's phase is a static shared by the submodules, so tests
 * that depend on it set it to 0.
 */
#include "comm_fixture.h"
#include "operator_edit.h"
#include "warning_guard.h"

#include "modules/comm/submodule_radio_vke_link_wnd.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>

#include <algorithm>

using __ktq_sm_radio_vke_link::CKTQ_sm_radio_vke_link;
using link_sm = CKTQ_sm_radio_vke_link;

namespace {

// Byte 0 is the channel, 3 the sensor count, 4 and 5 the error limit with the low byte first (14
// 00 is 20) and 6 the delivery flag. Bytes 1, 2 and 7 are reserved; their odd values let a test
// see whether they survive a round trip.
QByteArray link_block(int sensors)
{
    QByteArray b = hex("01 AA BB 00 14 00 01 CC");
    b[3] = char(sensors);
    return b;
}

// The container with this submodule active as number 1, brought up and polled through one full
// rotation, so a test starts with the block loaded and values in the table.
struct radio_link_fixture : comm_fixture
{
    // Null when the bring-up fails; each test checks it before using the page.
    submodule_radio_vke_link_wnd* w = nullptr;
    explicit radio_link_fixture(int sensors = 2) : radio_link_fixture(link_block(sensors)) {}
    explicit radio_link_fixture(const QByteArray& block)
        : comm_fixture(0x010E, {0x0100, 0x0101}, {QByteArray(52, '\0'), block}, 1)
    {
        // The rotation of the live values starts over with each test.
        link_sm::poll_phase = 0;
        // Set before the bring-up so that the first poll of the state already finds the link
        // usable: with 00 the command buttons are enabled, with 03 they are grey.
        device_module().blobs[QStringLiteral("link_state")] = hex("00");
        if (bring_up())
            w = sub<submodule_radio_vke_link_wnd>(1);
        r.ticks(9);   // every value polled once
    }
    template <class T>
    T* c(const char* name) const { return module_rig::child<T>(w, name); }
    QTableWidget* table() const { return c<QTableWidget>("Status_Tbl"); }
};

} // namespace

class tst_radio_link : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void defaults_and_form();
    void poll_rotation();
    void fetch_gives_up();
    void lost_block_asked_again();
    void reply_lengths_data();
    void reply_lengths();
    void oversized_sensor_count();
    void acknowledgements_data();
    void acknowledgements();
    void commands_wait_for_the_link();
    void arguments_data();
    void arguments();

    void status_table();
    void applied_count_sizes_the_table();
    void command_buttons();
    void settings_page();
    void reactivation_fetches_again();
    void settings_block_layout_data();
    void settings_block_layout();
    void lost_update_is_asked_again();
};

void tst_radio_link::defaults_and_form()
{
    submodule_fixture<link_sm> f;
    // One sensor and an error limit of 20 are the values held before anything is read.
    QCOMPARE(bytes_of(f.w.settings, 8), hex("00 00 00 01 14 00 00 00"));
    QCOMPARE(int(f.w.applied_sensor_count), 1);
    // State 3 holds back the commands that need the link, so nothing of that kind can go out
    // before the device has reported.
    QCOMPARE(int(f.w.link_state), 3);
    QCOMPARE(f.w.get_name(), QStringLiteral("ВКЭ Линк"));

    submodule_radio_vke_link_wnd w(nullptr, 0x0101, &f.link, comm_index, nullptr);
    auto* table = module_rig::child<QTableWidget>(&w, "Status_Tbl");
    // No refresh has run yet, so the table has just the row of the device's own unit although the
    // applied count is 1. Once refreshed it has one row more than the applied count.
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Модем"));
    QCOMPARE(table->item(0, 7)->text(), QStringLiteral("0"));
    QCOMPARE(int(table->item(0, 3)->textAlignment()), int(Qt::AlignCenter));
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->columnWidth(0), 46);
    QCOMPARE(table->columnWidth(7), 106);
    QVERIFY(table->horizontalHeaderItem(1)->font().bold());
    QVERIFY(table->horizontalHeaderItem(1)->font().italic());
    QCOMPARE(module_rig::child<QStackedWidget>(&w, "OptionsFields_StcWdg")->currentIndex(), 1);
    auto* arg = module_rig::child<QDoubleSpinBox>(&w, "ExecArg_SpnBx");
    // The argument travels as a 16-bit number of thousandths, whose largest value, 65535, is
    // 65.535.
    QCOMPARE(arg->maximum(), 65.535);
    QCOMPARE(arg->decimals(), 3);
}

// As long as the block is unknown, the first poll carries the fetch with one live value beside it.
// Once the block has come, each poll asks for one value.
void tst_radio_link::poll_rotation()
{
    link_sm::poll_phase = 0;
    submodule_fixture<link_sm> f;
    QCOMPARE(f.poll(), (QStringList{"9:", "63:"}));
    f.reply(9, link_block(2));
    QStringList codes;
    for (int t = 0; t < 10; ++t)
        codes += f.poll();
    // The order is not numeric: 67 is followed by 60, 61, 69 and 68. There are nine values, so 63
    // comes round again nine polls after it was first asked.
    QCOMPARE(codes, (QStringList{"64:", "65:", "66:", "67:", "60:", "61:", "69:", "68:", "63:", "64:"}));
}

// The block unanswered: asked again four times, after ten polls and one poll
// more at each re-ask, each time with a live value beside it; then the
// failure text once and nothing more until the page is shown again.
void tst_radio_link::fetch_gives_up()
{
    link_sm::poll_phase = 0;
    // The plain fixture is used because radio_link_fixture brings the page up in its constructor,
    // and the block would be loaded before the fault could be set.
    comm_fixture f(0x010E, {0x0100, 0x0101}, {QByteArray(52, '\0'), link_block(1)}, 1);
    f.device_module().blobs[QStringLiteral("link_state")] = hex("00");
    const int lost = f.r.sim.faults.add_line_fault({comm_index, 9, line_mode::lost});
    QVERIFY(f.start());
    QVector<int> asked;
    int polled = 0;
    for (int t = 0; t < 200; ++t) {
        f.r.tick();
        const QVector<int> codes = f.last_codes();
        // Counts everything sent, fetches included, while asked keeps the tick numbers of the
        // fetches alone.
        polled += codes.size();
        if (codes.contains(9))
            asked << t;
    }
    QCOMPARE(asked.size(), 5);
    QVector<int> gaps;
    for (int i = 1; i < asked.size(); ++i)
        gaps << asked[i] - asked[i - 1];
    // Each wait is one tick longer than the last: counted from the first question, the others go
    // out 10, 21, 33 and 46 ticks later.
    QCOMPARE(gaps, (QVector<int>{10, 11, 12, 13}));
    // Five fetches with one value each make ten requests. Any polling between the questions or
    // after the give-up would push the total higher.
    QCOMPARE(polled, 2 * asked.size());
    const QString name = QStringLiteral("ВКЭ Линк:  ");
    QCOMPARE(f.r.take_logs().filter(name), (QStringList{"0 ВКЭ Линк:  обновление настроек подмодуля...",
                                                        "3 ВКЭ Линк:  не удалось получить параметры подмодуля"}));
    // The page shown again: a new series, logged once, and the block brings the polling back.
    f.r.sim.faults.remove_line_fault(lost);
    // Leaving for another page and coming back is what opens a new series; the removed fault alone
    // would not.
    f.r.show(0);
    f.r.ticks(2);
    f.r.show(comm_index);
    auto* s = f.sub<link_sm>(1);
    QVERIFY(s);
    for (int t = 0; t < 20 && s->settings_fetch.needed; ++t)
        f.r.tick();
    QCOMPARE(int(s->settings_fetch.needed), 0);
    f.r.tick();
    // With the block known, a tick carries a single live value and no fetch.
    QCOMPARE(f.last_codes().size(), 1);
    QCOMPARE(f.r.take_logs().filter(name), (QStringList{"0 ВКЭ Линк:  обновление настроек подмодуля...",
                                                        "2 ВКЭ Линк:  настройки подмодуля обновлены"}));
}

// One lost block is asked again and taken; a copy of it changes nothing.
// Bare polls show no line order: the block counts as lost once more than
// its answer's time (500 ms) has passed: the receive 510 ms after it went
// shows that, and the poll after it asks.
void tst_radio_link::lost_block_asked_again()
{
    submodule_fixture<link_sm> f;
    // value(0) looks at the first request alone, since a live value may ride beside the fetch, and
    // it gives an empty string rather than failing on an empty list.
    QCOMPARE(f.poll().value(0), QStringLiteral("9:"));
    // Polls 1 to 51 send nothing, not even a live value; the question returns on poll 52.
    for (int t = 1; t < 52; ++t)
        QVERIFY(f.poll().isEmpty());
    QCOMPARE(f.poll().value(0), QStringLiteral("9:"));
    f.reply(9, link_block(2));
    QCOMPARE(int(f.w.settings_fetch.needed), 0);
    QCOMPARE(int(f.w.applied_sensor_count), 2);
    QCOMPARE(f.logs(), (QStringList{"0 ВКЭ Линк:  обновление настроек подмодуля...",
                                    "2 ВКЭ Линк:  настройки подмодуля обновлены"}));
    // The copy names 5 sensors instead of 2, so taking it would change both the block and the
    // applied count.
    f.reply(9, link_block(5));
    QCOMPARE(bytes_of(f.w.settings, 8), link_block(2));
    QCOMPARE(int(f.w.applied_sensor_count), 2);
    QVERIFY(f.logs().isEmpty());
    for (int t = 0; t < 12; ++t)
        QVERIFY(!f.poll().contains(QStringLiteral("9:")));
}

// The lengths are for two sensors plus the device's own unit. Three units make 6 bytes for the
// two-byte values and 3 for the status, which has one byte a unit. The link state is a single byte
// whatever the count.
void tst_radio_link::reply_lengths_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("taken");
    QTest::newRow("positions of 6 bytes") << 63 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("positions of 8 bytes") << 63 << hex("01 00 02 00 03 00 04 00") << false;
    QTest::newRow("positions of 4 bytes") << 63 << hex("01 00 02 00") << false;
    QTest::newRow("series errors of 4 bytes") << 61 << hex("01 00 02 00") << false;
    QTest::newRow("positions of 2 bytes") << 63 << hex("01 00") << false;
    QTest::newRow("voltages") << 64 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("temperatures") << 65 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("rssi") << 66 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("lqi") << 67 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("total errors") << 60 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("series errors") << 61 << hex("01 00 02 00 03 00") << true;
    QTest::newRow("status of 3 bytes") << 68 << hex("01 02 03") << true;
    QTest::newRow("status of 6 bytes") << 68 << hex("01 00 02 00 03 00") << false;
    QTest::newRow("status of 2 bytes") << 68 << hex("01 02") << false;
    QTest::newRow("link state") << 69 << hex("03") << true;
    QTest::newRow("link state of 2 bytes") << 69 << hex("03 03") << false;
}

// Fills the value arrays with a marker, hands in one reply and looks at every unit: a taken reply
// must write the first three and leave the rest, a refused one must leave them all marked.
void tst_radio_link::reply_lengths()
{
    QFETCH(int, code);
    QFETCH(QByteArray, reply);
    QFETCH(bool, taken);
    submodule_fixture<link_sm> f;
    // The block has to come first: it sets the applied count to 2, and the reply lengths are
    // judged by that count.
    f.reply(9, link_block(2));
    // Values already shown, so a refused reply that wrote anything shows.
    uint16_t* words[] = {f.w.total_errors, f.w.series_errors, nullptr,
                         f.w.positions, f.w.voltages, f.w.temperatures,
                         reinterpret_cast<uint16_t*>(f.w.rssi), f.w.lqi};
    // The array is indexed by code minus 60, so 61 finds the series errors and 63 the positions.
    // The empty slot belongs to 62, which resets the counters and brings no values.
    for (uint16_t* w : words)
        if (w)
            std::fill(w, w + link_sm::units, uint16_t(0x7777));
    std::fill(f.w.sensor_status, f.w.sensor_status + link_sm::units, uint8_t(0x77));
    // The state starts at 3, the very value in the reply, so without this a refused reply would
    // look like a taken one.
    f.w.link_state = 0;
    f.reply(uint8_t(code), reply);
    if (code == 69) {
        QCOMPARE(int(f.w.link_state), taken ? 3 : 0);
        return;
    }
    // The device's own unit and both sensors, first to last; nothing beyond.
    for (int k = 0; k < int(link_sm::units); ++k) {
        const int got = code == 68 ? f.w.sensor_status[k] : words[code - 60][k];
        // The replies carry 1, 2, 3, so unit k must hold k + 1. Beyond the third unit, or after a
        // refusal, the marker stays: 0x77 for the one-byte status, 0x7777 for the words.
        const int expected = taken && k < 3 ? k + 1 : code == 68 ? 0x77 : 0x7777;
        QVERIFY2(got == expected, qPrintable(QStringLiteral("unit %1: %2").arg(k).arg(got, 0, 16)));
    }
}

// A block that claims 40 sensors is met with a limit of 30. Replies sized for 40 must not write to
// the arrays, and the count in the block is brought down to 30 once the settings page shows it.
void tst_radio_link::oversized_sensor_count()
{
    submodule_fixture<link_sm> f;
    f.reply(9, link_block(40));
    QCOMPARE(int(f.w.applied_sensor_count), 30);
    f.reply(63, QByteArray(82, '\x01'));   // sized for 40 sensors
    f.reply(68, QByteArray(41, '\x02'));
    QCOMPARE(int(f.w.positions[30]), 0);
    QCOMPARE(int(f.w.sensor_status[30]), 0);
    // The block still says 40 while 30 are applied, and sensor_count() answers -1.
    QCOMPARE(f.w.sensor_count(), -1);

    // On the settings page the count box holds at most 30, which goes into the block.
    submodule_radio_vke_link_wnd w(nullptr, 0x0101, &f.link, comm_index, nullptr);
    const QByteArray forty = link_block(40);
    w.process_reply(make_record(9, forty.constData(), forty.size()));
    w.refresh_view();
    // Thirty sensors and the device's own unit.
    QCOMPARE(module_rig::child<QTableWidget>(&w, "Status_Tbl")->rowCount(), 31);
    module_rig::child<QPushButton>(&w, "OptionFieldSelect_Btn")->click();
    w.refresh_view();
    QCOMPARE(int(w.settings[3]), 30);
    // 31 units of two bytes. With the block corrected to 30 the reply is taken, and the last unit,
    // index 30, is filled.
    const QByteArray full(62, '\x01');
    w.process_reply(make_record(63, full.constData(), full.size()));
    QCOMPARE(int(w.positions[30]), 0x0101);
}

void tst_radio_link::acknowledgements_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("accepted");
    QTest::addColumn<QString>("refused");
    QTest::newRow("10") << 10 << "настройки установлены" << "в изменении настроек отказано";
    QTest::newRow("62") << 62 << "счетчики ошибок сброшены" << "в сбросе счетчиков ошибок отказано";
    QTest::newRow("70") << 70 << "команда на выключение преобразователей принята" << "в выключении преобразователей отказано";
    QTest::newRow("71") << 71 << "команда на переключение в относительную СО принята" << "в переключении в относительную СО отказано";
    QTest::newRow("72") << 72 << "команда на установку задания принята" << "в установке задания отказано";
    QTest::newRow("73") << 73 << "команда на переключения на абсолютную СО принята" << "в переключении на абсолютную СО отказано";
    QTest::newRow("74") << 74 << "команда на установку смещения принята" << "в установке смещения отказано";
}

// Sends each command twice and then answers more often than that: an acknowledgement counts only
// while a request of its code is waiting for one.
void tst_radio_link::acknowledgements()
{
    QFETCH(int, code);
    QFETCH(QString, accepted);
    QFETCH(QString, refused);
    submodule_fixture<link_sm> f;
    // Unasked, an acknowledgement logs nothing.
    f.reply(uint8_t(code), hex("F0"));
    QVERIFY(f.logs().isEmpty());
    // An acknowledgement answers a write or a command: two of them sent, the
    // link ready for commands.
    f.reply(link_sm::CODE_LINK_STATE, hex("02"));
    for (int n = 0; n < 2; ++n) {
        // The settings write and the counter reset work in any link state; the other five need the
        // state reported just above.
        switch (code) {
        case 10: f.w.write_settings(f.w.settings, 8); break;
        case link_sm::CODE_RESET_ERRORS: f.w.clear_error_counters(); break;
        case link_sm::CODE_SENSORS_OFF: f.w.sensors_off(); break;
        case link_sm::CODE_RELATIVE_ZERO: f.w.switch_relative_zero(); break;
        case link_sm::CODE_SET_TASK: f.w.set_task(1); break;
        case link_sm::CODE_ABSOLUTE: f.w.switch_absolute(); break;
        case link_sm::CODE_SET_OFFSET: f.w.set_sensor_offset(1); break;
        default: QFAIL("no command of this code");
        }
    }
    // One request line for each of the two sends. Reading the log also empties it, so the next
    // comparison sees the answers alone.
    QCOMPARE(f.logs().size(), 2);
    // F0 accepts the first request and 00 refuses the second. The two-byte reply after them adds
    // no line.
    f.reply(uint8_t(code), hex("F0"));
    f.reply(uint8_t(code), hex("00"));
    f.reply(uint8_t(code), hex("F0 F0"));
    QCOMPARE(f.logs(), (QStringList{"2 ВКЭ Линк:  " + accepted, "3 ВКЭ Линк:  " + refused}));
    // A third copy: nothing waits for it, nothing logged (and the count kept).
    f.w.settings[3] = 4;
    f.reply(uint8_t(code), hex("F0"));
    QVERIFY(f.logs().isEmpty());
    // An accepted write takes the count over from the block, so a stray F0 to code 10 that was
    // believed would have turned 1 into 4.
    QCOMPARE(int(f.w.applied_sensor_count), 1);
}

// With the link not ready the five commands are dropped silently, neither queued nor logged. Once
// the state is 2 each one is queued and logged; resetting the counters does not wait for the link.
void tst_radio_link::commands_wait_for_the_link()
{
    submodule_fixture<link_sm> f;
    f.w.sensors_off();
    f.w.switch_relative_zero();
    f.w.set_task(1500);
    f.w.switch_absolute();
    f.w.set_sensor_offset(1500);
    QVERIFY(f.queued().isEmpty());
    QVERIFY(f.logs().isEmpty());
    f.w.clear_error_counters();
    QCOMPARE(f.queued(), QStringList{"62:"});
    f.reply(69, hex("02"));
    // Starts a fresh packet, so that the counter reset queued above is not among the commands
    // compared below.
    f.start_tick();
    f.logs();
    f.w.sensors_off();
    f.w.switch_relative_zero();
    f.w.set_task(1500);
    f.w.switch_absolute();
    f.w.set_sensor_offset(1500);
    // The argument goes out as two bytes, low byte first: 1500 is 05DC hexadecimal, sent as dc 05.
    // The commands without an argument carry no data.
    QCOMPARE(f.queued(), (QStringList{"70:", "71:", "72:dc 05", "73:", "74:dc 05"}));
    QCOMPARE(f.logs(), (QStringList{"0 ВКЭ Линк:  запрос выключения преобразователей",
                                    "0 ВКЭ Линк:  запрос переключения на относительную СО с обнулением",
                                    "0 ВКЭ Линк:  запрос установки задания",
                                    "0 ВКЭ Линк:  запрос переключения на абсолютную СО",
                                    "0 ВКЭ Линк:  запрос установки смещения"}));
    // A full packet, and the next one full too: the postponement text, nothing queued.
    f.fill_up();
    f.w.set_task(1);
    QCOMPARE(f.logs(), QStringList{"3 ВКЭ Линк:  запрос выполнения команды отложен, т.к. буфер связи переполнен"});
    QVERIFY(!f.queued().join(' ').contains(QStringLiteral("72:")));
    // The refused command is not carried over to the next packet either.
    QCOMPARE(f.link.queue.carried_count(), 0);
}

// The box's value becomes thousandths by rounding, then is capped. 2.01 has no exact binary form
// and lies slightly below, so cutting off could give 2009 instead of 2010. 0.0005 is half a
// thousandth and rounds up to 1. 99.99 would be 99990, beyond 16 bits, and is held at 65535.
void tst_radio_link::arguments_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("sent");
    QTest::newRow("1.5") << 1.5 << 1500;
    QTest::newRow("2.01") << 2.01 << 2010;
    QTest::newRow("0.0005") << 0.0005 << 1;
    QTest::newRow("65.535") << 65.535 << 65535;
    QTest::newRow("beyond") << 99.99 << 65535;
}

void tst_radio_link::arguments()
{
    QFETCH(double, value);
    QFETCH(int, sent);
    QCOMPARE(int(submodule_radio_vke_link_wnd::argument_of(value)), sent);
}

void tst_radio_link::status_table()
{
    radio_link_fixture f;
    QVERIFY(f.w);
    QTableWidget* t = f.table();
    QCOMPARE(t->rowCount(), 3);
    QCOMPARE(t->item(2, 0)->text(), QStringLiteral("2"));
    QCOMPARE(t->item(0, 0)->text(), QStringLiteral("Модем"));
    // Positions and voltages are kept in thousandths and shown with three decimals, so 2345 reads
    // 2.345; the temperature and series error columns show the raw number.
    QCOMPARE(t->item(2, 1)->text(), QStringLiteral("2.345"));
    QCOMPARE(t->item(1, 2)->text(), QStringLiteral("6.401"));   // 6401 thousandths
    QCOMPARE(t->item(1, 3)->text(), QStringLiteral("6501"));
    QCOMPARE(t->item(1, 6)->text(), QStringLiteral("6001"));
    QCOMPARE(t->item(2, 0)->background().color(), QColor(Qt::green));
    // Values as the device gives them.
    f.w->positions[1] = 10001;
    f.w->positions[2] = 0;
    // The signal strength is signed: 65461 as a 16-bit pattern is 65461 - 65536 = -75.
    f.w->rssi[1] = int16_t(65461);
    f.w->sensor_status[1] = 1;
    f.w->positions[0] = 12345;
    // Keeps the answers to the value polls away, or the tick that redraws the table could
    // overwrite the numbers just set by hand.
    f.r.sim.faults.add_line_fault(line_fault::unheard({60, 61, 63, 64, 65, 66, 67, 68}));
    f.r.tick();
    // A sensor's 10001 is shown as dashes, while 0 is an ordinary position. The limit does not
    // apply to the device's own row, where 12345 appears in full.
    QCOMPARE(t->item(1, 1)->text(), QStringLiteral("-.---"));
    QCOMPARE(t->item(2, 1)->text(), QStringLiteral("0.000"));
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("12.345"));
    QCOMPARE(t->item(1, 4)->text(), QStringLiteral("-75"));
    QCOMPARE(t->item(1, 0)->background().color(), QColor(Qt::red));
}

// Keeps the count in the edited block apart from the count the device has accepted. The table
// follows the accepted one: a refused edit leaves it at 3 rows, an accepted 5 gives 6.
void tst_radio_link::applied_count_sizes_the_table()
{
    radio_link_fixture f(2);
    QVERIFY(f.w);
    f.w->settings[3] = 5;
    f.r.sim.faults.refuse_codes = {10};
    // The bring-up has already fetched the block, so the later check counts from here.
    const int fetched = f.sent(9).size();
    QTest::mouseClick(f.c<QPushButton>("SetConf_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.table()->rowCount(), 3);
    // Replies are sized for the applied count: ignored while the edit is not applied.
    QCOMPARE(int(f.w->positions[2]), 2345);
    // The refusal fetches the block: the page holds the device's count again.
    f.r.ticks(2);
    QCOMPARE(f.sent(9).size(), fetched + 1);
    QCOMPARE(int(f.w->settings[3]), 2);
    QCOMPARE(f.table()->rowCount(), 3);
    QCOMPARE(f.r.log_lines().count("3 ВКЭ Линк:  в изменении настроек отказано"), 1);
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();   // the settings page
    f.r.tick();
    QCOMPARE(f.c<QSpinBox>("EncNum_SpnBx")->value(), 2);
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();
    f.r.sim.faults.refuse_codes.clear();
    f.w->settings[3] = 5;
    f.w->write_settings(f.w->settings, 8);
    // Long enough for the acknowledgement and then a whole rotation of nine values, so the fifth
    // sensor's position has been polled at its new reply length.
    f.r.ticks(12);
    QCOMPARE(f.table()->rowCount(), 6);
    QCOMPARE(f.table()->item(5, 1)->text(), QStringLiteral("5.345"));
    f.w->settings[3] = 2;
    f.w->write_settings(f.w->settings, 8);
    // Two ticks are enough when shrinking: the rows go with the acknowledgement, and no new value
    // has to arrive.
    f.r.ticks(2);
    QCOMPARE(f.table()->rowCount(), 3);
}

void tst_radio_link::command_buttons()
{
    radio_link_fixture f;
    QVERIFY(f.w);
    auto* off = f.c<QPushButton>("ExecPwrOff_Btn");
    auto* arg = f.c<QDoubleSpinBox>("ExecArg_SpnBx");
    QVERIFY(off->isEnabled() && arg->isEnabled());
    arg->setValue(2.01);
    QTest::mouseClick(f.c<QPushButton>("ExecTaskSet_Btn"), Qt::LeftButton);
    QTest::mouseClick(f.c<QPushButton>("ExecOffsetSet_Btn"), Qt::LeftButton);
    f.r.tick();
    // Both buttons take the argument from the same box: 2.01 is 2010 thousandths, 07DA
    // hexadecimal, sent as DA 07.
    QCOMPARE(f.sent(72).last(), hex("DA 07"));
    QCOMPARE(f.sent(74).last(), hex("DA 07"));
    // The device reports the link not ready: the buttons go grey.
    f.device_module().blobs[QStringLiteral("link_state")] = hex("03");
    // The link state has one turn in nine, so nine ticks are needed to be sure it has been asked
    // again.
    f.r.ticks(9);
    QVERIFY(!off->isEnabled());
    QVERIFY(!arg->isEnabled());
    // Resetting the counters does not depend on the link state, so its button stays usable.
    QVERIFY(f.c<QPushButton>("ErrorCntrsClear_Btn")->isEnabled());
    f.r.take_logs();
    QTest::mouseClick(f.c<QPushButton>("ErrorCntrsClear_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.take_logs(), (QStringList{"0 ВКЭ Линк:  запрос обнуления счетчиков ошибок",
                                           "2 ВКЭ Линк:  счетчики ошибок сброшены"}));
}

void tst_radio_link::settings_page()
{
    radio_link_fixture f;
    QVERIFY(f.w);
    // One button switches both ways between the debug page, shown at first, and the settings page;
    // the group title tells which one is up.
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();
    QCOMPARE(f.c<QGroupBox>("Options_GpBx")->title(), QStringLiteral("Настройки"));
    // The editors are read after a tick, which gives the newly shown page its refresh.
    f.r.tick();
    QCOMPARE(f.c<QSpinBox>("RadioChannel_SpnBx")->value(), 1);
    QCOMPARE(f.c<QSpinBox>("EncNum_SpnBx")->value(), 2);
    QCOMPARE(f.c<QSpinBox>("CritErrRate_SpnBx")->value(), 20);
    QVERIFY(f.c<QCheckBox>("StrictCmd_ChkBx")->isChecked());
    auto* crit = f.c<QSpinBox>("CritErrRate_SpnBx");
    crit->selectAll();
    // 60000 is EA60 hexadecimal and lands in bytes 4 and 5 as 60 EA. It needs the full unsigned 16
    // bits; as a signed number it would be negative.
    QTest::keyClicks(crit, "60000");
    QTest::mouseClick(f.c<QPushButton>("SetConf_Btn"), Qt::LeftButton);
    f.r.tick();
    // Reserved bytes go back as they came.
    QCOMPARE(f.sent(10).last(), hex("01 AA BB 02 60 EA 01 CC"));
    QVERIFY(f.sent(25).isEmpty());   // no save of all settings here
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();
    QCOMPARE(f.c<QGroupBox>("Options_GpBx")->title(), QStringLiteral("Отладка"));
}

// The device itself switches to the other submodule and back. On its return this one must fetch
// its block anew rather than keep trusting the old copy, and the fetch must have finished within
// the four ticks.
void tst_radio_link::reactivation_fetches_again()
{
    radio_link_fixture f;
    QVERIFY(f.w);
    const int before = f.sent(9).size();
    f.device_module().mode = 0;
    f.r.ticks(4);
    f.device_module().mode = 1;
    f.r.ticks(4);
    QVERIFY(f.sent(9).size() > before);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
}

void tst_radio_link::settings_block_layout_data()
{
    QTest::addColumn<QByteArray>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QByteArray>("written");   // at the offset; every other byte as the device sent it

    // The device's block: channel 2, 5 sensors, 4660 errors, guaranteed delivery; reserved AA BB, CC.
    QTest::newRow("channel") << QByteArray("RadioChannel_SpnBx") << 0 << "2" << "0" << hex("00");
    QTest::newRow("sensors") << QByteArray("EncNum_SpnBx") << 3 << "5" << "30" << hex("1E");
    // 4660 is 1234 hexadecimal, stored as 34 12, which makes swapped bytes visible; 60000 becomes
    // 60 EA.
    QTest::newRow("error series") << QByteArray("CritErrRate_SpnBx") << 4 << "4660" << "60000" << hex("60 EA");
    QTest::newRow("guaranteed delivery") << QByteArray("StrictCmd_ChkBx") << 6 << "1" << "" << hex("00");
}

// Each row edits one field and expects the device's own block back with just that field's bytes
// replaced, so a wrong offset or a touched neighbour shows.
void tst_radio_link::settings_block_layout()
{
    QFETCH(QByteArray, editor);
    QFETCH(int, offset);
    QFETCH(QString, shown);
    QFETCH(QString, entered);
    QFETCH(QByteArray, written);

    const QByteArray device = hex("02 AA BB 05 34 12 01 CC");
    radio_link_fixture f(device);
    QVERIFY(f.w);
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();   // the settings page
    f.r.tick();
    QWidget* e = f.c<QWidget>(editor.constData());
    QCOMPARE(shown_value(e), shown);
    enter_value(e, entered);
    // A tick passes between the edit and the click, so an edit undone by the page's refresh would
    // be caught.
    f.r.tick();
    QTest::mouseClick(f.c<QPushButton>("SetConf_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.sent(10).size(), 1);
    // Compared as hexadecimal text, so a failure prints readable bytes.
    QCOMPARE(f.sent(10).last().toHex(' '), with_bytes(device, offset, written).toHex(' '));
}

// "Обновить" of a known block whose answer is lost: asked again after its
// wait, the values polled meanwhile, the block loaded with one text each.
void tst_radio_link::lost_update_is_asked_again()
{
    radio_link_fixture f;
    QVERIFY(f.w);
    f.c<QPushButton>("OptionFieldSelect_Btn")->click();
    // Added after the bring-up, so the block is already known and just its renewal is lost.
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({9}));
    // Clears the bring-up's own fetch messages, which would otherwise be counted with the single
    // pair expected at the end.
    f.r.take_logs();
    const int fetched = f.sent(9).size();
    auto polled = [&f] {
        int n = 0;
        // The range takes in 62, the counter reset, but this test sends none, so the sum counts
        // value requests alone.
        for (int code = 60; code <= 69; ++code)
            n += f.sent(uint8_t(code)).size();
        return n;
    };
    const int values = polled();
    QTest::mouseClick(f.c<QPushButton>("UpdConf_Btn"), Qt::LeftButton);
    f.r.ticks(9);
    QCOMPARE(f.sent(9).size(), fetched + 1);
    // Nine ticks, nine values: renewing a known block does not hold up the rotation, unlike the
    // first fetch, during which values go out just beside the questions.
    QCOMPARE(polled(), values + 9);
    f.r.sim.faults.remove_line_fault(unheard);
    // The flag changes on the device while the first answer is lost, so the box can become
    // unchecked only through the answer to the second question.
    f.device_module().submodule_settings[1][6] = 0;
    f.r.ticks(3);
    QCOMPARE(f.sent(9).size(), fetched + 2);
    QVERIFY(!f.c<QCheckBox>("StrictCmd_ChkBx")->isChecked());
    // Asking again belongs to the same series and is not announced a second time.
    QCOMPARE(f.r.log_lines().count("0 ВКЭ Линк:  обновление настроек подмодуля..."), 1);
    QCOMPARE(f.r.log_lines().count("2 ВКЭ Линк:  настройки подмодуля обновлены"), 1);
}

QTEST_MAIN(tst_radio_link)
#include "tst_radio_link.moc"
