#pragma once
// Fixtures shared by the communication module tests: a device with one
// container module at index 1 brought up through discovery and the real
// factory, and a window-less submodule fed record by record.
#include "module_rig.h"
#include "packet_fill.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"
#include "requests/module_requests.h"

#include "log_lines.h"

#include <QtTest>
#include <cstring>
#include <type_traits>

constexpr uint8_t comm_index = 1;

// The container at index 1 with its submodules and their blocks; bring_up()
// does discovery, shows its page, and waits until it is switched on, its mode
// known and the active submodule's settings fetched.
struct comm_fixture
{
    module_rig r;

    comm_fixture(uint16_t type, const QVector<uint16_t>& subs, const QVector<QByteArray>& blocks,
                 uint8_t mode = 0)
    {
        r.sim.add_system_module();
        const int i = r.sim.add_module(type, subs);
        for (int k = 0; k < blocks.size() && k < subs.size(); ++k)
            r.sim.modules[i].submodule_settings[k] = blocks[k];
        r.sim.modules[i].mode = mode;
    }

    SimModule& device_module() { return r.sim.modules[comm_index]; }

    // Discovery, then the container's page shown; no tick of its own yet.
    bool start()
    {
        if (!r.discover())
            return false;
        // Shown, so that the forms' layouts give every editor its place for the clicks.
        r.tabs.show();
        r.show(comm_index);
        return true;
    }

    // Discovery, then the container's page; true once its submodule has its settings.
    bool bring_up(int max_ticks = 60)
    {
        if (!start())
            return false;
        for (int t = 0; t < max_ticks; ++t) {
            r.tick();
            auto* m = container();
            if (m && m->state == 0 && m->mode_known) {
                auto* s = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(m->active_submodule());
                if (!s || !s->settings_fetch.needed)
                    return true;
            }
        }
        return false;
    }

    __ktq_module::CKTQ_module_base* container() const
    {
        return dynamic_cast<__ktq_module::CKTQ_module_base*>(r.module(comm_index));
    }

    template <class T>
    T* sub(int i) const
    {
        auto* m = container();
        return m && i < m->submodules.size() ? dynamic_cast<T*>(m->submodules[i]) : nullptr;
    }

    // Requests of this code to the container since the log was cleared.
    QVector<QByteArray> sent(uint8_t code) const { return r.sent(comm_index, code); }

    // The codes of the records of the last packet sent, other than the tick's own 3 and 5.
    QVector<int> last_codes() const
    {
        QVector<int> out;
        if (r.transport.sent.isEmpty())
            return out;
        for (const auto& rec : parse_packet(r.transport.sent.last()))
            if (rec.module == comm_index && rec.code != 3 && rec.code != 5)
                out << rec.code;
        return out;
    }

    // The next `ticks` ticks, counted from 0: those whose packet asked the
    // container with this code.
    QVector<int> send_ticks(uint8_t code, int ticks)
    {
        QVector<int> at;
        for (int t = 0; t < ticks; ++t) {
            r.tick();
            if (last_codes().contains(code))
                at << t;
        }
        return at;
    }
};

// A submodule object without its window.
template <class T>
struct windowless : T
{
    explicit windowless(link_context* l) : T(0, l, comm_index, nullptr) {}
    void refresh_view() override {}
};

// One submodule on a link of its own, fed record by record; each poll gets
// a fresh packet, as a tick starts one.
template <class T>
struct submodule_fixture
{
    link_context link;
    device_record device;
    windowless<T> w{&link};

    submodule_fixture()
    {
        link.device = &device;
        start_tick();
        system_log.clear();
    }

    void start_tick() { link.reset_tx(); }

    // This packet full and the next one too: what is queued now is refused.
    void fill_up()
    {
        fill_after_own_requests(link, comm_index);
        QCOMPARE(int(link.tx_packet.get_length()), int(link.tx_packet.get_capacity()));
    }

    // The records queued since start_tick, as "code:hexdata".
    QStringList queued() const
    {
        QStringList out;
        for (const auto& rec : parse_packet(QByteArray(reinterpret_cast<const char*>(link.tx_buffer),
                                                       link.tx_packet.get_length())))
            out << QStringLiteral("%1:%2").arg(rec.code).arg(QString::fromLatin1(rec.data.toHex(' ')));
        return out;
    }

    // In a packet the next record follows the data: non-zero bytes after it
    // make a read past the record's length show.
    void reply(uint8_t code, const QByteArray& data)
    {
        const QByteArray packet = data + QByteArray(8, '\xEE');
        w.process_reply(make_record(code, packet.constData(), data.size()));
    }

    // One poll in a packet of its own, after its waits' step, as a tick
    // runs them, then the tick's receive; what it queued.
    QStringList poll()
    {
        start_tick();
        if constexpr (std::is_base_of_v<__ktq_submodule::CKTQ_submodule_interface, T>)
            w.step_waits(true);
        else
            w.step_waits();
        w.poll();
        link.clock.received();
        return queued();
    }

    QStringList logs()
    {
        return take_log_lines();
    }
};

inline QByteArray bytes_of(const uint8_t* p, int n)
{
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// A click on a check box's indicator (a box without text is wider than what it reacts to).
inline void click_box(QWidget* box)
{
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}
