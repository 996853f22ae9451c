#include "SimDevice.h"

#include <QtEndian>

// Positioner (kind 6).
//   settings (generic, codes 7/8): the 28-byte block; a block of zeros is made
//     on the first settings request when the test gave none.
//   blobs["motion_state"], ["motion_result"], ["motion_direction"]: 1 byte
//     each (0, 3, 1 when absent); blobs["motion_speed"]: 2 bytes (0).
//   Codes 20 to 23 are acknowledged; 21 and 22 with the wrong data length are
//     refused. The decoded target and speed number of the last move go to
//     blobs["target"] and blobs["speed_number"] (decimal text), the code of the
//     last command to blobs["command"].
//   Stop zones (codes 9/10) are the generic block of the active submodule; a
//     16-byte block of zeros is made for a kind-0 submodule that has none.
void register_sim_positioner()
{
    SimDevice::register_kind(6, [](SimDevice&, int, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        const QByteArray ack(1, char(0xF0));
        const QByteArray refused(1, char(0x00));
        switch (code) {
        case 7:
        case 8:
            if (m.settings.isEmpty())
                m.settings = QByteArray(28, '\0');
            return false;
        case 9:
        case 10:
            if (m.mode < m.submodule_types.size() && (m.submodule_types[m.mode] & 0xFF) == 0
                && m.mode < m.submodule_settings.size() && m.submodule_settings[m.mode].isEmpty())
                m.submodule_settings[m.mode] = QByteArray(16, '\0');
            return false;
        case 20:
        case 23:
            m.blobs[QStringLiteral("command")] = QByteArray::number(code);
            reply.data = ack;
            return true;
        case 21:
        case 22: {
            const int expected = code == 21 ? 8 : 10;
            if (data.size() != expected) {
                reply.data = refused;
                return true;
            }
            const qint64 target = qFromLittleEndian<qint64>(data.constData());
            m.blobs[QStringLiteral("command")] = QByteArray::number(code);
            m.blobs[QStringLiteral("target")] = QByteArray::number(target);
            if (code == 22)
                m.blobs[QStringLiteral("speed_number")] =
                    QByteArray::number(qFromLittleEndian<quint16>(data.constData() + 8));
            else
                m.blobs.remove(QStringLiteral("speed_number"));
            reply.data = ack;
            return true;
        }
        case 24:
            reply.data = m.blobs.value(QStringLiteral("motion_state"), QByteArray(1, char(0)));
            return true;
        case 25:
            reply.data = m.blobs.value(QStringLiteral("motion_result"), QByteArray(1, char(3)));
            return true;
        case 26:
            reply.data = m.blobs.value(QStringLiteral("motion_speed"), QByteArray(2, char(0)));
            return true;
        case 27:
            reply.data = m.blobs.value(QStringLiteral("motion_direction"), QByteArray(1, char(1)));
            return true;
        default:
            return false;
        }
    });
}
