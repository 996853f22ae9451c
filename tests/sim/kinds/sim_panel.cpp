#include "SimDevice.h"

#include <QtEndian>

// Operator panels (kind 11), by the device type: 740 (740M) or 2320 (320-04P).
//   blobs["geometry"]: the 16-byte code-20 answer; a 1-bit display of
//                      128 × 32 (740) or 128 × 64 (2320) when absent.
//   blobs["frame"]:    the display's frame buffer; code 21 answers the
//                      128 bytes of the asked chunk, zeros beyond it.
//   Code 22 (a key) is recorded and not answered.
// 740 only:
//   blobs["layout"]:   the 8-byte code-23 answer; n 2, m 1, r 0, 384 bytes
//                      of user strings, 6 keys when absent.
//   blobs["strings"]:  the user-strings area; code 31 reads a chunk of it,
//                      code 30 writes one (grown as needed).
// Its fault mode is faults.panel (panel_fault).
// Settings (codes 7 and 8) are the generic block: give the module a settings
// block of the layout's length to have it answer.
namespace {

QByteArray default_geometry(uint16_t width, uint16_t height)
{
    QByteArray g(16, '\0');
    qToLittleEndian<quint16>(width, g.data());
    qToLittleEndian<quint16>(height, g.data() + 2);
    g[4] = 1;
    qToLittleEndian<quint32>(0xFF40FF40u, g.data() + 8);
    qToLittleEndian<quint32>(0xFF102010u, g.data() + 12);
    return g;
}

QByteArray chunk_of(const QByteArray& area, int chunk)
{
    QByteArray out = area.mid(chunk * 128, 128);
    out.append(QByteArray(128 - out.size(), '\0'));
    return out;
}

} // namespace

void register_sim_panel()
{
    SimDevice::register_kind(11, [](SimDevice& dev, int module, SimModule& m, uint8_t code,
                                    const QByteArray& data, SimDevice::Reply& reply) {
        const bool dav740 = dev.device_type == 740;
        if (!dav740 && dev.device_type != 2320)
            return false;
        switch (code) {
        case 20:
            reply.data = m.blobs.value(QStringLiteral("geometry"),
                                       default_geometry(128, dav740 ? 32 : 64));
            return true;
        case 21:
            if (data.size() != 2) {
                reply.no_reply = true;
                return true;
            }
            reply.data = chunk_of(m.blobs.value(QStringLiteral("frame")),
                                  qFromLittleEndian<quint16>(data.constData()));
            return true;
        case 22:
            reply.no_reply = true;
            return true;
        default:
            break;
        }
        if (!dav740)
            return false;
        switch (code) {
        case 23:
            reply.data = m.blobs.value(QStringLiteral("layout"), QByteArray::fromHex("0201000080010600"));
            return true;
        case 30: {
            if (data.size() != 129) {
                reply.data = QByteArray(1, '\0');
                return true;
            }
            const int chunk = uint8_t(data[0]);
            auto& faults = dev.faults.panel;
            if (faults.has(module, panel_fault::refuse_chunk)
                && faults.value(module, panel_fault::refuse_chunk) == chunk) {
                faults.clear(module, panel_fault::refuse_chunk);
                reply.data = QByteArray(1, '\0');
                return true;
            }
            QByteArray& area = m.blobs[QStringLiteral("strings")];
            if (area.size() < (chunk + 1) * 128)
                area.append(QByteArray((chunk + 1) * 128 - area.size(), '\0'));
            area.replace(chunk * 128, 128, data.mid(1));
            reply.data = QByteArray(1, char(0xF0));
            return true;
        }
        case 31:
            if (data.size() != 1) {
                reply.no_reply = true;
                return true;
            }
            reply.data = chunk_of(m.blobs.value(QStringLiteral("strings")), uint8_t(data[0]));
            return true;
        default:
            return false;
        }
    });
}
