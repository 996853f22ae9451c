#pragma once
#include "SimDevice.h"
#include "link/link_base.h"

#include <QQueue>
#include <cstring>
#include <functional>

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
        if (sim) {
            sim->answer_limit = answer_limit;
            QByteArray answer = sim->handle_packet(p);
            if (rewrite && !answer.isEmpty()) {
                QVector<SimRequest> records = parse_packet(answer);
                rewrite(records);
                answer = make_packet(records);
            }
            answers.enqueue(answer);
        }
        return true;
    }
    uint8_t receive(uint8_t* buffer) override
    {
        ++receive_calls;
        if (closed)
            return 0;
        buffer[0] = 0;
        if (answers.isEmpty())
            return 0;
        const QByteArray a = answers.dequeue();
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
    // Edits the device's answer before the tool reads it.
    std::function<void(QVector<SimRequest>&)> rewrite;
    bool* destroyed = nullptr;
};
