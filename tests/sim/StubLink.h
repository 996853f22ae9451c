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
    explicit StubLink(uint32_t type = 0, int max = 249) : link_base(type), limit(max) {}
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
        std::memcpy(buffer, a.constData(), size_t(a.size()));
        return uint8_t(a.size());
    }
    int max_packet() const override { return limit; }

    int limit;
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
