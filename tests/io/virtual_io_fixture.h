#pragma once
// The virtual I/O page as module 1 of the shared rig (module 0's slot left empty).
#include "module_rig.h"
#include "modules/io/module_virtual_io_wnd.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

constexpr uint8_t vio_index = 1;

struct vio_rig : module_rig
{
    module_virtual_io_wnd* vio = nullptr;

    // counts: logic inputs, timers, logic outputs as the device reports them.
    explicit vio_rig(const QByteArray& counts = QByteArray("\x03\x02\x01", 3), int max_packet = 249)
        : module_rig(max_packet)
    {
        __ktq_m_virtual_io::CKTQ_virtual_io::fetch_counter = 0;
        __ktq_m_virtual_io::CKTQ_virtual_io::live_counter = 0;
        sim.add_system_module();
        sim.add_module(0x0A04);
        sim.modules[vio_index].blobs[QStringLiteral("counts")] = counts;
        add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        vio = add(new module_virtual_io_wnd(nullptr, 0x0A04, &link, vio_index, device.user_data));
        show(vio_index);
        tabs.show();
    }

    SimModule& dev() { return sim.modules[vio_index]; }
    int blob_size() const
    {
        const QByteArray c = sim.modules[vio_index].blobs.value(QStringLiteral("counts"));
        return 44 + 8 * uint8_t(c[0]) + 8 * uint8_t(c[1]) + 4 * uint8_t(c[2]);
    }

    bool run_until_loaded(int max_ticks = 100)
    {
        for (int i = 0; i < max_ticks; ++i) {
            tick();
            if (vio->get_state() == 0 && !vio->settings_needed && vio->blob_loaded())
                return true;
        }
        return false;
    }

    QVector<int> codes() const
    {
        QVector<int> out;
        for (const auto& r : sim.requests)
            if (r.module == vio_index && r.code != 3 && r.code != 5)
                out << r.code;
        return out;
    }

    // Only the module's texts, "level text" without the name.
    QStringList texts()
    {
        QStringList out;
        const QString prefix = QStringLiteral("Виртуальные входы/выходы:  ");
        for (const QString& l : take_logs()) {
            const int at = l.indexOf(prefix);
            if (at > 0)
                out << l.left(at) + l.mid(at + prefix.size());
        }
        return out;
    }

    QByteArray model_blob() const
    {
        const std::vector<uint8_t> b = vio->build_blob();
        return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
    }

    // What "Установить" sends now.
    QByteArray written()
    {
        const int before = sent(vio_index, 8).size();
        QTest::mouseClick(child<QPushButton>(vio, "VirtualIO_SettingsSet_Btn"), Qt::LeftButton);
        tick();
        const QVector<QByteArray> w = sent(vio_index, 8);
        return w.size() == before + 1 ? w.last() : QByteArray("nothing written");
    }

    template <class T = QComboBox>
    T* w(const char* name) const { return child<T>(vio, name); }

    // The operator picks a row with the keyboard.
    void pick(const char* name, int row)
    {
        QComboBox* box = w(name);
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(box, Qt::Key_Down);
    }

    void next_page() { QTest::mouseClick(w<QPushButton>("VirtualIO_GroupField_Switch_Btn"), Qt::LeftButton); }
};
