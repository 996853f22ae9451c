#include "SimDevice.h"

// Math module (kind 12).
//   blobs["parameters"]: the 3-byte code-22 answer (result count, device axes,
//                        sync axes); {3, 2, 1} when absent.
//   blobs["results"]:    10 bytes per result (int64 value, uint16 status) for
//                        code 21; a result outside it answers zeros.
// Settings (codes 7 and 8) are the generic block: give the module a
// 232-byte settings block to have it answer.
void register_sim_math()
{
    SimDevice::register_kind(12, [](SimDevice&, int, SimModule& m, uint8_t code,
                                    const QByteArray& data, SimDevice::Reply& reply) {
        switch (code) {
        case 21: {
            if (data.size() != 1) {
                reply.no_reply = true;
                return true;
            }
            const int i = uint8_t(data[0]);
            const QByteArray results = m.blobs.value(QStringLiteral("results"));
            reply.data = (i + 1) * 10 <= results.size() ? results.mid(i * 10, 10) : QByteArray(10, '\0');
            return true;
        }
        case 22:
            reply.data = m.blobs.value(QStringLiteral("parameters"), QByteArray("\x03\x02\x01", 3));
            return true;
        default:
            return false;
        }
    });
}
