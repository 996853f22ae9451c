/*
 * Fills a SimDevice with a fixed configuration: the system module, then one of type 0x0F01 and
 * those from 0x0A02 to 0x0A0F in rising order. Each add yields an index through which the module
 * then receives its settings, submodule settings or named blobs. Where submodule settings are
 * given, they hold one entry per submodule passed to add, so the two lists have to change
 * together.
 */
#include "full_device.h"

#include <QtEndian>

namespace {
QByteArray block(int n, int seed)
{
    // Zero-filled blocks would hide offsets; a pattern keeps every byte distinct
    // enough while staying a plausible settings block for the pages.
    QByteArray b(n, '\0');
    // Seed 1 gives 1, 8, 15 and so on; byte 9 wraps from 64 to 0. As 7 and 64 share no factor,
    // values repeat only after 64 bytes.
    for (int i = 0; i < n; ++i)
        b[i] = char((seed + i * 7) & 0x3F);
    return b;
}
} // namespace

void build_full_device(SimDevice& sim)
{
    // Starting from an empty list lets a second call rebuild the modules instead of appending to
    // them.
    sim.modules.clear();
    sim.device_type = 740;
    sim.add_system_module();
    auto add = [&](uint16_t type, QVector<uint16_t> subs, uint32_t custom) {
        return sim.add_module(type, std::move(subs), custom);
    };

    // Sensor, version 1.5 (39-byte block), with every encoder interface.
    int i = add(0x0F01, {0, 1, 2, 3, 4}, 0);
    sim.modules[i].settings = QByteArray(39, '\0');
    sim.modules[i].submodule_settings = {QByteArray(4, '\0'), QByteArray(11, '\0'),
                                         QByteArray(8, '\0'), QByteArray(10, '\0'),
                                         QByteArray(4, '\0')};

    i = add(0x0A02, {0, 1, 2}, 0);
    // fromHex skips the spaces in the third string, which yields 13 bytes.
    sim.modules[i].submodule_settings = {QByteArray::fromHex("0100c2010000f7000000"),
                                         QByteArray::fromHex("010000011400"),
                                         QByteArray::fromHex("802500008813 01f701010101 00")};

    add(0x0A03, {}, 0);
    add(0x0A04, {}, 0);
    add(0x0A05, {}, 0);

    i = add(0x0A06, {0}, 0);
    sim.modules[i].settings = QByteArray(28, '\0');
    sim.modules[i].submodule_settings = {QByteArray(16, '\0')};

    add(0x0A07, {}, 0);

    i = add(0x0A08, {}, 0);
    sim.modules[i].blobs[QStringLiteral("decimals")] = QByteArray::fromHex("0201");
    sim.modules[i].blobs[QStringLiteral("name0")] = QByteArray("T1");
    sim.modules[i].blobs[QStringLiteral("unit0")] = QByteArray("C");
    sim.modules[i].blobs[QStringLiteral("name1")] = QByteArray("P1");
    sim.modules[i].blobs[QStringLiteral("unit1")] = QByteArray("bar");
    sim.modules[i].blobs[QStringLiteral("values")] = QByteArray::fromHex("d2040000e8030000");

    i = add(0x0A09, {}, 0);
    sim.modules[i].settings = QByteArray(3 * 20, '\0');

    i = add(0x0A0A, {0, 1}, 0);
    sim.modules[i].submodule_settings = {QByteArray(22, '\0'), QByteArray(22, '\0')};

    i = add(0x0A0B, {}, 0);
    sim.modules[i].settings = block(49, 1);
    // Replaces the pattern's first byte, 1, while the other 48 keep theirs.
    sim.modules[i].settings[0] = 0;
    sim.modules[i].blobs[QStringLiteral("strings")] = QByteArray(384, '\0');

    i = add(0x0A0C, {}, 0);
    sim.modules[i].settings = QByteArray(232, '\0');
    // The number fills the first eight bytes, low byte first on any host: 12345 is 0x3039, stored
    // as 39 30 and six zeros. The last two bytes stay zero.
    QByteArray result(10, '\0');
    qToLittleEndian<qint64>(12345, result.data());
    sim.modules[i].blobs[QStringLiteral("results")] = result;

    // One type appears three times, told apart by the custom value; the second gets no settings
    // here, so its index is not kept.
    i = add(0x0A0D, {}, 32041);
    sim.modules[i].settings = QByteArray(51, '\0');
    add(0x0A0D, {}, 2);
    i = add(0x0A0D, {}, 1);
    sim.modules[i].settings = QByteArray(24, '\0');

    i = add(0x0A0E, {0, 1}, 0);
    QByteArray sync(52, '\0');
    sync[4] = 2;
    sim.modules[i].submodule_settings = {sync, QByteArray::fromHex("0100000200000000")};

    i = add(0x0A0F, {}, 0);
    QByteArray vs(24, '\0');
    vs[0] = 1;
    vs[1] = 1;
    sim.modules[i].settings = vs;
}
