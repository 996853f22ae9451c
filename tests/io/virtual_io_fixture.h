/*
 * Puts one page on the shared rig in front of a simulated device whose "counts" blob sets how many
 * items it reports. The constructor prepares the device side before the page is shown, and the
 * helpers then work the page's widgets and read back what was sent.
 */
#pragma once
// The virtual I/O page as module 1 of the shared rig (module 0's slot left empty).
#include "io_page_fixture.h"
#include "modules/io/module_virtual_io_wnd.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

constexpr uint8_t vio_index = 1;

struct virtual_io_fixture : io_page_fixture<module_virtual_io_wnd>
{
    // counts: logic inputs, timers, logic outputs as the device reports them.
    explicit virtual_io_fixture(const QByteArray& counts = QByteArray("\x03\x02\x01", 3), int max_packet = 249)
        : io_page_fixture(vio_index, max_packet, [](const module_virtual_io_wnd& w) { return w.blob_loaded(); }, 100)
    {
        // The counters are static, so values left by an earlier fixture would carry over.
        __ktq_m_virtual_io::CKTQ_virtual_io::fetch_counter = 0;
        __ktq_m_virtual_io::CKTQ_virtual_io::live_counter = 0;
        r.sim.add_system_module();
        r.sim.add_module(0x0A04);
        r.sim.modules[vio_index].blobs[QStringLiteral("counts")] = counts;
        // The null entry takes slot 0, so the page added next lands at vio_index, matching its
        // device in r.sim.modules.
        r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_virtual_io_wnd(nullptr, 0x0A04, &r.link, vio_index, r.device.user_data));
        r.show(vio_index);
        r.tabs.show();
    }

    int blob_size() const
    {
        const QByteArray c = r.sim.modules[vio_index].blobs.value(QStringLiteral("counts"));
        // The casts keep a count above 127 from going negative where char is signed; the default
        // 3, 2, 1 gives 44 + 24 + 16 + 4 = 88.
        return 44 + 8 * uint8_t(c[0]) + 8 * uint8_t(c[1]) + 4 * uint8_t(c[2]);
    }


    QByteArray model_blob() const
    {
        const std::vector<uint8_t> b = w->build_blob();
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    }

    // What "Установить" sends now.
    QByteArray written()
    {
        const int before = r.sent(vio_index, 8).size();
        QTest::mouseClick(child<QPushButton>("VirtualIO_SettingsSet_Btn"), Qt::LeftButton);
        r.tick();
        const QVector<QByteArray> writes = r.sent(vio_index, 8);
        // Exactly one new write counts; none, or two from one click, gives the marker text.
        return writes.size() == before + 1 ? writes.last() : QByteArray("nothing written");
    }

    // The operator picks a row with the keyboard.
    void pick(const char* name, int row)
    {
        QComboBox* box = child(name);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }

    void next_page() { QTest::mouseClick(child<QPushButton>("VirtualIO_GroupField_Switch_Btn"), Qt::LeftButton); }
};
