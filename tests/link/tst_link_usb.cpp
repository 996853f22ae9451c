/*
 * Exercises the USB HID transport against a fake hidapi, so that listing, opening, sending,
 * receiving and recovery run without hardware. A typical test adds devices to the fake, builds a
 * link_usb, calls list_devices, opens a position in that filtered list and then sends or receives.
 * The outcome is read from two sides: the transport's own fields, and the calls, handles and
 * reports the fake has recorded. The fake's state is shared by all tests, so it is reset before
 * each one, data rows included. Position 0 can only be opened after a listing, since open looks
 * the device up in what list_devices stored.
 */
#include <QtTest>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "SimDevice.h"
#include "fake_hidapi/fake_hidapi.h"
#include "link/link_usb.h"
#include "warning_guard.h"

namespace {

// A nonzero pattern laid into receive buffers beforehand, so that bytes the transport wrote can be
// told from bytes it left alone. Where char is signed the value is negative, hence the uint8_t
// casts where it is compared as an int.
constexpr char FILL = char(0xA5);

// The simulated device replies to this request with state_answer; elsewhere it just serves as a
// short packet that may be sent.
const QByteArray state_request = hex("01 03 00 03");
const QByteArray state_answer = hex("01 04 00 03 00");

// Wide strings for a device_spec that live as long as the test row.
struct wide_text
{
    std::wstring text;
    // Kept apart from an empty text because a device may have no string at all: get() then yields
    // nullptr instead of a pointer to "".
    bool null = false;
    // The pointer leads into text, so it is good only while this object lives and its text is
    // unchanged.
    const wchar_t* get() const { return null ? nullptr : text.c_str(); }
};

wide_text w(const QString& s, bool null)
{
    return {s.toStdWString(), null};
}

// The length is narrowed to uint8_t, so a packet here must not exceed 255 bytes: 256 would arrive
// as length 0.
bool send(link_usb& usb, const QByteArray& packet)
{
    return usb.send(reinterpret_cast<const uint8_t*>(packet.constData()), uint8_t(packet.size()));
}

} // namespace

// QTest runs each private slot as a test, once per row where a slot of the same name ending in
// _data supplies rows. The tests read link_usb's fields directly, so renaming or retyping those
// fields breaks them.
class tst_link_usb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { fake_hid::reset(); }
    // Runs after the test function has returned, when its local transports are already destroyed,
    // so misuse during their destruction is caught as well.
    void cleanup() { QCOMPARE(fake_hid::misuse_count(), 0); }

    void fresh_transport();
    void listing_data();
    void listing();
    void udev_rule_lets_in_what_is_listed();
    void list_keeps_enumeration_order_and_frees_it();
    void open_by_position_data();
    void open_by_position();
    void open_out_of_range();
    void open_failure_leaves_closed();
    void open_closes_previous_device();
    void report_layout_data();
    void report_layout();
    void send_too_long_refused_data();
    void send_too_long_refused();
    void round_trip_with_device();
    void timed_out_read();
    void read_error();
    void write_error_drops_the_handle();
    void replugged_device_data();
    void replugged_device();
    void closed_transport_does_nothing();
    void close_twice();
    void destruction_closes_and_shuts_down();
};

void tst_link_usb::fresh_transport()
{
    {
        // The inner scope ends the transport's life while the test is still running, which lets
        // the hidapi shutdown be counted afterwards.
        link_usb usb;
        QCOMPARE(usb.link_type, 0u);
        QCOMPARE(usb.closed, 1u);
        QCOMPARE(int(usb.is_open), 0);
        QVERIFY(usb.device == nullptr);
        QVERIFY(usb.listed_devices.empty());
        // One less than the 250-byte report, whose first byte is the report number.
        QCOMPARE(usb.max_packet(), 249);
        QCOMPARE(fake_hid::init_calls(), 1);
        // Nothing has been listed yet, so even position 0 is out of range.
        QVERIFY(!usb.open(0));
    }
    QCOMPARE(fake_hid::exit_calls(), 1);
}

void tst_link_usb::listing_data()
{
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<bool>("manufacturer_null");
    QTest::addColumn<QString>("product");
    QTest::addColumn<bool>("product_null");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("serial_null");
    QTest::addColumn<QStringList>("expected");

    // Each row plugs in one device, so expected holds either one line or none. This row is the
    // plain match; the next ones show that the manufacturer must be equal as a whole, with case,
    // trailing space and length all counting.
    QTest::newRow("QELVO") << "QELVO" << false << "DAV-371" << false << "SN-0001" << false
                           << QStringList{"Device: DAV-371, Serial: SN-0001"};
    QTest::newRow("lower case") << "qelvo" << false << "DAV" << false << "1" << false << QStringList();
    QTest::newRow("trailing space") << "QELVO " << false << "DAV" << false << "1" << false << QStringList();
    QTest::newRow("longer name") << "QELVO Ltd" << false << "DAV" << false << "1" << false << QStringList();
    QTest::newRow("prefix only") << "QELV" << false << "DAV" << false << "1" << false << QStringList();
    QTest::newRow("empty manufacturer") << "" << false << "DAV" << false << "1" << false << QStringList();
    // With the flag set the text in the row is ignored and the device reports a null pointer,
    // which has to count as no match.
    QTest::newRow("null manufacturer") << "" << true << "DAV" << false << "1" << false << QStringList();
    // Only the manufacturer decides whether a device is listed. A null product or serial is shown
    // as empty text, giving "Device: , Serial: SN-7" here.
    QTest::newRow("null product") << "QELVO" << false << "" << true << "SN-7" << false
                                  << QStringList{"Device: , Serial: SN-7"};
    QTest::newRow("null serial") << "QELVO" << false << "DAV-233" << false << "" << true
                                 << QStringList{"Device: DAV-233, Serial: "};
    // Text outside ASCII has to come through the conversion from wide string to QString unchanged.
    QTest::newRow("Cyrillic product") << "QELVO" << false << QString::fromUtf8("Датчик") << false << "42" << false
                                      << QStringList{QString::fromUtf8("Device: Датчик, Serial: 42")};
}

void tst_link_usb::listing()
{
    QFETCH(QString, manufacturer);
    QFETCH(bool, manufacturer_null);
    QFETCH(QString, product);
    QFETCH(bool, product_null);
    QFETCH(QString, serial);
    QFETCH(bool, serial_null);
    QFETCH(QStringList, expected);
    const wide_text m = w(manufacturer, manufacturer_null);
    const wide_text p = w(product, product_null);
    const wide_text s = w(serial, serial_null);
    fake_hid::add_device({0x0483, 0x5750, "/dev/hidraw3", m.get(), p.get(), s.get(), nullptr});

    link_usb usb;
    QCOMPARE(usb.list_devices(), expected);
    QCOMPARE(int(usb.listed_devices.size()), expected.size());
    if (!expected.isEmpty()) {
        QCOMPARE(usb.listed_devices[0].vendor_id, 0x0483);
        QCOMPARE(usb.listed_devices[0].product_id, 0x5750);
        // In the null serial row serial is empty, so this also checks that a null serial is stored
        // as an empty string.
        QCOMPARE(QString::fromStdWString(usb.listed_devices[0].serial), serial);
        QVERIFY(usb.open(0));
        QCOMPARE(fake_hid::last_open_path(), QString("/dev/hidraw3"));
    } else {
        // With an empty listing the refusal comes before hidapi is asked to open anything, as the
        // zero open count shows.
        QVERIFY(!usb.open(0));
        QCOMPARE(fake_hid::open_calls(), 0);
    }
}

// The udev rule gives the logged-in user the hidraw node of every device the
// transport lists, by the same manufacturer string: were they to differ, the
// device would be listed and then refused to anyone but root.
void tst_link_usb::udev_rule_lets_in_what_is_listed()
{
    QFile file(QStringLiteral(KTQ_UDEV_RULES));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), KTQ_UDEV_RULES);
    // udev reads only *.rules files, in name order, and the tag is turned
    // into access by 70-uaccess.rules.
    const QString name = QFileInfo(file).fileName();
    QVERIFY2(name.endsWith(QLatin1String(".rules")), qPrintable(name));
    // Plain string order is enough here: a name starting with "60-" passes, while one starting
    // with "99-" fails because its tag would be set after the file that acts on it.
    QVERIFY2(name < QLatin1String("70-uaccess.rules"), qPrintable(name));

    QStringList rules;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString rule = line.trimmed();
        if (!rule.isEmpty() && !rule.startsWith(QLatin1Char('#')))
            rules << rule;
    }
    // The parsing below reads rules[0] alone. A rule continued on a second line would count as two
    // entries and fail here.
    QCOMPARE(rules.size(), 1);
    QStringList keys;
    QString manufacturer;
    // Captures the key with its optional {attribute}, the operator and the quoted value.
    // ATTRS{manufacturer}=="X" gives ATTRS{manufacturer}, == and X.
    static const QRegularExpression pair(QStringLiteral("([A-Z]+(?:\\{\\w+\\})?)(==|!=|\\+=|:=|=)\"([^\"]*)\""));
    for (auto m = pair.globalMatch(rules[0]); m.hasNext();) {
        const QRegularExpressionMatch k = m.next();
        // Joined without the quotes, so KERNEL=="hidraw*" becomes KERNEL==hidraw*, the form
        // compared below.
        keys << k.captured(1) + k.captured(2) + k.captured(3);
        if (k.captured(1) == QLatin1String("ATTRS{manufacturer}") && k.captured(2) == QLatin1String("=="))
            manufacturer = k.captured(3);
    }
    // The order of the pairs counts too. The manufacturer is put in as it was read, because its
    // value is judged further down by what the transport lists.
    QCOMPARE(keys, QStringList({QStringLiteral("KERNEL==hidraw*"), QStringLiteral("ATTRS{manufacturer}==") + manufacturer,
                                QStringLiteral("TAG+=uaccess")}));
    // udev takes the value as a pattern; the transport compares it whole.
    QVERIFY(!manufacturer.isEmpty());
    // These characters have a special meaning in a udev pattern. With one of them the rule could
    // match names that a whole comparison refuses, and the two sides would no longer agree.
    QVERIFY2(!manufacturer.contains(QRegularExpression(QStringLiteral("[*?\\[|]"))), qPrintable(manufacturer));

    // What the rule matches is listed; a name a letter longer or shorter is not.
    const std::wstring exact = manufacturer.toStdWString();
    const std::wstring longer = (manufacturer + QLatin1Char('X')).toStdWString();
    const std::wstring shorter = manufacturer.chopped(1).toStdWString();
    // The matching device is enumerated second, so position 0 of the listing has to lead to
    // /dev/hidraw2 and not to the first node found.
    fake_hid::add_device({1, 1, "/dev/hidraw1", longer.c_str(), L"A", L"1", nullptr});
    fake_hid::add_device({1, 1, "/dev/hidraw2", exact.c_str(), L"B", L"2", nullptr});
    fake_hid::add_device({1, 1, "/dev/hidraw3", shorter.c_str(), L"C", L"3", nullptr});
    link_usb usb;
    QCOMPARE(usb.list_devices(), QStringList({"Device: B, Serial: 2"}));
    QVERIFY(usb.open(0));
    QCOMPARE(fake_hid::last_open_path(), QString("/dev/hidraw2"));
}

void tst_link_usb::list_keeps_enumeration_order_and_frees_it()
{
    fake_hid::add_device({1, 2, "/p/a", L"QELVO", L"A", L"1", nullptr});
    fake_hid::add_device({3, 4, "/p/b", L"Other Inc", L"B", L"2", nullptr});
    fake_hid::add_device({5, 6, "/p/c", L"QELVO", L"C", L"3", nullptr});
    link_usb usb;
    QCOMPARE(usb.list_devices(), QStringList({"Device: A, Serial: 1", "Device: C, Serial: 3"}));
    // hidapi hands out the enumeration as a list that the caller must free; the transport has to
    // copy what it needs and release it before returning.
    QCOMPARE(fake_hid::enumerations_outstanding(), 0);
    // The refused device in the middle takes no position: entry 1 of the listing is the third
    // device enumerated.
    QCOMPARE(usb.listed_devices[1].path, std::string("/p/c"));
    QCOMPARE(usb.listed_devices[1].vendor_id, 5);

    // A second listing starts from scratch.
    fake_hid::reset();
    fake_hid::add_device({7, 8, "/p/d", L"QELVO", L"D", L"4", nullptr});
    QCOMPARE(usb.list_devices(), QStringList({"Device: D, Serial: 4"}));
    QCOMPARE(int(usb.listed_devices.size()), 1);
    // Position 1 was valid in the first listing. Had the old entries been kept, this open would
    // not be refused.
    QVERIFY(!usb.open(1));
    QVERIFY(usb.open(0));
    QCOMPARE(fake_hid::last_open_path(), QString("/p/d"));
}

void tst_link_usb::open_by_position_data()
{
    QTest::addColumn<QString>("first_serial");
    QTest::addColumn<QString>("second_serial");
    QTest::newRow("different serials") << "SN-1" << "SN-2";
    // Equal or empty serials cannot tell the two devices apart, so these rows pass only if the
    // position alone selects the device.
    QTest::newRow("equal serials") << "SN-1" << "SN-1";
    QTest::newRow("empty serials") << "" << "";
}

void tst_link_usb::open_by_position()
{
    QFETCH(QString, first_serial);
    QFETCH(QString, second_serial);
    const std::wstring s1 = first_serial.toStdWString();
    const std::wstring s2 = second_serial.toStdWString();
    fake_hid::add_device({0x0483, 0x5750, "/dev/hidraw0", L"QELVO", L"DAV", s1.c_str(), nullptr});
    // A foreign device in between makes the two numberings differ: listing positions 0 and 1 are
    // the fake's devices 0 and 2. Using the position as an enumeration index would pick the wrong
    // one.
    fake_hid::add_device({0x0483, 0x5750, "/dev/hidraw1", L"Logitech", L"Mouse", s1.c_str(), nullptr});
    const int second = fake_hid::add_device({0x0483, 0x5750, "/dev/hidraw2", L"QELVO", L"DAV", s2.c_str(), nullptr});

    link_usb usb;
    QCOMPARE(usb.list_devices().size(), 2);
    QVERIFY(usb.open(1));
    QCOMPARE(usb.closed, 0u);
    QCOMPARE(int(usb.is_open), 1);
    QCOMPARE(fake_hid::last_open_path(), QString("/dev/hidraw2"));
    QCOMPARE(fake_hid::opened_device(), second);
    // Its reports go to that device.
    QVERIFY(send(usb, state_request));
    QCOMPARE(fake_hid::written_reports(second).size(), 1);
    QCOMPARE(fake_hid::written_reports(0).size(), 0);
}

void tst_link_usb::open_out_of_range()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    fake_hid::add_device({1, 1, "/b", L"QELVO", L"B", L"2", nullptr});
    link_usb usb;
    QCOMPARE(usb.list_devices().size(), 2);
    // With two entries listed, 2 is the first position past the end.
    QVERIFY(!usb.open(2));
    QVERIFY(!usb.open(255));
    QCOMPARE(usb.closed, 1u);
    QCOMPARE(int(usb.is_open), 0);
    QCOMPARE(fake_hid::open_calls(), 0);
}

void tst_link_usb::open_failure_leaves_closed()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    fake_hid::set_open_fails(true);
    link_usb usb;
    usb.list_devices();
    QVERIFY(!usb.open(0));
    // A failed open must leave the same state as a transport never opened, so that callers can go
    // by closed and is_open alone.
    QCOMPARE(usb.closed, 1u);
    QCOMPARE(int(usb.is_open), 0);
    QVERIFY(usb.device == nullptr);
    QVERIFY(!send(usb, state_request));
}

void tst_link_usb::open_closes_previous_device()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    fake_hid::add_device({1, 1, "/b", L"QELVO", L"B", L"2", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    QVERIFY(usb.open(1));
    // Two opens and one close leave a single handle, that of device 1; without the close the first
    // handle would leak.
    QCOMPARE(fake_hid::open_handles(), 1);
    QCOMPARE(fake_hid::close_calls(), 1);
    QCOMPARE(fake_hid::opened_device(), 1);

    // A failed reopen still lets go of the old device.
    fake_hid::set_open_fails(true);
    QVERIFY(!usb.open(0));
    QCOMPARE(fake_hid::open_handles(), 0);
    QCOMPARE(int(usb.is_open), 0);
    QVERIFY(!send(usb, state_request));
}

void tst_link_usb::report_layout_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("1") << 1;
    QTest::newRow("4") << 4;
    // 248 leaves one byte of padding and 249, the value of max_packet, leaves none.
    QTest::newRow("248") << 248;
    QTest::newRow("249 sent whole") << 249;
}

void tst_link_usb::report_layout()
{
    QFETCH(int, length);
    const int dev = fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    // A full report first: none of it may show behind the shorter packet.
    QVERIFY(send(usb, QByteArray(249, char(0xEE))));
    QByteArray packet(length, '\0');
    // The bytes run from 1 to at most 249, so they are all different and never zero: a shifted,
    // lost or padded byte shows up in the comparison.
    for (int i = 0; i < length; ++i)
        packet[i] = char(i + 1);
    QVERIFY(send(usb, packet));

    const auto reports = fake_hid::written_reports(dev);
    QCOMPARE(reports.size(), 2);
    const QByteArray report = reports.at(1);
    QCOMPARE(report.size(), 250);
    // hidapi expects the report number in the first byte of a write, and 0 stands for a device
    // without numbered reports.
    QCOMPARE(int(report[0]), 0);
    QCOMPARE(report.mid(1, length), packet);
    // The rest must be zeros. For length 4 the packet fills bytes 1 to 4, and 245 zero bytes
    // follow from byte 5 on.
    QCOMPARE(report.mid(1 + length), QByteArray(249 - length, '\0'));
}

void tst_link_usb::send_too_long_refused_data()
{
    QTest::addColumn<int>("length");
    // 250 is the first length over the limit, and 255 the largest that a uint8_t length can carry.
    QTest::newRow("250") << 250;
    QTest::newRow("255") << 255;
}

void tst_link_usb::send_too_long_refused()
{
    QFETCH(int, length);
    const int dev = fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    QVERIFY(!send(usb, QByteArray(length, char(0x22))));
    QCOMPARE(fake_hid::written_reports(dev).size(), 0);
    // The length has to be checked before anything is copied: a partial copy would leave 0x22
    // bytes in the report buffer.
    QVERIFY(std::all_of(usb.report, usb.report + link_usb::REPORT_SIZE, [](uint8_t b) { return b == 0; }));
}

void tst_link_usb::round_trip_with_device()
{
    // Declared before the transport and therefore destroyed after it, so the fake's pointer to the
    // simulator stays valid for the transport's whole life.
    SimDevice sim;
    sim.add_system_module();
    fake_hid::add_device({0x0483, 0x5750, "/dev/hidraw0", L"QELVO", L"DAV", L"SN", &sim});
    link_usb usb;
    QCOMPARE(usb.list_devices().size(), 1);
    QVERIFY(usb.open(0));
    QVERIFY(send(usb, state_request));
    QCOMPARE(sim.packets.size(), 1);
    // The simulator sees the bare four-byte packet, without the leading report number or the
    // padding.
    QCOMPARE(sim.packets.at(0), state_request);

    uint8_t buffer[255];
    std::memset(buffer, FILL, sizeof(buffer));
    const int n = usb.receive(buffer);
    QCOMPARE(fake_hid::last_read_timeout(), 1);
    QCOMPARE(fake_hid::last_read_length(), 250);
    // The whole input report: the answer packet, then the report's padding.
    QCOMPARE(n, 249);
    const QByteArray got(reinterpret_cast<const char*>(buffer), sizeof(buffer));
    QCOMPARE(got.left(state_answer.size()), state_answer);
    QCOMPARE(got.mid(state_answer.size(), 249 - state_answer.size()), QByteArray(249 - state_answer.size(), '\0'));
    // receive may fill no more than the 249 bytes it reports: 5 of answer and 244 of padding,
    // which leaves the last 6 of the 255 as they were.
    QCOMPARE(got.mid(249), QByteArray(6, FILL));

    // The answer was taken: the next read times out.
    QCOMPARE(int(usb.receive(buffer)), 0);
}

void tst_link_usb::timed_out_read()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    uint8_t buffer[255];
    std::memset(buffer, FILL, sizeof(buffer));
    QCOMPARE(int(usb.receive(buffer)), 0);
    // A timeout clears the first byte, so a caller that looks at the buffer does not take an old
    // packet for a new one. The second byte shows that the rest is left alone.
    QCOMPARE(int(buffer[0]), 0);
    QCOMPARE(int(buffer[1]), int(uint8_t(FILL)));
    QCOMPARE(fake_hid::last_read_timeout(), 1);
}

void tst_link_usb::read_error()
{
    const int dev = fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    // Queued before the failure is switched on, so that the answer is still waiting when the
    // device has been opened again at the end.
    fake_hid::queue_input(dev, state_answer);
    fake_hid::set_read_fails(true);
    uint8_t buffer[255];
    std::memset(buffer, FILL, sizeof(buffer));
    // An error returns 0 just like a timeout; what sets it apart is that the handle is gone
    // afterwards.
    QCOMPARE(int(usb.receive(buffer)), 0);
    QCOMPARE(int(buffer[0]), 0);
    // The dead handle is given up; the transport stays open and finds the
    // device again.
    QCOMPARE(fake_hid::open_handles(), 0);
    QCOMPARE(usb.closed, 0u);
    fake_hid::set_read_fails(false);
    // Neither receive nor send reopens the device, even though reads would work again by now. That
    // is left to recover.
    QCOMPARE(int(usb.receive(buffer)), 0);
    QVERIFY(!send(usb, state_request));
    usb.recover();
    QCOMPARE(fake_hid::open_handles(), 0);   // the open was less than a second ago
    // With no interval to wait out, the next recover may try at once and the test needs no sleep.
    usb.reopen_interval_ms = 0;
    usb.recover();
    QCOMPARE(fake_hid::open_handles(), 1);
    // The count is what actually arrived, here the 5 queued bytes, and not a fixed 249.
    QCOMPARE(int(usb.receive(buffer)), state_answer.size());
}

void tst_link_usb::write_error_drops_the_handle()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    usb.reopen_interval_ms = 0;
    usb.recover();   // nothing lost: the open handle is kept
    QCOMPARE(fake_hid::open_calls(), 1);
    fake_hid::set_write_fails(true);
    QVERIFY(!send(usb, state_request));
    QCOMPARE(fake_hid::open_handles(), 0);
    QCOMPARE(usb.closed, 0u);
    fake_hid::set_write_fails(false);
    usb.recover();
    QCOMPARE(fake_hid::open_handles(), 1);
    QVERIFY(send(usb, state_request));
    // Closed by the operator: no more reopening.
    fake_hid::set_write_fails(true);
    QVERIFY(!send(usb, state_request));
    // The handle was already dropped by the failed write, yet close still succeeds and sets
    // closed, which is what stops recover from trying again.
    QVERIFY(usb.close());
    fake_hid::set_write_fails(false);
    usb.recover();
    QCOMPARE(fake_hid::open_handles(), 0);
    // The first open and the one reopening by recover; the call after close added none.
    QCOMPARE(fake_hid::open_calls(), 2);
}

// Unplugged while open and plugged back in, maybe with another path, while
// other devices come and go: only the same device is opened again.
void tst_link_usb::replugged_device_data()
{
    QTest::addColumn<QString>("newcomer");   // manufacturer|product|serial plugged in meanwhile
    QTest::addColumn<bool>("back");          // the device itself comes back
    QTest::addColumn<QString>("opened");     // path opened again, empty: none

    QTest::newRow("same path") << QString() << true << "/a";
    QTest::newRow("none back") << QString() << false << QString();
    // This row and the next two change one of the three strings each, so every one of them has to
    // match before a device is taken for the lost one.
    QTest::newRow("other serial") << "QELVO|A|2" << false << QString();
    QTest::newRow("other product") << "QELVO|B|1" << false << QString();
    QTest::newRow("other manufacturer") << "QELV|A|1" << false << QString();
    // Both are plugged in here: the newcomer shares manufacturer and serial but not product, and
    // the device itself returns under a new path. Neither the old path nor the serial alone is
    // enough to find it.
    QTest::newRow("twin listed first") << "QELVO|B|1" << true << "/c";
}

void tst_link_usb::replugged_device()
{
    QFETCH(QString, newcomer);
    QFETCH(bool, back);
    QFETCH(QString, opened);

    const int dev = fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    usb.reopen_interval_ms = 0;
    fake_hid::set_present(dev, false);
    uint8_t buffer[255];
    // The unplugging is noticed by the failing read, which gives up the handle. The recover that
    // follows finds no such device and must leave the transport without one.
    QCOMPARE(int(usb.receive(buffer)), 0);
    QCOMPARE(fake_hid::open_handles(), 0);
    usb.recover();
    QCOMPARE(fake_hid::open_handles(), 0);

    const QStringList parts = newcomer.split('|');
    // Declared outside the block because the fake is given pointers into them, and the enumeration
    // in recover comes after the block has ended.
    std::wstring m, p, s;
    // Splitting an empty newcomer gives a single empty part, so three parts mean that a device was
    // named.
    if (parts.size() == 3) {
        m = parts[0].toStdWString();
        p = parts[1].toStdWString();
        s = parts[2].toStdWString();
        fake_hid::add_device({1, 1, "/b", m.c_str(), p.c_str(), s.c_str(), nullptr});
    }
    if (back)
        fake_hid::set_present(dev, true, parts.size() == 3 ? "/c" : nullptr);
    // Counted after the fruitless recover above, so the difference below belongs to the next call
    // alone: exactly one open, with no attempt on the newcomer.
    const int opens = fake_hid::open_calls();
    usb.recover();
    QCOMPARE(fake_hid::open_handles(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty()) {
        QCOMPARE(fake_hid::open_calls(), opens + 1);
        QCOMPARE(fake_hid::opened_device(), dev);
        QCOMPARE(usb.is_open, uint8_t(1));
    }
}

void tst_link_usb::closed_transport_does_nothing()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    uint8_t buffer[255];
    std::memset(buffer, FILL, sizeof(buffer));
    QVERIFY(!send(usb, state_request));
    QCOMPARE(int(usb.receive(buffer)), 0);
    // Unlike a timeout, receive on a closed transport does not touch the buffer at all.
    QCOMPARE(int(buffer[0]), int(uint8_t(FILL)));
    // Still -1, as no read has reached hidapi.
    QCOMPARE(fake_hid::last_read_length(), -1);
    usb.configure(&buffer, 12);   // no settings: nothing happens
    QCOMPARE(usb.closed, 1u);
}

void tst_link_usb::close_twice()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    link_usb usb;
    usb.list_devices();
    QVERIFY(usb.open(0));
    QVERIFY(usb.close());
    QCOMPARE(usb.closed, 1u);
    QCOMPARE(int(usb.is_open), 0);
    QVERIFY(usb.device == nullptr);
    // Closing again also reports success, but the handle must not go to hidapi a second time,
    // hence the single close call below.
    QVERIFY(usb.close());
    QCOMPARE(usb.closed, 1u);
    QCOMPARE(fake_hid::close_calls(), 1);
    QCOMPARE(fake_hid::open_handles(), 0);
}

void tst_link_usb::destruction_closes_and_shuts_down()
{
    fake_hid::add_device({1, 1, "/a", L"QELVO", L"A", L"1", nullptr});
    auto usb = std::make_unique<link_usb>();
    usb->list_devices();
    QVERIFY(usb->open(0));
    // The main window makes the next transport before it drops the old one.
    auto next = std::make_unique<link_usb>();
    // hidapi's shutdown is global to the process. Destroying this transport closes its own handle
    // but must not shut the library down while the other one still exists.
    usb.reset();
    QCOMPARE(fake_hid::open_handles(), 0);
    QCOMPARE(fake_hid::exit_calls(), 0);
    // The last transport to go does the shutdown, exactly once.
    next.reset();
    QCOMPARE(fake_hid::exit_calls(), 1);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is declared in a source file rather than a header.
QTEST_GUILESS_MAIN(tst_link_usb)
#include "tst_link_usb.moc"
