/*
 * Runs the serial transport link_com against a simulated device at the far end of a
 * pseudo-terminal, so frames pass through a real QSerialPort without hardware. The rig joins the
 * two: its constructor puts the terminal into the static port list, and connect() configures,
 * lists and opens in that order. The receive tests write raw bytes from the device side and check
 * what receive() delivers, largely through check_ helpers that the Ethernet tests use too. Tests
 * of the listing text and of the configure mapping work on a bare link_com. The port list override
 * is shared by the whole process, so it has to be cleared between tests.
 */
#include <QtTest>

#include <QSerialPortInfo>

#include <cstring>

#include "SimDevice.h"
#include "transport_rig.h"
#include "SimPty.h"
#include "link/link_com.h"
#include "link/modbus_tunnel.h"
#include "warning_guard.h"

// QTest::addColumn and QFETCH carry values by metatype, which these declarations provide. The
// macro specialises a global template, so it must stay outside the unnamed namespace below.
Q_DECLARE_METATYPE(QSerialPort::Parity)
Q_DECLARE_METATYPE(QSerialPort::StopBits)
using tick_list = QVector<QVector<QByteArray>>;
// The outer vector holds ticks, the inner one what the receives of that tick deliver; an empty
// QByteArray stands for a receive that delivers nothing. {{p, q}} is two packets in one tick,
// {{big}, {p}} is one packet in each of two ticks.
Q_DECLARE_METATYPE(tick_list)

namespace {

using namespace transport_test;

// Parity and stop_bits are the record's own indexes, not QSerialPort enum values;
// configure_maps_indexes pins down the mapping. The defaults of 0 give no parity and one stop bit.
serial_settings_record settings(uint8_t address, uint8_t parity = 0, uint8_t stop_bits = 0,
                                uint32_t baud = 115200)
{
    serial_settings_record r;
    r.address = address;
    r.baud_rate = baud;
    r.parity = parity;
    r.stop_bits = stop_bits;
    return r;
}

// The device at the far end of a pseudo-terminal, and the transport on its slave.
struct rig : transport_test::rig_base<link_com>
{
    SimPty pty;
    link_com& com = link;

    // The device dev and the link belong to rig_base, so they are constructed before pty, which
    // needs the device. The override makes the slave path the single entry of the list, which is
    // why connect() opens position 0.
    rig() : pty(&dev, 1)
    {
        link_com::set_port_list_override({{pty.slave_path(), QStringLiteral("simulated device")}});
    }
    // The override is static and would outlive the rig, leaving the next link_com a list that
    // names a terminal already gone.
    ~rig() { link_com::clear_port_list_override(); }

    bool connect(const serial_settings_record& rec = settings(1))
    {
        if (!pty.is_open())
            return false;
        // The record is applied before open() so that the port opens with its values. The listing
        // must come first too: open(0) takes a position in the last listing and refuses when
        // nothing has been listed.
        com.configure(&rec, sizeof(rec));
        return com.list_devices().size() == 1 && com.open(0);
    }

    // These overrides give checks written for either transport the device that queues incoming
    // bytes, the object at the far end and the framing that can write raw bytes.
    QIODevice& io() override { return link.port; }
    QObject* far_end() override { return &pty; }
    SimFraming* frames() override { return &pty.framing(); }
};

} // namespace

// QtTest runs the private slots in the order declared. A slot with a _data partner runs once for
// each row that the partner adds, and a new partner must keep the exact name plus _data to be
// found.
class tst_link_com : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    // QtTest calls this after each test function and each data row, also when a failed check has
    // returned early, so an override set by a test without a rig does not reach the next one.
    void cleanup() { link_com::clear_port_list_override(); }

    void fresh_transport();
    void list_through_seam();
    void system_list_without_seam();
    void open_by_list_position_data();
    void open_by_list_position();
    void frame_on_the_wire_data();
    void frame_on_the_wire();
    void round_trip_data();
    void round_trip();
    void rejected_frames_data();
    void rejected_frames();
    void fault_rejections_data();
    void fault_rejections();
    void split_answer();
    void joined_answers();
    void frames_in_one_read_data();
    void frames_in_one_read();
    void tail_waits_data();
    void tail_waits();
    void send_size_limit_data();
    void send_size_limit();
    void configure_maps_indexes_data();
    void configure_maps_indexes();
    void configure_wrong_size_data();
    void configure_wrong_size();
    void address_changed_while_open();
    void stop_bits_open_data();
    void stop_bits_open();
    void close_twice();
    void largest_frame_read_whole();
};

void tst_link_com::fresh_transport()
{
    link_com com;
    QCOMPARE(com.link_type, 1u);
    QCOMPARE(com.closed, 1u);
    QCOMPARE(int(com.address), 0);
    QVERIFY(com.ports.isEmpty());
    QCOMPARE(com.max_packet(), 252);
    const uint8_t p[1] = {0};
    // receive() is told no buffer size, so the caller must supply room for the largest packet; the
    // tests use 255 bytes.
    uint8_t buf[255] = {};
    QVERIFY(!com.send(p, 1));
    QCOMPARE(int(com.receive(buf)), 0);
    QVERIFY(!com.open(0));   // nothing listed yet
    QCOMPARE(com.closed, 1u);
}

void tst_link_com::list_through_seam()
{
    link_com com;
    link_com::set_port_list_override({{"ttyS7", "Communications Port"}, {"/dev/pts/9", "RS-485 adapter"}});
    QCOMPARE(com.list_devices(), QStringList({"ttyS7: Communications Port", "/dev/pts/9: RS-485 adapter"}));
    QCOMPARE(com.ports.size(), 2);
    QCOMPARE(com.ports.at(1).name, QString("/dev/pts/9"));

    // A new listing replaces the old one.
    link_com::set_port_list_override({{"ttyUSB0", ""}});
    // An empty description still leaves the separator, so the text ends in a colon and a blank.
    QCOMPARE(com.list_devices(), QStringList({"ttyUSB0: "}));
    QCOMPARE(com.ports.size(), 1);
}

void tst_link_com::system_list_without_seam()
{
    link_com com;
    // Listing once with the override in place first shows that clearing it brings back the
    // system's ports and keeps nothing of the earlier entry.
    link_com::set_port_list_override({{"ttyS7", "x"}});
    com.list_devices();
    link_com::clear_port_list_override();
    const QStringList list = com.list_devices();
    const auto infos = QSerialPortInfo::availablePorts();
    QCOMPARE(list.size(), infos.size());
    for (int i = 0; i < infos.size(); ++i)
        QCOMPARE(list.at(i), infos.at(i).portName() + ": " + infos.at(i).description());
}

void tst_link_com::open_by_list_position_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("opens");
    // In a list of two, position 1 is the last valid one, 2 the first past the end and 255 the
    // highest a uint8_t holds. Position 0 is in range but names a path that cannot be opened.
    QTest::newRow("the pty, listed second") << 1 << true;
    QTest::newRow("a port that does not exist") << 0 << false;
    QTest::newRow("equal to the list size") << 2 << false;
    QTest::newRow("far beyond") << 255 << false;
}

void tst_link_com::open_by_list_position()
{
    QFETCH(int, position);
    QFETCH(bool, opens);
    rig r;
    QVERIFY(r.pty.is_open());
    // Replaces the single entry set by the rig's constructor. With the pty second, an open that
    // ignored its argument and took the first port would fail.
    link_com::set_port_list_override({{"/dev/ktq-no-such-port", "gone"}, {r.pty.slave_path(), "pty"}});
    QCOMPARE(r.com.list_devices().size(), 2);
    const auto rec = settings(1);
    r.com.configure(&rec, sizeof(rec));
    QCOMPARE(r.com.open(uint8_t(position)), opens);
    QCOMPARE(r.com.closed, opens ? 0u : 1u);
    QCOMPARE(r.com.port.isOpen(), opens);
    // QSerialPort::portName() leaves out the /dev/ prefix, so it is put back before the comparison
    // with the slave path.
    if (opens)
        QCOMPARE("/dev/" + r.com.port.portName(), r.pty.slave_path());
}

void tst_link_com::frame_on_the_wire_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("wire");
    // Address 01, function 2B, MEI type 01, the one-byte packet 00 and the CRC 70 40: 5 bytes
    // around the packet. Spelled out by hand, this row checks the CRC without relying on
    // sim_frame.
    QTest::newRow("empty packet to address 1") << 1 << hex("00") << hex("01 2B 01 00 70 40");
    const QByteArray two = hex("02 03 00 03 03 00 05");
    QTest::newRow("two records to address 247") << 247 << two << sim_frame::rtu(247, two);
}

void tst_link_com::frame_on_the_wire()
{
    QFETCH(int, address);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, wire);
    rig r;
    QVERIFY(r.connect(settings(uint8_t(address))));
    QByteArray seen;
    // Connected before send(), so that no byte goes unseen. The lambda appends because a frame may
    // arrive in several pieces.
    connect(&r.pty.framing(), &SimFraming::wire_bytes, this, [&seen](const QByteArray& b) { seen += b; });
    QVERIFY(r.send(packet));
    // Waits for at least the expected length and then compares the whole, so surplus bytes that
    // have arrived by then fail the test.
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= wire.size(), WAIT_MS);
    QCOMPARE(seen, wire);
}

void tst_link_com::round_trip_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("state") << state_request << state_answer;
    QTest::newRow("two records") << hex("02 03 00 03 03 00 05") << hex("02 04 00 03 00 04 00 05 00");
    QTest::newRow("empty packet") << hex("00") << hex("00");
}

void tst_link_com::round_trip()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    rig r;
    QVERIFY(r.connect());
    QCOMPARE(r.com.closed, 0u);
    check_round_trip(r, request, answer);
}

void tst_link_com::rejected_frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("waits");   // could be the start of a longer frame
    const QByteArray p = state_answer;
    const QByteArray good = sim_frame::rtu(1, p);
    // A frame that is merely incomplete waits, since later bytes could finish it. A complete one
    // with a wrong address, function, MEI type or CRC cannot be mended by more bytes.
    QTest::newRow("short frame") << good.left(4) << true;
    QTest::newRow("cut short") << good.left(good.size() - 1) << true;
    QTest::newRow("wrong address") << sim_frame::rtu(2, p) << false;
    QTest::newRow("wrong function") << with_crc(hex("01 2C 01") + p) << false;
    QTest::newRow("wrong MEI type") << with_crc(hex("01 2B 0E") + p) << false;
    QTest::newRow("wrong CRC") << sim_frame::rtu(1, p, true) << false;
    // With no packet the frame is address, function, MEI type and CRC. RTU has no length field,
    // and the CRC stands where a packet would begin, so these 5 bytes may still be the start of
    // something longer.
    QTest::newRow("exactly 5 bytes delivers nothing") << sim_frame::rtu(1, QByteArray()) << true;
}

void tst_link_com::rejected_frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, waits);
    rig r;
    QVERIFY(r.connect());
    check_rejected_frame(r, frame, waits);
}

void tst_link_com::fault_rejections_data()
{
    QTest::addColumn<int>("fault");   // a frame_fault
    QTest::newRow("corrupt CRC") << int(frame_fault::corrupt_crc);
    QTest::newRow("wrong address") << int(frame_fault::wrong_address);
}

void tst_link_com::fault_rejections()
{
    QFETCH(int, fault);
    rig r;
    QVERIFY(r.connect());
    // The 0 says that no further answer is lost once the fault is gone. The fault travels as an
    // int in the table because frame_fault has no metatype declared here.
    check_fault_rejected(r, frame_fault(fault), 0);
}

void tst_link_com::split_answer()
{
    rig r;
    QVERIFY(r.connect());
    check_split_answer(r);
}

void tst_link_com::joined_answers()
{
    rig r;
    QVERIFY(r.connect());
    check_joined_answers(r);
}

void tst_link_com::frames_in_one_read_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<tick_list>("ticks");
    const QByteArray p = state_answer;
    const QByteArray q = hex("02 04 00 03 00 04 00 05 00");
    // 247 data bytes become a 251-byte packet, and the 5 frame bytes bring it to 256, the most one
    // read takes. The size check guards this, because the row with one more frame relies on that
    // frame falling into the next tick.
    const QByteArray big = make_packet({{0, 30, pattern(247, 1)}});
    QCOMPARE(sim_frame::rtu(1, big).size(), 256);
    QTest::newRow("two answers") << sim_frame::rtu(1, p) + sim_frame::rtu(1, q) << tick_list{{p, q}};
    QTest::newRow("largest frame, then one more") << sim_frame::rtu(1, big) + sim_frame::rtu(1, p)
                                                  << tick_list{{big}, {p}};
    QTest::newRow("answer, then a bad CRC") << sim_frame::rtu(1, p) + sim_frame::rtu(1, q, true)
                                            << tick_list{{p}};
    // A rejected front goes alone: the answer behind it is taken in the same tick.
    QTest::newRow("bad CRC, the answer behind it taken") << sim_frame::rtu(1, q, true) + sim_frame::rtu(1, p)
                                                         << tick_list{{QByteArray(), p}};
    QTest::newRow("a stray byte, the answer behind it taken") << hex("00") + sim_frame::rtu(1, p)
                                                              << tick_list{{QByteArray(), p}};
    // A header whose packet cannot be walked: the answer behind both is pending at once.
    QTest::newRow("bad CRC and a false start, the answer behind them taken")
        << sim_frame::rtu(1, q, true) + hex("01 2B 01 01 02") + sim_frame::rtu(1, p) << tick_list{{QByteArray(), p}};
}

void tst_link_com::frames_in_one_read()
{
    QFETCH(QByteArray, wire);
    QFETCH(tick_list, ticks);
    rig r;
    QVERIFY(r.connect());
    check_frames_in_one_read(r, wire, ticks);
    // An ordinary exchange afterwards shows that the rejected or leftover bytes do not disturb the
    // link.
    QSignalSpy answered(&r.pty, &SimPty::answered);
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
}

void tst_link_com::tail_waits_data()
{
    QTest::addColumn<int>("idle");
    // The upper bound is included, so the case of exactly TAIL_RECEIVES idle receives has its own
    // row.
    for (int idle = 0; idle <= TAIL_RECEIVES; ++idle)
        QTest::addRow("%d idle receives", idle) << idle;
}

void tst_link_com::tail_waits()
{
    QFETCH(int, idle);
    rig r;
    QVERIFY(r.connect());
    check_tail_waits(r, sim_frame::rtu(1, state_answer), idle);
}

void tst_link_com::send_size_limit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    // 252 is what max_packet() reports. Its frame is 257 bytes long, one more than a single read
    // takes, so a request may be one byte longer than the largest answer that can be received.
    QTest::newRow("252") << 252 << true;
    QTest::newRow("253 refused") << 253 << false;
    QTest::newRow("255 refused") << 255 << false;
}

void tst_link_com::send_size_limit()
{
    QFETCH(int, length);
    QFETCH(bool, sent);
    rig r;
    QVERIFY(r.connect());
    check_send_size(r, QByteArray(length, char(0x11)), sent);
}

void tst_link_com::configure_maps_indexes_data()
{
    QTest::addColumn<int>("parity_index");
    QTest::addColumn<int>("stop_index");
    QTest::addColumn<QSerialPort::Parity>("parity");
    QTest::addColumn<QSerialPort::StopBits>("stop_bits");
    // A plain cast of the indexes would not do: index 1 stands for EvenParity, whose enum value is
    // 2, and for TwoStop, also 2; index 2 stands for OddParity and OneAndHalfStop, both 3.
    QTest::newRow("none, one") << 0 << 0 << QSerialPort::NoParity << QSerialPort::OneStop;
    QTest::newRow("even, two") << 1 << 1 << QSerialPort::EvenParity << QSerialPort::TwoStop;
    QTest::newRow("odd, one and a half") << 2 << 2 << QSerialPort::OddParity << QSerialPort::OneAndHalfStop;
}

void tst_link_com::configure_maps_indexes()
{
    QFETCH(int, parity_index);
    QFETCH(int, stop_index);
    QFETCH(QSerialPort::Parity, parity);
    QFETCH(QSerialPort::StopBits, stop_bits);
    link_com com;
    const auto rec = settings(42, uint8_t(parity_index), uint8_t(stop_index), 19200);
    com.configure(&rec, sizeof(rec));
    QCOMPARE(int(com.address), 42);
    QCOMPARE(com.port.baudRate(QSerialPort::Input), 19200);
    QCOMPARE(com.port.baudRate(QSerialPort::Output), 19200);
    QCOMPARE(com.port.parity(), parity);
    QCOMPARE(com.port.stopBits(), stop_bits);
    QCOMPARE(com.port.dataBits(), QSerialPort::Data8);
    QCOMPARE(com.port.flowControl(), QSerialPort::NoFlowControl);
}

void tst_link_com::configure_wrong_size_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    // The record is 12 bytes, so 11 and 13 are the sizes right beside the accepted one.
    QTest::newRow("one short") << 11;
    QTest::newRow("one long") << 13;
    QTest::newRow("ethernet record size") << 16;
}

void tst_link_com::configure_wrong_size()
{
    QFETCH(int, size);
    link_com com;
    const auto first = settings(5, 1, 1, 9600);
    com.configure(&first, sizeof(first));
    // The buffer is larger than the record so that the sizes 13 and 16 stay inside it. It holds a
    // valid record that differs from the first in each field, so a wrongly accepted size would
    // show.
    uint8_t raw[64] = {};
    const auto other = settings(77, 2, 0, 57600);
    std::memcpy(raw, &other, sizeof(other));
    com.configure(raw, uint8_t(size));
    QCOMPARE(int(com.address), 5);
    QCOMPARE(com.port.baudRate(), 9600);
    QCOMPARE(com.port.parity(), QSerialPort::EvenParity);
    QCOMPARE(com.port.stopBits(), QSerialPort::TwoStop);
}

// An address given while the port is open holds from the next read on: an
// answer from the old address is dropped, one from the new is taken.
void tst_link_com::address_changed_while_open()
{
    rig r;
    QVERIFY(r.connect());
    const auto rec = settings(7);
    r.com.configure(&rec, sizeof(rec));
    check_frames_in_one_read(r, sim_frame::rtu(1, state_answer) + sim_frame::rtu(7, state_answer),
                             {{QByteArray(), state_answer}});
}

void tst_link_com::stop_bits_open_data()
{
    QTest::addColumn<int>("stop_index");
    QTest::addColumn<bool>("opens");
    QTest::newRow("one") << 0 << true;
    QTest::newRow("two") << 1 << true;
    // Terminal settings on Unix know one or two stop bits, so QSerialPort cannot apply this value
    // to the pty and the open fails. On a port that is not open it is merely stored, as
    // configure_maps_indexes shows.
    QTest::newRow("one and a half") << 2 << false;
}

void tst_link_com::stop_bits_open()
{
    QFETCH(int, stop_index);
    QFETCH(bool, opens);
    rig r;
    QCOMPARE(r.connect(settings(1, 1, uint8_t(stop_index))), opens);
    QCOMPARE(r.com.closed, opens ? 0u : 1u);
    QCOMPARE(r.com.port.isOpen(), opens);
    QCOMPARE(r.send(state_request), opens);
}

void tst_link_com::close_twice()
{
    rig r;
    QVERIFY(r.connect());
    QVERIFY(r.com.close());
    QCOMPARE(r.com.closed, 1u);
    QVERIFY(!r.com.port.isOpen());
    QVERIFY(!r.send(state_request));
    QCOMPARE(int(r.com.receive(r.buffer)), 0);
    // Closing a closed transport is no error: it reports success and leaves closed at 1.
    QVERIFY(r.com.close());
    QCOMPARE(r.com.closed, 1u);
    // And it opens again.
    QVERIFY(r.com.open(0));
    // open(0) succeeded without another list_devices(), so the listing survives a close.
    QCOMPARE(r.com.closed, 0u);
}


// A 251-byte packet is a 256-byte frame: one read takes all of it. One byte
// more and the read stops at 256, the frame fails and the rest waits.
void tst_link_com::largest_frame_read_whole()
{
    rig r;
    QVERIFY(r.connect());
    // One rig serves both sizes, the smaller first. That round leaves no byte behind, so
    // wait_bytes(n) in the second counts the new frame alone.
    for (int size : {251, 252}) {
        QByteArray packet(size, '\0');
        for (int i = 0; i < size; ++i)
            packet[i] = char(i * 7 + 3);
        uint8_t frame[modbus_tunnel::MAX_FRAME];
        const int n = modbus_tunnel::build_rtu(1, reinterpret_cast<const uint8_t*>(packet.constData()),
                                               size, frame);
        QCOMPARE(n, size + 5);
        r.frames()->write_raw(QByteArray(reinterpret_cast<const char*>(frame), n));
        QVERIFY(r.wait_bytes(n));
        // Wipes the packet of the previous round, so that untouched() can tell whether the failed
        // receive wrote anything.
        std::memset(r.buffer, FILL, sizeof(r.buffer));
        if (size == 251) {
            // The tick's shared answer budget is this packet, not a byte more.
            QCOMPARE(r.link.max_answer(), size);
            QCOMPARE(int(r.link.receive(r.buffer)), 251);
            QCOMPARE(r.buffer_bytes().left(251), packet);
            QCOMPARE(r.io().bytesAvailable(), 0);
        } else {
            QCOMPARE(int(r.link.receive(r.buffer)), 0);
            QVERIFY(r.untouched());
            QCOMPARE(r.io().bytesAvailable(), 1);
        }
    }
}

// Serial ports need an event loop but no GUI, so a core application is enough. The .moc include
// must follow because the Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(tst_link_com)
#include "tst_link_com.moc"
