/*
 * Turns the bytes of an RTU or MBAP line into request packets for the simulated device, and its
 * answers back into bytes. Input gathers in rx until a whole frame can be cut off; process checks
 * it and asks the device, and deliver sends each answer through the writer, joined or split when
 * those faults are on. A frame that fails its checks is counted and gets no answer.
 */
#include "SimFraming.h"
#include "SimDevice.h"

namespace {
constexpr int RTU_MAX_FRAME = 260;
constexpr int MBAP_MAX_FOLLOWS = 300;
} // namespace

SimFraming::SimFraming(SimDevice* dev, Form f, uint8_t addr, Writer writer, QObject* parent)
    : QObject(parent), form(f), address(addr), device(dev), write(std::move(writer))
{
    gap.setSingleShot(true);
    gap.setInterval(100);
    // The timer restarts with each arrival that leaves bytes over, so 100 ms without more input
    // discards an unfinished frame, counted as one ignored request.
    connect(&gap, &QTimer::timeout, this, [this] {
        if (!rx.isEmpty())
            ++requests_ignored;
        rx.clear();
    });
    split_timer.setSingleShot(true);
    connect(&split_timer, &QTimer::timeout, this, &SimFraming::release_split);
}

void SimFraming::take(const QByteArray& bytes)
{
    emit wire_bytes(bytes);
    rx.append(bytes);
    if (form == MBAP) {
        while (rx.size() >= 6) {
            const int follows = (uint8_t(rx[4]) << 8) | uint8_t(rx[5]);
            if (follows > MBAP_MAX_FOLLOWS) {
                ++requests_ignored;
                rx.clear();
                break;
            }
            if (rx.size() < follows + 6)
                break;
            const QByteArray frame = rx.left(follows + 6);
            rx.remove(0, follows + 6);
            process(frame);
        }
    } else {
        // RTU has no length field: take the shortest prefix that checks out,
        // so frames that arrive back to back are still told apart.
        for (int k = 5; k <= rx.size(); ++k) {
            uint8_t a = 0;
            QByteArray packet;
            if (sim_frame::parse_rtu(rx.left(k), a, packet)) {
                const QByteArray frame = rx.left(k);
                rx.remove(0, k);
                process(frame);
                // The loop's increment makes this 5 again, the smallest frame, so the search
                // starts over on the bytes that remain.
                k = 4;
            }
        }
        if (rx.size() > RTU_MAX_FRAME) {
            ++requests_ignored;
            rx.clear();
        }
    }
    if (rx.isEmpty())
        gap.stop();
    else
        gap.start();
}

void SimFraming::process(const QByteArray& frame)
{
    uint8_t a = 0;
    QByteArray packet;
    uint16_t transaction = 0;
    const bool ok = form == MBAP ? sim_frame::parse_mbap(frame, transaction, a, packet)
                                 : sim_frame::parse_rtu(frame, a, packet);
    if (!ok || a != address) {
        ++requests_ignored;
        return;
    }
    last_transaction = transaction;
    emit request(packet);
    // Nothing due: silence.
    for (const QByteArray& answer : device->answer_packets(packet)) {
        const auto& f = device->faults;
        const uint8_t from = f.wrong_address ? uint8_t(address + 1) : address;
        if (form == MBAP)
            deliver(sim_frame::mbap(transaction, from, answer, f.wrong_frame_length ? 1 : 0));
        else
            deliver(sim_frame::rtu(from, answer, f.corrupt_crc));
    }
}

void SimFraming::deliver(QByteArray wire)
{
    const auto& f = device->faults;
    if (f.join) {
        if (held.isEmpty()) {
            // The first answer waits here until another one comes; both then leave in a single
            // write.
            held = wire;
            emit answer_held(wire);
            return;
        }
        wire.prepend(held);
        held.clear();
    }
    if (f.split && wire.size() > 1) {
        // The earlier answer's second half must go out first, or it would be overwritten and lost.
        if (!split_rest.isEmpty())
            release_split();
        const QByteArray first = wire.left(wire.size() / 2);
        split_rest = wire.mid(first.size());
        split_whole = wire;
        write(first);
        emit piece_written(first);
        // A negative delay starts no timer: the rest waits until release_split is called or
        // another split answer pushes it out.
        if (split_delay_ms >= 0)
            split_timer.start(split_delay_ms);
        return;
    }
    write(wire);
    emit answered(wire);
}

void SimFraming::release_split()
{
    split_timer.stop();
    if (split_rest.isEmpty())
        return;
    // Copied and cleared before writing, so a call that comes back in from the writer or a signal
    // finds nothing to send twice.
    const QByteArray rest = split_rest;
    const QByteArray whole = split_whole;
    split_rest.clear();
    split_whole.clear();
    write(rest);
    emit answered(whole);
}
