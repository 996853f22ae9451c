#include "SimDevice.h"

// I/O module (kind 3).
//   blobs["counts"]:  the 2-byte code-24 answer (inputs, outputs); {4, 4} when absent.
//   blobs["inputs"]:  the input bitmap answered to code 22,
//   blobs["outputs"]: the output bitmap answered to code 21; both made, all
//                     zero, by the version's length rule when absent (two bytes
//                     up to version 1.1, one bit per signal later).
// Code 23 [output, state] switches an output inside the bitmap and
// acknowledges; an output beyond the count or a wrong length is refused.
namespace {
int bitmap_bytes(const SimModule& m, int count)
{
    return (m.type >> 8) <= 11 ? 2 : (count + 7) / 8;
}

QByteArray& ensure(SimModule& m, const char* key, int count)
{
    const QString k = QString::fromLatin1(key);
    if (!m.blobs.contains(k))
        m.blobs[k] = QByteArray(bitmap_bytes(m, count), '\0');
    return m.blobs[k];
}
} // namespace

void register_sim_io()
{
    SimDevice::register_kind(3, [](SimDevice& dev, int, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        const QByteArray counts = m.blobs.value(QStringLiteral("counts"), QByteArray("\x04\x04", 2));
        const int n_in = counts.size() > 0 ? uint8_t(counts[0]) : 0;
        const int n_out = counts.size() > 1 ? uint8_t(counts[1]) : 0;
        switch (code) {
        case 24:
            reply.data = counts;
            return true;
        case 22:
            reply.data = ensure(m, "inputs", n_in);
            return true;
        case 21:
            reply.data = ensure(m, "outputs", n_out);
            return true;
        case 23: {
            QByteArray& outputs = ensure(m, "outputs", n_out);
            const int k = data.size() == 2 ? uint8_t(data[0]) : -1;
            // A refusing device leaves its outputs alone.
            if (k < 0 || k >= n_out || k / 8 >= outputs.size() || dev.faults.refuse_codes.contains(23)) {
                reply.data = QByteArray(1, '\0');
                return true;
            }
            if (data[1])
                outputs[k / 8] = char(outputs[k / 8] | (1 << (k % 8)));
            else
                outputs[k / 8] = char(outputs[k / 8] & ~(1 << (k % 8)));
            reply.data = QByteArray(1, char(0xF0));
            return true;
        }
        default:
            return false;
        }
    });
}
