#include "SimDevice.h"

// Zone module (kind 9).
//   The zone table is the generic settings block (codes 7 and 8), 20 bytes a zone.
//   blobs["count"]: the code-20 answer as it is; the table's zone count when absent.
void register_sim_zone()
{
    SimDevice::register_kind(9, [](SimDevice&, int, SimModule& m, uint8_t code,
                                   const QByteArray&, SimDevice::Reply& reply) {
        switch (code) {
        case 20:
            reply.data = m.blobs.value(QStringLiteral("count"),
                                       QByteArray(1, char(m.settings.size() / 20)));
            return true;
        case 7:
            // A device without zones answers an empty table.
            reply.data = m.settings;
            return true;
        default:
            return false;
        }
    });
}
