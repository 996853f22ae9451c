#include "SimDevice.h"

#include <QtEndian>

// RS-485 module (kind 2). Codes 9 and 10 are the generic submodule blocks
// (Modbus 10 bytes, Kvro 6, 233/2 13). The Modbus submodule (kind 0) adds
// the master tool and the error counter, answering by the active submodule:
//   blobs["error_counter"]: the 4-byte code-60 answer; 00 00 00 00 when absent.
//   blobs["status"]: the 4-byte code-62 status; 11 (success) when absent.
// Its fault modes are faults.rs485 (rs485_fault).
// Slave model: holding and input register a holds 0x1000 + a, coil and
// discrete input a is on when a is odd. Written values are answered with the
// usual echo.
// Written down: blobs["request"] holds the last accepted code-63 data.
namespace {

QByteArray slave_reply(const QByteArray& req)
{
    if (req.size() < 7)
        return QByteArray();
    const uint8_t slave = uint8_t(req[0]);
    const uint8_t function = uint8_t(req[4]);
    const uint16_t start = qFromBigEndian<quint16>(req.constData() + 5);
    QByteArray r;
    r.append(char(slave));
    r.append(char(function));
    switch (function) {
    case 1: case 2: {
        const int count = req.size() > 7 ? uint8_t(req[7]) : 0;
        const int bytes = (count + 7) / 8;
        r.append(char(bytes));
        QByteArray bits(bytes, '\0');
        for (int k = 0; k < count; ++k)
            if ((start + k) % 2 == 1)
                bits[k / 8] = char(uint8_t(bits[k / 8]) | (1 << (k % 8)));
        r.append(bits);
        break;
    }
    case 3: case 4: {
        const int count = req.size() > 7 ? uint8_t(req[7]) : 0;
        r.append(char(2 * count));
        for (int k = 0; k < count; ++k) {
            const uint16_t v = uint16_t(0x1000 + start + k);
            r.append(char(v >> 8));
            r.append(char(v & 0xFF));
        }
        break;
    }
    case 5: case 6: case 15: case 16:
        r.append(req.mid(5, 4));
        break;
    default:
        break;
    }
    return r;
}

bool answer_modbus(const kind_faults<rs485_fault>& faults, int module, SimModule& m, uint8_t code,
                   const QByteArray& data, SimDevice::Reply& reply)
{
    const QByteArray ack(1, char(0xF0));
    switch (code) {
    case 60:
        reply.data = m.blobs.value(QStringLiteral("error_counter"), QByteArray(4, '\0'));
        return true;
    case 61:
        reply.data = ack;
        return true;
    case 63:
        if (faults.has(module, rs485_fault::refuse_request)) {
            reply.data = QByteArray(1, '\0');
            return true;
        }
        m.blobs[QStringLiteral("request")] = data;
        m.blobs[QStringLiteral("not_ready_left")] =
            QByteArray(1, char(faults.value(module, rs485_fault::not_ready)));
        reply.data = ack;
        return true;
    case 62: {
        QByteArray& left = m.blobs[QStringLiteral("not_ready_left")];
        if (!left.isEmpty() && uint8_t(left[0]) > 0) {
            if (uint8_t(left[0]) != 0xFF)
                left[0] = char(uint8_t(left[0]) - 1);
            reply.data = QByteArray();
            return true;
        }
        QByteArray status(4, '\0');
        qToLittleEndian<qint32>(11, status.data());
        reply.data = m.blobs.value(QStringLiteral("status"), status);
        return true;
    }
    case 64: {
        QByteArray r = slave_reply(m.blobs.value(QStringLiteral("request")));
        if (r.size() >= 2 && faults.has(module, rs485_fault::exception)) {
            r = r.left(2) + QByteArray(1, char(faults.value(module, rs485_fault::exception)));
            r[1] = char(uint8_t(r[1]) | 0x80);
        }
        if (!r.isEmpty() && faults.has(module, rs485_fault::wrong_slave))
            r[0] = char(uint8_t(r[0]) + 1);
        if (faults.has(module, rs485_fault::short_reply))
            r = r.left(faults.value(module, rs485_fault::short_reply));
        reply.data = r;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void register_sim_rs485()
{
    SimDevice::register_kind(2, [](SimDevice& dev, int module, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        if (m.mode >= m.submodule_types.size())
            return false;
        if ((m.submodule_types[m.mode] & 0xFF) == 0)
            return answer_modbus(dev.faults.rs485, module, m, code, data, reply);
        return false;
    });
}
