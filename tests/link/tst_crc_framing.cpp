/*
 * Tests how packets are wrapped for the link and taken out again, in RTU frames closed by a CRC
 * and in MBAP frames that carry a length field. The CRC is checked first, then building and
 * unpacking are compared with literal bytes and with frames from the simulator. The last test
 * sends frames through link_eth to a local TCP server and follows the transaction numbers across
 * their 16-bit wrap and a reconnect. Output buffers are prefilled with 0xA5 where a test must show
 * which bytes were left alone.
 */
#include <QtTest>

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>

#include "SimDevice.h"
#include "link/crc16.h"
#include "link/link_eth.h"
#include "link/modbus_tunnel.h"
#include "warning_guard.h"

namespace mt = modbus_tunnel;

namespace {

const uint8_t* u8(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

} // namespace

class tst_crc_framing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void crc_known_values_data();
    void crc_known_values();
    void crc_matches_bitwise_reference();

    void rtu_build_data();
    void rtu_build();
    void rtu_packet_size_limit_data();
    void rtu_packet_size_limit();
    void mbap_build();

    void rtu_unpack_data();
    void rtu_unpack();
    void mbap_unpack_data();
    void mbap_unpack();

    void mbap_transaction_ids_after_open();
};

void tst_crc_framing::crc_known_values_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    QTest::newRow("check string") << QByteArray("123456789") << 0x4B37;
    QTest::newRow("empty keeps the initial value") << QByteArray() << 0xFFFF;
    QTest::newRow("empty packet frame header") << hex("01 2B 01 00") << 0x4070;
    QTest::newRow("single zero") << hex("00") << 0x40BF;
}

void tst_crc_framing::crc_known_values()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    QCOMPARE(int(crc16_modbus(u8(bytes), bytes.size())), crc);
}

void tst_crc_framing::crc_matches_bitwise_reference()
{
    // The device end computes bit by bit; any table slip shows up here.
    QRandomGenerator rng(12345);
    for (int round = 0; round < 200; ++round) {
        QByteArray b(int(rng.bounded(300)), '\0');
        for (auto& c : b)
            c = char(rng.bounded(256));
        QCOMPARE(crc16_modbus(u8(b), b.size()), sim_frame::crc16(b));
    }
}

void tst_crc_framing::rtu_build_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("frame");
    // The CRC of these four bytes is 0x4070 and goes out low byte first, as 70 40.
    QTest::newRow("empty packet to address 1") << 1 << hex("00") << hex("01 2B 01 00 70 40");
    const QByteArray p = hex("02 04 01 03 05 04 00 06 F0");
    QTest::newRow("two records to address 247") << 247 << p << sim_frame::rtu(247, p);
}

void tst_crc_framing::rtu_build()
{
    QFETCH(int, address);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, frame);
    uint8_t out[mt::MAX_FRAME];
    const int n = mt::build_rtu(uint8_t(address), u8(packet), packet.size(), out);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), frame);
}

// An RTU frame adds five bytes to its packet: address, function, MEI type and two CRC bytes. So
// 252 gives 257, and from 253 on the builder returns 0.
void tst_crc_framing::rtu_packet_size_limit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("frame_length");
    QTest::newRow("251") << 251 << 256;
    QTest::newRow("252 is the largest") << 252 << 257;
    QTest::newRow("253 refused") << 253 << 0;
    QTest::newRow("255 refused") << 255 << 0;
}

void tst_crc_framing::rtu_packet_size_limit()
{
    QFETCH(int, length);
    QFETCH(int, frame_length);
    const QByteArray packet = pattern(length, 3, 7);
    uint8_t out[mt::MAX_FRAME];
    // The fill makes a refused build visible: out[0] must still be 0xA5 afterwards.
    std::memset(out, 0xA5, sizeof(out));
    const int n = mt::build_rtu(9, u8(packet), length, out);
    QCOMPARE(n, frame_length);
    if (n == 0) {
        QCOMPARE(int(out[0]), 0xA5);   // nothing written
        return;
    }
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), sim_frame::rtu(9, packet));
}

void tst_crc_framing::mbap_build()
{
    const QByteArray packet = hex("01 03 00 03");
    uint8_t out[mt::MAX_FRAME];
    // The length field counts the unit, function and MEI type bytes as well as the packet, so 4 +
    // 3 = 7. Multi-byte header fields go high byte first, unlike the RTU CRC.
    const int n = mt::build_mbap(0x1234, 5, u8(packet), packet.size(), out);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), hex("12 34 00 00 00 07 05 2B 01 01 03 00 03"));

    // A 255-byte packet, which RTU refuses, is accepted here: 6 header bytes, 3 more before the
    // packet and 255 make 264. The highest transaction number is tried at the same time.
    const QByteArray big = pattern(255, 1, 7);
    const int m = mt::build_mbap(0xFFFF, 1, u8(big), big.size(), out);
    QCOMPARE(m, 264);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), m), sim_frame::mbap(0xFFFF, 1, big));
}

void tst_crc_framing::rtu_unpack_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");   // -1 rejected
    const QByteArray p = hex("01 04 00 03 00");
    const QByteArray good = sim_frame::rtu(1, p);
    QTest::newRow("valid") << good << p.size();
    // Five bytes is the shortest valid frame. It gives 0, which is distinct from the -1 of a
    // rejected one.
    QTest::newRow("no packet: valid, empty") << sim_frame::rtu(1, QByteArray()) << 0;
    QTest::newRow("256 bytes is a 251-byte packet") << sim_frame::rtu(1, pattern(251, 5, 7)) << 251;
    // The builder accepts a 252-byte packet, but unpacking stops at 256 frame bytes, so the two
    // limits differ by one.
    QTest::newRow("257 bytes is more than one read") << sim_frame::rtu(1, pattern(252, 5, 7)) << -1;
    QTest::newRow("4 bytes") << good.left(4) << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
    QTest::newRow("wrong address") << sim_frame::rtu(2, p) << -1;
    QTest::newRow("wrong function") << with_crc(hex("01 2C 01") + p) << -1;
    QTest::newRow("wrong MEI type") << with_crc(hex("01 2B 0E") + p) << -1;
    QTest::newRow("corrupt CRC") << sim_frame::rtu(1, p, true) << -1;
    // The bytes are the right ones in the wrong order, which shows that unpacking depends on low
    // byte first. The row needs a packet whose two CRC bytes differ.
    QTest::newRow("CRC bytes swapped") << [&] {
        QByteArray f = good;
        const char lo = f[f.size() - 2];
        f[f.size() - 2] = f[f.size() - 1];
        f[f.size() - 1] = lo;
        return f;
    }() << -1;
    QTest::newRow("cut short") << good.left(good.size() - 1) << -1;
    QTest::newRow("two frames") << good + good << -1;
}

void tst_crc_framing::rtu_unpack()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    uint8_t out[255];
    std::memset(out, 0xA5, sizeof(out));
    QCOMPARE(mt::unpack_rtu(1, u8(frame), frame.size(), out), result);
    // The whole buffer is compared, not just the packet, so a write past the result or during a
    // rejected unpack shows up as a lost 0xA5.
    const QByteArray got(reinterpret_cast<const char*>(out), sizeof(out));
    if (result > 0) {
        // The packet starts at offset 3, after address, function and MEI type.
        QCOMPARE(got.left(result), frame.mid(3, result));
        QCOMPARE(got.mid(result), QByteArray(255 - result, char(0xA5)));
    } else {
        QCOMPARE(got, QByteArray(255, char(0xA5)));
    }
}

void tst_crc_framing::mbap_unpack_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");
    const QByteArray p = hex("01 04 00 03 00");
    QTest::newRow("valid") << sim_frame::mbap(7, 1, p) << p.size();
    QTest::newRow("transaction and protocol not checked") << [&] {
        QByteArray f = sim_frame::mbap(7, 1, p);
        // Byte 2 is the high byte of the protocol field, normally 0; the frame must still be
        // accepted.
        f[2] = char(0x55);
        return f;
    }() << p.size();
    QTest::newRow("9 bytes with length 3: empty") << sim_frame::mbap(0, 1, QByteArray()) << 0;
    // MBAP puts 9 bytes around the packet, so the 256-byte limit leaves room for 247, four fewer
    // than RTU.
    QTest::newRow("256 bytes is a 247-byte packet") << sim_frame::mbap(0, 1, pattern(247, 2, 7)) << 247;
    QTest::newRow("257 bytes is more than one read") << sim_frame::mbap(0, 1, pattern(248, 2, 7)) << -1;
    // The right length here is 5 + 3 = 8. This row and the next claim 9 and 7 over the same bytes,
    // so the field must match the received size exactly.
    QTest::newRow("length one more") << sim_frame::mbap(0, 1, p, 1) << -1;
    QTest::newRow("length one less") << sim_frame::mbap(0, 1, p, -1) << -1;
    QTest::newRow("length 2, 8 bytes") << mbap_raw(2, hex("01 2B"), 0x1234) << -1;
    QTest::newRow("length 0, 6 bytes") << mbap_raw(0, QByteArray(), 0x1234) << -1;
    QTest::newRow("header only, 5 bytes") << hex("00 00 00 00 00") << -1;
    // 0x103 + 6 is 9 modulo 256: only an 8-bit compare would take it.
    QTest::newRow("length 0x103 in 9 bytes") << mbap_raw(0x103, hex("01 2B 01"), 0x1234) << -1;
    // The field is 0x108 while 8 bytes follow the header. Its low byte alone would fit the frame,
    // so the high byte has to be compared too.
    QTest::newRow("length field high byte") << mbap_raw(0x100 + p.size() + 3, hex("01 2B 01") + p, 0x1234) << -1;
    QTest::newRow("wrong unit") << sim_frame::mbap(0, 2, p) << -1;
    QTest::newRow("wrong function") << mbap_raw(p.size() + 3, hex("01 2C 01") + p, 0x1234) << -1;
    QTest::newRow("wrong MEI type") << mbap_raw(p.size() + 3, hex("01 2B 02") + p, 0x1234) << -1;
    QTest::newRow("two frames") << sim_frame::mbap(0, 1, p) + sim_frame::mbap(1, 1, p) << -1;
}

void tst_crc_framing::mbap_unpack()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    uint8_t out[255];
    std::memset(out, 0xA5, sizeof(out));
    QCOMPARE(mt::unpack_mbap(1, u8(frame), frame.size(), out), result);
    const QByteArray got(reinterpret_cast<const char*>(out), sizeof(out));
    if (result > 0) {
        // The packet starts at offset 9: six header bytes, then unit, function and MEI type.
        QCOMPARE(got.left(result), frame.mid(9, result));
        QCOMPARE(got.mid(result), QByteArray(255 - result, char(0xA5)));
    } else {
        QCOMPARE(got, QByteArray(255, char(0xA5)));
    }
}

// Sends one frame more than there are 16-bit transaction numbers, so that the wrap from 65535 to 0
// is seen on the wire.
void tst_crc_framing::mbap_transaction_ids_after_open()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port; the link is given that port below.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> peers;
    QByteArray stream;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            peers.append(s);
            // Every accepted connection appends to the same stream, so the stream must be cleared
            // before the second connection is examined.
            connect(s, &QTcpSocket::readyRead, this, [&stream, s] { stream += s->readAll(); });
        }
    });

    link_eth eth;
    ethernet_settings_record rec;
    rec.ip[0] = 127; rec.ip[1] = 0; rec.ip[2] = 0; rec.ip[3] = 1;
    rec.port = server.serverPort();
    rec.protocol = 1;
    rec.address = 1;
    eth.configure(&rec, sizeof(rec));
    QVERIFY(eth.open(0));
    QTRY_COMPARE_WITH_TIMEOUT(eth.socket.state(), QAbstractSocket::ConnectedState, 5000);

    const uint8_t packet[1] = {0};
    const int frames = 65537;
    for (int i = 0; i < frames; ++i) {
        QVERIFY(eth.send(packet, 1));
        // Both ends of the connection live in this thread. Running the event loop now and then
        // lets the server read while frames are still being queued.
        if (i % 2000 == 0)
            QCoreApplication::processEvents();
    }
    // Each frame is 10 bytes, 9 of framing and 1 of packet, so 655370 bytes are due. Only then can
    // frame i be found at offset i * 10.
    QTRY_COMPARE_WITH_TIMEOUT(stream.size(), frames * 10, 20000);
    for (int i = 0; i < frames; ++i) {
        const int tid = (uint8_t(stream[i * 10]) << 8) | uint8_t(stream[i * 10 + 1]);
        // The first 65536 frames carry their own index; frame 65536 is expected to carry 0.
        if (tid != (i & 0xFFFF))
            QFAIL(qPrintable(QString("frame %1 carries transaction %2").arg(i).arg(tid)));
    }
    QCOMPARE(stream.mid((frames - 1) * 10, 10), hex("00 00 00 00 00 04 01 2B 01 00"));

    // A new connection starts again at 0.
    stream.clear();
    QVERIFY(eth.open(0));
    // The second accepted peer proves that a new connection was made; the connected state alone
    // would not tell it from the first.
    QTRY_COMPARE_WITH_TIMEOUT(peers.size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(eth.socket.state(), QAbstractSocket::ConnectedState, 5000);
    QVERIFY(eth.send(packet, 1));
    QVERIFY(eth.send(packet, 1));
    QTRY_COMPARE_WITH_TIMEOUT(stream.size(), 20, 5000);
    QCOMPARE(stream.left(2), hex("00 00"));
    QCOMPARE(stream.mid(10, 2), hex("00 01"));
    // The sockets are deleted while stream still exists, since their readyRead handlers hold a
    // reference to it.
    qDeleteAll(peers);
}

QTEST_GUILESS_MAIN(tst_crc_framing)
#include "tst_crc_framing.moc"
