#include <QtTest>

#include <QFormLayout>
#include <QGroupBox>
#include <QImage>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QtEndian>

#include "framework/CKTQ_module_interface.h"
#include "ask_timing.h"

#include "widgets/lcd_display.h"
#include "module_rig.h"
#include "ack_faults.h"
#include "late_answers.h"
#include "modules/motion/module_telemetry_wnd.h"
#include "warning_guard.h"

using __ktq_m_telemetry::CKTQ_telemetry;

namespace {

constexpr uint8_t telemetry_index = 1;

struct channel
{
    QByteArray name;   // as the device stores it
    QByteArray unit;
    uint8_t decimals;
    int32_t value;
};

// "Давление" / "бар" and "°C" in Windows-1251.
const QByteArray pressure = QByteArray::fromHex("c4e0e2ebe5ede8e5");
const QByteArray bar = QByteArray::fromHex("e1e0f0");
const QByteArray celsius = QByteArray::fromHex("b043");

// A device with the system module (left out of the list) and one telemetry module.
struct telemetry_fixture
{
    module_rig r;
    module_telemetry_wnd* w = nullptr;

    explicit telemetry_fixture(const QVector<channel>& channels, int max_packet = 249) : r(max_packet)
    {
        r.sim.add_system_module();
        r.sim.add_module(0x0A08);
        set_channels(channels);
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_telemetry_wnd(nullptr, 0x0A08, &r.link, telemetry_index, r.device.user_data));
        r.show(telemetry_index);
    }

    void set_channels(const QVector<channel>& channels)
    {
        QMap<QString, QByteArray>& b = r.sim.modules[telemetry_index].blobs;
        b.clear();
        QByteArray decimals, values;
        for (int i = 0; i < channels.size(); ++i) {
            b[QStringLiteral("name%1").arg(i)] = channels[i].name;
            b[QStringLiteral("unit%1").arg(i)] = channels[i].unit;
            decimals.append(char(channels[i].decimals));
            QByteArray v(4, '\0');
            qToLittleEndian<qint32>(channels[i].value, v.data());
            values += v;
        }
        b[QStringLiteral("decimals")] = decimals;
        b[QStringLiteral("values")] = values;
    }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    // Until discovery is done (or the budget is spent).
    bool discover_channels(int budget = 80)
    {
        for (int i = 0; i < budget && w->settings_fetch.needed; ++i)
            r.tick();
        return !w->settings_fetch.needed;
    }

    // The module's requests other than state and mode, as "code:hexdata".
    QStringList requests() const
    {
        QStringList out;
        for (const auto& q : r.sim.requests)
            if (q.module == telemetry_index && q.code != 3 && q.code != 5)
                out << QStringLiteral("%1:%2").arg(q.code).arg(QString::fromLatin1(q.data.toHex()));
        return out;
    }

    // Packet numbers (ticks) that carried a value request, with its channel.
    QVector<QPair<int, int>> value_requests() const
    {
        QVector<QPair<int, int>> out;
        for (int p = 0; p < r.sim.packets.size(); ++p)
            for (const auto& q : parse_packet(r.sim.packets[p]))
                if (q.module == telemetry_index && q.code == 24)
                    out.append({p, q.data.isEmpty() ? -1 : uint8_t(q.data[0])});
        return out;
    }

    QFormLayout* rows() const { return child<QFormLayout>("Channels_LO"); }

    QString row_label(int row) const
    {
        QLayoutItem* item = rows()->itemAt(row, QFormLayout::LabelRole);
        auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
        return label ? label->text() : QString();
    }
};

// QLCDNumber gives no text back: what it draws, held against an LCD of the
// same make that displays the text.
bool shows(QLCDNumber* lcd, const QString& text)
{
    const QImage drawn = lcd->grab().toImage();
    QLCDNumber same(lcd->digitCount(), lcd->parentWidget());
    same.setSegmentStyle(lcd->segmentStyle());
    same.setSmallDecimalPoint(lcd->smallDecimalPoint());
    same.setMode(lcd->mode());
    same.setFrameStyle(lcd->frameStyle());
    same.resize(lcd->size());
    same.display(text);
    return same.grab().toImage() == drawn;
}

QVector<channel> two_channels()
{
    return {{pressure, bar, 2, 12345}, {QByteArray("Temp"), celsius, 0, -40}};
}

} // namespace

class tst_telemetry_module : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { CKTQ_telemetry::value_poll_counter = 0; }

    void fetch_order_data();
    void fetch_order();
    void rows_and_values();
    void value_text_data();
    void value_text();
    void lcd_shows_whole_text_data();
    void lcd_shows_whole_text();
    void zero_channels();
    void stray_and_repeated_replies();
    void value_of_the_wrong_length_is_not_shown_data();
    void value_of_the_wrong_length_is_not_shown();
    void rows_built_once();
    void lost_discovery_answers_data();
    void lost_discovery_answers();
    void discovery_give_up();
    void empty_name_asked_again();
    void answer_never_taken_ends_data();
    void answer_never_taken_ends();
    void switched_off_pauses();
    void state_acknowledgement_faults_data();
    void state_acknowledgement_faults();
    void restored_link_learns_the_channels_again();
    void late_discovery_answers_land_in_their_channels();
    void late_values_land_in_their_channels_data();
    void late_values_land_in_their_channels();
    void reload_keeps_the_channels();
};

void tst_telemetry_module::fetch_order_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("USB") << 249;
    QTest::newRow("MBAP") << 255;
}

void tst_telemetry_module::fetch_order()
{
    QFETCH(int, limit);
    telemetry_fixture f(two_channels(), limit);
    QVERIFY(f.discover_channels());
    // The poll that ends discovery counts 1; the first value goes out at 3.
    const int known_at = f.r.sim.packets.size() - 1;
    f.r.ticks(40);
    QCOMPARE(f.value_requests().value(0).first, known_at + 2);

    const QStringList asked = f.requests();
    QCOMPARE(asked.mid(0, 7), QStringList({"20:", "22:00", "23:00", "21:00", "22:01", "23:01", "21:01"}));
    for (int i = 7; i < asked.size(); ++i)
        QCOMPARE(asked[i], QStringLiteral("24:%1").arg((i - 7) % 2, 2, 10, QLatin1Char('0')));

    // Every fourth poll, shown or not.
    f.r.device.current_module = 0;
    f.r.ticks(40);
    const auto values = f.value_requests();
    QVERIFY(values.size() >= 18);
    for (int i = 1; i < values.size(); ++i) {
        QCOMPARE(values[i].first - values[i - 1].first, 4);
        QCOMPARE(values[i].second, i % 2);
    }
    QCOMPARE(f.w->channel_values, QVector<int32_t>({12345, -40}));
    // Discovery is asked once.
    QCOMPARE(f.requests().count("20:"), 1);
    QCOMPARE(f.requests().count("22:00"), 1);
}

void tst_telemetry_module::rows_and_values()
{
    telemetry_fixture f(two_channels());
    QVERIFY(f.discover_channels());
    f.r.ticks(20);

    QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление"), QStringLiteral("Temp")}));
    QCOMPARE(f.w->channel_units, QStringList({QStringLiteral("бар"), QStringLiteral("°C")}));
    QCOMPARE(f.rows()->rowCount(), 2);
    QCOMPARE(f.row_label(0), QStringLiteral("Давление (бар):"));
    QCOMPARE(f.row_label(1), QStringLiteral("Temp (°C):"));
    QCOMPARE(f.w->channel_lcds.size(), 2);
    QCOMPARE(f.w->channel_lcds[0]->digitCount(), 6);
    QCOMPARE(f.w->channel_lcds[0]->value(), 123.45);
    QCOMPARE(f.w->channel_lcds[1]->value(), -40.0);
    QCOMPARE(f.child<QLabel>("StateTxt")->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(f.child<QPushButton>("StateChange_Btn")->text(), QStringLiteral("Выключить"));
    QVERIFY(f.child<QGroupBox>("Channels_GpBx")->isEnabled());
    // Filled segments, as the other pages' LCDs, and tall enough to be drawn
    // solid (tst_page_fit measures what every page's LCDs draw).
    QCoreApplication::processEvents();
    for (QLCDNumber* lcd : f.w->channel_lcds) {
        QCOMPARE(lcd->segmentStyle(), QLCDNumber::Filled);
        QVERIFY2(lcd->height() >= lcd_display::kSolidHeight, qPrintable(QString::number(lcd->height())));
    }

    // A new value shows within one round over the channels.
    QByteArray& values = f.r.sim.modules[telemetry_index].blobs[QStringLiteral("values")];
    qToLittleEndian<qint32>(-99, values.data());
    f.r.ticks(10);
    QCOMPARE(f.w->channel_lcds[0]->value(), -0.99);
}

void tst_telemetry_module::value_text_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("2 decimals") << 12345 << 2 << "123.45";
    QTest::newRow("no decimals") << 12345 << 0 << "12345";
    QTest::newRow("seven digits, no exponent") << 1234567 << 0 << "1234567";
    QTest::newRow("nine digits exactly") << 123456789 << 2 << "1234567.89";
    QTest::newRow("largest, 9 decimals") << 2147483647 << 9 << "2.147483647";
    QTest::newRow("smallest") << int(-2147483647 - 1) << 0 << "-2147483648";
    QTest::newRow("smallest, 3 decimals") << int(-2147483647 - 1) << 3 << "-2147483.648";
    QTest::newRow("negative below one") << -5 << 2 << "-0.05";
    QTest::newRow("more decimals than digits") << 5 << 7 << "0.0000005";
    QTest::newRow("as many decimals as digits") << 42 << 2 << "0.42";
    QTest::newRow("negative") << -5 << 1 << "-0.5";
    QTest::newRow("zero, 3 decimals") << 0 << 3 << "0.000";
    QTest::newRow("small, no decimals") << -7 << 0 << "-7";
    QTest::newRow("one decimal keeps its trailing zero") << 120 << 1 << "12.0";
}

void tst_telemetry_module::value_text()
{
    QFETCH(int, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QCOMPARE(CKTQ_telemetry::value_text(value, uint8_t(decimals)), text);
}

void tst_telemetry_module::lcd_shows_whole_text_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("digits");   // six at least, else the text's length

    QTest::newRow("seven digits, no exponent") << 1234567 << 0 << "1234567" << 7;
    QTest::newRow("seven digits before the point") << 123456789 << 2 << "1234567.89" << 10;
    QTest::newRow("the smallest value") << int(-2147483647 - 1) << 3 << "-2147483.648" << 12;
    QTest::newRow("six digits and the sign") << -123456 << 0 << "-123456" << 7;
    QTest::newRow("six characters") << 12345 << 2 << "123.45" << 6;
    QTest::newRow("short") << -7 << 0 << "-7" << 6;
    QTest::newRow("one decimal keeps its trailing zero") << 120 << 1 << "12.0" << 6;
}

// The LCD holds every character of its channel's text, from the device
// through the tick; a short value afterwards has the six digits again.
void tst_telemetry_module::lcd_shows_whole_text()
{
    QFETCH(int, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    QFETCH(int, digits);

    QCOMPARE(CKTQ_telemetry::value_text(value, uint8_t(decimals)), text);
    telemetry_fixture f({{QByteArray("Temp"), celsius, 0, 1}, {pressure, bar, uint8_t(decimals), value}});
    QVERIFY(f.discover_channels());
    f.r.ticks(20);
    QCOMPARE(f.w->channel_lcds.size(), 2);
    QLCDNumber* lcd = f.w->channel_lcds[1];
    QVERIFY(lcd->digitCount() >= text.size());
    QCOMPARE(lcd->digitCount(), digits);
    QCOMPARE(lcd->value(), text.toDouble());
    QVERIFY(shows(lcd, text));
    QCOMPARE(f.w->channel_lcds[0]->digitCount(), 6);

    QByteArray& values = f.r.sim.modules[telemetry_index].blobs[QStringLiteral("values")];
    qToLittleEndian<qint32>(1, values.data() + 4);
    f.r.ticks(10);
    QCOMPARE(lcd->value(), CKTQ_telemetry::value_text(1, uint8_t(decimals)).toDouble());
    QCOMPARE(lcd->digitCount(), 6);
}

void tst_telemetry_module::zero_channels()
{
    telemetry_fixture f({});
    QVERIFY(f.discover_channels());
    // A stray value answer finds no channel to go to.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({telemetry_index, 24, QByteArray::fromHex("01000000")});
    };
    f.r.ticks(40);
    QCOMPARE(f.requests(), QStringList({"20:"}));
    QCOMPARE(int(f.w->channel_count), 0);
    QCOMPARE(int(f.w->channel_cursor), 0);
    QCOMPARE(f.rows()->rowCount(), 0);
    QVERIFY(f.w->channel_lcds.isEmpty());
    QVERIFY(!f.r.log_lines().contains(QStringLiteral("3 Телеметрия:  не удалось получить параметры модуля")));
}

void tst_telemetry_module::stray_and_repeated_replies()
{
    telemetry_fixture f(two_channels());
    // Every discovery answer comes twice, and each answer packet carries stray
    // name, unit, decimals, count and value records besides.
    line_fault twice(telemetry_index, line_fault::any, line_mode::doubled);
    twice.codes = {20, 21, 22, 23};
    const int copies = f.r.sim.faults.add_line_fault(twice);
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({telemetry_index, 22, QByteArray("Stray")});
        records.append({telemetry_index, 23, QByteArray("x")});
        records.append({telemetry_index, 21, QByteArray(1, 5)});
        records.append({telemetry_index, 20, QByteArray(1, 7)});
        records.append({telemetry_index, 24, QByteArray::fromHex("ffffffff")});
    };
    QVERIFY(f.discover_channels());
    QVERIFY(f.r.sim.faults.line_taken(copies) >= 7);
    f.r.sim.faults.remove_line_fault(copies);
    f.r.transport.rewrite = nullptr;
    f.r.ticks(20);

    QCOMPARE(int(f.w->channel_count), 2);
    QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление"), QStringLiteral("Temp")}));
    QCOMPARE(f.w->channel_units, QStringList({QStringLiteral("бар"), QStringLiteral("°C")}));
    QCOMPARE(f.w->channel_decimals, QByteArray("\x02\x00", 2));
    QCOMPARE(f.requests().mid(0, 7), QStringList({"20:", "22:00", "23:00", "21:00", "22:01", "23:01", "21:01"}));
    QCOMPARE(f.rows()->rowCount(), 2);
    QCOMPARE(f.w->channel_values, QVector<int32_t>({12345, -40}));
}

void tst_telemetry_module::value_of_the_wrong_length_is_not_shown_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("two bytes") << QByteArray::fromHex("ffff");
    QTest::newRow("three bytes") << QByteArray::fromHex("ffffff");
    QTest::newRow("five bytes") << QByteArray::fromHex("ffffffff00");
}

// A value answer that is not four bytes is no value: what the channels show
// stays, and the next good answers are shown as they come.
void tst_telemetry_module::value_of_the_wrong_length_is_not_shown()
{
    QFETCH(QByteArray, answer);
    telemetry_fixture f(two_channels());
    QVERIFY(f.discover_channels());
    f.r.ticks(20);
    QCOMPARE(f.w->channel_values, QVector<int32_t>({12345, -40}));

    f.r.transport.rewrite = [answer](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == telemetry_index && rec.code == 24)
                rec.data = answer;
    };
    f.r.ticks(20);
    QCOMPARE(f.w->channel_values, QVector<int32_t>({12345, -40}));
    QCOMPARE(f.w->channel_lcds[0]->value(), 123.45);
    QCOMPARE(f.w->channel_lcds[1]->value(), -40.0);

    f.r.transport.rewrite = nullptr;
    QByteArray& values = f.r.sim.modules[telemetry_index].blobs[QStringLiteral("values")];
    qToLittleEndian<qint32>(-99, values.data());
    // Each re-ask after an unusable answer waited a poll longer than the one
    // before: the next round may take a value poll or two more.
    f.r.ticks(20);
    QCOMPARE(f.w->channel_values, QVector<int32_t>({-99, -40}));
}

void tst_telemetry_module::rows_built_once()
{
    // Discovery runs once per module: the rows made for its count stay, ticks,
    // a switch-off and a switch-on later.
    telemetry_fixture f({{QByteArray("A"), QByteArray("V"), 1, 11},
                         {QByteArray("B"), QByteArray("A"), 0, 22},
                         {QByteArray("C"), QByteArray("W"), 3, 33}});
    QVERIFY(f.discover_channels());
    f.r.ticks(2);
    QCOMPARE(f.w->channel_names, QStringList({"A", "B", "C"}));
    QCOMPARE(f.rows()->rowCount(), 3);
    QCOMPARE(f.w->channel_lcds.size(), 3);
    QCOMPARE(f.row_label(0), QStringLiteral("A (V):"));
    QCOMPARE(f.row_label(2), QStringLiteral("C (W):"));
    QCOMPARE(f.child<QWidget>("formLayoutWidget")->findChildren<QLCDNumber*>().size(), 3);

    const QList<QLCDNumber*> built = f.w->channel_lcds;
    f.r.ticks(20);
    QTest::mouseClick(f.child<QPushButton>("StateChange_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(int(f.w->get_state()), 1);
    QTest::mouseClick(f.child<QPushButton>("StateChange_Btn"), Qt::LeftButton);
    f.r.ticks(20);
    QCOMPARE(int(f.w->get_state()), 0);
    QCOMPARE(f.w->channel_lcds, built);
    QCOMPARE(f.rows()->rowCount(), 3);
    QCOMPARE(f.child<QWidget>("formLayoutWidget")->findChildren<QLCDNumber*>().size(), 3);
    QCOMPARE(f.w->channel_lcds[2]->value(), 0.033);
}

void tst_telemetry_module::lost_discovery_answers_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("lost");        // the first questions of that code left unanswered
    QTest::addColumn<QString>("then");    // after the silence: the page shown again, or switched on again
    QTest::addColumn<bool>("failed");

    for (int code : {20, 22, 23, 21}) {
        const QByteArray name = QByteArray::number(code);
        QTest::addRow("%s: one answer lost", name.constData()) << code << 1 << "" << false;
        QTest::addRow("%s: four answers lost", name.constData()) << code << 4 << "" << false;
        QTest::addRow("%s: silence", name.constData()) << code << 1000 << "" << true;
        QTest::addRow("%s: silence, then the page shown again", name.constData()) << code << 5 << "shown" << true;
        QTest::addRow("%s: silence, then switched off and on", name.constData()) << code << 5 << "switched" << true;
    }
}

// A discovery question whose answer is lost is asked again ten polls later,
// each re-ask waiting one poll longer than the one before, four times at
// most; then the failure text once and nothing more, a late
// answer included, until the page is shown again or the module switched on
// again: discovery then goes on where it stopped.
void tst_telemetry_module::lost_discovery_answers()
{
    QFETCH(int, code);
    QFETCH(int, lost);
    QFETCH(QString, then);
    QFETCH(bool, failed);

    telemetry_fixture f(two_channels());
    f.r.sim.faults.reply_on_attempt[uint8_t(code)] = lost + 1;
    const QString gave_up = QStringLiteral("3 Телеметрия:  не удалось получить параметры модуля");
    const QString first = code == 20 ? QStringLiteral("20:") : QStringLiteral("%1:00").arg(code);
    QVector<int> asked_at;
    int logged_at = -1;
    for (int t = 0; t < 100; ++t) {
        const int before = f.requests().count(first);
        f.r.tick();
        if (f.requests().count(first) > before)
            asked_at << f.r.ticks_run;
        if (logged_at < 0 && f.r.log_lines().contains(gave_up))
            logged_at = f.r.ticks_run;
    }
    for (int i = 1; i < asked_at.size(); ++i)
        QCOMPARE(asked_at[i], ask_tick(asked_at[0], read_wait, i));
    QCOMPARE(f.r.log_lines().count(gave_up), failed ? 1 : 0);
    if (!failed) {
        QCOMPARE(asked_at.size(), lost + 1);
        // The lost asks stay open for 500 ms: until then an answer counts for
        // them first and is dropped, so the next questions take more asks.
        QVERIFY(f.discover_channels(400));
        QCOMPARE(f.r.log_lines().count(gave_up), 0);
        QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление"), QStringLiteral("Temp")}));
        QCOMPARE(f.w->channel_decimals, QByteArray("\x02\x00", 2));
        QCOMPARE(f.rows()->rowCount(), 2);
        return;
    }

    QCOMPARE(asked_at.size(), 5);
    QCOMPARE(logged_at, ask_tick(asked_at[0], read_wait, read_re_asks + 1));
    QVERIFY(f.w->discovery.given_up());
    const QStringList so_far = f.requests();
    QCOMPARE(so_far.last(), first);
    const QStringList names = f.w->channel_names;
    const QStringList units = f.w->channel_units;
    // A late answer changes nothing now.
    const uint8_t c = uint8_t(code);
    f.r.transport.rewrite = [c](QVector<SimRequest>& records) {
        records.append({telemetry_index, c, c == 22 || c == 23 ? QByteArray("Late") : QByteArray(1, 1)});
    };
    f.r.ticks(30);
    f.r.transport.rewrite = nullptr;
    QCOMPARE(f.requests(), so_far);
    QCOMPARE(f.w->channel_names, names);
    QCOMPARE(f.w->channel_units, units);
    QVERIFY(f.w->settings_fetch.needed);
    QVERIFY(f.value_requests().isEmpty());
    QCOMPARE(f.r.log_lines().count(gave_up), 1);
    if (then.isEmpty())
        return;

    if (then == "shown") {
        f.r.show_again(telemetry_index);
    } else {
        f.r.sim.modules[telemetry_index].state = 1;
        f.r.ticks(3);
        QCOMPARE(int(f.w->get_state()), 1);
        f.r.sim.modules[telemetry_index].state = 0;
        f.r.ticks(2);
        QCOMPARE(int(f.w->get_state()), 0);
    }
    QVERIFY(f.discover_channels());
    QCOMPARE(f.requests().mid(0, so_far.size()), so_far);
    QCOMPARE(f.requests().count(first), 6);
    QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление"), QStringLiteral("Temp")}));
    QCOMPARE(f.w->channel_units, QStringList({QStringLiteral("бар"), QStringLiteral("°C")}));
    QCOMPARE(f.w->channel_decimals, QByteArray("\x02\x00", 2));
    QCOMPARE(f.r.log_lines().count(gave_up), 1);
}

void tst_telemetry_module::discovery_give_up()
{
    telemetry_fixture f(two_channels());
    f.r.sim.faults.add_line_fault(line_fault::unheard({23}));
    f.r.ticks(80);
    QVERIFY(f.w->discovery.given_up());
    QCOMPARE(f.r.log_lines().count(QStringLiteral("3 Телеметрия:  не удалось получить параметры модуля")), 1);
    QCOMPARE(f.requests(), QStringList({"20:", "22:00", "23:00", "23:00", "23:00", "23:00", "23:00"}));
    QCOMPARE(f.rows()->rowCount(), 0);
}

void tst_telemetry_module::empty_name_asked_again()
{
    telemetry_fixture f(two_channels());
    f.r.sim.modules[telemetry_index].blobs[QStringLiteral("name1")] = QByteArray();
    QVERIFY(f.r.tick_until([&f] { return f.requests().count("22:01") >= 3; }, 40));
    f.r.tick();
    QVERIFY(f.w->settings_fetch.needed);
    QVERIFY(!f.w->discovery.given_up());
    QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление")}));

    f.r.sim.modules[telemetry_index].blobs[QStringLiteral("name1")] = QByteArray("Late");
    QVERIFY(f.discover_channels());
    QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление"), QStringLiteral("Late")}));
}

void tst_telemetry_module::answer_never_taken_ends_data()
{
    QTest::addColumn<QString>("key");           // the device's answer changed
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("wrong_code");        // answered a byte long instead
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("asked");
    // An unusable answer is asked again within a lost read's bound.
    const int again = 1 + read_re_asks;
    QTest::newRow("name of the second channel empty") << "name1" << QByteArray() << 0 << "22:01" << again;
    QTest::newRow("unit of the first channel empty") << "unit0" << QByteArray() << 0 << "23:00" << again;
    QTest::newRow("decimal places of two bytes") << QString() << QByteArray() << 21 << "21:00" << again;
    QTest::newRow("channel count of two bytes") << "count" << QByteArray(2, 2) << 0 << "20:" << again;
}

// A discovery answer the module never takes: the question goes again until
// its tries are spent, the failure text once, then nothing more is asked,
// values included.
void tst_telemetry_module::answer_never_taken_ends()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, answer);
    QFETCH(int, wrong_code);
    QFETCH(QString, request);
    QFETCH(int, asked);
    telemetry_fixture f(two_channels());
    if (!key.isEmpty())
        f.r.sim.modules[telemetry_index].blobs[key] = answer;
    if (wrong_code)
        f.r.sim.faults.wrong_length_codes = {uint8_t(wrong_code)};
    f.r.ticks(150);
    QCOMPARE(f.r.take_logs(), QStringList{QStringLiteral("3 Телеметрия:  не удалось получить параметры модуля")});
    QVERIFY(f.w->discovery.given_up());
    QCOMPARE(f.requests().count(request), asked);
    const int sent = f.requests().size();
    f.r.ticks(200);
    QCOMPARE(f.requests().size(), sent);
    QVERIFY(f.value_requests().isEmpty());
    QCOMPARE(f.r.take_logs(), QStringList());
}

void tst_telemetry_module::switched_off_pauses()
{
    telemetry_fixture f(two_channels());
    QVERIFY(f.discover_channels());
    f.r.ticks(3);

    QTest::mouseClick(f.child<QPushButton>("StateChange_Btn"), Qt::LeftButton);
    f.r.ticks(3);
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.child<QLabel>("StateTxt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(f.child<QPushButton>("StateChange_Btn")->text(), QStringLiteral("Включить"));
    QVERIFY(!f.child<QGroupBox>("Channels_GpBx")->isEnabled());
    const int before = f.value_requests().size();
    f.r.ticks(20);
    QCOMPARE(f.value_requests().size(), before);

    // On again: values resume at once, discovery is not repeated.
    QTest::mouseClick(f.child<QPushButton>("StateChange_Btn"), Qt::LeftButton);
    f.r.ticks(20);
    QVERIFY(f.value_requests().size() >= before + 3);
    QCOMPARE(f.requests().count("20:"), 1);
    QCOMPARE(f.rows()->rowCount(), 2);
}

void tst_telemetry_module::state_acknowledgement_faults_data()
{
    ack_fault_rows({
        {"StateChange_Btn", 4, "состояние изменено"},
    });
}

void tst_telemetry_module::state_acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    telemetry_fixture f(two_channels());
    QVERIFY(f.discover_channels());
    f.r.tick();
    auto* b = f.child<QPushButton>(qPrintable(button));
    press_with_ack_fault(f.r, telemetry_index, uint8_t(code), ack_faults::mode(mode), QStringLiteral("Телеметрия"),
                         success, [b] { QTest::mouseClick(b, Qt::LeftButton); });
    QCOMPARE(f.r.sim.count_requests(telemetry_index, uint8_t(code)), 1);
}

// After a restored link the channels are learnt again, and the rows show
// what the device offers now.
void tst_telemetry_module::restored_link_learns_the_channels_again()
{
    telemetry_fixture f(two_channels());
    QVERIFY(f.discover_channels());
    f.r.ticks(2);
    f.r.sim.clear_log();
    QVector<channel> one = two_channels();
    one.resize(1);
    one[0].unit = celsius;
    f.set_channels(one);
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.discover_channels());
    f.r.ticks(2);
    // The value requests of the silence first, then the discovery once more.
    const QStringList asked = f.requests();
    const int from = asked.indexOf(QStringLiteral("20:"));
    QVERIFY(from >= 0);
    QCOMPARE(asked.mid(from, 4), QStringList({"20:", "22:00", "23:00", "21:00"}));
    QCOMPARE(asked.count(QStringLiteral("20:")), 1);
    QCOMPARE(int(f.w->channel_count), 1);
    QCOMPARE(f.rows()->rowCount(), 1);
    QCOMPARE(f.w->channel_units, QStringList{QStringLiteral("°C")});
    QCOMPARE(f.row_label(0), QStringLiteral("Давление (°C):"));

    // The same count again with another name: the row says the new one.
    one[0].name = QByteArray("Temp");
    f.set_channels(one);
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.discover_channels());
    f.r.ticks(2);
    QCOMPARE(f.rows()->rowCount(), 1);
    QCOMPARE(f.row_label(0), QStringLiteral("Temp (°C):"));
}

namespace {
QVector<channel> three_channels()
{
    return {{pressure, bar, 2, 12345}, {QByteArray("Temp"), celsius, 0, -40}, {QByteArray("Flow"), QByteArray("l/min"), 3, 7}};
}
} // namespace

// The count, names, units and decimal places answered 200 ms late (a slow
// line): each lands in its own channel, each asked at most twice.
void tst_telemetry_module::late_discovery_answers_land_in_their_channels()
{
    telemetry_fixture f(three_channels());
    delay_answers(f.r, telemetry_index, {20, 21, 22, 23}, 20);
    QVERIFY(f.discover_channels(400));
    QCOMPARE(f.w->channel_names, QStringList({QStringLiteral("Давление"), QStringLiteral("Temp"), QStringLiteral("Flow")}));
    QCOMPARE(f.w->channel_units, QStringList({QStringLiteral("бар"), QStringLiteral("°C"), QStringLiteral("l/min")}));
    QCOMPARE(f.w->channel_decimals, QByteArray("\x02\x00\x03", 3));
    const QStringList asked = f.requests();
    // Until an answer has been timed the first question waits an answer's
    // time: the count is asked once.
    QCOMPARE(asked.count(QStringLiteral("20:")), 1);
    for (int code : {22, 23, 21})
        for (int i = 0; i < 3; ++i)
            QVERIFY2(asked.count(QStringLiteral("%1:%2").arg(code).arg(i, 2, 10, QLatin1Char('0'))) <= 2,
                     qPrintable(asked.join(' ')));
    f.r.ticks(40);
    QCOMPARE(f.row_label(0), QStringLiteral("Давление (бар):"));
    QCOMPARE(f.row_label(1), QStringLiteral("Temp (°C):"));
    QCOMPARE(f.row_label(2), QStringLiteral("Flow (l/min):"));
    QCOMPARE(f.w->channel_lcds[2]->value(), 0.007);
    QVERIFY(!f.r.log_lines().join('\n').contains(QStringLiteral("не удалось")));
}

void tst_telemetry_module::late_values_land_in_their_channels_data()
{
    QTest::addColumn<QSet<int>>("codes");   // the late ones; none: every answer of the module
    QTest::addColumn<int>("packets");
    QTest::newRow("values 200 ms late") << QSet<int>{24} << 20;
    // Each answer packet behind the held one: the whole line 490 ms late.
    QTest::newRow("every answer 490 ms late") << QSet<int>{} << 49;
}

// Values answered late: each channel shows its own.
void tst_telemetry_module::late_values_land_in_their_channels()
{
    QFETCH(QSet<int>, codes);
    QFETCH(int, packets);
    telemetry_fixture f(three_channels());
    QVERIFY(f.discover_channels());
    delay_answers(f.r, telemetry_index, codes, packets);
    f.r.ticks(300);
    QCOMPARE(f.w->channel_values, (QVector<int32_t>{12345, -40, 7}));
    QCOMPARE(f.w->channel_lcds[0]->value(), 123.45);
    QCOMPARE(f.w->channel_lcds[1]->value(), -40.0);
    QCOMPARE(f.w->channel_lcds[2]->value(), 0.007);
    // A value the device changes shows in its channel, and only there.
    QByteArray& values = f.r.sim.modules[telemetry_index].blobs[QStringLiteral("values")];
    qToLittleEndian<qint32>(-99, values.data() + 4);
    for (int t = 0; t < 300; ++t) {
        f.r.tick();
        for (int c : {0, 2})
            QVERIFY2(f.w->channel_values[c] == (c == 0 ? 12345 : 7), qPrintable(QString::number(t)));
    }
    QCOMPARE(f.w->channel_values, (QVector<int32_t>{12345, -99, 7}));
    QCOMPARE(f.r.log_lines().filter(QRegularExpression(QStringLiteral("^3 "))), QStringList());
}

// "Загрузить" (the device loaded its stored settings): the channels are not
// learnt again, the values go on.
void tst_telemetry_module::reload_keeps_the_channels()
{
    telemetry_fixture f(two_channels());
    QVERIFY(f.discover_channels());
    f.r.ticks(8);
    f.r.sim.clear_log();
    f.r.device.settings_reloaded_all();
    f.r.ticks(20);
    const QStringList asked = f.requests();
    for (const QString& q : asked)
        QVERIFY2(q.startsWith(QStringLiteral("24:")), qPrintable(q));
    QVERIFY(asked.size() >= 4);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QCOMPARE(f.rows()->rowCount(), 2);
    QCOMPARE(f.w->channel_lcds[0]->value(), 123.45);
}

QTEST_MAIN(tst_telemetry_module)
#include "tst_telemetry_module.moc"
