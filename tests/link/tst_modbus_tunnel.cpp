/*
 * Checks the two wire forms of a Modbus tunnel, RTU and MBAP, from single functions up to a live
 * TCP link. The build and unpack tests handle one exact frame; the scan tests judge the front of a
 * byte run as a frame, an unfinished one or a bad one. The splitter tests feed a frame_splitter
 * with streams cut, damaged or delayed in various ways and compare the packets it gives back with
 * those put in. The stream helpers near the top make the bytes and copy the order of a poll: one
 * read, then takes until no frame is ready. The last test counts transaction ids over a real
 * socket.
 */
#include <QtTest>

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstring>

#include "SimDevice.h"
#include "link/link_eth.h"
#include "link/modbus_tunnel.h"
#include "warning_guard.h"

namespace mt = modbus_tunnel;
// Qt Test keeps table cells as typed values, so a type used in addColumn and QFETCH has to be
// declared to the meta-type system first, at global scope and ahead of its first use.
Q_DECLARE_METATYPE(mt::frame_scan::result_t)
Q_DECLARE_METATYPE(mt::form_t)

namespace {

// Gives a view into the array's own bytes, with no copy. The pointer holds only while the array
// lives and is not changed.
const uint8_t* u8(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// What the line does once, at frame `at` of a stream of answers.
enum class upset { none, stray_before, stray_inside, pause, bad_in_front, lying_length };

// A stream and what should come out of it. packets also lists the answer that an upset spoils, so
// the caller has to remove it from what it expects.
struct line_case
{
    QByteArray wire;
    QVector<QByteArray> packets;   // every answer of the stream, in order
    QVector<int> starts;           // where each answer's frame starts on the wire
};

// Forty answers of varied sizes, every one different, with the upset at frame
// `at`. largest: the first whole answer after the upset is the largest one
// answer frame holds (256 bytes).
line_case make_line(mt::form_t form, upset kind, int at, bool largest = false)
{
    const bool mbap = form == mt::form_t::MBAP;
    // Index 4 is the long one: 232 data bytes in MBAP and 236 in RTU both make a frame of 245
    // bytes. An upset at frame 12 falls on it, as 12 % 8 is 4.
    const int sizes[] = {2, 57, 177, 17, mbap ? 232 : 236, 6, 127, 40};
    // A lying length spoils frame `at` itself, so the first whole answer after it is the next one.
    // The other upsets that are run with largest put their bytes in front of frame `at`.
    const int big_at = kind == upset::lying_length ? at + 1 : at;
    line_case c;
    for (int i = 0; i < 40; ++i) {
        // A packet is one count byte, then a 3-byte header and the data for each record. 247 data
        // bytes make a packet of 251, plus 5 bytes of RTU framing is 256; MBAP adds 9, so there
        // 243 data bytes reach the same 256.
        const int size = largest && i == big_at ? (mbap ? 243 : 247) : sizes[i % 8];
        const QByteArray packet = make_packet({{uint8_t(i), 7, pattern(size, i)}});
        QByteArray frame = mbap ? sim_frame::mbap(uint16_t(i), 1, packet) : sim_frame::rtu(1, packet);
        if (i == at) {
            switch (kind) {
            case upset::stray_before: c.wire += char(0x5A); break;
            case upset::stray_inside: frame.insert(frame.size() / 2, char(0x5A)); break;
            // An RTU frame is spoilt through its CRC. MBAP carries none, so there the function
            // code is wrong instead (2C for 2B) while the length field stays true.
            case upset::bad_in_front:
                c.wire += mbap ? mbap_raw(packet.size() + 3, hex("01 2C 01") + packet)
                               : sim_frame::rtu(1, packet, true);
                break;
            // In MBAP the length field is raised by 20, in RTU the record's own length byte. That
            // byte wraps at 256: the long answer's 239 becomes 3, a record that seems to end at
            // its header.
            case upset::lying_length:
                if (mbap)
                    frame = sim_frame::mbap(uint16_t(i), 1, packet, 20);
                else
                    frame[4] = char(uint8_t(frame[4]) + 20);   // the record's length byte
                break;
            default: break;
            }
        }
        // Taken after any stray bytes went onto the wire, so it points at the answer's own first
        // byte and not at the junk before it.
        c.starts.append(c.wire.size());
        c.wire += frame;
        c.packets.append(packet);
    }
    return c;
}

// The line read as the poll cycle reads it: per tick one read of what has
// arrived, then every whole frame held. rate: the bytes that arrive in a tick
// (0: a varying amount, 1 to 300). With upset::pause, nothing arrives for four
// ticks once frame `at` has begun to arrive.
QVector<QByteArray> read_line(mt::form_t form, const line_case& c, upset kind, int at, int rate)
{
    mt::frame_splitter splitter(form, 1);
    // The seed depends on the rate alone, so a failing run with varying amounts repeats exactly.
    QRandomGenerator random(uint32_t(rate + 7));
    QVector<QByteArray> taken;
    // Both count from the start of the wire: arrived is what the line has delivered, read is what
    // the splitter has been given. read never passes arrived, and the gap between them waits for a
    // later tick.
    int arrived = 0;
    int read = 0;
    int silent = kind == upset::pause ? 4 : 0;
    // Runs on after the last byte until nothing is held, so that leftover tails can run out. The
    // cap ends the test if bytes stay held for good; the stream is under 4000 bytes, about a
    // hundred ticks at 40 bytes each.
    for (int tick = 0; tick < 2000 && (read < c.wire.size() || splitter.held() > 0); ++tick) {
        const int step = rate > 0 ? rate : int(random.bounded(1, 301));
        // While the pause lasts the ticks go on and the splitter still makes its reads, which
        // bring nothing once the bytes that arrived are used up. Those empty receives are what
        // makes it give up the unfinished frame.
        if (silent > 0 && arrived > c.starts[at]) {
            --silent;
        } else {
            // For a pause, the tick that would enter frame `at` is set to end exactly 10 bytes
            // into it. That leaves a started but unfinished frame at 40 bytes a tick as well as at
            // 256, where one step could otherwise pass over the whole of it.
            int next = qMin(int(c.wire.size()), arrived + step);
            // The pause falls inside that frame, whatever the rate.
            if (silent > 0 && next > c.starts[at])
                next = c.starts[at] + 10;
            arrived = next;
        }
        uint8_t out[255];
        // The read callback may fill at most room bytes and returns how many it wrote; 0 stands
        // for a read that found nothing.
        int n = splitter.receive(out, [&](uint8_t* chunk, int room) {
            const int k = qMin(room, arrived - read);
            std::memcpy(chunk, c.wire.constData() + read, size_t(k));
            read += k;
            return k;
        });
        // receive already hands out the first packet, so its result is stored before frame_ready
        // is asked. Zero is a valid empty packet and only a negative result means none. Leaving
        // frames behind here would carry them into the next tick.
        for (;;) {
            if (n >= 0)
                taken.append(QByteArray(reinterpret_cast<const char*>(out), n));
            if (!splitter.frame_ready())
                break;
            n = splitter.take(out);
        }
    }
    return taken;
}

// Frames arriving one a tick, read as the poll cycle reads them: what each
// tick took, then what is still held once the last has come.
QVector<QVector<QByteArray>> take_per_tick(mt::form_t form, const QVector<QByteArray>& frames, int* held_after)
{
    mt::frame_splitter splitter(form, 1);
    QByteArray line;
    QVector<QVector<QByteArray>> ticks;
    for (const QByteArray& frame : frames) {
        // What the splitter has no room for stays in line and is offered again on the next tick,
        // ahead of the newer bytes.
        line += frame;
        QVector<QByteArray> taken;
        uint8_t out[255];
        int n = splitter.receive(out, [&](uint8_t* chunk, int room) {
            const int k = qMin(room, int(line.size()));
            std::memcpy(chunk, line.constData(), size_t(k));
            line.remove(0, k);
            return k;
        });
        for (;;) {
            if (n >= 0)
                taken.append(QByteArray(reinterpret_cast<const char*>(out), n));
            if (!splitter.frame_ready())
                break;
            n = splitter.take(out);
        }
        // A tick that took nothing still adds an empty list, so the index in the result is the
        // tick number.
        ticks.append(taken);
    }
    *held_after = splitter.held() + int(line.size());
    return ticks;
}

// The index serves as the transaction id in MBAP form. RTU has no such field, so there i has no
// effect.
QByteArray frame_of(mt::form_t form, int i, const QByteArray& packet)
{
    return form == mt::form_t::MBAP ? sim_frame::mbap(uint16_t(i), 1, packet) : sim_frame::rtu(1, packet);
}

} // namespace

class tst_modbus_tunnel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    // Qt Test pairs these slots by name: the one ending in _data fills a table, then the slot
    // without that ending runs once for each row. Renaming one of a pair breaks the link.
    void rtu_build_data();
    void rtu_build();
    void rtu_packet_size_limit_data();
    void rtu_packet_size_limit();
    void mbap_build();

    void rtu_unpack_data();
    void rtu_unpack();
    void mbap_unpack_data();
    void mbap_unpack();

    void rtu_scan_data();
    void rtu_scan();
    void mbap_scan_data();
    void mbap_scan();
    void splitter_any_chunking_data();
    void splitter_any_chunking();
    void splitter_bounded_by_its_capacity();
    void splitter_tail_dropped_after_idle_receives();
    void splitter_idle_receives_count_per_front_data();
    void splitter_idle_receives_count_per_front();
    void splitter_reconfigured_with_a_frame_held_data();
    void splitter_reconfigured_with_a_frame_held();
    void splitter_finds_its_place_again_data();
    void splitter_finds_its_place_again();
    void splitter_damaged_length_costs_one_answer_data();
    void splitter_damaged_length_costs_one_answer();
    void splitter_keeps_a_straddled_answer_data();
    void splitter_keeps_a_straddled_answer();

    void mbap_transaction_ids_after_open();
};

void tst_modbus_tunnel::rtu_build_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QByteArray>("frame");
    // Written out byte by byte, CRC included, so the layout is pinned without help from sim_frame,
    // which supplies the expected frame in the next row.
    QTest::newRow("empty packet to address 1") << 1 << hex("00") << hex("01 2B 01 00 70 40");
    const QByteArray p = hex("02 04 01 03 05 04 00 06 F0");
    QTest::newRow("two records to address 247") << 247 << p << sim_frame::rtu(247, p);
}

void tst_modbus_tunnel::rtu_build()
{
    QFETCH(int, address);
    QFETCH(QByteArray, packet);
    QFETCH(QByteArray, frame);
    uint8_t out[mt::MAX_FRAME];
    const int n = mt::build_rtu(uint8_t(address), u8(packet), packet.size(), out);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), frame);
}

// Building adds 5 bytes to the packet: address, function, MEI type and a 2-byte CRC. The limit for
// sending is 252, one more than unpack_rtu accepts, since that stops at a 256-byte frame.
void tst_modbus_tunnel::rtu_packet_size_limit_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("frame_length");
    QTest::newRow("251") << 251 << 256;
    QTest::newRow("252 is the largest") << 252 << 257;
    QTest::newRow("253 refused") << 253 << 0;
    QTest::newRow("255 refused") << 255 << 0;
}

void tst_modbus_tunnel::rtu_packet_size_limit()
{
    QFETCH(int, length);
    QFETCH(int, frame_length);
    const QByteArray packet = pattern(length, 3, 7);
    uint8_t out[mt::MAX_FRAME];
    // The filler shows whether a refused build wrote anything: a frame to address 9 would have
    // changed the first byte.
    std::memset(out, 0xA5, sizeof(out));
    const int n = mt::build_rtu(9, u8(packet), length, out);
    QCOMPARE(n, frame_length);
    if (n == 0) {
        QCOMPARE(int(out[0]), 0xA5);   // nothing written
        return;
    }
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), sim_frame::rtu(9, packet));
}

void tst_modbus_tunnel::mbap_build()
{
    const QByteArray packet = hex("01 03 00 03");
    uint8_t out[mt::MAX_FRAME];
    const int n = mt::build_mbap(0x1234, 5, u8(packet), packet.size(), out);
    // The transaction id goes high byte first, then protocol 0. The length field counts what
    // follows it: unit, function and MEI type plus the 4-byte packet, 7 in all.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), n), hex("12 34 00 00 00 07 05 2B 01 01 03 00 03"));

    // 255 bytes is refused by the RTU form but fits here: 9 bytes of header and the packet make
    // 264. The id 0xFFFF checks that both of its bytes are written in full.
    const QByteArray big = pattern(255, 1, 7);
    const int m = mt::build_mbap(0xFFFF, 1, u8(big), big.size(), out);
    QCOMPARE(m, 264);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), m), sim_frame::mbap(0xFFFF, 1, big));
}

// The input has to be exactly one frame, from address to CRC, in at most 256 bytes. A result of 0
// is a valid frame with an empty packet, which differs from the -1 of a rejected one.
void tst_modbus_tunnel::rtu_unpack_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");   // -1 rejected
    const QByteArray p = hex("01 04 00 03 00");
    const QByteArray good = sim_frame::rtu(1, p);
    QTest::newRow("valid") << good << p.size();
    QTest::newRow("no packet: valid, empty") << sim_frame::rtu(1, QByteArray()) << 0;
    QTest::newRow("256 bytes is a 251-byte packet") << sim_frame::rtu(1, pattern(251, 5, 7)) << 251;
    QTest::newRow("257 bytes is more than one read") << sim_frame::rtu(1, pattern(252, 5, 7)) << -1;
    QTest::newRow("4 bytes") << good.left(4) << -1;
    QTest::newRow("nothing") << QByteArray() << -1;
    QTest::newRow("wrong address") << sim_frame::rtu(2, p) << -1;
    // The CRC is computed over the altered bytes and is therefore right, so only the function
    // check can reject this frame. The next row does the same for the MEI type.
    QTest::newRow("wrong function") << with_crc(hex("01 2C 01") + p) << -1;
    QTest::newRow("wrong MEI type") << with_crc(hex("01 2B 0E") + p) << -1;
    QTest::newRow("corrupt CRC") << sim_frame::rtu(1, p, true) << -1;
    // Swapping proves something only while the two CRC bytes of good differ; keep that in mind
    // when changing p.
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

void tst_modbus_tunnel::rtu_unpack()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    uint8_t out[255];
    std::memset(out, 0xA5, sizeof(out));
    QCOMPARE(mt::unpack_rtu(1, u8(frame), frame.size(), out), result);
    const QByteArray got(reinterpret_cast<const char*>(out), sizeof(out));
    // The packet starts at byte 3, behind address, function and MEI type. The filler shows that
    // nothing is written past its end, and nothing at all for an empty or rejected frame.
    if (result > 0) {
        QCOMPARE(got.left(result), frame.mid(3, result));
        QCOMPARE(got.mid(result), QByteArray(255 - result, char(0xA5)));
    } else {
        QCOMPARE(got, QByteArray(255, char(0xA5)));
    }
}

// The length field plus the 6 bytes up to its end must equal the number of bytes given. For the
// 5-byte packet that is 8 + 6 = 14, so a field of 9 or 7 is rejected.
void tst_modbus_tunnel::mbap_unpack_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("result");
    const QByteArray p = hex("01 04 00 03 00");
    QTest::newRow("valid") << sim_frame::mbap(7, 1, p) << p.size();
    // Byte 2 belongs to the protocol id. Changing it must leave the result as it was, as must the
    // differing transaction ids of the other rows.
    QTest::newRow("transaction and protocol not checked") << [&] {
        QByteArray f = sim_frame::mbap(7, 1, p);
        f[2] = char(0x55);
        return f;
    }() << p.size();
    QTest::newRow("9 bytes with length 3: empty") << sim_frame::mbap(0, 1, QByteArray()) << 0;
    QTest::newRow("256 bytes is a 247-byte packet") << sim_frame::mbap(0, 1, pattern(247, 2, 7)) << 247;
    QTest::newRow("257 bytes is more than one read") << sim_frame::mbap(0, 1, pattern(248, 2, 7)) << -1;
    QTest::newRow("length one more") << sim_frame::mbap(0, 1, p, 1) << -1;
    QTest::newRow("length one less") << sim_frame::mbap(0, 1, p, -1) << -1;
    // The field agrees with the size here, 2 + 6 = 8, yet there is no room for the MEI type.
    // Agreement alone is not enough; the field must be at least 3.
    QTest::newRow("length 2, 8 bytes") << mbap_raw(2, hex("01 2B"), 0x1234) << -1;
    QTest::newRow("length 0, 6 bytes") << mbap_raw(0, QByteArray(), 0x1234) << -1;
    QTest::newRow("header only, 5 bytes") << hex("00 00 00 00 00") << -1;
    // 0x103 + 6 is 9 modulo 256: only an 8-bit compare would take it.
    QTest::newRow("length 0x103 in 9 bytes") << mbap_raw(0x103, hex("01 2B 01"), 0x1234) << -1;
    // The low byte alone, 8, would match this frame, so the row fails if the high byte is left
    // out.
    QTest::newRow("length field high byte") << mbap_raw(0x100 + p.size() + 3, hex("01 2B 01") + p, 0x1234) << -1;
    QTest::newRow("wrong unit") << sim_frame::mbap(0, 2, p) << -1;
    QTest::newRow("wrong function") << mbap_raw(p.size() + 3, hex("01 2C 01") + p, 0x1234) << -1;
    QTest::newRow("wrong MEI type") << mbap_raw(p.size() + 3, hex("01 2B 02") + p, 0x1234) << -1;
    QTest::newRow("two frames") << sim_frame::mbap(0, 1, p) + sim_frame::mbap(1, 1, p) << -1;
}

void tst_modbus_tunnel::mbap_unpack()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, result);
    uint8_t out[255];
    std::memset(out, 0xA5, sizeof(out));
    QCOMPARE(mt::unpack_mbap(1, u8(frame), frame.size(), out), result);
    const QByteArray got(reinterpret_cast<const char*>(out), sizeof(out));
    if (result > 0) {
        // In this form the packet starts at byte 9, after the 6 bytes up to the length field and
        // the 3 of unit, function and MEI type.
        QCOMPARE(got.left(result), frame.mid(9, result));
        QCOMPARE(got.mid(result), QByteArray(255 - result, char(0xA5)));
    } else {
        QCOMPARE(got, QByteArray(255, char(0xA5)));
    }
}

// A scan judges the front of a stream: FRAME with its length, INCOMPLETE when more bytes may
// finish it, BAD when they cannot. RTU has no length field, so the records tell where a frame
// ends. In the row whose tail looks like a CRC, 17 bytes are there, but the record claims 43, so
// the frame needs 3 + 1 + 43 + 2 = 49.
void tst_modbus_tunnel::rtu_scan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<mt::frame_scan::result_t>("result");
    QTest::addColumn<int>("length");
    const QByteArray p = hex("01 04 00 03 00");
    const QByteArray q = hex("02 04 00 03 00 04 00 05 00");
    const QByteArray good = sim_frame::rtu(1, p);
    const QByteArray big = sim_frame::rtu(1, make_packet({{0, 30, pattern(247, 1)}}));
    const auto F = mt::frame_scan::FRAME;
    const auto I = mt::frame_scan::INCOMPLETE;
    const auto B = mt::frame_scan::BAD;
    QTest::newRow("one frame") << good << F << good.size();
    QTest::newRow("two frames: the first") << good + sim_frame::rtu(1, q) << F << good.size();
    QTest::newRow("frame and garbage: the frame") << good + hex("FF FF") << F << good.size();
    QTest::newRow("largest frame, then more") << big + good << F << 256;
    // Its last record a bare header that ends right at the packet's limit.
    const QByteArray bare_last = make_packet({{0, 30, pattern(244, 1)}, {0, 31, {}}});
    // Guards the row below: if a record header changed size, the packet would miss the limit and
    // the row would no longer test it.
    QCOMPARE(bare_last.size(), 251);
    QTest::newRow("largest frame ending in a bare record, then more")
        << sim_frame::rtu(1, bare_last) + good << F << 256;
    QTest::newRow("nothing") << QByteArray() << I << 0;
    QTest::newRow("address only") << hex("01") << I << 0;
    QTest::newRow("header only") << good.left(3) << I << 0;
    QTest::newRow("cut short") << good.left(good.size() - 1) << I << 0;
    QTest::newRow("count, no records yet") << good.left(4) << I << 0;
    // One wrong byte is enough to refuse the front. Waiting for a full header would hold up a good
    // frame behind it.
    QTest::newRow("wrong address, one byte") << hex("02") << B << 0;
    QTest::newRow("wrong function, two bytes") << hex("01 03") << B << 0;
    QTest::newRow("wrong MEI type, three bytes") << hex("01 2B 0E") << B << 0;
    QTest::newRow("corrupt CRC") << sim_frame::rtu(1, p, true) << B << 0;
    QTest::newRow("corrupt CRC, frame behind") << sim_frame::rtu(1, p, true) + good << B << 0;
    // rtu_unpack takes these same five bytes as an empty packet. A scan cannot know that the
    // stream ends here, so it has to go on waiting.
    QTest::newRow("no packet: waits for one") << sim_frame::rtu(1, QByteArray()) << I << 0;
    // On a slow line a read ends inside an answer; where its last two bytes
    // happen to match a CRC, it is still only the start of the answer.
    QTest::newRow("records reach further, the tail looks like a CRC")
        << with_crc(hex("01 2B 01") + make_packet({{0, 30, pattern(40, 3)}}).left(12)) << I << 0;
    // A record's length byte counts its own 3-byte header, so 2 cannot be right and more bytes
    // would not help.
    QTest::newRow("record shorter than its header") << hex("01 2B 01 01 02 00 00 00") << B << 0;
    // The count byte and a record of 255 come to 256, over the 251 that a packet in one read can
    // hold, so waiting would be in vain.
    QTest::newRow("record past 251 bytes") << hex("01 2B 01 01 FF 00 00") << B << 0;
    // Records that do not add up, in a frame of one read: taken as today.
    QTest::newRow("unwalkable packet, whole run valid") << with_crc(hex("01 2B 01 01 02 00")) << F << 8;
    // The records end after 5 of the 7 packet bytes, but the CRC fits the run as a whole: 7 + 5 =
    // 12. This way in is open only up to 256 bytes, as the last two rows show.
    QTest::newRow("packet with trailing bytes, whole run valid") << sim_frame::rtu(1, p + hex("EE EE")) << F << 12;
    QTest::newRow("256-byte pattern frame") << sim_frame::rtu(1, pattern(251, 5, 7)) << F << 256;
    QTest::newRow("257-byte pattern frame") << sim_frame::rtu(1, pattern(252, 5, 7)) << B << 0;
}

void tst_modbus_tunnel::rtu_scan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(mt::frame_scan::result_t, result);
    QFETCH(int, length);
    const mt::frame_scan s = mt::scan_rtu(1, u8(bytes), bytes.size());
    QCOMPARE(s.result, result);
    // The length means something only for a whole frame; the 0 in the other rows is a filler and
    // is not compared.
    if (result == mt::frame_scan::FRAME)
        QCOMPARE(s.length, length);
}

void tst_modbus_tunnel::mbap_scan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<mt::frame_scan::result_t>("result");
    QTest::addColumn<int>("length");
    const QByteArray p = hex("01 04 00 03 00");
    const QByteArray good = sim_frame::mbap(7, 1, p);
    const QByteArray big = sim_frame::mbap(7, 1, make_packet({{0, 30, pattern(243, 1)}}));
    const auto F = mt::frame_scan::FRAME;
    const auto I = mt::frame_scan::INCOMPLETE;
    const auto B = mt::frame_scan::BAD;
    QTest::newRow("one frame") << good << F << good.size();
    QTest::newRow("two frames: the first") << good + sim_frame::mbap(8, 1, hex("00")) << F << good.size();
    QTest::newRow("largest frame, then more") << big + good << F << 256;
    // Its last record a bare header that ends right at the packet's limit.
    const QByteArray bare_last = make_packet({{0, 30, pattern(240, 1)}, {0, 31, {}}});
    QCOMPARE(bare_last.size(), 247);
    QTest::newRow("largest frame ending in a bare record, then more")
        << sim_frame::mbap(7, 1, bare_last) + good << F << 256;
    // Unlike in RTU, the length field itself says where this frame ends, 3 + 6 = 9, so an empty
    // packet is accepted even with more bytes behind it.
    QTest::newRow("empty packet, then more") << sim_frame::mbap(0, 1, QByteArray()) + good << F << 9;
    QTest::newRow("nothing") << QByteArray() << I << 0;
    QTest::newRow("before the length field") << good.left(5) << I << 0;
    QTest::newRow("header only") << good.left(9) << I << 0;
    QTest::newRow("cut short") << good.left(good.size() - 1) << I << 0;
    // A field of 9 asks for 15 bytes and 14 are there, so the scan waits. With a frame behind, as
    // two rows below, the 15th byte is there, the records end one byte before the field says, and
    // the front is refused.
    QTest::newRow("length one more") << sim_frame::mbap(0, 1, p, 1) << I << 0;
    QTest::newRow("length one less, alone") << sim_frame::mbap(0, 1, p, -1) << B << 0;
    QTest::newRow("length one more, frame behind") << sim_frame::mbap(0, 1, p, 1) + good << B << 0;
    QTest::newRow("wrong unit, seven bytes") << good.left(6) + hex("02") << B << 0;
    QTest::newRow("wrong function") << mbap_raw(p.size() + 3, hex("01 2C 01") + p) << B << 0;
    QTest::newRow("wrong MEI type") << mbap_raw(p.size() + 3, hex("01 2B 02") + p) << B << 0;
    QTest::newRow("length 2") << mbap_raw(2, hex("01 2B")) << B << 0;
    // 251 + 6 is 257, one more than a read can bring, so this is refused from the header alone.
    QTest::newRow("length past one read") << mbap_raw(251, hex("01 2B 01")) << B << 0;
    // Records that disagree with the length field, in a frame of one read: taken as today.
    QTest::newRow("256-byte pattern frame") << sim_frame::mbap(0, 1, pattern(247, 2, 7)) << F << 256;
    // The row above passes with records that disagree because its frame is all there is. With
    // bytes behind it, such a disagreement makes the front BAD.
    QTest::newRow("pattern frame, frame behind") << sim_frame::mbap(0, 1, pattern(20, 2, 7)) + good << B << 0;
}

void tst_modbus_tunnel::mbap_scan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(mt::frame_scan::result_t, result);
    QFETCH(int, length);
    const mt::frame_scan s = mt::scan_mbap(1, u8(bytes), bytes.size());
    QCOMPARE(s.result, result);
    if (result == mt::frame_scan::FRAME)
        QCOMPARE(s.length, length);
}

void tst_modbus_tunnel::splitter_any_chunking_data()
{
    QTest::addColumn<mt::form_t>("form");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QVector<QByteArray>>("packets");
    const QVector<QByteArray> packets = {hex("01 04 00 03 00"), make_packet({{0, 30, pattern(247, 1)}}),
                                         hex("00"), hex("02 04 00 03 00 04 00 05 00")};
    QByteArray rtu;
    QByteArray mbap;
    for (const QByteArray& p : packets) {
        rtu += sim_frame::rtu(1, p);
        // The 251-byte packet would make an MBAP frame of 260 bytes, more than one read. It is
        // left out here, and the lines below put a 247-byte packet, a frame of exactly 256, at the
        // front of both the stream and the expected list.
        if (p.size() <= 247)
            mbap += sim_frame::mbap(uint16_t(mbap.size()), 1, p);
    }
    QVector<QByteArray> mbap_packets = packets;
    mbap_packets.removeAt(1);
    mbap = sim_frame::mbap(0, 1, make_packet({{0, 30, pattern(243, 1)}})) + mbap;
    mbap_packets.prepend(make_packet({{0, 30, pattern(243, 1)}}));
    QTest::newRow("RTU") << mt::form_t::RTU << rtu << packets;
    QTest::newRow("MBAP") << mt::form_t::MBAP << mbap << mbap_packets;
}

// However the reads cut the stream, every answer comes out once, whole, in order.
void tst_modbus_tunnel::splitter_any_chunking()
{
    QFETCH(mt::form_t, form);
    QFETCH(QByteArray, stream);
    QFETCH(QVector<QByteArray>, packets);
    for (int chunk : {1, 2, 3, 5, 9, 64, 200, 255, 256}) {
        mt::frame_splitter splitter(form, 1);
        QVector<QByteArray> got;
        int pos = 0;
        while (pos < stream.size() || splitter.frame_ready()) {
            // Bytes are added only when no frame is ready, so a turn without a ready frame brings
            // at least one new byte. No take is then an idle one, and even one-byte chunks do not
            // make the splitter drop its tail.
            if (!splitter.frame_ready() && pos < stream.size()) {
                const int n = qMin(chunk, qMin(splitter.room(), stream.size() - pos));
                QCOMPARE(splitter.append(u8(stream) + pos, n), n);
                pos += n;
            }
            uint8_t out[255];
            std::memset(out, 0xA5, sizeof(out));
            const int n = splitter.take(out);
            if (n < 0)
                continue;
            const QByteArray packet(reinterpret_cast<const char*>(out), n);
            got.append(packet);
            // take writes the packet and nothing behind it: the rest of the 255 bytes keeps its
            // filler.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(out) + n, 255 - n), QByteArray(255 - n, char(0xA5)));
        }
        QCOMPARE(got, packets);
        QCOMPARE(splitter.held(), 0);
    }
}

// Reads never overfill it: a read takes at most 256 bytes and what is held
// stays within its capacity; held frames all come out before more is read.
void tst_modbus_tunnel::splitter_bounded_by_its_capacity()
{
    const QByteArray frame = sim_frame::rtu(1, hex("01 04 00 03 00"));
    QByteArray flood;
    while (flood.size() < 3000)
        flood += frame;
    mt::frame_splitter splitter(mt::form_t::RTU, 1);
    QCOMPARE(splitter.room(), mt::MAX_READ);
    int fed = 0;
    int taken = 0;
    uint8_t out[255];
    for (int round = 0; round < 20; ++round) {
        const int room = splitter.room();
        QVERIFY(room <= mt::MAX_READ);
        // Asks for 300 bytes, more than a read may bring, and moves on by what was accepted. The
        // flood therefore continues without a gap, and fed minus the taken frames is what must be
        // held.
        fed += splitter.append(u8(flood) + fed, qMin(flood.size() - fed, 300));
        QVERIFY(fed - taken * frame.size() <= mt::frame_splitter::CAPACITY);
        QCOMPARE(splitter.held(), fed - taken * frame.size());
        if (round % 3 == 0 && splitter.take(out) == 5)
            ++taken;
    }
    // Frames come out only in every third round, far slower than bytes go in. The last one leaves
    // in round 18, and round 19 fills its 10 bytes again, so the splitter ends up exactly full.
    QCOMPARE(splitter.held(), mt::frame_splitter::CAPACITY);
    QCOMPARE(splitter.room(), 0);
    QCOMPARE(splitter.append(u8(flood), 10), 0);
    while (splitter.frame_ready()) {
        QCOMPARE(splitter.take(out), 5);
        ++taken;
    }
    // Stops as soon as no frame is ready, without an idle take, so the cut-off start of the next
    // frame is still held: the remainder of fed divided by 10.
    QCOMPARE(taken, fed / frame.size());
    QCOMPARE(splitter.held(), fed % frame.size());
}

void tst_modbus_tunnel::splitter_tail_dropped_after_idle_receives()
{
    const QByteArray frame = sim_frame::rtu(1, hex("01 04 00 03 00"));
    mt::frame_splitter splitter(mt::form_t::RTU, 1);
    uint8_t out[255];
    // Bytes that keep arriving keep the tail: one at a time, a receive after each.
    for (int i = 0; i < frame.size() - 1; ++i) {
        // The take after a new byte does not count as idle. If it did, a frame arriving a byte at
        // a time would be dropped before its end.
        splitter.append(u8(frame) + i, 1);
        QCOMPARE(splitter.take(out), -1);
        QCOMPARE(splitter.held(), i + 1);
    }
    for (int idle = 1; idle < mt::frame_splitter::TAIL_RECEIVES; ++idle) {
        QCOMPARE(splitter.take(out), -1);
        QCOMPARE(splitter.held(), frame.size() - 1);
    }
    // This is the idle take numbered TAIL_RECEIVES, and it drops all nine bytes at once. The whole
    // frame appended next must come out straight away, with nothing left over from the count.
    QCOMPARE(splitter.take(out), -1);
    QCOMPARE(splitter.held(), 0);
    splitter.append(u8(frame), frame.size());
    QCOMPARE(splitter.take(out), 5);
}

namespace {
// The two forms of a frame, one row each.
void both_forms()
{
    QTest::addColumn<mt::form_t>("form");
    QTest::newRow("RTU") << mt::form_t::RTU;
    QTest::newRow("MBAP") << mt::form_t::MBAP;
}
} // namespace

void tst_modbus_tunnel::splitter_idle_receives_count_per_front_data()
{
    both_forms();
}

// Answers arriving unevenly: one completes only after TAIL_RECEIVES - 1
// receives that brought nothing, together with the head of the next. That
// head waits as many receives as any other front.
void tst_modbus_tunnel::splitter_idle_receives_count_per_front()
{
    QFETCH(mt::form_t, form);
    const QByteArray p = hex("01 04 00 03 00");
    const QByteArray q = hex("02 04 00 03 00 04 00 05 00");
    const bool mbap = form == mt::form_t::MBAP;
    const QByteArray first = mbap ? sim_frame::mbap(0, 1, p) : sim_frame::rtu(1, p);
    const QByteArray second = mbap ? sim_frame::mbap(1, 1, q) : sim_frame::rtu(1, q);
    const int half = first.size() / 2;
    const int head = second.size() / 2;
    mt::frame_splitter splitter(form, 1);
    uint8_t out[255];
    splitter.append(u8(first), half);
    QCOMPARE(splitter.take(out), -1);
    // One idle take short of the limit, so the count is as high as it can get with the front still
    // held.
    for (int idle = 1; idle < mt::frame_splitter::TAIL_RECEIVES; ++idle)
        QCOMPARE(splitter.take(out), -1);
    const QByteArray rest = first.mid(half) + second.left(head);
    splitter.append(u8(rest), rest.size());
    QCOMPARE(splitter.take(out), p.size());
    // Were the count carried over from the first answer, the first of these takes would already
    // drop the head. It has to start anew when a frame leaves the front.
    for (int idle = 1; idle < mt::frame_splitter::TAIL_RECEIVES; ++idle) {
        QCOMPARE(splitter.take(out), -1);
        QCOMPARE(splitter.held(), head);
    }
    splitter.append(u8(second) + head, second.size() - head);
    QCOMPARE(splitter.take(out), q.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), q.size()), q);
    QCOMPARE(splitter.held(), 0);
}

void tst_modbus_tunnel::splitter_reconfigured_with_a_frame_held_data()
{
    both_forms();
}

// The connection's address set anew while a whole frame is held: the frame
// is judged by the new address at once, before any further read.
void tst_modbus_tunnel::splitter_reconfigured_with_a_frame_held()
{
    QFETCH(mt::form_t, form);
    const QByteArray p = hex("01 04 00 03 00");
    const bool mbap = form == mt::form_t::MBAP;
    const QByteArray to_two = mbap ? sim_frame::mbap(0, 2, p) : sim_frame::rtu(2, p);
    uint8_t out[255];

    mt::frame_splitter splitter(form, 1);
    splitter.append(u8(to_two), to_two.size());
    // The frame is not ready for address 1 but is still held: no take has run yet, so configure
    // can judge the same bytes again.
    QVERIFY(!splitter.frame_ready());
    splitter.configure(form, 2);
    QVERIFY(splitter.frame_ready());
    QCOMPARE(splitter.take(out), p.size());
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), p.size()), p);

    splitter.append(u8(to_two), to_two.size());
    QVERIFY(splitter.frame_ready());
    splitter.configure(form, 1);
    QVERIFY(!splitter.frame_ready());
    // Nothing of it is taken; what may still start a frame goes as tails.
    for (int i = 0; i < 4 * mt::frame_splitter::TAIL_RECEIVES; ++i)
        QCOMPARE(splitter.take(out), -1);
    // After the front is refused, later bytes of the frame may look like a new start and wait
    // their own TAIL_RECEIVES. The loop above leaves time for four such waits in a row.
    QCOMPARE(splitter.held(), 0);
}

// The enum sits in the unnamed namespace, but the macro has to stand outside it, and before the
// first addColumn with this type.
Q_DECLARE_METATYPE(upset)

void tst_modbus_tunnel::splitter_finds_its_place_again_data()
{
    QTest::addColumn<mt::form_t>("form");
    QTest::addColumn<upset>("kind");
    QTest::addColumn<bool>("frame_lost");   // the upset frame itself goes
    QTest::addColumn<bool>("largest");      // the largest answer right after the upset
    for (const auto form : {mt::form_t::RTU, mt::form_t::MBAP}) {
        const char* f = form == mt::form_t::RTU ? "RTU" : "MBAP";
        auto row = [&](const char* what, upset kind, bool lost, bool largest = false) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(f, what))) << form << kind << lost << largest;
        };
        row("healthy", upset::none, false);
        row("a stray byte between answers", upset::stray_before, false);
        // Over TCP a byte never lands inside a frame; on a serial line it spoils that frame.
        if (form == mt::form_t::RTU)
            row("a stray byte inside an answer", upset::stray_inside, true);
        // The frame is lost because the four silent ticks outlast the wait for a tail. Its
        // remaining bytes then arrive without a header and have to be passed over.
        row("a pause inside an answer", upset::pause, true);
        row("a rejected frame in front of an answer", upset::bad_in_front, false);
        row("a lying length", upset::lying_length, true);
        row("the largest answer after a stray byte", upset::stray_before, false, true);
        row("the largest answer after a rejected frame", upset::bad_in_front, false, true);
        row("the largest answer after a lying length", upset::lying_length, true, true);
    }
}

// Answers straddling reads, as on a serial line whenever an answer takes
// longer than a tick, with one upset: every whole frame after it is taken,
// and nothing that was not sent.
void tst_modbus_tunnel::splitter_finds_its_place_again()
{
    QFETCH(mt::form_t, form);
    QFETCH(upset, kind);
    QFETCH(bool, frame_lost);
    QFETCH(bool, largest);
    // A long frame is on the way when the upset comes.
    const int at = 12;
    const line_case c = make_line(form, kind, at, largest);
    QVector<QByteArray> expected = c.packets;
    // make_line lists the spoilt answer too. Where frame_lost is false, the upset only put bytes
    // before the answer or did nothing, so the full list must come out.
    if (frame_lost)
        expected.removeAt(at);
    // The 245-byte frame needs at least three ticks at 115 bytes and seven at 40. 256 brings a
    // full read, and 0 varies the amount from tick to tick.
    for (int rate : {115, 40, 256, 0}) {
        const QVector<QByteArray> taken = read_line(form, c, kind, at, rate);
        if (taken != expected) {
            // Finds the first place where the lists part, which tells a lost answer early in the
            // stream from trouble at its end.
            int i = 0;
            while (i < taken.size() && i < expected.size() && taken[i] == expected[i])
                ++i;
            QFAIL(qPrintable(QStringLiteral("%1 bytes a tick: %2 of %3 answers taken, the first to differ is %4")
                                 .arg(rate).arg(taken.size()).arg(expected.size()).arg(i)));
        }
    }
}

void tst_modbus_tunnel::splitter_damaged_length_costs_one_answer_data()
{
    QTest::addColumn<mt::form_t>("form");
    QTest::addColumn<QByteArray>("packet");   // the answer that is damaged
    QTest::addColumn<int>("at");              // the damaged byte in its frame
    QTest::addColumn<int>("pieces");          // reads an answer takes
    const QByteArray state = make_packet({{0, 3, hex("00")}});
    const QByteArray two = make_packet({{0, 3, hex("00")}, {0, 7, pattern(40, 1)}});
    for (int pieces : {1, 2}) {
        const QString reads = pieces == 1 ? QStringLiteral("in one read") : QStringLiteral("in two reads");
        auto row = [&](const char* what, mt::form_t form, const QByteArray& packet, int at) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(what, reads))) << form << packet << at << pieces;
        };
        // In an RTU frame byte 3 is the record count and byte 4 the first record's length. That
        // record is 4 bytes long, so the next one's length is byte 8. In MBAP both lie 6 bytes
        // further on, at 10 and 14, and byte 5 is the low byte of the length field.
        row("RTU, the record of a 10-byte answer", mt::form_t::RTU, state, 4);
        row("RTU, the second record of two", mt::form_t::RTU, two, 8);
        row("MBAP, the record of a 14-byte answer", mt::form_t::MBAP, state, 10);
        row("MBAP, the second record of two", mt::form_t::MBAP, two, 14);
        row("MBAP, the length field", mt::form_t::MBAP, state, 5);
        row("MBAP, the length field of a longer answer", mt::form_t::MBAP, two, 5);
    }
}

// Answers one a tick (or one every two ticks, in two reads), as a polled line
// brings them, one of them with a length byte the line has changed to any
// other value: every other answer is taken in the tick its last byte arrives,
// and nothing stays held.
void tst_modbus_tunnel::splitter_damaged_length_costs_one_answer()
{
    QFETCH(mt::form_t, form);
    QFETCH(QByteArray, packet);
    QFETCH(int, at);
    QFETCH(int, pieces);
    // One healthy answer goes first, and 38 follow to show how soon the splitter recovers.
    const int damaged = 1;
    QVector<QByteArray> packets;
    // The data byte i makes the healthy answers differ from one another, so a comparison cannot
    // mistake one for its neighbour. Every third has 50 data bytes instead of 4 in its second
    // record, which varies the frame lengths.
    for (int i = 0; i < 40; ++i)
        packets.append(i == damaged
                           ? packet
                           : make_packet({{0, 3, QByteArray(1, char(i))}, {0, 7, pattern(i % 3 ? 4 : 50, i)}}));
    for (int value = 0; value < 256; ++value) {
        QVector<QByteArray> frames;
        for (int i = 0; i < packets.size(); ++i)
            frames.append(frame_of(form, i, packets[i]));
        // This value is the byte's own, so the frame would not be damaged and its answer would
        // rightly come out. The other 255 values are tried.
        if (uint8_t(frames[damaged][at]) == value)
            continue;
        frames[damaged][at] = char(value);
        QVector<QByteArray> reads;
        for (const QByteArray& f : frames) {
            if (pieces == 2)
                reads << f.left(f.size() / 2);
            reads << f.mid(pieces == 2 ? f.size() / 2 : 0);
        }
        int held = 0;
        const QVector<QVector<QByteArray>> ticks = take_per_tick(form, reads, &held);
        for (int t = 0; t < ticks.size(); ++t) {
            // With two reads per answer, tick 5 belongs to answer 2 and is its second half, so the
            // packet is due then; tick 4 must bring nothing. A damaged MBAP answer may still come
            // out, as it has no CRC and a lone frame is taken even when its records disagree.
            const int answer = t / pieces;
            QVector<QByteArray> expected;
            if (t % pieces == pieces - 1)
                expected.append(packets[answer]);
            // The damaged answer itself may come out spoilt, never as another.
            const bool ok = answer == damaged
                ? ticks[t].size() <= 1 && (ticks[t].isEmpty() || !packets.contains(ticks[t][0]))
                : ticks[t] == expected;
            if (!ok)
                QFAIL(qPrintable(QStringLiteral("length byte 0x%1: tick %2 took %3 answers")
                                     .arg(value, 2, 16, QLatin1Char('0')).arg(t).arg(ticks[t].size())));
        }
        // Holds for every damaged value: bytes left over here would mean that some false start is
        // still being waited for.
        QCOMPARE(held, 0);
    }
}

void tst_modbus_tunnel::splitter_keeps_a_straddled_answer_data()
{
    QTest::addColumn<mt::form_t>("form");
    QTest::addColumn<QByteArray>("inside");   // what the answer's data carries
    const QByteArray inner = make_packet({{0, 3, hex("00")}});
    QTest::newRow("RTU, a frame with a wrong CRC") << mt::form_t::RTU << sim_frame::rtu(1, inner, true);
    // The record claims 0xC8, 200 bytes, so this start asks for a frame of 3 + 1 + 200 + 2 = 206
    // bytes that never comes. The MBAP row at the end says the same through its length field: 0xCC
    // is 3 + 1 + 200.
    QTest::newRow("RTU, the start of a longer frame") << mt::form_t::RTU << hex("01 2B 01 01 C8 00 07 11");
    // The length field 8 fits the 8 bytes behind it and leaves a 5-byte packet, but its one record
    // claims 9 bytes.
    QTest::newRow("MBAP, a header whose records disagree") << mt::form_t::MBAP
                                                          << mbap_raw(8, hex("01 2B 01 01 09 00 03 00"));
    QTest::newRow("MBAP, a header with no records") << mt::form_t::MBAP << sim_frame::mbap(3, 1, hex("00"));
    QTest::newRow("MBAP, the start of a longer frame") << mt::form_t::MBAP
                                                      << mbap_raw(0xCC, hex("01 2B 01 01 C8 00 07 11"));
}

// An answer split across reads whose data happens to look like a frame, or
// its start, is taken whole once its rest arrives: nothing short of a whole
// valid frame behind it gives it up.
void tst_modbus_tunnel::splitter_keeps_a_straddled_answer()
{
    QFETCH(mt::form_t, form);
    QFETCH(QByteArray, inside);
    // The look-alike sits between 6 and 20 bytes of other data, so the outer answer goes on well
    // past it and is unfinished at every cut.
    const QByteArray packet = make_packet({{0, 7, pattern(6, 2) + inside + pattern(20, 5)}});
    const QByteArray frame = frame_of(form, 0, packet);
    const QByteArray next = make_packet({{0, 3, hex("00")}});
    const int inside_at = frame.indexOf(inside);
    QVERIFY(inside_at > 0);
    // Each cut leaves a different part of the look-alike in the first read.
    for (int cut = inside_at + 1; cut <= inside_at + inside.size() + 3; ++cut) {
        // The cuts run from one byte into the look-alike to three bytes past it. For the 8-byte
        // RTU start at byte 13 of the frame, that is a first read of 14 to 24 bytes.
        int held = 0;
        const QVector<QVector<QByteArray>> ticks =
            take_per_tick(form, {frame.left(cut), frame.mid(cut), frame_of(form, 1, next)}, &held);
        // Nothing may come out of the first part, the answer is due with its rest, and the answer
        // after it shows that the splitter did not lose its place.
        const QVector<QVector<QByteArray>> expected = {{}, {packet}, {next}};
        if (ticks != expected)
            QFAIL(qPrintable(QStringLiteral("cut at %1: %2, %3 and %4 answers taken")
                                 .arg(cut).arg(ticks[0].size()).arg(ticks[1].size()).arg(ticks[2].size())));
        QCOMPARE(held, 0);
    }
}

void tst_modbus_tunnel::mbap_transaction_ids_after_open()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which the link is then given through serverPort.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> peers;
    QByteArray stream;
    // The bytes of every accepted connection go into the one stream, so it must be emptied before
    // a second connection is looked at.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            peers.append(s);
            connect(s, &QTcpSocket::readyRead, this, [&stream, s] { stream += s->readAll(); });
        }
    });

    link_eth eth;
    ethernet_settings_record rec;
    rec.ip[0] = 127; rec.ip[1] = 0; rec.ip[2] = 0; rec.ip[3] = 1;
    rec.port = server.serverPort();
    // This setting gives the MBAP frames that the stream is compared with below.
    rec.protocol = 1;
    rec.address = 1;
    eth.configure(&rec, sizeof(rec));
    // open returns before the connection stands, so the test waits for the connected state before
    // it sends.
    QVERIFY(eth.open(0));
    QTRY_COMPARE_WITH_TIMEOUT(eth.socket.state(), QAbstractSocket::ConnectedState, 5000);

    const uint8_t packet[1] = {0};
    // One more than a 16-bit id can count: ids run from 0 to 65535, and the last frame, number
    // 65536, must carry 0 again.
    const int frames = 65537;
    for (int i = 0; i < frames; ++i) {
        QVERIFY(eth.send(packet, 1));
        // Both ends of the connection live in this thread, so without turns of the event loop the
        // sent bytes would only pile up.
        if (i % 2000 == 0)
            QCoreApplication::processEvents();
    }
    // A 1-byte packet makes a 10-byte frame, 655370 bytes in total. Waiting for the last of them
    // also makes sure that nothing old arrives after the stream is emptied further down.
    QTRY_COMPARE_WITH_TIMEOUT(stream.size(), frames * 10, 20000);
    for (int i = 0; i < frames; ++i) {
        const int tid = (uint8_t(stream[i * 10]) << 8) | uint8_t(stream[i * 10 + 1]);
        if (tid != (i & 0xFFFF))
            QFAIL(qPrintable(QString("frame %1 carries transaction %2").arg(i).arg(tid)));
    }
    // The wrapped id touches nothing else in the frame: protocol 0, length 4 for three header
    // bytes and one packet byte.
    QCOMPARE(stream.mid((frames - 1) * 10, 10), hex("00 00 00 00 00 04 01 2B 01 00"));

    // A new connection starts again at 0.
    stream.clear();
    QVERIFY(eth.open(0));
    // The second peer proves that a new connection was made; the connected state alone could still
    // be that of the old one.
    QTRY_COMPARE_WITH_TIMEOUT(peers.size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(eth.socket.state(), QAbstractSocket::ConnectedState, 5000);
    // Two frames, to show that the count starts at 0 and also moves on from there.
    QVERIFY(eth.send(packet, 1));
    QVERIFY(eth.send(packet, 1));
    QTRY_COMPARE_WITH_TIMEOUT(stream.size(), 20, 5000);
    QCOMPARE(stream.left(2), hex("00 00"));
    QCOMPARE(stream.mid(10, 2), hex("00 01"));
    // The sockets are children of server. Deleting them while it still exists takes them off its
    // list, so its own destructor does not delete them again.
    qDeleteAll(peers);
}

// Runs with a QCoreApplication, which gives the sockets their event loop without needing a
// display. The include that follows brings in the meta-object code, needed because the Q_OBJECT
// class is declared in a source file.
QTEST_GUILESS_MAIN(tst_modbus_tunnel)
#include "tst_modbus_tunnel.moc"
