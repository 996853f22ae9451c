#pragma once
// The shared rig for module and page tests: the simulated device behind the
// stub transport, the link context and the module list, driven by the real
// poll tick (run_exchange) and the shown page's refresh_view, as the main
// window does. Tests link ktq_app.
#include "SimDevice.h"
#include "StubLink.h"
#include "tick_until.h"
#include "app/poll_cycle.h"
#include "discovery/Cdevice_invetigator.h"
#include "framework/CKTQ_module_interface.h"
#include "framework/device_record.h"
#include "widgets/page_area.h"
#include "framework/system_log.h"
#include "link/link_context.h"

#include <QTabWidget>
#include <QWidget>

// Warns about every answer in `answer` that takes more than the request
// before it said (the queue's stated sizes of the packet just sent).
void hold_answers_to_stated(const link_context& link, const QByteArray& answer);

struct module_rig
{
    SimDevice sim;
    StubLink transport;
    link_context link;
    device_record device;
    QTabWidget tabs;
    QVector<log_entry> logs;
    int ticks_run = 0;
    // Holds every answer against the size its request stated (a warning, so
    // the test fails); off for tests whose device answers wrongly on purpose.
    bool strict_answers = false;

    // max_packet: the transport's limit (USB 249, RTU 252, MBAP 255).
    explicit module_rig(int max_packet = 249) : transport(0, max_packet)
    {
        transport.sim = &sim;
        link.device = &device;
        link.transport = &transport;
        transport.open(0);
        link.reset_tx();
        link.rx_packet.init(link.rx_buffer, sizeof(link.rx_buffer), false);
        link.connection_state = CONNECTION_NONE;
        link.skip_receive = 1;
        // The main window's page-change rule.
        QObject::connect(&tabs, &QTabWidget::currentChanged, &tabs, [this](int) {
            auto* m = dynamic_cast<__ktq_module::CKTQ_module_interface*>(page_area::page_in(tabs.currentWidget()));
            if (m && m->get_index() < device.modules.size())
                device.current_module = m->get_index();
        });
        system_log.clear();
    }
    ~module_rig() { device.clear_modules(); }
    module_rig(const module_rig&) = delete;
    module_rig& operator=(const module_rig&) = delete;

    // Discovery through the real factory; true once the structure is read.
    bool discover(int max_ticks = 3000)
    {
        auto* disc = new Cdevice_invetigator(&link, &tabs, device.user_data);
        device.insert_module(disc);
        disc->start();
        for (int i = 0; i < max_ticks; ++i) {
            tick();
            for (const auto& e : logs)
                if (e.text == QStringLiteral("Структура устройства определена"))
                    return true;
        }
        return false;
    }

    // Without discovery: the next module of the list (index = its position),
    // owned by the list. A null entry stands for a module the test leaves out.
    template <class M>
    M* add(M* m)
    {
        device.modules.append(m);
        if (auto* page = dynamic_cast<QWidget*>(static_cast<__ktq_module::CKTQ_module_interface*>(m)))
            tabs.addTab(page, m->get_name());
        return m;
    }

    // The page the operator looks at (its state and mode are asked for).
    void show(uint8_t index)
    {
        device.current_module = index;
        if (auto* page = dynamic_cast<QWidget*>(module(index)))
            tabs.setCurrentWidget(page_area::tab_of(page));
        device.current_module = index;
    }

    __ktq_module::CKTQ_module_interface* module(int index) const { return device.module_at(index); }

    template <class T>
    T* module_as(int index) const
    {
        return dynamic_cast<T*>(module(index));
    }

    // One poll tick: exchange, then the shown page's refresh.
    void tick()
    {
        run_exchange(link, device);
        if (strict_answers)
            check_stated_answers();
        ++ticks_run;
        if (auto* m = device.module_at(device.current_module))
            m->refresh_view();
        drain();
    }

    // Every answer the device gave to the packet just sent, held against what
    // its request said the answer takes: a size stated too small would let a
    // tick's answers outgrow the packet.
    void check_stated_answers() { hold_answers_to_stated(link, transport.last_answer); }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }

    // Polls until done holds, at most `most` polls; whether it holds.
    bool tick_until(const std::function<bool()>& done, int most = 400)
    {
        return ::tick_until([this] { tick(); }, done, most);
    }

    // The operator looks at the system page for `away` polls, then at this page again.
    void show_again(uint8_t index, int away = 1)
    {
        show(0);
        ticks(away);
        show(index);
    }

    // The device switches the module off for `off` polls, then on again: the
    // next poll finds it on.
    void off_and_on(int index, int off = 3)
    {
        sim.modules[index].state = 1;
        ticks(off);
        sim.modules[index].state = 0;
    }

    void drain()
    {
        log_entry e;
        while (system_log.take(e))
            logs.append(e);
    }

    // "level text" of every log entry so far; cleared by take_logs.
    QStringList log_lines() const
    {
        QStringList out;
        for (const auto& e : logs)
            out << QStringLiteral("%1 %2").arg(e.level).arg(e.text);
        return out;
    }
    QStringList take_logs()
    {
        drain();
        const QStringList out = log_lines();
        logs.clear();
        return out;
    }

    // The data of every request of this code the device received for the module.
    QVector<QByteArray> sent(uint8_t module_index, uint8_t code) const
    {
        QVector<QByteArray> out;
        for (const auto& r : sim.requests)
            if (r.module == module_index && r.code == code)
                out << r.data;
        return out;
    }

    template <class T>
    static T* child(const QWidget* w, const char* name)
    {
        T* found = w->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no widget %s", name);
        return found;
    }
};
