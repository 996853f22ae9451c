#pragma once
// A device with the system module and a G-code machine (index 1), its page
// made as the factory makes it and shown, driven by the shared rig.
#include "module_rig.h"
#include "modules/motion/module_g_code_wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtEndian>
#include <QtTest>

constexpr uint8_t gm_index = 1;

inline QByteArray le32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

struct gmachine_bench
{
    module_rig rig;
    module_g_code_wnd* wnd = nullptr;

    explicit gmachine_bench(uint32_t memory = 1024, uint32_t page = 128, int programs = 4)
    {
        __ktq_m_gmachine::CKTQ_gmachine::settings_poll_counter = 0;
        __ktq_m_gmachine::CKTQ_gmachine::status_poll_counter = 0;
        rig.sim.add_system_module();
        rig.sim.add_module(0x0A07);
        dev().blobs["memory_size"] = le32(memory);
        dev().blobs["page_size"] = le32(page);
        dev().blobs["max_programs"] = QByteArray(1, char(programs));
        rig.add<__ktq_module::CKTQ_module_interface>(nullptr);
        wnd = rig.add(new module_g_code_wnd(nullptr, 0x0A07, &rig.link, gm_index, rig.device.user_data));
        rig.show(gm_index);
    }

    SimModule& dev() { return rig.sim.modules[gm_index]; }
    template <class T>
    T* w(const char* name) const { return module_rig::child<T>(wnd, name); }

    // Switched on, geometry and settings read.
    void bring_up()
    {
        for (int i = 0; i < 20 && (wnd->get_state() != 0 || wnd->settings_needed); ++i)
            rig.tick();
        QVERIFY(wnd->get_state() == 0);
        QCOMPARE(int(wnd->settings_needed), 0);
        rig.take_logs();
    }

    // The transfer records the device received, as "code" or "code:first data byte".
    QStringList transfer_records(int from = 0) const
    {
        QStringList out;
        for (int i = from; i < rig.sim.requests.size(); ++i) {
            const SimRequest& r = rig.sim.requests[i];
            if (r.module != gm_index)
                continue;
            if (r.code == 36 || r.code == 37)
                out << QStringLiteral("%1:%2").arg(r.code).arg(r.data.isEmpty() ? -1 : int(uint8_t(r.data[0])));
            else if (r.code == 34 || r.code == 38)
                out << QString::number(r.code);
        }
        return out;
    }

    // Ticks until the transfer is idle again; the number of ticks it took.
    int run_transfer(int limit = 2000)
    {
        int n = 0;
        while (wnd->write_state != 0 && n < limit) {
            rig.tick();
            ++n;
        }
        return n;
    }

    bool build(const QVector<QByteArray>& texts)
    {
        QVector<const char*> p;
        for (const QByteArray& t : texts)
            p << t.constData();
        return wnd->build_program_image(p.constData(), uint8_t(texts.size()));
    }

    static QString line(const QString& text, int level)
    {
        return QStringLiteral("%1 Процессор g-кодов:  %2").arg(level).arg(text);
    }
};
