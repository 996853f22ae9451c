#include "SimDevice.h"

// Ethernet module (kind 10). Codes 9 and 10 are the generic 22-byte
// submodule blocks; both Modbus submodules count errors:
//   blobs["error_counter"]: the 4-byte code-60 answer; 00 00 00 00 when absent.
//   blobs["fail_counter"]: the 2-byte code-63 answer of Modbus TCP (kind 1);
//                          00 00 when absent. Modbus RTU does not answer 63.
void register_sim_ethernet()
{
    SimDevice::register_kind(10, [](SimDevice&, int, SimModule& m, uint8_t code,
                                    const QByteArray&, SimDevice::Reply& reply) {
        if (m.mode >= m.submodule_types.size())
            return false;
        const int kind = m.submodule_types[m.mode] & 0xFF;
        switch (code) {
        case 60:
            reply.data = m.blobs.value(QStringLiteral("error_counter"), QByteArray(4, '\0'));
            return true;
        case 61:
            reply.data = QByteArray(1, char(0xF0));
            return true;
        case 63:
            if (kind != 1)
                return false;
            reply.data = m.blobs.value(QStringLiteral("fail_counter"), QByteArray(2, '\0'));
            return true;
        default:
            return false;
        }
    });
}
