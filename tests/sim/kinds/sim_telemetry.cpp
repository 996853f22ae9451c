#include "SimDevice.h"

// Telemetry module (kind 8).
//   blobs["decimals"]: one byte of decimal places per channel; its size is the
//                      channel count.
//   blobs["count"]:    the code-20 answer as it is, when given.
//   blobs["name<i>"], blobs["unit<i>"]: channel i's name and unit as the
//                      device stores them (Windows-1251); an absent one is not
//                      answered, an empty one answers no data.
//   blobs["values"]:   4 bytes per channel (int32) for code 24.
// A request without its one channel byte, or for a channel beyond the table,
// is not answered.
void register_sim_telemetry()
{
    SimDevice::register_kind(8, [](SimDevice&, int, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        const QByteArray decimals = m.blobs.value(QStringLiteral("decimals"));
        if (code == 20) {
            reply.data = m.blobs.value(QStringLiteral("count"), QByteArray(1, char(decimals.size())));
            return true;
        }
        if (code < 21 || code > 24)
            return false;
        if (data.size() != 1) {
            reply.no_reply = true;
            return true;
        }
        const int i = uint8_t(data[0]);
        const QString key = code == 22 ? QStringLiteral("name%1").arg(i)
                          : code == 23 ? QStringLiteral("unit%1").arg(i)
                                       : QString();
        switch (code) {
        case 21:
            if (i < decimals.size())
                reply.data = decimals.mid(i, 1);
            else
                reply.no_reply = true;
            return true;
        case 22:
        case 23:
            if (m.blobs.contains(key))
                reply.data = m.blobs.value(key);
            else
                reply.no_reply = true;
            return true;
        default: {
            const QByteArray values = m.blobs.value(QStringLiteral("values"));
            if ((i + 1) * 4 <= values.size())
                reply.data = values.mid(i * 4, 4);
            else
                reply.no_reply = true;
            return true;
        }
        }
    });
}
