// A write-back of an unchanged page sends what the device holds: the whole
// device holds values at the edges of its fields, the operator shows each
// page, waits for its settings and presses its write, and every block of the
// device is byte for byte what it was.
#include "line_rig.h"
#include "operator_edit.h"
#include "warning_guard.h"
#include "framework/CKTQ_module_base.h"

#include <QPushButton>
#include <QtEndian>
#include <QtTest>

#include <iterator>
#include <limits>

using __ktq_module::CKTQ_module_base;

namespace {

// Where a block lives on the simulated device: the module of this type (and
// custom id), its settings (sub < 0) or its submodule sub's.
struct block_at
{
    uint16_t kind;
    uint32_t custom;
    int sub;
};

int sim_index(const SimDevice& sim, const block_at& b)
{
    for (int i = 0; i < sim.modules.size(); ++i)
        if ((sim.modules[i].type & 0xFF) == b.kind && sim.modules[i].custom_id == b.custom)
            return i;
    return -1;
}

QByteArray& block_of(SimDevice& sim, const block_at& b)
{
    SimModule& m = sim.modules[sim_index(sim, b)];
    return b.sub < 0 ? m.settings : m.submodule_settings[b.sub];
}

QByteArray le(int64_t v, int width)
{
    QByteArray out(width, '\0');
    for (int k = 0; k < width; ++k)
        out[k] = char(uint64_t(v) >> (8 * k));
    return out;
}

// One value put into a device block before the tool reads it.
struct edge
{
    block_at at;
    int offset;
    QByteArray bytes;
};

// The values each editor must carry back unchanged: past the form's boxes but
// within the fields (widths, signs, micrometres shown as millimetres), and the
// limits of the ranges the device itself sets. The fields wider than an int
// (the axis's G53 offset and units per revolution, the positioner's
// tolerance) take the values given.
QVector<edge> edges(qint64 g53_offset, qint64 vpr, qint64 tolerance)
{
    auto v = [](uint16_t kind, int sub, int offset, int64_t value, int width, uint32_t custom = 0) {
        return edge{{kind, custom, sub}, offset, le(value, width)};
    };
    auto whole = [](uint16_t kind, int sub, const char* hex, uint32_t custom = 0) {
        return edge{{kind, custom, sub}, 0, QByteArray::fromHex(hex)};
    };
    return {
        // Blocks within every range the device sets, the values below put into them.
        whole(2, 0, "01f7e80370383900 0402"),
        whole(10, 0, "f7 ffffffff ffffff00 ffeeddccbbaa c0a80001 ffff 01"),
        whole(10, 1, "01 00000000 00000000 000000000000 00000000 0000 02"),
        whole(14, 0, "000000000201010001000000010101020103010401050106010701080109010a010b010c010d010e010f01100111011201130100"),
        whole(14, 1, "02abcd1effff01ef"),
        // Kvro and 233/2 at the tops of their ranges, a flag byte of 2.
        whole(2, 1, "01 63 02 63 63 01"),
        whole(2, 2, "70383900 60ea 00 f7 02 01 00 01 01"),
        // System: the cycle time at its top, 100 ms.
        v(0, -1, 0, 100, 2),
        // Sensor axis: signed coefficients, a negative backlash, a wide count.
        v(1, -1, 0, -3, 4), v(1, -1, 4, -7, 4), v(1, -1, 8, 1, 1), v(1, -1, 9, 1, 1),
        v(1, -1, 10, g53_offset, 8), v(1, -1, 18, 2147483647, 4), v(1, -1, 22, 1, 1),
        v(1, -1, 23, 1, 1), v(1, -1, 24, vpr, 8), v(1, -1, 32, -5, 4), v(1, -1, 36, 1, 1),
        v(1, -1, 37, 65535, 2),
        // Incremental encoder: every flag and the strongest filter.
        v(1, 0, 0, 1, 1), v(1, 0, 1, 1, 1), v(1, 0, 2, 1, 1), v(1, 0, 3, 63, 1),
        // SSI: every alarm bit inverted, 24 data bits.
        v(1, 1, 0, 65535, 2), v(1, 1, 2, 24, 1), v(1, 1, 3, 2, 1), v(1, 1, 5, 1, 1),
        v(1, 1, 6, 100, 1),
        // BiSS-C: polynomial 0, 26 data bits, 8 error bits, start value 255.
        v(1, 2, 0, 26, 1), v(1, 2, 1, 8, 1), v(1, 2, 2, 1, 1), v(1, 2, 3, 0, 1), v(1, 2, 4, 255, 1),
        v(1, 2, 5, 255, 1),
        // Analog: its limits at the top of their 16 bits.
        v(1, 3, 0, 0, 2), v(1, 3, 2, 65535, 2), v(1, 3, 4, 65535, 2), v(1, 3, 6, 65535, 2),
        v(1, 3, 8, 100, 2),
        // BiSS-B: 64 data bits.
        v(1, 4, 0, 64, 1), v(1, 4, 1, 1, 1),
        // Positioner: the tolerance, 16-bit fields at 65535.
        v(6, -1, 0, tolerance, 4), v(6, -1, 4, 65535, 2), v(6, -1, 6, 65535, 2), v(6, -1, 8, 65535, 2),
        v(6, -1, 10, 65535, 2), v(6, -1, 12, 40000, 2), v(6, -1, 14, 65535, 2), v(6, -1, 16, 65535, 2),
        v(6, -1, 18, 0x01020003, 4), v(6, -1, 22, 0xFFFF0102, 4), v(6, -1, 26, 2, 1), v(6, -1, 27, 1, 1),
        // Discrete positioner: stop zones below 0 and past 100000.
        v(6, 0, 0, -5, 4), v(6, 0, 4, 150000, 4), v(6, 0, 8, -2147483647 - 1, 4), v(6, 0, 12, 2147483647, 4),
        // G-code: 65535 cycles, a pause past 10000.
        v(7, -1, 0, 65535, 2), v(7, -1, 2, 20000, 2), v(7, -1, 28, 1, 1), v(7, -1, 29, 1, 1),
        // Zone: its coordinates at their limits.
        v(9, -1, 0, -999999999, 8), v(9, -1, 8, 999999999, 8), v(9, -1, 16, 1, 1),
        // Spreading machine: micrometres the millimetre boxes must carry exactly.
        v(13, -1, 0, 65535, 2, 1), v(13, -1, 4, 1254, 4, 1), v(13, -1, 8, 4294967295, 4, 1),
        v(13, -1, 12, 1501, 4, 1), v(13, -1, 16, -1, 4, 1), v(13, -1, 20, 105, 2, 1),
        v(13, -1, 22, 2, 1, 1),
        // Wrench: voltages below 10 V and above 30 V, counts past the boxes.
        v(13, -1, 16, 350, 2, 32041), v(13, -1, 18, 5, 2, 32041), v(13, -1, 20, 65535, 2, 32041),
        v(13, -1, 22, 0, 2, 32041), v(13, -1, 26, 255, 1, 32041), v(13, -1, 35, 120, 2, 32041),
        v(13, -1, 43, 1200, 2, 32041), v(13, -1, 45, 65535, 2, 32041), v(13, -1, 47, 2, 1, 32041),
        v(13, -1, 48, 1, 1, 32041), v(13, -1, 0, 65535, 2, 32041), v(13, -1, 29, 1, 2, 32041),
        // 740M panel: elements on the edges of its 128 by 32 screen.
        whole(11, -1, "00080f161d242b323900070e151c232a317f001f00141b222930373e050c131a21282f363d040b121900002e353c030a11"),
        // Virtual I/O: the first timer at its top; math: 9 decimals.
        v(4, -1, 56, 10000, 4), v(12, -1, 0, 9, 1),
        // Virtual sensor: the update interval at its top.
        v(15, -1, 20, 10000, 2),
    };
}

// A page's write: the module (and submodule) it is on and its button.
struct write_row
{
    const char* name;
    block_at at;
    const char* button;
};

const write_row writes[] = {
    {"system", {0, 0, -1}, "System_Settings_set_Btn"},
    {"sensor axis", {1, 0, -1}, "Axis_SetSet_Btn"},
    {"incremental encoder", {1, 0, 0}, "Sensor_Encoder_SetSet_Btn"},
    {"SSI", {1, 0, 1}, "Sensor_SSI_SetSet_Btn"},
    {"BiSS-C", {1, 0, 2}, "Sensor_BISS_Settings_SetSet_Btn"},
    {"analog", {1, 0, 3}, "Sensor_SUI_Settings_SetSet_Btn"},
    {"BiSS-B", {1, 0, 4}, "Sensor_BISS_Settings_SetSet_Btn"},
    {"RS-485 Modbus", {2, 0, 0}, "Modbus_SetSet_Btn"},
    {"Kvro", {2, 0, 1}, "Kvro_Settings_Set_Btn"},
    {"233/2", {2, 0, 2}, "Settings_Set_Btn"},
    {"virtual I/O", {4, 0, -1}, "VirtualIO_SettingsSet_Btn"},
    {"function remap", {5, 0, -1}, "Remap_Settings_set_Btn"},
    {"positioner", {6, 0, -1}, "Positioner_Settings_Set_Btn"},
    {"discrete positioner", {6, 0, 0}, "Positioner_SubSettings_Set_Btn"},
    {"G-code", {7, 0, -1}, "Gmachine_Settings_Set_Btn"},
    {"zone", {9, 0, -1}, "Zone_settings_set_Btn"},
    {"Ethernet Modbus RTU", {10, 0, 0}, "Ethernet_Settings_Set_Btn"},
    {"Ethernet Modbus TCP", {10, 0, 1}, "Ethernet_Settings_Set_Btn"},
    {"740M panel", {11, 0, -1}, "GUI_Settings_Set_Btn"},
    {"math", {12, 0, -1}, "Mat_SettingsSave_Btn"},
    {"wrench", {13, 32041, -1}, "Settings_Set_Btn"},
    {"spreading machine", {13, 1, -1}, "SettingsSet_Btn"},
    {"radio sync", {14, 0, 0}, "SettingsSet_Btn"},
    {"radio link", {14, 0, 1}, "SetConf_Btn"},
    {"virtual sensor", {15, 0, -1}, "SetSettings_Btn"},
};

// A block's name in the messages: "module 6 (type 0a06) submodule 0".
QString block_name(const SimDevice& sim, int i, int sub, const QString& record = QString())
{
    QString at = QStringLiteral("module %1 (type %2)").arg(i).arg(sim.modules[i].type, 4, 16, QLatin1Char('0'));
    if (sub >= 0)
        at += QStringLiteral(" submodule %1").arg(sub);
    if (!record.isEmpty())
        at += QLatin1Char(' ') + record;
    return at;
}

// The hydro-key records and the 740M texts, written with code 30 beside their block.
bool is_record(const QString& blob)
{
    return blob.startsWith(QLatin1String("key")) || blob == QLatin1String("strings");
}

// Every block and record the device holds for the tool to write.
QMap<QString, QByteArray> device_blocks(const SimDevice& sim)
{
    QMap<QString, QByteArray> out;
    for (int i = 0; i < sim.modules.size(); ++i) {
        const SimModule& m = sim.modules[i];
        if (!m.settings.isEmpty())
            out[block_name(sim, i, -1)] = m.settings;
        for (int k = 0; k < m.submodule_settings.size(); ++k)
            if (!m.submodule_settings[k].isEmpty())
                out[block_name(sim, i, k)] = m.submodule_settings[k];
        for (auto b = m.blobs.cbegin(); b != m.blobs.cend(); ++b)
            if (is_record(b.key()))
                out[block_name(sim, i, -1, b.key())] = b.value();
    }
    return out;
}

// The writes the device received for module i (settings, submodule
// settings, records and chunks of its own).
int writes_to(const SimDevice& sim, int i)
{
    int n = 0;
    for (const SimRequest& q : sim.requests)
        if (q.module == i && (q.code == 8 || q.code == 10 || (q.code >= 28 && q.code <= 30)))
            ++n;
    return n;
}

QWidget* page_of(module_rig& r, int i, int sub)
{
    auto* m = dynamic_cast<CKTQ_module_base*>(r.module(i));
    if (sub < 0)
        return dynamic_cast<QWidget*>(r.module(i));
    return dynamic_cast<QWidget*>(m->submodules.value(sub));
}

} // namespace

class tst_write_back : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void unchanged_pages_leave_the_device_as_it_was_data();
    void unchanged_pages_leave_the_device_as_it_was();
};

void tst_write_back::unchanged_pages_leave_the_device_as_it_was_data()
{
    QTest::addColumn<modbus_tunnel::form_t>("form");
    QTest::addColumn<qint64>("g53_offset");
    QTest::addColumn<qint64>("vpr");
    QTest::addColumn<qint64>("tolerance");
    const struct
    {
        const char* name;
        qint64 g53_offset, vpr, tolerance;
    } wide[] = {
        {"past 32 bits", 5000000001LL, 5000000000LL, 3000000000LL},
        {"at the ends of 64 and 32 bits", std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
         4294967295LL},
        {"below 32 bits", -5000000001LL, -5, 2147483648LL},
    };
    // Both forms of the line once; the other wide values on one of them.
    for (const auto& w : wide) {
        QTest::newRow(qPrintable(QStringLiteral("RTU, %1").arg(QLatin1String(w.name))))
            << modbus_tunnel::form_t::RTU << w.g53_offset << w.vpr << w.tolerance;
        if (&w == wide)
            QTest::newRow(qPrintable(QStringLiteral("MBAP, %1").arg(QLatin1String(w.name))))
                << modbus_tunnel::form_t::MBAP << w.g53_offset << w.vpr << w.tolerance;
    }
}

void tst_write_back::unchanged_pages_leave_the_device_as_it_was()
{
    QFETCH(modbus_tunnel::form_t, form);
    QFETCH(qint64, g53_offset);
    QFETCH(qint64, vpr);
    QFETCH(qint64, tolerance);
    line_rig f(form);
    module_rig& r = f.r;
    // Blocks the device makes on first use, made now so that they hold edges too.
    for (int i = 0; i < r.sim.modules.size(); ++i) {
        SimModule& m = r.sim.modules[i];
        const int kind = m.type & 0xFF;
        if (kind == 6 && m.settings.isEmpty())
            m.settings = QByteArray(28, '\0');
        if (kind == 6 && m.submodule_settings.value(0).isEmpty())
            m.submodule_settings[0] = QByteArray(16, '\0');
        if (kind == 7 && m.settings.isEmpty())
            m.settings = QByteArray(32, '\0');
        // Virtual I/O and function remap at their default counts (3, 2, 1 and 2, 2, 1).
        if (kind == 4 && m.settings.isEmpty())
            m.settings = QByteArray(88, '\0');
        if (kind == 5 && m.settings.isEmpty())
            m.settings = QByteArray(20, '\0');
        // The wrench's hydro keys: factors and moments at the top of their 16 bits.
        if (kind == 13 && m.custom_id == 32041)
            for (int k = 0; k < 5; ++k) {
                QByteArray key = QByteArray("S") + QByteArray::number(75 + k);
                key.append(QByteArray(20 - key.size(), '\0'));
                key += le(65535, 2) + le(1, 2) + le(65535, 2);
                for (int n = 1; n <= 15; ++n)
                    key += le(4000 * n + 35, 2);
                key += le(65535, 2) + le(0, 2) + le(65535, 2);
                m.blobs[QStringLiteral("key%1").arg(k)] = key;
            }
    }
    for (const edge& e : edges(g53_offset, vpr, tolerance)) {
        QByteArray& b = block_of(r.sim, e.at);
        QVERIFY2(e.offset + e.bytes.size() <= b.size(), qPrintable(QStringLiteral("edge at %1").arg(e.offset)));
        b.replace(e.offset, e.bytes.size(), e.bytes);
    }
    const QMap<QString, QByteArray> held = device_blocks(r.sim);
    QVERIFY(r.discover());
    page_tour::show_like_main_window(r, QSize(1000, 700));

    QStringList changed;
    QSet<QString> seen;
    QSet<QString> written;   // the blocks a page's write reached
    for (const write_row& w : writes) {
        const int i = sim_index(r.sim, w.at);
        QVERIFY2(i >= 0, w.name);
        auto* m = dynamic_cast<CKTQ_module_base*>(r.module(i));
        QVERIFY2(m, w.name);
        if (w.at.sub >= 0)
            r.sim.modules[i].mode = uint8_t(w.at.sub);
        r.show(uint8_t(i));
        QVERIFY2(r.tick_until([&] {
                     return loaded(r, i) && (w.at.sub < 0 || (m->mode_known && m->mode == w.at.sub));
                 }),
                 w.name);
        auto* top = dynamic_cast<QWidget*>(r.module(i));
        QWidget* page = page_of(r, i, w.at.sub);
        QVERIFY2(page, w.name);
        auto* b = module_rig::child<QPushButton>(page, w.button);
        // Every part of the page looked at, then the one with the button.
        for (QStackedWidget* s : page_tour::own_stacks(top, w.at.sub < 0 ? nullptr : page))
            for (int k = 0; k < s->count(); ++k)
                page_tour::show_widget(r, s->widget(k), top);
        page_tour::show_widget(r, b, top);
        r.ticks(10);
        QVERIFY2(b->isEnabled(), qPrintable(QStringLiteral("%1: %2 not enabled").arg(w.name, w.button)));
        const int before = writes_to(r.sim, i);
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY2(r.tick_until([&] { return writes_to(r.sim, i) > before; }, 50), w.name);
        r.ticks(200);
        written.insert(block_name(r.sim, i, w.at.sub));
        for (auto b = r.sim.modules[i].blobs.cbegin(); b != r.sim.modules[i].blobs.cend(); ++b)
            if (is_record(b.key()) && r.sim.count_requests(uint8_t(i), 30) > 0)
                written.insert(block_name(r.sim, i, -1, b.key()));
        const QMap<QString, QByteArray> now = device_blocks(r.sim);
        for (auto h = held.cbegin(); h != held.cend(); ++h)
            if (now.value(h.key()) != h.value() && !seen.contains(h.key())) {
                seen.insert(h.key());
                changed << QStringLiteral("%1 after %2: %3 -> %4")
                               .arg(h.key(), QLatin1String(w.name), QString::fromLatin1(h.value().toHex()),
                                    QString::fromLatin1(now.value(h.key()).toHex()));
            }
    }
    const QMap<QString, QByteArray> now = device_blocks(r.sim);
    int unchanged = 0;
    for (const QString& b : written)
        unchanged += now.value(b) == held.value(b);
    qInfo("%d writes; %d of %d written device blocks unchanged", int(std::size(writes)), unchanged,
          int(written.size()));
    for (const QString& c : changed)
        qInfo("%s", qPrintable(c));
    QVERIFY2(changed.isEmpty(), "a write-back changed the device");
    // Every block the device holds was written by some page.
    for (auto h = held.cbegin(); h != held.cend(); ++h)
        QVERIFY2(written.contains(h.key()), qPrintable(h.key() + " never written"));
    QCOMPARE(unchanged, int(written.size()));
}

QTEST_MAIN(tst_write_back)
#include "tst_write_back.moc"
