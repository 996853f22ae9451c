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

struct gmachine_fixture
{
    module_rig r;
    module_g_code_wnd* w = nullptr;

    explicit gmachine_fixture(uint32_t memory = 1024, uint32_t page = 128, int programs = 4)
    {
        __ktq_m_gmachine::CKTQ_gmachine::settings_poll_counter = 0;
        __ktq_m_gmachine::CKTQ_gmachine::status_poll_counter = 0;
        r.sim.add_system_module();
        r.sim.add_module(0x0A07);
        dev().blobs["memory_size"] = le32(memory);
        dev().blobs["page_size"] = le32(page);
        dev().blobs["max_programs"] = QByteArray(1, char(programs));
        r.add<__ktq_module::CKTQ_module_interface>(nullptr);
        w = r.add(new module_g_code_wnd(nullptr, 0x0A07, &r.link, gm_index, r.device.user_data));
        r.show(gm_index);
    }

    SimModule& dev() { return r.sim.modules[gm_index]; }
    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    // Switched on, geometry and settings read.
    void bring_up()
    {
        for (int i = 0; i < 20 && (w->get_state() != 0 || w->settings_fetch.needed); ++i)
            r.tick();
        QVERIFY(w->get_state() == 0);
        QCOMPARE(int(w->settings_fetch.needed), 0);
        r.take_logs();
    }

    // The transfer records the device received, as "code" or "code:first data byte".
    QStringList transfer_records(int from = 0) const
    {
        QStringList out;
        for (int i = from; i < r.sim.requests.size(); ++i) {
            const SimRequest& q = r.sim.requests[i];
            if (q.module != gm_index)
                continue;
            if (q.code == 36 || q.code == 37)
                out << QStringLiteral("%1:%2").arg(q.code).arg(q.data.isEmpty() ? -1 : int(uint8_t(q.data[0])));
            else if (q.code == 34 || q.code == 38)
                out << QString::number(q.code);
        }
        return out;
    }

    // Ticks until the transfer is idle again; the number of ticks it took.
    int run_transfer(int limit = 2000)
    {
        int n = 0;
        while (w->upload.active() && n < limit) {
            r.tick();
            ++n;
        }
        return n;
    }

    bool build(const QVector<QByteArray>& texts)
    {
        QVector<const char*> p;
        for (const QByteArray& t : texts)
            p << t.constData();
        return w->build_program_image(p.constData(), uint8_t(texts.size()));
    }

    static QString line(const QString& text, int level)
    {
        return QStringLiteral("%1 Процессор g-кодов:  %2").arg(level).arg(text);
    }
};
