#include "SimDevice.h"

// Virtual I/O module (kind 4).
//   blobs["counts"]:       the code-20 answer (logic inputs, timers, logic
//                          outputs); {3, 2, 1} when absent.
//   blobs["live_inputs"]:  the 16-byte code-21 answer, zeros when absent.
//   blobs["live_outputs"]: the 12-byte code-22 answer, zeros when absent.
// The configuration is the generic settings block (codes 7 and 8), made of
// zeros at the size the counts give (44 + 8 per logic input and timer + 4 per
// logic output) when it is empty.
void register_sim_virtual_io()
{
    SimDevice::register_kind(4, [](SimDevice&, int, SimModule& m, uint8_t code, const QByteArray&,
                                   SimDevice::Reply& reply) {
        const QByteArray counts = m.blobs.value(QStringLiteral("counts"), QByteArray("\x03\x02\x01", 3));
        if (m.settings.isEmpty() && counts.size() == 3)
            m.settings = QByteArray(44 + 8 * uint8_t(counts[0]) + 8 * uint8_t(counts[1]) + 4 * uint8_t(counts[2]), '\0');
        switch (code) {
        case 20:
            reply.data = counts;
            return true;
        case 21:
            reply.data = m.blobs.value(QStringLiteral("live_inputs"), QByteArray(16, '\0'));
            return true;
        case 22:
            reply.data = m.blobs.value(QStringLiteral("live_outputs"), QByteArray(12, '\0'));
            return true;
        default:
            return false;   // 3 to 8: the generic answers
        }
    });
}
