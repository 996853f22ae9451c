/*
 * Checks the record format of packet_buffer in both directions: a count byte first, then records
 * of length byte, module, code and data, where the length byte counts itself and so is the data
 * size plus 3. The writing tests push through tx into the shared buf, which init() resets before
 * each test function and each data row. The reading tests fill a local rx, call init with false
 * and then set_received_length, and walk it with has_records and next_record. Lengths asked for by
 * a push or claimed by a packet must not lead past the buffer.
 */
#include "link/packet_buffer.h"
#include "SimDevice.h"
#include "warning_guard.h"

#include <QtTest>
#include <cstring>

class tst_packet_buffer : public QObject
{
    Q_OBJECT

    uint8_t buf[255];
    packet_buffer tx;

    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char*>(buf), tx.get_length()); }

private slots:
    void initTestCase() { install_warning_guard(); }
    void init()
    {
        // The non-zero fill makes stale bytes show up: a count byte or data byte that is not
        // written stays 0xAA.
        std::memset(buf, 0xAA, sizeof(buf));
        tx.init(buf, 255, true);
    }

    void fresh_packet_is_count_byte_only()
    {
        QCOMPARE(int(tx.get_length()), 1);
        QCOMPARE(int(buf[0]), 0);
        QVERIFY(!tx.has_records());
        // Without init there is no buffer, and a push must be refused.
        packet_buffer def;
        QCOMPARE(def.get_buffer(), static_cast<uint8_t*>(nullptr));
        QVERIFY(!def.push_request(0, 3));
    }

    void push_limits_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("start");      // bytes already used
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        // start + length + 3 decides: 1 + 251 + 3 = 255 fits, while 252 data bytes give 256.
        QTest::newRow("251 data bytes fill 255") << 255 << 1 << 251 << true;
        QTest::newRow("252 data bytes do not") << 255 << 1 << 252 << false;
        QTest::newRow("request ends at capacity") << 255 << 252 << 0 << true;
        QTest::newRow("request one past capacity") << 255 << 253 << 0 << false;
        // 200 + 60 + 3 wraps in 8 bits; the check must not.
        QTest::newRow("60 bytes at 200") << 255 << 200 << 60 << false;
        QTest::newRow("USB limit exact") << 249 << 1 << 245 << true;
        QTest::newRow("USB limit one over") << 249 << 1 << 246 << false;
    }
    void push_limits()
    {
        QFETCH(int, capacity);
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(bool, fits);
        tx.init(buf, uint16_t(capacity), true);
        // Fill up to `start` with one filler record when needed.
        if (start > 1)
            QVERIFY(tx.push_record(9, 9, nullptr, start - 1 - 3));
        // A start of 252 takes 248 filler bytes: 1 + 248 + 3. The smallest filler is 3 bytes, so a
        // row's start is 1 or at least 4.
        QCOMPARE(int(tx.get_length()), start);
        // All 255 bytes are kept, not just the used ones, so a refused push that writes past the
        // current end is noticed too.
        const QByteArray before(reinterpret_cast<const char*>(buf), 255);
        QByteArray data(qMax(length, 1), 'x');
        const bool ok = length == 0 ? tx.push_request(1, 3) : tx.push_record(1, 8, data.constData(), length);
        QCOMPARE(ok, fits);
        if (fits) {
            QCOMPARE(int(tx.get_length()), start + length + 3);
        } else {
            QCOMPARE(int(tx.get_length()), start);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(buf), 255), before);
        }
    }

    void refused_push_then_smaller_one_is_appended()
    {
        QByteArray big(250, 'b');
        QVERIFY(tx.push_record(1, 8, big.constData(), 200));
        // The first record ends at 1 + 203 = 204, and 63 more would make 267.
        QVERIFY(!tx.push_record(2, 8, big.constData(), 60));
        QCOMPARE(int(buf[0]), 1);
        QVERIFY(tx.push_request(3, 5));
        QCOMPARE(int(buf[0]), 2);
        QCOMPARE(bytes().right(3), hex("03 03 05"));
    }

    void push_bytes()
    {
        const uint8_t d[] = {0x34, 0x12};
        QVERIFY(tx.push_request(0, 3));
        QVERIFY(tx.push_record(2, 8, d, 2));
        QVERIFY(tx.push_record(1, 7, nullptr, 0));
        QCOMPARE(bytes(), hex("03 03 00 03 05 02 08 34 12 03 01 07"));
    }

    // A record given no data goes with zeros, never with what the buffer
    // held from the last packet.
    void record_without_data_is_zeros()
    {
        QVERIFY(tx.push_record(4, 9, nullptr, 3));
        // The length byte is 6, for 3 header bytes and 3 zeros.
        QCOMPARE(bytes(), hex("01 06 04 09 00 00 00"));
    }

    void read_example_packets_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("expected");   // module code len data... per record
        QTest::newRow("two acks") << hex("02 04 01 03 05 04 00 06 F0") << hex("01 03 01 05 00 06 01 F0");
        // Length 5 means two data bytes, 0A 00, and puts the next record at offset 1 + 5 = 6.
        QTest::newRow("lengths followed") << hex("02 05 02 07 0A 00 03 01 05") << hex("02 07 02 0A 00 01 05 00");
    }
    void read_example_packets()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, expected);
        uint8_t rx[255] = {};
        std::memcpy(rx, packet.constData(), size_t(packet.size()));
        packet_buffer r;
        r.init(rx, 255, false);
        r.set_received_length(packet.size());
        QByteArray got;
        record_descriptor d;
        // Set once before the walk: next_record must leave the marker alone, which is checked
        // after each record.
        d.marker = RECORD_MARKER;
        while (r.has_records()) {
            got.append(char(r.next_record(d)));
            got.append(char(d.code));
            got.append(char(d.length));
            if (d.length) {
                // The data pointer must point into rx itself, within the received bytes.
                QVERIFY(d.data >= rx && d.data + d.length <= rx + packet.size());
                got.append(reinterpret_cast<const char*>(d.data), d.length);
            }
            QCOMPARE(int(d.marker), int(RECORD_MARKER));
        }
        QCOMPARE(got, expected);
        // The end of the walk clears the count byte in the buffer, so a second init with false
        // finds no records.
        QCOMPARE(int(rx[0]), 0);
        // The walked buffer yields nothing again.
        r.init(rx, 255, false);
        QVERIFY(!r.has_records());
    }

    void malformed_packets_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("records");
        // A bad length ends the walk at once; the good record behind it is not searched for.
        QTest::newRow("length byte below 3") << hex("02 02 01 03 04 00 06 F0") << 8 << 0;
        QTest::newRow("zero length byte") << hex("01 00 00 00") << 4 << 0;
        // The second record starts at 5 and claims 9 bytes, so it would end at 14, past the 9
        // received.
        QTest::newRow("second record runs past received") << hex("02 04 01 03 05 09 00 06 F0") << 9 << 1;
        QTest::newRow("count larger than records") << hex("05 04 01 03 05") << 5 << 1;
        QTest::newRow("nothing received") << hex("01 04 01 03 05") << 0 << 0;
        QTest::newRow("count byte only") << hex("03") << 1 << 0;
    }
    void malformed_packets()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, received);
        QFETCH(int, records);
        uint8_t rx[255];
        std::memset(rx, 0x7F, sizeof(rx));   // stale bytes behind the packet
        std::memcpy(rx, packet.constData(), size_t(packet.size()));
        packet_buffer r;
        r.init(rx, 255, false);
        r.set_received_length(received);
        int n = 0;
        record_descriptor d;
        // The cap turns an endless walk into a failed count; it lies above 255, the most a count
        // byte can claim.
        while (r.has_records() && n < 300) {
            r.next_record(d);
            ++n;
        }
        QCOMPARE(n, records);
        QCOMPARE(int(rx[0]), 0);
    }

    void walk_stays_inside_255_bytes_data()
    {
        QTest::addColumn<int>("first_length");
        QTest::addColumn<int>("records");
        QTest::newRow("record fills the buffer, count claims more") << 254 << 1;
        QTest::newRow("record one byte past the buffer") << 255 << 0;
    }
    void walk_stays_inside_255_bytes()
    {
        QFETCH(int, first_length);
        QFETCH(int, records);
        uint8_t rx[255];
        // The fill also sets the count byte to 255, so only the buffer's end can stop the walk.
        std::memset(rx, 0xFF, sizeof(rx));
        // The first record starts at offset 1: length 254 ends exactly at 255, length 255 would
        // end at 256.
        rx[1] = uint8_t(first_length);
        packet_buffer r;
        r.init(rx, 255, false);
        r.set_received_length(255);
        int n = 0;
        record_descriptor d;
        while (r.has_records() && n < 300) {
            r.next_record(d);
            ++n;
        }
        QCOMPARE(n, records);
        QCOMPARE(int(rx[0]), 0);
    }
};

QTEST_GUILESS_MAIN(tst_packet_buffer)
#include "tst_packet_buffer.moc"
