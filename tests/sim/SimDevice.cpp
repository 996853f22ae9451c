/*
 * Plays the device's side of a packet protocol. A request packet is parsed into records, each
 * heard record is answered from its module's state or by the handler of the module's kind, and the
 * replies are packed into one answer packet. Faults act at three points: before a record is
 * carried out, on its single reply, and on the finished list of answers. Answer packets then wait
 * in an outbox until the running count of request packets reaches their due number, so delay is
 * measured in requests. The free functions build and parse packets and the RTU and MBAP frames
 * around them.
 */
#include "SimDevice.h"

#include <QtEndian>

namespace {
QMap<uint8_t, SimDevice::KindHandler>& kind_table()
{
    static QMap<uint8_t, SimDevice::KindHandler> table;
    return table;
}

QByteArray u16(uint16_t v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}

QByteArray u32(uint32_t v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, reinterpret_cast<uchar*>(b.data()));
    return b;
}
} // namespace

void register_sim_kinds();   // sim_kinds.cpp

void SimDevice::register_kind(uint8_t kind, KindHandler handler)
{
    kind_table()[kind] = std::move(handler);
}

SimDevice::SimDevice(QObject* parent) : QObject(parent)
{
    faults.device = this;
    // All devices share one kind table, so the first device built fills it and later ones leave it
    // alone.
    static bool registered = false;
    if (!registered) {
        registered = true;
        register_sim_kinds();
    }
}

// The common answers to codes 21 to 24 exist only for index 0, so this module goes in at the
// front. Modules already present move up by one, which outdates any index add_module returned
// before.
void SimDevice::add_system_module(uint16_t type, uint16_t cycle_time)
{
    SimModule m;
    m.type = type;
    m.settings = u16(cycle_time);
    modules.insert(0, m);
}

int SimDevice::add_module(uint16_t type, QVector<uint16_t> submodules, uint32_t custom_id)
{
    SimModule m;
    m.type = type;
    m.submodule_types = std::move(submodules);
    m.custom_id = custom_id;
    // One empty block per submodule: the common code 9 answer stays silent until a block is
    // filled, and code 10 accepts only data of the block's present size.
    m.submodule_settings.resize(m.submodule_types.size());
    modules.append(m);
    return modules.size() - 1;
}

// Requests are logged before faults are applied, so the count includes records that were unheard,
// refused or left unanswered.
int SimDevice::count_requests(uint8_t module, uint8_t code) const
{
    int n = 0;
    for (const auto& r : requests)
        if (r.module == module && r.code == code)
            ++n;
    return n;
}

// Parses the stored packets again, because the flat request log does not show where a packet
// ended. A packet with nothing left after the filter still adds an empty list.
QVector<QVector<int>> SimDevice::codes_per_packet(uint8_t module) const
{
    QVector<QVector<int>> out;
    for (const QByteArray& p : packets) {
        QVector<int> codes;
        for (const SimRequest& r : parse_packet(p))
            if (r.module == module && r.code != 3 && r.code != 5)
                codes << r.code;
        out << codes;
    }
    return out;
}

QVector<SimRequest> SimDevice::requests_with_code(uint8_t code) const
{
    QVector<SimRequest> out;
    for (const auto& r : requests)
        if (r.code == code)
            out.append(r);
    return out;
}

// Only the logs are emptied: attempt counts, delayed packets and the request counter that dates
// them carry on.
void SimDevice::clear_log()
{
    packets.clear();
    requests.clear();
    dropped.clear();
}

// False means the record gets no answer at all, unlike a refusal, which is an answer holding a
// single 00. The kind's handler goes first; if it returns false, its reply is dropped and the
// common codes below are tried.
bool SimDevice::answer_record(int module, uint8_t code, const QByteArray& data, QByteArray& reply)
{
    if (module < 0 || module >= modules.size())
        return false;
    SimModule& m = modules[module];

    const auto kit = kind_table().find(uint8_t(m.type & 0xFF));
    if (kit != kind_table().end()) {
        Reply r;
        if (kit.value()(*this, module, m, code, data, r)) {
            reply = r.data;
            return !r.no_reply;
        }
    }

    const QByteArray ack(1, char(0xF0));
    switch (code) {
    case 0: reply = u16(m.type); return true;
    case 1: reply = QByteArray(1, char(m.submodule_types.size())); return true;
    case 2: {
        const int i = data.isEmpty() ? 0 : uint8_t(data[0]);
        reply = u16(i < m.submodule_types.size() ? m.submodule_types[i] : 0);
        return true;
    }
    case 3: reply = QByteArray(1, char(m.state)); return true;
    case 4:
        if (data.size() == 1)
            m.state = uint8_t(data[0]);
        reply = ack;
        return true;
    case 5: reply = QByteArray(1, char(m.mode)); return true;
    case 6:
        if (data.size() == 1)
            m.mode = uint8_t(data[0]);
        reply = ack;
        return true;
    case 7:
        if (m.settings.isEmpty())
            return false;
        reply = m.settings;
        return true;
    case 8:
        // A write cannot change the size of the block: with two bytes stored, a three-byte write
        // is answered 00 and nothing is stored.
        if (data.size() == m.settings.size()) {
            m.settings = data;
            reply = ack;
        } else {
            reply = QByteArray(1, char(0));
        }
        return true;
    case 9:
    case 10: {
        // The module's mode picks the submodule block, so code 6 decides which one codes 9 and 10
        // reach. A mode with no submodule behind it gets no answer.
        if (m.mode >= m.submodule_settings.size())
            return false;
        QByteArray& block = m.submodule_settings[m.mode];
        if (code == 9) {
            if (block.isEmpty())
                return false;
            reply = block;
        } else if (data.size() == block.size()) {
            block = data;
            reply = ack;
        } else {
            reply = QByteArray(1, char(0));
        }
        return true;
    }
    case 20:
        if (module == 0) {
            reply = QByteArray(1, char(modules.size()));
            return true;
        }
        if ((m.type & 0xFF) == 13) {
            reply = u32(m.custom_id);
            return true;
        }
        return false;
    case 21:
    case 22:
    case 23:
    case 24:
        if (module != 0)
            return false;
        if (code == 21) reply = u16(device_type);
        if (code == 22) reply = u16(hardware_version);
        if (code == 23) reply = u16(software_version);
        if (code == 24) reply = serial.leftJustified(15, '\0', true);
        return true;
    default:
        return false;
    }
}

QVector<QByteArray> SimDevice::answer_packets(const QByteArray& packet)
{
    packets.append(packet);
    // This counter is the clock for delayed answers and must move once per request packet, silent
    // ones included.
    ++request_packets;

    const QVector<SimRequest> records = parse_packet(packet);
    requests += records;

    QVector<SimRequest> answers;
    int answer_size = 1;
    for (const auto& r : records) {
        // Tested ahead of everything else, so an unheard request neither counts as an attempt nor
        // touches the module.
        if (faults.unheard_by_line(r))
            continue;
        if (faults.reply_on_attempt.contains(r.code)) {
            // Attempts are counted per code, across all modules. With a value of 3 the first two
            // are skipped without being carried out; the third and later ones are answered.
            const int n = ++attempts[r.code];
            if (n < faults.reply_on_attempt.value(r.code))
                continue;
        }
        // A refused write changes nothing: the module is put back as it was.
        const bool refuse = faults.refuse_codes.contains(r.code) && r.module < modules.size();
        // The whole module is copied before the record is carried out, because a kind's handler
        // may alter any part of it.
        const SimModule before = refuse ? modules[r.module] : SimModule();
        QByteArray reply;
        if (!answer_record(r.module, r.code, r.data, reply))
            continue;
        if (refuse && reply.size() == 1) {
            reply[0] = 0;
            modules[r.module] = before;
        }
        if (faults.wrong_length_codes.contains(r.code))
            reply.append('\0');
        // The device's answer packet has the transport's limit: a record that
        // does not fit is left out, as the device would.
        if (answer_size + reply.size() + 3 > answer_limit) {
            // The request has been carried out by now; only its answer is left out. With a limit
            // of 255 a lone record holds up to 251 data bytes, since 1 + 251 + 3 = 255.
            dropped.append({r.module, r.code, reply});
            qWarning("SimDevice: the answer to module %d code %d (%d bytes) does not fit the answer "
                     "packet (%d of %d bytes taken)",
                     int(r.module), int(r.code), int(reply.size()), answer_size, answer_limit);
            continue;
        }
        answer_size += reply.size() + 3;
        answers.append({r.module, r.code, reply});
    }
    // A silent line carries nothing: what the line holds waits for it.
    const bool quiet = faults.silent || faults.silent_packets > 0;
    int delay = 0;
    QVector<int> held_by;
    // Skipped while quiet, so echoes do not age and a release is not used up on a packet that is
    // never sent.
    const bool line_lost = !quiet && faults.apply_line_faults(answers, answer_limit, delay, held_by);
    QByteArray answer = line_lost ? QByteArray() : make_packet(answers);

    if (faults.silent)
        answer.clear();
    if (faults.silent_packets > 0) {
        --faults.silent_packets;
        answer.clear();
    }
    emit packet_answered(packet, answer);

    // A packet without records is still the single byte 00 and goes out; only a silenced or lost
    // one is empty here.
    if (!answer.isEmpty()) {
        // If packet 5 is delayed by 2, it is due at 7. Packet 6 would be due at 6 but is moved to
        // 7 to stay behind it, so request 7 brings out 5, 6 and 7 together.
        int64_t due = request_packets + delay;
        if (!outbox.isEmpty())
            due = qMax(due, outbox.last().due);
        outbox.append({due, answer, held_by});
    }
    QVector<QByteArray> out;
    // Packets that fall due during silence stay queued and come with the first request that is not
    // silenced.
    if (quiet)
        return out;
    while (!outbox.isEmpty() && outbox.first().due <= request_packets)
        out.append(outbox.takeFirst().answer);
    return out;
}

QByteArray SimDevice::handle_packet(const QByteArray& packet)
{
    const QVector<QByteArray> out = answer_packets(packet);
    if (out.size() > 1)
        qWarning("SimDevice: %d answer packets came at once where one was read", int(out.size()));
    return out.value(0);
}

int SimDevice::Faults::add_line_fault(const line_fault& f)
{
    line_state s;
    s.id = next_line_id++;
    s.fault = f;
    line.append(s);
    return s.id;
}

// Answers stored in the fault vanish with it, but packets it delayed are already in the outbox and
// still arrive when due.
void SimDevice::Faults::remove_line_fault(int id)
{
    for (int i = 0; i < line.size(); ++i)
        if (line[i].id == id)
            line.remove(i--);
}

// Only marks the fault; apply_line_faults does the work with the next answer that is not silenced.
// Packets already delayed in the outbox keep their due number.
void SimDevice::Faults::release_line_fault(int id)
{
    for (line_state& s : line)
        if (s.id == id)
            s.releasing = true;
}

const SimDevice::Faults::line_state* SimDevice::Faults::line_of(int id) const
{
    for (const line_state& s : line)
        if (s.id == id)
            return &s;
    return nullptr;
}

int SimDevice::Faults::line_held(int id) const
{
    const line_state* s = line_of(id);
    if (!s)
        return 0;
    // Lost and echoed faults store single answers, while a late one delays whole packets, found in
    // the outbox by its id. Packets merely queued behind a delayed one are not counted.
    int held = s->held.size();
    for (const on_line& p : device->outbox)
        held += p.held_by.contains(id);
    return held;
}

int SimDevice::Faults::line_taken(int id) const
{
    const line_state* s = line_of(id);
    return s ? s->taken : 0;
}

bool SimDevice::Faults::unheard_by_line(const SimRequest& request)
{
    for (line_state& s : line) {
        const line_fault& f = s.fault;
        if (f.mode == line_mode::unheard && !s.spent && !s.releasing && (f.count < 0 || s.taken < f.count)
            && f.matches(request)) {
            ++s.taken;
            return true;
        }
    }
    return false;
}

// Edits the answers fault by fault in the order added, so an answer removed by one is not seen by
// the next. A packet lost whole still passes through the remaining faults, which may take answers
// from it.
bool SimDevice::Faults::apply_line_faults(QVector<SimRequest>& answers, int answer_limit, int& delay,
                                          QVector<int>& by)
{
    auto packet_size = [&answers] {
        int n = 1;
        for (const SimRequest& r : answers)
            n += r.data.size() + 3;
        return n;
    };
    auto fits = [&](const SimRequest& r) { return packet_size() + r.data.size() + 3 <= answer_limit; };
    bool lost_whole = false;
    for (line_state& s : line) {
        // A release replaces the fault's own mode for this packet: what it held goes to the end in
        // the order taken, and spent keeps it from taking more.
        if (s.releasing) {
            for (const held_answer& h : s.held)
                answers.append(h.answer);
            s.held.clear();
            s.releasing = false;
            s.spent = true;
            continue;
        }
        const line_fault& f = s.fault;
        // Asked anew for each answer, since taken grows inside the loops: with a count of 1 and
        // two matching answers, only the first is taken.
        auto takes = [&](const SimRequest& r) {
            return !s.spent && (f.count < 0 || s.taken < f.count) && f.matches(r);
        };
        switch (f.mode) {
        case line_mode::unheard:
            break;
        case line_mode::lost:
            for (int i = 0; i < answers.size();) {
                if (takes(answers[i])) {
                    s.held.append({-1, answers[i]});
                    // The next answer moves into this index, so it advances only when nothing is
                    // removed.
                    answers.remove(i);
                    ++s.taken;
                } else {
                    ++i;
                }
            }
            break;
        case line_mode::doubled:
            for (int i = 0; i < answers.size(); ++i) {
                if (!takes(answers[i]))
                    continue;
                if (!fits(answers[i])) {
                    qWarning("SimDevice: the copy of module %d code %d does not fit the answer packet",
                             int(answers[i].module), int(answers[i].code));
                    continue;
                }
                answers.insert(i + 1, answers[i]);
                // Steps over the copy, which would otherwise match and be doubled in turn.
                ++i;
                ++s.taken;
            }
            break;
        case line_mode::late: {
            // The whole packet waits: the line keeps its packets' order.
            bool carries = false;
            for (const SimRequest& r : answers)
                if (takes(r)) {
                    carries = true;
                    ++s.taken;
                }
            if (carries) {
                delay = qMax(delay, f.packets);
                by.append(s.id);
            }
            break;
        }
        case line_mode::echoed:
            // Waiting echoes age before new ones are taken, so an answer's own packet does not
            // count: with packets at 1, the echo comes in the next one.
            for (held_answer& h : s.held)
                --h.packets_left;
            for (int i = 0; i < answers.size(); ++i)
                if (takes(answers[i])) {
                    s.held.append({f.packets, answers[i]});
                    ++s.taken;
                }
            // Due ones in their order, as many as the packet has room for.
            while (!s.held.isEmpty() && s.held.first().packets_left <= 0 && fits(s.held.first().answer))
                answers.append(s.held.takeFirst().answer);
            break;
        case line_mode::every_nth_lost: {
            // Keyed by nothing, every packet counts.
            bool carries = f.module == line_fault::any && f.code == line_fault::any;
            // Uses matches rather than takes, so the period keeps running after the fault has used
            // up its count.
            for (const SimRequest& r : answers)
                carries = carries || f.matches(r);
            if (!carries)
                break;
            ++s.seen;
            // With packets at 3, the third, sixth and ninth packets counted are lost.
            if (f.packets > 0 && s.seen % f.packets == 0 && !s.spent && (f.count < 0 || s.taken < f.count)) {
                lost_whole = true;
                ++s.taken;
            }
            break;
        }
        }
    }
    return lost_whole;
}

namespace sim_frame {

// The Modbus CRC, worked low bit first with the reflected polynomial 0xA001. Empty input returns
// the start value, 0xFFFF.
uint16_t crc16(const QByteArray& bytes)
{
    uint16_t crc = 0xFFFF;
    for (char c : bytes) {
        crc ^= uint8_t(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

QByteArray rtu(uint8_t address, const QByteArray& packet, bool corrupt_crc)
{
    QByteArray f;
    f.append(char(address));
    f.append(char(0x2B));
    f.append(char(0x01));
    f.append(packet);
    uint16_t crc = crc16(f);
    if (corrupt_crc)
        crc ^= 0x5A5A;
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

QByteArray mbap(uint16_t transaction, uint8_t address, const QByteArray& packet, int length_delta)
{
    QByteArray f;
    f.append(char(transaction >> 8));
    f.append(char(transaction & 0xFF));
    f.append(char(0));
    f.append(char(0));
    // The field counts the bytes after it: address, two fixed bytes and the packet. Ten packet
    // bytes give 13 in a 19-byte frame. length_delta alters only the field, not the bytes sent.
    const int len = packet.size() + 3 + length_delta;
    f.append(char((len >> 8) & 0xFF));
    f.append(char(len & 0xFF));
    f.append(char(address));
    f.append(char(0x2B));
    f.append(char(0x01));
    f.append(packet);
    return f;
}

bool parse_rtu(const QByteArray& frame, uint8_t& address, QByteArray& packet)
{
    if (frame.size() < 5 || uint8_t(frame[1]) != 0x2B || uint8_t(frame[2]) != 0x01)
        return false;
    const uint16_t crc = crc16(frame.left(frame.size() - 2));
    const uint16_t got = uint16_t(uint8_t(frame[frame.size() - 2]) | (uint8_t(frame[frame.size() - 1]) << 8));
    if (crc != got)
        return false;
    address = uint8_t(frame[0]);
    packet = frame.mid(3, frame.size() - 5);
    return true;
}

bool parse_mbap(const QByteArray& frame, uint16_t& transaction, uint8_t& address, QByteArray& packet)
{
    if (frame.size() < 9)
        return false;
    const int len = (uint8_t(frame[4]) << 8) | uint8_t(frame[5]);
    if (len + 6 != frame.size() || uint8_t(frame[7]) != 0x2B || uint8_t(frame[8]) != 0x01)
        return false;
    transaction = uint16_t((uint8_t(frame[0]) << 8) | uint8_t(frame[1]));
    address = uint8_t(frame[6]);
    packet = frame.mid(9);
    return true;
}

} // namespace sim_frame

QByteArray hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

QByteArray make_packet(const QVector<SimRequest>& records)
{
    QByteArray p(1, char(records.size()));
    for (const auto& r : records) {
        // The length byte counts itself, the module and the code as well: module 1, code 3 with
        // data 05 becomes 04 01 03 05.
        p.append(char(r.data.size() + 3));
        p.append(char(r.module));
        p.append(char(r.code));
        p.append(r.data);
    }
    return p;
}

QVector<SimRequest> parse_packet(const QByteArray& packet, int* extent)
{
    QVector<SimRequest> records;
    const int count = packet.isEmpty() ? 0 : uint8_t(packet[0]);
    int pos = packet.isEmpty() ? 0 : 1;
    // The count is only an upper bound: 02 04 01 03 05 promises two records but the bytes end
    // after one, so one is returned and extent is 5.
    for (int i = 0; i < count && pos < packet.size(); ++i) {
        const int len = uint8_t(packet[pos]);
        if (len < 3 || pos + len > packet.size())
            break;
        records.append({uint8_t(packet[pos + 1]), uint8_t(packet[pos + 2]), packet.mid(pos + 3, len - 3)});
        pos += len;
    }
    if (extent)
        *extent = pos;
    return records;
}

QByteArray with_crc(QByteArray body)
{
    const uint16_t crc = sim_frame::crc16(body);
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    return body;
}

QByteArray mbap_raw(int follows, const QByteArray& tail, uint16_t transaction)
{
    QByteArray f;
    f.append(char(transaction >> 8));
    f.append(char(transaction & 0xFF));
    f.append(char(0));
    f.append(char(0));
    f.append(char((follows >> 8) & 0xFF));
    f.append(char(follows & 0xFF));
    f.append(tail);
    return f;
}

QByteArray pattern(int n, int seed, int step)
{
    QByteArray b(n, '\0');
    // With seed 7 and the default step of 13 the bytes run 7, 20, 33, wrapping at 256.
    for (int i = 0; i < n; ++i)
        b[i] = char((i * step + seed) & 0xFF);
    return b;
}
