#include "SimDevice.h"

#include <QtEndian>

// Virtual sensor module (kind 15). Settings (codes 7/8) are the generic
// 24-byte block; its first 20 bytes say which axes the device serves.
//   blobs["axis<i>"]:  10-byte live record of physical axis i (code 22);
//                      coordinate 1000 * i + 1, status 0 when absent
//   blobs["statuses"]: status byte per physical axis (code 23); 2 when absent
// Commands 25 to 29 are acknowledged; the request log holds their data
// (the physical axis, and the offset of code 28).
void register_sim_virtual_sensor()
{
    SimDevice::register_kind(15, [](SimDevice&, int, SimModule& m, uint8_t code,
                                    const QByteArray& data, SimDevice::Reply& reply) {
        const QByteArray ack(1, char(0xF0));
        switch (code) {
        case 22:
        case 23: {
            const QByteArray statuses = m.blobs.value(QStringLiteral("statuses"));
            for (int i = 0; i < 20 && i < m.settings.size(); ++i) {
                if (!m.settings[i])
                    continue;
                if (code == 23) {
                    reply.data.append(i < statuses.size() ? statuses[i] : char(2));
                    continue;
                }
                QByteArray record = m.blobs.value(QStringLiteral("axis%1").arg(i));
                if (record.size() != 10) {
                    record = QByteArray(10, '\0');
                    qToLittleEndian<qint64>(1000 * i + 1, record.data());
                }
                reply.data += record;
            }
            return true;
        }
        case 25:
        case 26:
        case 27:
            reply.data = data.size() == 1 ? ack : QByteArray(1, '\0');
            return true;
        case 28:
            reply.data = data.size() == 9 ? ack : QByteArray(1, '\0');
            return true;
        case 29:
            reply.data = data.isEmpty() ? ack : QByteArray(1, '\0');
            return true;
        default:
            return false;
        }
    });
}
