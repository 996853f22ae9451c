#include "SimDevice.h"

#include <QtEndian>

// Sensor module (kind 1). Settings (codes 7/8) are the generic block: give the
// module a block of its version's length (23, 32, 37 or 39 bytes); the
// encoder blocks are the generic per-submodule blocks of codes 9/10.
//   blobs["coordinate<g>"]: int64 coordinate for reference system g (code 21); 0 when absent
//   blobs["status"]:        uint16 status word of code 21
//   blobs["busy"]:          counts down the position replies with busy bits 13-15 set
//                           after a code-64 start (3, or faults.sensor's long_busy)
//   blobs["table"]:         16 bytes per correction point (codes 52, 51, 50, 58)
//   blobs["memory"]:        the device's 128-byte register memory (codes 62, 63)
//   blobs["encoder"]:       the encoder's 128 registers (code 64 copies between them)
//   blobs["result"]:        one byte answered to code 65 (default 3, success)
//   blobs["cancel"]:        the answer to code 62 without data, the incremental
//                           encoder's cancel of its reference search (default F0)
// Codes 30 and 31 are accepted only with the position guard word 0x5AA5.
namespace {
int32_t get_int(const SimModule& m, const QString& key, int32_t fallback)
{
    const QByteArray b = m.blobs.value(key);
    return b.size() == 4 ? qFromLittleEndian<qint32>(b.constData()) : fallback;
}

void set_int(SimModule& m, const QString& key, int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    m.blobs[key] = b;
}

QByteArray registers(const SimModule& m, const QString& key)
{
    return m.blobs.value(key).leftJustified(128, '\0', true);
}

const QByteArray ack(1, char(0xF0));
const QByteArray refused(1, char(0x00));
} // namespace

void register_sim_sensor()
{
    SimDevice::register_kind(1, [](SimDevice& dev, int module, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        switch (code) {
        case 21: {
            if (data.size() != 1) {
                reply.no_reply = true;
                return true;
            }
            const QByteArray coordinate = m.blobs.value(QStringLiteral("coordinate%1").arg(uint8_t(data[0])))
                                              .leftJustified(8, '\0', true);
            uint16_t status = uint16_t(get_int(m, QStringLiteral("status"), 0));
            const int busy = get_int(m, QStringLiteral("busy"), 0);
            if (busy > 0) {
                status |= 0xE000;
                set_int(m, QStringLiteral("busy"), busy - 1);
            }
            QByteArray s(2, '\0');
            qToLittleEndian<quint16>(status, s.data());
            reply.data = coordinate + s;
            return true;
        }
        case 24:
            reply.data = data.size() == 1 ? ack : refused;
            return true;
        case 30:
        case 31:
            reply.data = data == QByteArray("\xA5\x5A", 2) ? ack : refused;
            return true;
        case 50:
            m.blobs.remove(QStringLiteral("table"));
            reply.data = ack;
            return true;
        case 52:
            reply.data = QByteArray(1, char(m.blobs.value(QStringLiteral("table")).size() / 16));
            return true;
        case 51: {
            const QByteArray table = m.blobs.value(QStringLiteral("table"));
            const int i = data.size() == 1 ? uint8_t(data[0]) : -1;
            if (i < 0 || (i + 1) * 16 > table.size()) {
                reply.no_reply = true;
                return true;
            }
            reply.data = table.mid(i * 16, 16);
            return true;
        }
        case 54:
            reply.data = ack;
            return true;
        case 58:
            if (data.size() != 16) {
                reply.data = refused;
                return true;
            }
            m.blobs[QStringLiteral("table")] += data;
            reply.data = ack;
            return true;
        case 60:
        case 63:
            if (code == 63 && data.size() == 2) {
                // Register fetch of the BiSS interface.
                const int address = uint8_t(data[0]), count = uint8_t(data[1]);
                reply.data = registers(m, QStringLiteral("memory")).mid(address, count);
                return true;
            }
            reply.data = ack;
            return true;
        case 62: {
            if (data.isEmpty()) {   // incremental: cancel the reference search
                reply.data = m.blobs.value(QStringLiteral("cancel"), ack);
                return true;
            }
            const int address = data.size() >= 2 ? uint8_t(data[0]) : 0;
            const int count = data.size() >= 2 ? uint8_t(data[1]) : -1;
            if (count < 0 || data.size() != count + 2 || address + count > 128) {
                reply.data = refused;
                return true;
            }
            QByteArray memory = registers(m, QStringLiteral("memory"));
            memory.replace(address, count, data.mid(2));
            m.blobs[QStringLiteral("memory")] = memory;
            reply.data = ack;
            return true;
        }
        case 64: {
            if (data.size() != 4) {
                reply.data = refused;
                return true;
            }
            const int op = uint8_t(data[1]), address = uint8_t(data[2]), count = uint8_t(data[3]);
            if (address + count > 128 || (op != 1 && op != 2)) {
                reply.data = refused;
                return true;
            }
            QByteArray memory = registers(m, QStringLiteral("memory"));
            QByteArray encoder = registers(m, QStringLiteral("encoder"));
            if (op == 1)
                encoder.replace(address, count, memory.mid(address, count));
            else
                memory.replace(address, count, encoder.mid(address, count));
            m.blobs[QStringLiteral("memory")] = memory;
            m.blobs[QStringLiteral("encoder")] = encoder;
            set_int(m, QStringLiteral("busy"), dev.faults.sensor.value(module, sensor_fault::long_busy, 3));
            reply.data = ack;
            return true;
        }
        case 65:
            reply.data = m.blobs.value(QStringLiteral("result"), QByteArray(1, char(3)));
            return true;
        default:
            return false;
        }
    });
}
