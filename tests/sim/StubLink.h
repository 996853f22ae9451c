#pragma once
#include "SimDevice.h"
#include "link/link_base.h"
#include "link/modbus_tunnel.h"

#include <QQueue>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

// Edits of the device's answers before the tool reads them, for content the
// device would not send (a wrong length, a stray record): each assignment
// adds one, run after those before it; = nullptr takes them all away. Lost,
// late and doubled answers are the device's line faults.
class answer_edits
{
public:
    using edit = std::function<void(QVector<SimRequest>&)>;

    answer_edits& operator=(edit e)
    {
        if (e)
            edits.push_back(std::move(e));
        return *this;
    }
    answer_edits& operator=(std::nullptr_t)
    {
        edits.clear();
        return *this;
    }
    explicit operator bool() const { return !edits.empty(); }
    void operator()(QVector<SimRequest>& records) const
    {
        for (const edit& e : edits)
            e(records);
    }

private:
    std::vector<edit> edits;
};

// A transport whose answers the test queues (or a SimDevice gives).
class StubLink : public link_base
{
public:
    // max: the outgoing limit (USB 249, RTU 252, MBAP 255); the answer limit
    // follows the same transport (249, 251, 247) unless given.
    explicit StubLink(uint32_t type = 0, int max = 249, int answer_max = 0)
        : link_base(type), limit(max),
          answer_limit(answer_max > 0 ? answer_max : max == 252 ? 251 : max == 255 ? 247 : max)
    {
    }
    ~StubLink() override
    {
        if (destroyed)
            *destroyed = true;
    }

    bool open(uint8_t n) override
    {
        ++open_calls;
        opened_number = n;
        if (open_ok)
            closed = 0;
        return open_ok;
    }
    bool close() override
    {
        ++close_calls;
        closed = 1;
        return true;
    }
    QStringList list_devices() override { return devices; }
    void configure(const void* record, uint8_t size) override
    {
        configured = QByteArray(static_cast<const char*>(record), size);
    }
    bool send(const uint8_t* packet, uint8_t length) override
    {
        if (closed)
            return false;
        const QByteArray p(reinterpret_cast<const char*>(packet), length);
        sent.append(p);
        last_answer.clear();
        if (sim) {
            sim->answer_limit = answer_limit;
            QVector<QByteArray> due = sim->answer_packets(p);
            for (QByteArray& answer : due)
                if (rewrite) {
                    QVector<SimRequest> records = parse_packet(answer);
                    rewrite(records);
                    answer = make_packet(records);
                }
            last_answer = due.value(0);
            if (line)
                line->send(due);
            else
                sim_answers.enqueue(due);
        } else if (line) {
            line->send({});   // the line goes on bringing what it holds
        }
        return true;
    }
    uint8_t receive(uint8_t* buffer) override
    {
        ++receive_calls;
        if (closed)
            return 0;
        buffer[0] = 0;
        if (line)
            return line->receive(buffer);
        // The device's answers of one send arrive together: the first at
        // this receive, the others pending behind it.
        if (together.isEmpty() && !sim_answers.isEmpty()) {
            together = sim_answers.dequeue();
            if (together.isEmpty())
                return 0;
        }
        if (together.isEmpty() && answers.isEmpty())
            return 0;
        const QByteArray a = together.isEmpty() ? answers.dequeue() : together.takeFirst();
        // As strict as a real transport: an answer over its limit never
        // arrives, and the test that caused it fails.
        if (a.size() > answer_limit) {
            qWarning("StubLink: an answer packet of %d bytes is over the transport's limit of %d",
                     int(a.size()), answer_limit);
            return 0;
        }
        std::memcpy(buffer, a.constData(), size_t(a.size()));
        return uint8_t(a.size());
    }
    bool frame_pending() const override
    {
        return !closed && (line ? line->frame_pending() : !together.isEmpty());
    }
    int max_packet() const override { return limit; }
    int max_answer() const override { return answer_limit; }

    int limit;
    int answer_limit;
    bool open_ok = true;
    int open_calls = 0;
    int close_calls = 0;
    int receive_calls = 0;
    uint8_t opened_number = 0;
    QStringList devices;
    QByteArray configured;
    QVector<QByteArray> sent;
    QQueue<QByteArray> answers;   // an empty entry is a failed receive
    SimDevice* sim = nullptr;     // answers every send, read at the next receive
    QQueue<QVector<QByteArray>> sim_answers;   // what reaches the tool after each send
    QVector<QByteArray> together;              // of them, not yet read
    answer_edits rewrite;
    bool* destroyed = nullptr;
    QByteArray last_answer;       // the first answer packet that came after the last send

    // A serial line or a TCP stream between the device and the tool's real
    // frame splitter: every answer framed in RTU or MBAP form, and at most
    // bytes_per_tick of what the device sent reaching the tool each tick, so
    // long answers straddle reads. What the line brings besides: stray bytes
    // and pauses.
    struct wire
    {
        explicit wire(modbus_tunnel::form_t form = modbus_tunnel::form_t::RTU, uint8_t address = 1)
            : form(form), address(address), splitter(form, address)
        {
        }

        const modbus_tunnel::form_t form;
        const uint8_t address;
        int bytes_per_tick = 115;          // 115200 baud in 10 ms
        // Bytes the line puts in front of the answer to the n-th send (from 0).
        std::function<QByteArray(int send)> stray;
        // True for a tick (the n-th send before it) in which nothing arrives.
        std::function<bool(int send)> silent;
        // True when the answer to the n-th send arrives spoilt (its CRC, or
        // for MBAP its function byte), so the splitter drops it: a lost answer.
        std::function<bool(int send)> spoil;
        // True when the answer to the n-th send arrives twice.
        std::function<bool(int send)> twice;

        int sends = 0;
        int frames_sent = 0;               // whole, as the tool should take them
        int frames_spoilt = 0;
        int frames_taken = 0;
        QByteArray pending;                // on the line, not yet read
        int arrived = 0;                   // of pending: what a read may take
        bool tick_started = false;
        modbus_tunnel::frame_splitter splitter;

        void send(const QVector<QByteArray>& due)
        {
            if (stray)
                pending += stray(sends);
            for (const QByteArray& answer : due) {
                QByteArray frame = form == modbus_tunnel::form_t::MBAP
                    ? sim_frame::mbap(uint16_t(sends), address, answer)
                    : sim_frame::rtu(address, answer);
                if (spoil && spoil(sends)) {
                    const int at = form == modbus_tunnel::form_t::MBAP ? 7 : int(frame.size()) - 1;
                    frame[at] = char(frame[at] ^ 0x41);
                    ++frames_spoilt;
                } else {
                    ++frames_sent;
                }
                pending += frame;
                if (twice && twice(sends)) {
                    pending += frame;
                    ++frames_sent;
                }
            }
            ++sends;
            tick_started = true;
        }
        uint8_t receive(uint8_t* buffer)
        {
            if (tick_started) {
                tick_started = false;
                if (!silent || !silent(sends - 1))
                    arrived = qMin(int(pending.size()), arrived + bytes_per_tick);
            }
            const int n = splitter.receive(buffer, [this](uint8_t* chunk, int room) {
                const int k = qMin(room, arrived);
                std::memcpy(chunk, pending.constData(), size_t(k));
                pending.remove(0, k);
                arrived -= k;
                return k;
            });
            frames_taken += n > 0;
            return n > 0 ? uint8_t(n) : 0;
        }
        bool frame_pending() const { return splitter.frame_ready(); }
    };
    wire* line = nullptr;
};
