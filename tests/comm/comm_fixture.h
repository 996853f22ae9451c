#pragma once
// Helpers shared by the communication module tests: a device with one
// container module at index 1 brought up through discovery and the real
// factory, and a window-less fixture that feeds records to one object.
#include "module_rig.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"

#include <QtTest>
#include <cstring>

constexpr uint8_t comm_index = 1;

// The container at index 1 with its submodules and their blocks; discovery
// done, its page shown, switched on, its mode known and the active
// submodule's settings fetched.
struct comm_rig : module_rig
{
    comm_rig(uint16_t type, const QVector<uint16_t>& subs, const QVector<QByteArray>& blocks,
             uint8_t mode = 0)
    {
        sim.add_system_module();
        const int i = sim.add_module(type, subs);
        for (int k = 0; k < blocks.size() && k < subs.size(); ++k)
            sim.modules[i].submodule_settings[k] = blocks[k];
        sim.modules[i].mode = mode;
    }

    SimModule& device_module() { return sim.modules[comm_index]; }

    // Discovery, then the container's page; true once its submodule has its settings.
    bool bring_up(int max_ticks = 60)
    {
        if (!discover())
            return false;
        // Shown, so that the forms' layouts give every editor its place for the clicks.
        tabs.show();
        show(comm_index);
        for (int t = 0; t < max_ticks; ++t) {
            tick();
            auto* m = container();
            if (m && m->state == 0 && m->mode_known) {
                auto* s = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(m->active_submodule());
                if (!s || !s->settings_needed)
                    return true;
            }
        }
        return false;
    }

    __ktq_module::CKTQ_module_base* container() const
    {
        return dynamic_cast<__ktq_module::CKTQ_module_base*>(module(comm_index));
    }

    template <class T>
    T* sub(int i) const
    {
        auto* m = container();
        return m && i < m->submodules.size() ? dynamic_cast<T*>(m->submodules[i]) : nullptr;
    }

    // Requests of this code to the container since the log was cleared.
    QVector<QByteArray> sent(uint8_t code) const { return module_rig::sent(comm_index, code); }

    // The codes of the records of the last packet sent, other than the tick's own 3 and 5.
    QVector<int> last_codes() const
    {
        QVector<int> out;
        if (transport.sent.isEmpty())
            return out;
        for (const auto& r : parse_packet(transport.sent.last()))
            if (r.module == comm_index && r.code != 3 && r.code != 5)
                out << r.code;
        return out;
    }
};

// A submodule object without its window.
template <class T>
struct windowless : T
{
    explicit windowless(link_context* l) : T(0, l, comm_index, nullptr) {}
    void refresh_view() override {}
};

// One object and its own outgoing packet, fed record by record.
template <class T>
struct object_fixture
{
    uint8_t tx[255] = {};
    link_context link;
    device_record record;
    windowless<T> object{&link};

    object_fixture()
    {
        link.device = &record;
        start_tick();
        system_log.clear();
    }

    void start_tick()
    {
        link.tx_packet.init(tx, 255, true);
    }

    // The records queued since start_tick, as "code:hexdata".
    QStringList queued() const
    {
        QStringList out;
        int pos = 1;
        for (int i = 0; i < tx[0]; ++i) {
            const int len = tx[pos];
            out << QStringLiteral("%1:%2").arg(tx[pos + 2]).arg(QString::fromLatin1(
                       QByteArray(reinterpret_cast<const char*>(tx + pos + 3), len - 3).toHex(' ')));
            pos += len;
        }
        return out;
    }

    // In a packet the next record follows the data: non-zero bytes after it
    // make a read past the record's length show.
    void reply(uint8_t code, const QByteArray& data)
    {
        const QByteArray packet = data + QByteArray(8, '\xEE');
        record_descriptor d;
        d.code = code;
        d.marker = RECORD_MARKER;
        d.length = uint8_t(data.size());
        d.data = reinterpret_cast<const uint8_t*>(packet.constData());
        object.process_reply(d);
    }

    // One poll in a packet of its own; what it queued.
    QStringList poll()
    {
        start_tick();
        object.poll();
        return queued();
    }

    QStringList logs()
    {
        QStringList out;
        log_entry e;
        while (system_log.take(e))
            out << QStringLiteral("%1 %2").arg(e.level).arg(e.text);
        return out;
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
