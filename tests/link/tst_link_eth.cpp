/*
 * Runs the TCP transport link_eth against a simulated device behind a loopback server, in both
 * wire forms: RTU frames with a CRC, and MBAP frames with a transaction number and a length. The
 * rig listens, configures the link with the port it got and waits until both ends see the
 * connection, because open() merely starts it. Receive tests then write raw frames from the server
 * side and check packets, buffer and leftover bytes. Others follow the connection itself through
 * refusal, close, reopening and recovery. The last ones look at the native socket to make sure
 * that small requests leave without delay.
 */
#include <QtTest>

#include <QHostAddress>
#include <QTcpServer>

#include <cstring>
#include <memory>

#ifdef Q_OS_LINUX
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

#include "SimDevice.h"
#include "transport_rig.h"
#include "SimTcpServer.h"
#include "link/link_eth.h"
#include "warning_guard.h"

// Needed for the form column of the data tables, which QtTest carries by metatype. The declaration
// must stay at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(SimFraming::Form)
using tick_list = QVector<QVector<QByteArray>>;
// Ticks on the outside, the results of the receives in each tick inside; an empty QByteArray is a
// receive that delivers nothing.
Q_DECLARE_METATYPE(tick_list)

namespace {

using namespace transport_test;

ethernet_settings_record settings(quint16 port, uint32_t protocol, uint8_t address = 1)
{
    ethernet_settings_record r;
    r.ip[0] = 127; r.ip[1] = 0; r.ip[2] = 0; r.ip[3] = 1;
    r.port = port;
    r.protocol = protocol;
    r.address = address;
    return r;
}

// The device behind a TCP server, and the transport connected to it.
struct rig : transport_test::rig_base<link_eth>
{
    SimTcpServer server;
    link_eth& eth = link;

    // The device dev comes from rig_base and so exists before the server that is given its
    // address. The form is fixed here for the server, while connect() derives the link's protocol
    // from it.
    explicit rig(SimFraming::Form form) : server(&dev, form, 1) {}

    // Returns false on any failure, so callers must wrap it in QVERIFY. Afterwards the link is
    // connected and frames() is not null.
    bool connect()
    {
        if (!server.listen())
            return false;
        // The record can be made only after listen(), since server.port() is the port actually in
        // use.
        const auto rec = settings(server.port(), server.form == SimFraming::MBAP ? 1 : 0);
        eth.configure(&rec, sizeof(rec));
        if (!eth.open(0))
            return false;
        // The two ends learn of the connection at different moments: the client socket may be
        // connected before the server has accepted it and has a framing. Waiting for one alone
        // would let a test use a null framing. qWaitFor processes events meanwhile, which the
        // asynchronous connect needs.
        return QTest::qWaitFor([&] {
            return eth.socket.state() == QAbstractSocket::ConnectedState && server.framing();
        }, WAIT_MS);
    }

    QIODevice& io() override { return link.socket; }
    QObject* far_end() override { return &server; }
    // Asked from the server at each call and not stored, because it is null before a client is
    // there and a reconnect brings another connection.
    SimFraming* frames() override { return server.framing(); }
};

// Nagle's algorithm is off on the connected socket: as Qt reports it and,
// where it can be asked, as the native socket has it.
bool low_delay(QTcpSocket& s)
{
    // A socket that is not connected counts as a failure, since there is no live connection whose
    // option could be checked.
    if (s.state() != QAbstractSocket::ConnectedState
        || s.socketOption(QAbstractSocket::LowDelayOption).toInt() != 1)
        return false;
#ifdef Q_OS_LINUX
    int on = 0;
    socklen_t size = sizeof(on);
    // Asks the system itself, so a value that Qt merely remembers is not enough. Any nonzero
    // result means that the option is on.
    if (getsockopt(int(s.socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0 || on == 0)
        return false;
#endif
    return true;
}

} // namespace

class tst_link_eth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void fresh_transport();
    void frame_on_the_wire_data();
    void frame_on_the_wire();
    void round_trip_data();
    void round_trip();
    void rejected_frames_data();
    void rejected_frames();
    void fault_rejections_data();
    void fault_rejections();
    void split_answer_data();
    void split_answer();
    void joined_answers_data();
    void joined_answers();
    void frames_in_one_read_data();
    void frames_in_one_read();
    void tail_waits_data();
    void tail_waits();
    void largest_answer_data();
    void largest_answer();
    void read_takes_at_most_256_bytes();
    void send_size_limit_data();
    void send_size_limit();
    void unknown_protocol_sends_nothing();
    void configured_anew_while_connected_data();
    void configured_anew_while_connected();
    void configure_data();
    void configure();
    void open_aborts_old_socket();
    void refused_connection();
    void close_stops_exchange();
    void low_delay_at_every_open();
    void unanswered_request_holds_up_nothing_data();
    void unanswered_request_holds_up_nothing();
};

void tst_link_eth::fresh_transport()
{
    link_eth eth;
    QCOMPARE(eth.link_type, 2u);
    QCOMPARE(eth.closed, 1u);
    QCOMPARE(eth.port, uint16_t(0));
    QVERIFY(eth.host.isNull());
    QVERIFY(eth.list_devices().isEmpty());
    const uint8_t p[1] = {0};
    uint8_t buf[255] = {};
    QVERIFY(!eth.send(p, 1));
    QCOMPARE(int(eth.receive(buf)), 0);
    QCOMPARE(eth.max_packet(), 252);
    // Closing a transport that was never opened succeeds and changes nothing.
    QVERIFY(eth.close());
    QCOMPARE(eth.closed, 1u);
}

void tst_link_eth::frame_on_the_wire_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("wire");   // two sends of the packet
    const QByteArray p = hex("01 03 00 03");
    QTest::newRow("RTU empty packet to address 1") << SimFraming::RTU << 1 << hex("00")
        << hex("01 2B 01 00 70 40 01 2B 01 00 70 40");
    // RTU frames carry no counter, so the same packet sent twice gives the same bytes twice.
    QTest::newRow("RTU to address 247") << SimFraming::RTU << 247 << p
        << sim_frame::rtu(247, p) + sim_frame::rtu(247, p);
    // The header is transaction 00 00, protocol 00 00 and length 00 07. The length counts unit,
    // function, MEI type and the 4 packet bytes, so 3 + 4 = 7. In the second frame just the
    // transaction changes, to 00 01.
    QTest::newRow("MBAP to unit 5, transactions 0 and 1") << SimFraming::MBAP << 5 << p
        << hex("00 00 00 00 00 07 05 2B 01 01 03 00 03 00 01 00 00 00 07 05 2B 01 01 03 00 03");
}

void tst_link_eth::frame_on_the_wire()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(int, address);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, wire);
    rig r(form);
    QVERIFY(r.server.listen());
    // Set up by hand because rig::connect() configures address 1, while the rows need other
    // addresses.
    const auto rec = settings(r.server.port(), form == SimFraming::MBAP ? 1 : 0, uint8_t(address));
    r.eth.configure(&rec, sizeof(rec));
    QVERIFY(r.eth.open(0));
    QTRY_VERIFY_WITH_TIMEOUT(r.eth.socket.state() == QAbstractSocket::ConnectedState && r.server.framing(), WAIT_MS);
    QByteArray seen;
    // Must come after the wait above, as the framing does not exist before the server has
    // accepted, and before the first send, so that no byte is missed.
    connect(r.server.framing(), &SimFraming::wire_bytes, this, [&seen](const QByteArray& b) { seen += b; });
    QVERIFY(r.send(packet));
    QVERIFY(r.send(packet));
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= wire.size(), WAIT_MS);
    QCOMPARE(seen, wire);
}

void tst_link_eth::round_trip_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    const QByteArray two = hex("02 03 00 03 03 00 05");
    const QByteArray two_answer = hex("02 04 00 03 00 04 00 05 00");
    QTest::newRow("RTU state") << SimFraming::RTU << state_request << state_answer;
    QTest::newRow("MBAP state") << SimFraming::MBAP << state_request << state_answer;
    QTest::newRow("RTU two records") << SimFraming::RTU << two << two_answer;
    QTest::newRow("MBAP two records") << SimFraming::MBAP << two << two_answer;
    QTest::newRow("RTU empty packet") << SimFraming::RTU << hex("00") << hex("00");
}

void tst_link_eth::round_trip()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    rig r(form);
    QVERIFY(r.connect());
    QCOMPARE(r.eth.closed, 0u);
    check_round_trip(r, request, answer);
}

void tst_link_eth::rejected_frames_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("waits");   // could be the start of a longer frame
    const QByteArray p = state_answer;
    const QByteArray rtu = sim_frame::rtu(1, p);
    const QByteArray mbap = sim_frame::mbap(0, 1, p);

    // A true value in the last column means that more bytes could still complete the front. Rows
    // with false hold something no later byte can put right.
    QTest::newRow("RTU short frame") << SimFraming::RTU << rtu.left(4) << true;
    QTest::newRow("RTU cut short") << SimFraming::RTU << rtu.left(rtu.size() - 1) << true;
    QTest::newRow("RTU wrong address") << SimFraming::RTU << sim_frame::rtu(2, p) << false;
    QTest::newRow("RTU wrong function") << SimFraming::RTU << with_crc(hex("01 2C 01") + p) << false;
    QTest::newRow("RTU wrong MEI type") << SimFraming::RTU << with_crc(hex("01 2B 0E") + p) << false;
    QTest::newRow("RTU wrong CRC") << SimFraming::RTU << sim_frame::rtu(1, p, true) << false;
    // Five bytes are address, function, MEI type and CRC around no packet. With no length field to
    // close the frame, it may still be the beginning of a longer one; the MBAP counterpart below
    // does not wait.
    QTest::newRow("RTU exactly 5 bytes delivers nothing") << SimFraming::RTU << sim_frame::rtu(1, QByteArray()) << true;
    QTest::newRow("RTU link given an MBAP frame") << SimFraming::RTU << mbap << false;

    QTest::newRow("MBAP short frame") << SimFraming::MBAP << mbap.left(8) << true;
    QTest::newRow("MBAP cut short") << SimFraming::MBAP << mbap.left(mbap.size() - 1) << true;
    QTest::newRow("MBAP wrong unit") << SimFraming::MBAP << sim_frame::mbap(0, 2, p) << false;
    // The length field is right, p.size() + 3 for unit, function, MEI type and packet, so the
    // function code alone is the reason for the rejection.
    QTest::newRow("MBAP wrong function") << SimFraming::MBAP << mbap_raw(p.size() + 3, hex("01 2C 01") + p) << false;
    QTest::newRow("MBAP wrong MEI type") << SimFraming::MBAP << mbap_raw(p.size() + 3, hex("01 2B 0E") + p) << false;
    // The length promises one byte that has not come, so the link has to wait for it. In the next
    // row the promise is one byte too small, and waiting cannot help.
    QTest::newRow("MBAP length one more") << SimFraming::MBAP << sim_frame::mbap(0, 1, p, 1) << true;
    QTest::newRow("MBAP length one less") << SimFraming::MBAP << sim_frame::mbap(0, 1, p, -1) << false;
    // 0x103 is 259, and its low byte alone is 3, which would fit these 9 bytes. The row fails a
    // link that looks at one byte of the length. As a frame of 6 + 259 = 265 bytes it exceeds the
    // 256 a read takes, so it does not wait either.
    QTest::newRow("MBAP length 0x103 in 9 bytes") << SimFraming::MBAP << mbap_raw(0x103, hex("01 2B 01")) << false;
    // Length 3 covers unit, function and MEI type, and 6 + 3 = 9 is the whole frame. It is
    // complete, so nothing waits, but there is no packet to deliver.
    QTest::newRow("MBAP 9 bytes, length 3, delivers nothing") << SimFraming::MBAP << sim_frame::mbap(0, 1, QByteArray()) << false;
    QTest::newRow("MBAP link given an RTU frame") << SimFraming::MBAP << rtu << false;
}

void tst_link_eth::rejected_frames()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(QByteArray, frame);
    QFETCH(bool, waits);
    rig r(form);
    QVERIFY(r.connect());
    check_rejected_frame(r, frame, waits);
}

void tst_link_eth::fault_rejections_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<int>("fault");        // a frame_fault
    QTest::addColumn<int>("lost_after");   // answers lost with it once the fault is gone
    using ff = frame_fault;
    // The CRC fault has a row for RTU alone because MBAP frames carry no CRC, and the length fault
    // one for MBAP alone because RTU frames carry no length.
    QTest::newRow("RTU corrupt CRC") << SimFraming::RTU << int(ff::corrupt_crc) << 0;
    QTest::newRow("RTU wrong address") << SimFraming::RTU << int(ff::wrong_address) << 0;
    QTest::newRow("MBAP wrong address") << SimFraming::MBAP << int(ff::wrong_address) << 0;
    QTest::newRow("MBAP length field one too long") << SimFraming::MBAP << int(ff::wrong_frame_length) << 0;
}

void tst_link_eth::fault_rejections()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(int, fault);
    QFETCH(int, lost_after);
    rig r(form);
    QVERIFY(r.connect());
    check_fault_rejected(r, frame_fault(fault), lost_after);
}

void tst_link_eth::split_answer_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::newRow("RTU") << SimFraming::RTU;
    QTest::newRow("MBAP") << SimFraming::MBAP;
}

void tst_link_eth::split_answer()
{
    QFETCH(SimFraming::Form, form);
    rig r(form);
    QVERIFY(r.connect());
    check_split_answer(r);
}

void tst_link_eth::joined_answers_data()
{
    // The same two rows serve here: both tests need just the form column.
    split_answer_data();
}

void tst_link_eth::joined_answers()
{
    QFETCH(SimFraming::Form, form);
    rig r(form);
    QVERIFY(r.connect());
    check_joined_answers(r);
}

void tst_link_eth::frames_in_one_read_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<tick_list>("ticks");
    const QByteArray p = state_answer;
    const QByteArray q = hex("02 04 00 03 00 04 00 05 00");
    const QByteArray big_rtu = make_packet({{0, 30, pattern(247, 1)}});
    // MBAP puts 9 bytes around the packet where RTU puts 5, so the data is 4 bytes shorter: 243
    // data bytes make a 247-byte packet and a 256-byte frame. Both checks below keep these sizes
    // at the limit of one read.
    const QByteArray big_mbap = make_packet({{0, 30, pattern(243, 2)}});
    QCOMPARE(sim_frame::rtu(1, big_rtu).size(), 256);
    QCOMPARE(sim_frame::mbap(0, 1, big_mbap).size(), 256);

    QTest::newRow("RTU two answers") << SimFraming::RTU << sim_frame::rtu(1, p) + sim_frame::rtu(1, q)
                                     << tick_list{{p, q}};
    QTest::newRow("RTU three answers") << SimFraming::RTU
        << sim_frame::rtu(1, q) + sim_frame::rtu(1, p) + sim_frame::rtu(1, hex("00")) << tick_list{{q, p, hex("00")}};
    // The first frame fills the 256 bytes of a read, so the frame behind it is left for the next
    // tick, hence two inner lists.
    QTest::newRow("RTU largest frame, then one more") << SimFraming::RTU
        << sim_frame::rtu(1, big_rtu) + sim_frame::rtu(1, p) << tick_list{{big_rtu}, {p}};
    QTest::newRow("RTU answer, then a bad CRC") << SimFraming::RTU
        << sim_frame::rtu(1, p) + sim_frame::rtu(1, q, true) << tick_list{{p}};
    QTest::newRow("RTU answer, then another address") << SimFraming::RTU
        << sim_frame::rtu(1, p) + sim_frame::rtu(2, q) << tick_list{{p}};
    // A rejected front goes alone: the answer behind it is taken in the same tick.
    QTest::newRow("RTU bad CRC, the answer behind it taken") << SimFraming::RTU
        << sim_frame::rtu(1, q, true) + sim_frame::rtu(1, p) << tick_list{{QByteArray(), p}};
    QTest::newRow("RTU stray byte, the answer behind it taken") << SimFraming::RTU
        << hex("01") + sim_frame::rtu(1, p) << tick_list{{QByteArray(), p}};

    QTest::newRow("MBAP two answers") << SimFraming::MBAP << sim_frame::mbap(0, 1, p) + sim_frame::mbap(1, 1, q)
                                      << tick_list{{p, q}};
    // The empty frame is consumed by a receive that delivers nothing, and the next receive of the
    // same tick gets p.
    QTest::newRow("MBAP empty packet, then an answer") << SimFraming::MBAP
        << sim_frame::mbap(0, 1, QByteArray()) + sim_frame::mbap(1, 1, p) << tick_list{{QByteArray(), p}};
    QTest::newRow("MBAP largest frame, then one more") << SimFraming::MBAP
        << sim_frame::mbap(0, 1, big_mbap) + sim_frame::mbap(1, 1, p) << tick_list{{big_mbap}, {p}};
    QTest::newRow("MBAP answer, then a length one less") << SimFraming::MBAP
        << sim_frame::mbap(0, 1, p) + sim_frame::mbap(1, 1, q, -1) << tick_list{{p}};
    // The stray 00 shifts the header by one byte: the front now reads transaction 00 00 and
    // protocol 01 00, where Modbus TCP has 00 00. Dropping just that byte brings the real header
    // to the front.
    QTest::newRow("MBAP stray byte, the answer behind it taken") << SimFraming::MBAP
        << hex("00") + sim_frame::mbap(1, 1, p) << tick_list{{QByteArray(), p}};
    QTest::newRow("MBAP wrong function, the answer behind it taken") << SimFraming::MBAP
        << mbap_raw(p.size() + 3, hex("01 2C 01") + p) + sim_frame::mbap(1, 1, p) << tick_list{{QByteArray(), p}};
    // q has 9 bytes, so the true length is 12 and the field says 13. Taken at its word, the first
    // frame would swallow the leading byte of the next one, and p would be lost with it.
    QTest::newRow("MBAP length one more, the answer behind it taken") << SimFraming::MBAP
        << sim_frame::mbap(0, 1, q, 1) + sim_frame::mbap(1, 1, p) << tick_list{{QByteArray(), p}};
    // A header whose packet cannot be walked: the answer behind both is pending at once.
    QTest::newRow("MBAP wrong function and a false start, the answer behind them taken") << SimFraming::MBAP
        << mbap_raw(p.size() + 3, hex("01 2C 01") + p) + mbap_raw(5, hex("01 2B 01 01 02")) + sim_frame::mbap(1, 1, p)
        << tick_list{{QByteArray(), p}};
}

void tst_link_eth::frames_in_one_read()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(QByteArray, wire);
    QFETCH(tick_list, ticks);
    rig r(form);
    QVERIFY(r.connect());
    check_frames_in_one_read(r, wire, ticks);
    // The link goes on.
    QSignalSpy answered(&r.server, &SimTcpServer::answered);
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
}

void tst_link_eth::tail_waits_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<int>("idle");
    // Runs up to and including TAIL_RECEIVES, so the last row has exactly that many idle receives.
    for (int idle = 0; idle <= TAIL_RECEIVES; ++idle) {
        QTest::addRow("RTU, %d idle receives", idle) << SimFraming::RTU << idle;
        QTest::addRow("MBAP, %d idle receives", idle) << SimFraming::MBAP << idle;
    }
}

void tst_link_eth::tail_waits()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(int, idle);
    rig r(form);
    QVERIFY(r.connect());
    check_tail_waits(r, form == SimFraming::RTU ? sim_frame::rtu(1, state_answer)
                                                : sim_frame::mbap(0, 1, state_answer), idle);
}

void tst_link_eth::largest_answer_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<QByteArray>("packet");
    // Both packets give a frame of 256 bytes: 251 + 5 for RTU and 247 + 9 for MBAP.
    QTest::newRow("RTU 256-byte frame") << SimFraming::RTU << pattern(251, 1);
    QTest::newRow("MBAP 256-byte frame") << SimFraming::MBAP << pattern(247, 2);
}

void tst_link_eth::largest_answer()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(QByteArray, packet);
    rig r(form);
    QVERIFY(r.connect());
    // Transaction 3 belongs to no request, as this test sends none. The packet is still expected,
    // so an answer is not matched with a request by its transaction number.
    const QByteArray frame = form == SimFraming::RTU ? sim_frame::rtu(1, packet) : sim_frame::mbap(3, 1, packet);
    QCOMPARE(frame.size(), 256);
    // The tick's shared answer budget is this packet, not a byte more.
    QCOMPARE(r.eth.max_answer(), packet.size());
    r.server.framing()->write_raw(frame);
    QVERIFY(r.wait_bytes(frame.size()));
    QCOMPARE(int(r.eth.receive(r.buffer)), packet.size());
    QCOMPARE(r.buffer_bytes().left(packet.size()), packet);
    // receive() must write the packet and nothing beyond it: the last 4 bytes for RTU and the last
    // 8 for MBAP still hold FILL.
    QCOMPARE(r.buffer_bytes().mid(packet.size()), QByteArray(255 - packet.size(), FILL));
}

void tst_link_eth::read_takes_at_most_256_bytes()
{
    rig r(SimFraming::RTU);
    QVERIFY(r.connect());
    const QByteArray packet = pattern(251, 4);
    const QByteArray tail = pattern(44, 9);
    // A 256-byte frame and 44 bytes that form no answer make the 300 awaited below. The first
    // receive takes the frame and must leave the 44 in the socket.
    r.server.framing()->write_raw(sim_frame::rtu(1, packet) + tail);
    QVERIFY(r.wait_bytes(300));
    QCOMPARE(int(r.eth.receive(r.buffer)), 251);
    QCOMPARE(r.buffer_bytes().left(251), packet);
    QCOMPARE(r.eth.socket.bytesAvailable(), 44);
    std::memset(r.buffer, FILL, sizeof(r.buffer));
    // The second receive empties the socket without delivering anything and without touching the
    // buffer.
    QCOMPARE(int(r.eth.receive(r.buffer)), 0);
    QVERIFY(r.untouched());
    QCOMPARE(r.eth.socket.bytesAvailable(), 0);
}

void tst_link_eth::send_size_limit_data()
{
    QTest::addColumn<SimFraming::Form>("form");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    // The RTU limit is 252 bytes. MBAP has no refused row because 255 is already the largest
    // length that fits in the one byte used for it.
    QTest::newRow("RTU 252") << SimFraming::RTU << 252 << true;
    QTest::newRow("RTU 253 refused") << SimFraming::RTU << 253 << false;
    QTest::newRow("RTU 255 refused") << SimFraming::RTU << 255 << false;
    QTest::newRow("MBAP 255") << SimFraming::MBAP << 255 << true;
}

void tst_link_eth::send_size_limit()
{
    QFETCH(SimFraming::Form, form);
    QFETCH(int, length);
    QFETCH(bool, sent);
    rig r(form);
    QVERIFY(r.connect());
    // The limit follows the configured protocol, so a caller has to ask again after a change of
    // settings.
    QCOMPARE(r.eth.max_packet(), form == SimFraming::RTU ? 252 : 255);
    check_send_size(r, pattern(length, 6), sent);
}

void tst_link_eth::unknown_protocol_sends_nothing()
{
    rig r(SimFraming::RTU);
    QVERIFY(r.connect());
    QSignalSpy requests(&r.server, &SimTcpServer::request);
    // Protocol 2 is neither form. The connection stays up while the settings change, so the
    // failures below come from the protocol and not from a lost socket.
    auto rec = settings(r.server.port(), 2);
    r.eth.configure(&rec, sizeof(rec));
    QVERIFY(!r.send(state_request));
    // The frame would be a good answer under protocol 0, and its arrival is awaited first. The 0
    // from receive() therefore does not come from an empty socket.
    r.server.framing()->write_raw(sim_frame::rtu(1, state_answer));
    QVERIFY(r.wait_bytes(sim_frame::rtu(1, state_answer).size()));
    QCOMPARE(int(r.eth.receive(r.buffer)), 0);
    QVERIFY(r.untouched());

    rec.protocol = 0;
    r.eth.configure(&rec, sizeof(rec));
    // The marker differs from state_request. Had the refused request reached the server after all,
    // it would be the first entry in requests and the comparison would fail.
    const QByteArray marker = hex("01 03 00 05");
    QVERIFY(r.send(marker));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, WAIT_MS);
    QCOMPARE(requests.at(0).at(0).toByteArray(), marker);
}

void tst_link_eth::configured_anew_while_connected_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("address");
    QTest::newRow("RTU, another address") << 0 << 7;
    QTest::newRow("MBAP") << 1 << 1;
    QTest::newRow("MBAP, another unit") << 1 << 7;
}

// Settings given while connected hold from the next read on, with no new
// connection: an answer in the old form and address is dropped, one in the
// new is taken.
void tst_link_eth::configured_anew_while_connected()
{
    QFETCH(int, protocol);
    QFETCH(int, address);
    // The server is an RTU one in the MBAP rows too. That does no harm, since the answers are
    // built here and written as raw bytes.
    rig r(SimFraming::RTU);
    QVERIFY(r.connect());
    const auto rec = settings(r.server.port(), uint32_t(protocol), uint8_t(address));
    r.eth.configure(&rec, sizeof(rec));
    const QByteArray answer = protocol == 1 ? sim_frame::mbap(0, uint8_t(address), state_answer)
                                            : sim_frame::rtu(uint8_t(address), state_answer);
    check_frames_in_one_read(r, sim_frame::rtu(1, state_answer) + answer, {{QByteArray(), state_answer}});
}

void tst_link_eth::configure_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("taken");
    QTest::newRow("its own record") << int(sizeof(ethernet_settings_record)) << true;
    // The record is 16 bytes: 15 and 17 are its neighbours, 12 is the size of the serial record,
    // and 255 is the highest size a uint8_t can state.
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("serial record size") << 12 << false;
    QTest::newRow("one short") << 15 << false;
    QTest::newRow("one long") << 17 << false;
    QTest::newRow("255") << 255 << false;
}

void tst_link_eth::configure()
{
    QFETCH(int, size);
    QFETCH(bool, taken);
    link_eth eth;
    const auto first = settings(502, 0, 9);
    eth.configure(&first, sizeof(first));

    // As long as the largest size tried, so no row points past the buffer. It starts with a
    // complete record that differs from the first in each field, which makes a wrongly accepted
    // size visible.
    uint8_t raw[255] = {};
    ethernet_settings_record rec;
    rec.ip[0] = 192; rec.ip[1] = 168; rec.ip[2] = 1; rec.ip[3] = 10;
    rec.port = 90;
    rec.protocol = 1;
    rec.address = 17;
    std::memcpy(raw, &rec, sizeof(rec));
    eth.configure(raw, uint8_t(size));

    QCOMPARE(eth.host, QHostAddress(taken ? "192.168.1.10" : "127.0.0.1"));
    QCOMPARE(int(eth.port), taken ? 90 : 502);
    QCOMPARE(eth.protocol, taken ? 1u : 0u);
    QCOMPARE(int(eth.address), taken ? 17 : 9);
    // Configuring opens nothing, whether the record was taken or not.
    QCOMPARE(eth.closed, 1u);
}

void tst_link_eth::open_aborts_old_socket()
{
    rig r(SimFraming::MBAP);
    QVERIFY(r.connect());
    QVERIFY(r.send(state_request));
    QVERIFY(r.send(state_request));
    // Numbers 0 and 1 have been used, so 2 is next. The counter must be off zero here, or the
    // reset by open() below would not show.
    QCOMPARE(r.eth.transaction_id, uint16_t(2));
    // Created before the reopening, so that the disconnect cannot slip by unrecorded.
    QSignalSpy gone(&r.server, &SimTcpServer::client_disconnected);

    // open() does not wait for the new connection. The old socket is dropped and the transaction
    // number reset by the time it returns, but sending is refused until the new connection stands.
    QVERIFY(r.eth.open(0));
    QCOMPARE(r.eth.closed, 0u);
    QCOMPARE(r.eth.transaction_id, uint16_t(0));
    QVERIFY(r.eth.socket.state() != QAbstractSocket::ConnectedState);
    QVERIFY(!r.send(state_request));   // the new connection is not there yet

    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, WAIT_MS);
    QTRY_COMPARE_WITH_TIMEOUT(r.eth.socket.state(), QAbstractSocket::ConnectedState, WAIT_MS);
    // connections() counts the accepted ones, 2 by now, and active_connections() those still up.
    // The single active one proves that the old connection was not left behind.
    QTRY_COMPARE_WITH_TIMEOUT(r.server.connections(), 2, WAIT_MS);
    QCOMPARE(r.server.active_connections(), 1);

    QSignalSpy requests(&r.server, &SimTcpServer::request);
    QVERIFY(r.send(state_request));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, WAIT_MS);
    // The framing is fetched again because it belongs to the new connection, whose first request
    // starts over with transaction 0.
    QCOMPARE(r.server.framing()->last_transaction, uint16_t(0));
}

void tst_link_eth::refused_connection()
{
    quint16 port = 0;
    {
        // Port 0 lets the system pick a free port. The probe stops listening when the block ends,
        // which leaves a port number that nobody serves.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    link_eth eth;
    const auto rec = settings(port, 0);
    eth.configure(&rec, sizeof(rec));
    // Succeeds although nobody listens: open() reports that the attempt has started, and the
    // refusal arrives later through the event loop.
    QVERIFY(eth.open(0));
    QCOMPARE(eth.closed, 0u);
    uint8_t buf[255];
    std::memset(buf, FILL, sizeof(buf));
    QVERIFY(!eth.send(reinterpret_cast<const uint8_t*>(state_request.constData()), 4));
    QCOMPARE(int(eth.receive(buf)), 0);

    QTRY_COMPARE_WITH_TIMEOUT(eth.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
    QCOMPARE(eth.socket.error(), QAbstractSocket::ConnectionRefusedError);
    // closed records whether the transport was asked to be open, not whether the socket is
    // connected, so a refusal leaves it at 0.
    QCOMPARE(eth.closed, 0u);
    QVERIFY(!eth.send(reinterpret_cast<const uint8_t*>(state_request.constData()), 4));
    QCOMPARE(int(eth.receive(buf)), 0);
    // Checked once at the end, this covers both receives, during the attempt and after the
    // refusal.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buf), 255), QByteArray(255, FILL));
}

void tst_link_eth::close_stops_exchange()
{
    rig r(SimFraming::RTU);
    QVERIFY(r.connect());
    QSignalSpy gone(&r.server, &SimTcpServer::client_disconnected);
    QVERIFY(r.eth.close());
    QCOMPARE(r.eth.closed, 1u);
    QVERIFY(!r.send(state_request));
    QCOMPARE(int(r.eth.receive(r.buffer)), 0);
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, WAIT_MS);
    // By now the far end has seen the disconnect; a second close still succeeds and changes
    // nothing.
    QVERIFY(r.eth.close());
    QCOMPARE(r.eth.closed, 1u);
}

// Every connection the transport makes sends each packet at once: the first
// one, one after a close, one that replaces a live connection and the one
// recover makes after the far end dropped the link.
void tst_link_eth::low_delay_at_every_open()
{
    rig r(SimFraming::RTU);
    QVERIFY(r.connect());
    QCOMPARE(r.server.connections(), 1);
    QVERIFY(low_delay(r.eth.socket));
    QSignalSpy gone(&r.server, &SimTcpServer::client_disconnected);

    QVERIFY(r.eth.close());
    // Waiting for the server to see the old connection end keeps the count below clear: the next
    // one accepted is the second.
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, WAIT_MS);
    QVERIFY(r.eth.open(0));
    QTRY_VERIFY_WITH_TIMEOUT(r.eth.socket.state() == QAbstractSocket::ConnectedState
                             && r.server.connections() == 2, WAIT_MS);
    QVERIFY(low_delay(r.eth.socket));

    QVERIFY(r.eth.open(0));   // while connected: a new connection
    QTRY_VERIFY_WITH_TIMEOUT(r.eth.socket.state() == QAbstractSocket::ConnectedState
                             && r.server.connections() == 3, WAIT_MS);
    QVERIFY(low_delay(r.eth.socket));

    // With no pause between attempts, the polling below can reconnect well within WAIT_MS.
    r.eth.reopen_interval_ms = 0;
    // Kept before stop(), because the server must return on the same port: the link still has that
    // number in its settings.
    const quint16 port = r.server.port();
    r.server.stop();   // the far end drops the connection and comes back
    QTRY_COMPARE_WITH_TIMEOUT(r.eth.socket.state(), QAbstractSocket::UnconnectedState, WAIT_MS);
    QVERIFY(r.server.listen(port));
    // The comma expression calls recover() at each poll and then tests the state, in place of the
    // periodic calls that would drive it. The extra parentheses keep the macro from splitting it
    // into two arguments.
    QTRY_VERIFY_WITH_TIMEOUT((r.eth.recover(), r.eth.socket.state() == QAbstractSocket::ConnectedState
                              && r.server.connections() == 4), WAIT_MS);
    QVERIFY(low_delay(r.eth.socket));

    // And the link works over it.
    QSignalSpy answered(&r.server, &SimTcpServer::answered);
    QCOMPARE(exchange(r, answered), int(state_answer.size()));
}

void tst_link_eth::unanswered_request_holds_up_nothing_data()
{
    QTest::addColumn<int>("protocol");
    QTest::newRow("RTU") << 0;
    QTest::newRow("MBAP") << 1;
}

// A device that acknowledges late and has not answered yet: the next ticks'
// requests still leave at once, each whole, none held back in the send
// queue until the first one is acknowledged (what Nagle's algorithm does).
void tst_link_eth::unanswered_request_holds_up_nothing()
{
    QFETCH(int, protocol);
    // A plain server without the simulated device, since that one would answer and the test needs
    // a silent far end.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    link_eth eth;
    const auto rec = settings(server.serverPort(), uint32_t(protocol));
    eth.configure(&rec, sizeof(rec));
    QVERIFY(eth.open(0));
    QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections()
                             && eth.socket.state() == QAbstractSocket::ConnectedState, WAIT_MS);
    // The server is the socket's parent, but the unique_ptr, declared later, is destroyed first.
    // Deleting a child takes it off its parent's list, so it is not deleted twice.
    std::unique_ptr<QTcpSocket> device(server.nextPendingConnection());
    QVERIFY(device);
#ifdef Q_OS_LINUX
    // The device delays its acknowledgements, as a device answering in the
    // next packet does; Nagle's algorithm would hold every later request
    // until that acknowledgement.
    int quick = 0;
    // Turning quick acknowledgements off lets the system delay them. Without this, loopback might
    // acknowledge so fast that a request held by Nagle's algorithm would be released before the
    // check.
    QCOMPARE(setsockopt(int(device->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof(quick)), 0);
#endif

    QByteArray wire;
    for (int t = 0; t < 4; ++t) {
        const QByteArray packet = make_packet({{uint8_t(t), 3, {}}});
        QVERIFY(eth.send(reinterpret_cast<const uint8_t*>(packet.constData()), uint8_t(packet.size())));
        // A fresh connection numbers its requests from 0, so loop counter and transaction agree.
        wire += protocol == 1 ? sim_frame::mbap(uint16_t(t), 1, packet) : sim_frame::rtu(1, packet);
#ifdef Q_OS_LINUX
        // Nothing of it waits unsent in the send queue.
        int unsent = -1;
        // SIOCOUTQNSD counts bytes not yet sent, not those sent and still unacknowledged. It is
        // read right after each send, before an acknowledgement could release a held request and
        // hide the delay.
        QCOMPARE(ioctl(int(eth.socket.socketDescriptor()), SIOCOUTQNSD, &unsent), 0);
        QCOMPARE(unsent, 0);
#endif
    }
    // The kernel's queue would also look empty if the bytes were still in Qt's own write buffer.
    // No events are processed in the loop, so 0 here means that send() itself passed them on.
    QCOMPARE(eth.socket.bytesToWrite(), 0);
    QByteArray seen;
    // Each poll appends what has arrived and then tests the length, as the four frames may come in
    // any number of pieces. Comparing the joined bytes checks their order and that each is whole.
    QTRY_VERIFY_WITH_TIMEOUT((seen += device->readAll(), seen.size() >= wire.size()), WAIT_MS);
    QCOMPARE(seen, wire);
}

// Sockets need an event loop but no GUI. The .moc include has to come after the class, which is
// declared in this .cpp.
QTEST_GUILESS_MAIN(tst_link_eth)
#include "tst_link_eth.moc"
