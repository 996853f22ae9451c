#include "SimDevice.h"

#include <QtEndian>

// G-code machine (kind 7).
//   Geometry, answered as given (so a test can give a wrong length):
//     blobs["memory_size"] (u32, 1024), ["page_size"] (u32, 128),
//     ["max_programs"] (1 byte, 4), ["temp_param_count"] (1 byte, 4).
//   settings (generic, codes 7/8): the 32-byte block; made on the first
//     request (cycles 1, reference search 2) when the test gave none.
//   Status, answered as given: blobs["machine_state"], ["run_result"] (1 byte),
//     ["cycle"], ["frame_number"] (2 bytes), ["frame_text"] (any), ["program_number"] (1).
//   Run commands 29, 31, 32, 33 are acknowledged.
//   Temporary parameters: blobs["params"], 4 bytes each; 40 stores one, 41
//     reads one; a number at or past the count is refused (41: one byte 0).
//   Upload: 36 puts a 128-byte chunk into the page buffer; 37 commits it to
//     the page (blobs["pages_written"] lists the page numbers); 34 keeps the
//     directory (blobs["directory"]); 38 answers 0 when every program of the
//     directory lies in memory with its CRC-16 after it, else 1.
//     blobs["memory"] is the program memory as written.
namespace {
uint32_t u32_of(const SimModule& m, const char* key, uint32_t fallback)
{
    const QByteArray b = m.blobs.value(QString::fromLatin1(key));
    return b.size() == 4 ? qFromLittleEndian<quint32>(b.constData()) : fallback;
}

int u8_of(const SimModule& m, const char* key, int fallback)
{
    const QByteArray b = m.blobs.value(QString::fromLatin1(key));
    return b.size() == 1 ? uint8_t(b[0]) : fallback;
}

QByteArray u32_bytes(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

bool programs_valid(const SimModule& m)
{
    const QByteArray memory = m.blobs.value(QStringLiteral("memory"));
    const QByteArray dir = m.blobs.value(QStringLiteral("directory"));
    const uint32_t page = u32_of(m, "page_size", 128);
    for (int at = 0; at + 8 <= dir.size(); at += 8) {
        const uint32_t length = qFromLittleEndian<quint32>(dir.constData() + at);
        const uint16_t first = qFromLittleEndian<quint16>(dir.constData() + at + 4);
        if (first == 0)
            continue;   // a slot without a program
        const qint64 start = qint64(first) * page;
        if (start + length + 2 > memory.size())
            return false;
        const QByteArray text = memory.mid(int(start), int(length));
        const uint16_t stored = qFromLittleEndian<quint16>(memory.constData() + start + length);
        if (sim_frame::crc16(text) != stored)
            return false;
    }
    return true;
}
} // namespace

void register_sim_gmachine()
{
    SimDevice::register_kind(7, [](SimDevice&, int, SimModule& m, uint8_t code,
                                   const QByteArray& data, SimDevice::Reply& reply) {
        const QByteArray ack(1, char(0xF0));
        const QByteArray refused(1, char(0x00));
        const uint32_t memory_size = u32_of(m, "memory_size", 1024);
        const uint32_t page = u32_of(m, "page_size", 128);
        QByteArray& memory = m.blobs[QStringLiteral("memory")];
        if (memory.size() != int(qMin<uint32_t>(memory_size, 1u << 24)))
            memory = QByteArray(int(qMin<uint32_t>(memory_size, 1u << 24)), '\0');
        switch (code) {
        case 7:
        case 8:
            if (m.settings.isEmpty()) {
                m.settings = QByteArray(32, '\0');
                m.settings[0] = 1;
                m.settings[28] = 2;
            }
            return false;
        case 20:
            reply.data = m.blobs.value(QStringLiteral("machine_state"), QByteArray(1, '\0'));
            return true;
        case 21:
            reply.data = m.blobs.value(QStringLiteral("run_result"), QByteArray(1, '\0'));
            return true;
        case 22:
            reply.data = m.blobs.value(QStringLiteral("cycle"), QByteArray(2, '\0'));
            return true;
        case 23:
            reply.data = m.blobs.value(QStringLiteral("frame_number"), QByteArray(2, '\0'));
            return true;
        case 24:
            reply.data = m.blobs.value(QStringLiteral("frame_text"));
            return true;
        case 25:
            reply.data = m.blobs.value(QStringLiteral("program_number"), QByteArray(1, '\0'));
            return true;
        case 26:
            reply.data = m.blobs.value(QStringLiteral("memory_size"), u32_bytes(1024));
            return true;
        case 27:
            reply.data = m.blobs.value(QStringLiteral("page_size"), u32_bytes(128));
            return true;
        case 28:
            reply.data = m.blobs.value(QStringLiteral("max_programs"), QByteArray(1, char(4)));
            return true;
        case 42:
            reply.data = m.blobs.value(QStringLiteral("temp_param_count"), QByteArray(1, char(4)));
            return true;
        case 29:
        case 31:
        case 32:
        case 33:
            reply.data = ack;
            return true;
        case 40:
        case 41: {
            const int count = u8_of(m, "temp_param_count", 4);
            QByteArray& params = m.blobs[QStringLiteral("params")];
            if (params.size() < 4 * count)
                params.resize(4 * count);
            const int n = data.isEmpty() ? 255 : uint8_t(data[0]);
            if (n >= count || data.size() != (code == 40 ? 5 : 1)) {
                reply.data = refused;
                return true;
            }
            if (code == 40) {
                params.replace(4 * n, 4, data.mid(1, 4));
                reply.data = ack;
            } else {
                reply.data = params.mid(4 * n, 4);
            }
            return true;
        }
        case 36: {
            QByteArray& buffer = m.blobs[QStringLiteral("page_buffer")];
            if (buffer.size() != int(page))
                buffer = QByteArray(int(page), '\0');
            const int chunk = data.isEmpty() ? 255 : uint8_t(data[0]);
            if (data.size() != 129 || (chunk + 1) * 128 > int(page)) {
                reply.data = refused;
                return true;
            }
            buffer.replace(chunk * 128, 128, data.mid(1));
            reply.data = ack;
            return true;
        }
        case 37: {
            const int n = data.size() == 1 ? uint8_t(data[0]) : -1;
            const QByteArray buffer = m.blobs.value(QStringLiteral("page_buffer"));
            if (n < 1 || qint64(n + 1) * page > memory.size() || buffer.size() != int(page)) {
                reply.data = refused;
                return true;
            }
            memory.replace(n * int(page), int(page), buffer);
            m.blobs[QStringLiteral("pages_written")].append(char(n));
            reply.data = ack;
            return true;
        }
        case 34:
            if (data.size() != 8 * u8_of(m, "max_programs", 4)) {
                reply.data = refused;
                return true;
            }
            m.blobs[QStringLiteral("directory")] = data;
            reply.data = ack;
            return true;
        case 38:
            reply.data = QByteArray(1, programs_valid(m) ? char(0) : char(1));
            return true;
        default:
            return false;
        }
    });
}
