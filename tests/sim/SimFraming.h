#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

class SimDevice;

// The device end of the function-43 tunnel, shared by the TCP server and the
// pseudo-terminal: collects one request frame, asks the device, frames the
// answer and writes it, applying the device's transport-level fault switches
// (corrupt CRC, wrong MBAP length, wrong address, split, join).
class SimFraming : public QObject
{
    Q_OBJECT
public:
    enum Form { RTU, MBAP };
    using Writer = std::function<void(const QByteArray&)>;

    SimFraming(SimDevice* device, Form form, uint8_t address, Writer writer, QObject* parent = nullptr);

    // Bytes as one read from the wire delivered them.
    void take(const QByteArray& bytes);
    // Writes the held second piece of a split answer now.
    void release_split();
    // Puts bytes on the wire as they are, for frames no fault switch makes.
    void write_raw(const QByteArray& bytes) { write(bytes); }

    Form form;
    uint8_t address;          // the device's Modbus address; other addresses get no answer
    // Pause before the second piece of a split answer; negative: until release_split().
    int split_delay_ms = 40;

    int requests_ignored = 0; // frames for another address or that did not parse
    uint16_t last_transaction = 0;

signals:
    // Bytes as the wire delivered them, before any parsing.
    void wire_bytes(const QByteArray& bytes);
    // A request packet arrived (before the device handles it).
    void request(const QByteArray& packet);
    // The whole answer is on the wire (for a split one: its second piece too).
    void answered(const QByteArray& wire);
    // First piece of a split answer written.
    void piece_written(const QByteArray& piece);
    // A joined answer is held back for the next one.
    void answer_held(const QByteArray& wire);

private:
    void process(const QByteArray& frame);
    void deliver(QByteArray wire);

    SimDevice* device;
    Writer write;
    QByteArray rx;
    QByteArray held;          // join: waits for the next answer
    QByteArray split_rest;    // split: the second piece
    QByteArray split_whole;
    QTimer gap;               // an RTU fragment without its rest is dropped
    QTimer split_timer;
};
