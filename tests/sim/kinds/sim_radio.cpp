#include "SimDevice.h"

#include <QtEndian>

// Radio module (kind 14). Codes 9 and 10 are the generic submodule blocks
// (sync 52 bytes, link 8); the rest by the active submodule.
// Sync (kind 0); N is byte 4 of its block:
//   blobs["axis_limit"]: the code-65 answer; 04 when absent.
//   code 60 / 61: device k has 100 + k total and k series errors.
//   code 63: acknowledged; blobs["measure"] is then the code-64 answer; when
//            absent: kind = 1 - selector (selector 1 gives RSSI), every device
//            answered, value -40 - k.
// Link (kind 1); S is byte 3 of its block:
//   codes 63..67, 60, 61: unit k answers code * 100 + k (position: 1000 * k + 345);
//   code 68: unit k status 2; code 69: blobs["link_state"], 00 when absent;
//   codes 62, 70 to 74: acknowledged.
namespace {

int first_byte(const QByteArray& b)
{
    return b.isEmpty() ? 0 : uint8_t(b[0]);
}

QByteArray words(int n, const std::function<uint16_t(int)>& value)
{
    QByteArray b(2 * n, '\0');
    for (int k = 0; k < n; ++k)
        qToLittleEndian<quint16>(value(k), b.data() + 2 * k);
    return b;
}

bool answer_sync(SimModule& m, const QByteArray& block, uint8_t code, const QByteArray& data,
                 SimDevice::Reply& reply)
{
    const int n = block.size() > 4 ? uint8_t(block[4]) : 0;
    switch (code) {
    case 65:
        reply.data = m.blobs.value(QStringLiteral("axis_limit"), QByteArray(1, 4));
        return true;
    case 60:
        reply.data = words(n, [](int k) { return uint16_t(100 + k); });
        return true;
    case 61:
        reply.data = words(n, [](int k) { return uint16_t(k); });
        return true;
    case 62:
    case 63:
        if (code == 63)
            m.blobs[QStringLiteral("selector")] = data.left(1);
        reply.data = QByteArray(1, char(0xF0));
        return true;
    case 64: {
        if (m.blobs.contains(QStringLiteral("measure"))) {
            reply.data = m.blobs.value(QStringLiteral("measure"));
            return true;
        }
        const int selector = first_byte(m.blobs.value(QStringLiteral("selector")));
        QByteArray r;
        r.append(char(1 - selector));
        r.append(QByteArray(3, char(0xFF)));
        r.append(words(n, [](int k) { return uint16_t(int16_t(-40 - k)); }));
        reply.data = r;
        return true;
    }
    default:
        return false;
    }
}

bool answer_link(SimModule& m, const QByteArray& block, uint8_t code, SimDevice::Reply& reply)
{
    const int s = block.size() > 3 ? uint8_t(block[3]) : 0;
    switch (code) {
    case 63:
        reply.data = words(s + 1, [](int k) { return uint16_t(1000 * k + 345); });
        return true;
    case 60: case 61: case 64: case 65: case 66: case 67:
        reply.data = words(s + 1, [code](int k) { return uint16_t(code * 100 + k); });
        return true;
    case 68:
        reply.data = QByteArray(s + 1, 2);
        return true;
    case 69:
        reply.data = m.blobs.value(QStringLiteral("link_state"), QByteArray(1, '\0'));
        return true;
    case 62: case 70: case 71: case 72: case 73: case 74:
        reply.data = QByteArray(1, char(0xF0));
        return true;
    default:
        return false;
    }
}

} // namespace

void register_sim_radio()
{
    SimDevice::register_kind(14, [](SimDevice&, int, SimModule& m, uint8_t code,
                                    const QByteArray& data, SimDevice::Reply& reply) {
        if (m.mode >= m.submodule_types.size() || m.mode >= m.submodule_settings.size())
            return false;
        const QByteArray& block = m.submodule_settings[m.mode];
        switch (m.submodule_types[m.mode] & 0xFF) {
        case 0: return answer_sync(m, block, code, data, reply);
        case 1: return answer_link(m, block, code, reply);
        default: return false;
        }
    });
}
