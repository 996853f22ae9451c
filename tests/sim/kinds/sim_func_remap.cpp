#include "SimDevice.h"

// Function-remap module (kind 5).
//   blobs["counts"]:  n_input_functions, n_output_functions, n_bypasses, answered
//                     to codes 20, 21 and 22; {2, 2, 1} when absent.
//   blobs["inputs"]:  the code-23 list (2 bytes per input function: module,
//                     function), blobs["outputs"] the code-24 list; zeros when absent.
// The tables are the generic settings block (codes 7 and 8), made of zeros at
// the size the counts give when it is empty: input records (4 bytes), then
// output records (3), then bypass records (6). Codes 25 to 27 read one record
// of it ([index, record]), codes 28 to 30 write one ([index, record] -> ack);
// a read beyond the count gets no answer, a write beyond it or of a wrong
// length is refused, and a refusing device writes nothing.
void register_sim_func_remap()
{
    SimDevice::register_kind(5, [](SimDevice& dev, int, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        const QByteArray counts = m.blobs.value(QStringLiteral("counts"), QByteArray("\x02\x02\x01", 3));
        const int n[3] = {counts.size() > 0 ? uint8_t(counts[0]) : 0, counts.size() > 1 ? uint8_t(counts[1]) : 0,
                          counts.size() > 2 ? uint8_t(counts[2]) : 0};
        const int size[3] = {4, 3, 6};
        const int offset[3] = {0, 4 * n[0], 4 * n[0] + 3 * n[1]};
        if (m.settings.isEmpty())
            m.settings = QByteArray(4 * n[0] + 3 * n[1] + 6 * n[2], '\0');

        switch (code) {
        case 7:
            // Also an empty table set is an answer.
            reply.data = m.settings;
            return true;
        case 20:
        case 21:
        case 22:
            reply.data = QByteArray(1, char(n[code - 20]));
            return true;
        case 23:
        case 24: {
            const int g = code - 23;
            reply.data = m.blobs.value(g ? QStringLiteral("outputs") : QStringLiteral("inputs"),
                                       QByteArray(2 * n[g], '\0'));
            return true;
        }
        case 25:
        case 26:
        case 27: {
            const int g = code - 25;
            const int i = data.size() == 1 ? uint8_t(data[0]) : -1;
            if (i < 0 || i >= n[g]) {
                reply.no_reply = true;
                return true;
            }
            reply.data = data + m.settings.mid(offset[g] + size[g] * i, size[g]);
            return true;
        }
        case 28:
        case 29:
        case 30: {
            const int g = code - 28;
            const int i = data.size() == 1 + size[g] ? uint8_t(data[0]) : -1;
            if (i < 0 || i >= n[g] || dev.faults.refuse_codes.contains(code)) {
                reply.data = QByteArray(1, '\0');
                return true;
            }
            m.settings.replace(offset[g] + size[g] * i, size[g], data.mid(1));
            reply.data = QByteArray(1, char(0xF0));
            return true;
        }
        default:
            return false;   // 3 to 6 and 8: the generic answers
        }
    });
}
