#include "SimDevice.h"

// Customer modules (kind 13), told apart by their custom id; code 20 (the
// custom id itself) and the settings codes 7 and 8 are the generic answers.
//
// Wrench process (32041): settings = the 51-byte process block.
//   blobs["key0"] … blobs["key4"]: the 62-byte hydro-key records (code 31
//   reads, code 30 writes); a missing record reads as zeros.
// Wrench run control (2): codes 30-37 are acknowledged;
//   blobs["run_state"], blobs["run_result"]: one byte each (codes 38, 40);
//   blobs["key_name"]: the code-39 answer (20 bytes, zeros when absent).
// Spreading machine (1): settings = the 24-byte block;
//   blobs["status"]: the 24-byte code-30 record (zeros when absent);
//   codes 31-34, 36 and 37 are acknowledged.
namespace {
const QByteArray ack(1, char(0xF0));
const QByteArray refused(1, char(0x00));

bool wrench_process(SimModule& m, uint8_t code, const QByteArray& data, SimDevice::Reply& reply)
{
    switch (code) {
    case 31: {
        if (data.size() != 1 || uint8_t(data[0]) >= 5) {
            reply.no_reply = true;
            return true;
        }
        const QString key = QStringLiteral("key%1").arg(uint8_t(data[0]));
        reply.data = m.blobs.value(key, QByteArray(62, '\0'));
        return true;
    }
    case 30:
        if (data.size() != 63 || uint8_t(data[0]) >= 5) {
            reply.data = refused;
            return true;
        }
        m.blobs[QStringLiteral("key%1").arg(uint8_t(data[0]))] = data.mid(1);
        reply.data = ack;
        return true;
    default:
        return false;
    }
}

bool wrench_control(SimModule& m, uint8_t code, SimDevice::Reply& reply)
{
    if (code >= 30 && code <= 37) {
        reply.data = ack;
        return true;
    }
    switch (code) {
    case 38:
        reply.data = m.blobs.value(QStringLiteral("run_state"), QByteArray(1, '\0'));
        return true;
    case 39:
        reply.data = m.blobs.value(QStringLiteral("key_name"), QByteArray(20, '\0'));
        return true;
    case 40:
        reply.data = m.blobs.value(QStringLiteral("run_result"), QByteArray(1, '\0'));
        return true;
    default:
        return false;
    }
}

bool spreading_machine(SimModule& m, uint8_t code, SimDevice::Reply& reply)
{
    switch (code) {
    case 30:
        reply.data = m.blobs.value(QStringLiteral("status"), QByteArray(24, '\0'));
        return true;
    case 31: case 32: case 33: case 34: case 36: case 37:
        reply.data = ack;
        return true;
    default:
        return false;
    }
}
} // namespace

void register_sim_custom()
{
    SimDevice::register_kind(13, [](SimDevice&, int, SimModule& m, uint8_t code,
                                    const QByteArray& data, SimDevice::Reply& reply) {
        if (code == 20)
            return false;
        switch (m.custom_id) {
        case 32041: return wrench_process(m, code, data, reply);
        case 2: return wrench_control(m, code, reply);
        case 1: return spreading_machine(m, code, reply);
        default: return false;
        }
    });
}
