#pragma once
// The hydraulic-wrench controller on the simulated device: module 1, custom
// id 32041, with a process block and five key records of its own; module 0
// is left out, or a filler that takes the packet's room when asked.
#include "packet_fill.h"
#include "module_rig.h"
#include "warning_guard.h"
#include "framework/CKTQ_module_base.h"
#include "widgets/device_text.h"
#include "modules/panels/module_custom_dav320_04k_wnd.h"

#include <QtEndian>
#include <QtTest>

using wrench = __ktq_m_custom_dav320_04k::CKTQ_custom_dav320_04k;

// Takes all but `leave` bytes of the outgoing packet at its poll while
// `leave` is set (it polls before the wrench module), by requests queued as
// any module's.
class packet_filler : public __ktq_module::CKTQ_module_base
{
public:
    explicit packet_filler(link_context* l) : CKTQ_module_base(QStringLiteral("Заполнитель"), 0x0163, l, 0, nullptr) {}
    void process_reply(const record_descriptor&) override {}
    void poll() override
    {
        if (leave < 0)
            return;
        fill_rest(*link, leave, 0, 99);
        // The next packet is taken as well: what does not fit now is refused.
        link->queue.close_carry();
    }
    void refresh_view() override {}
    int leave = -1;
};

inline QByteArray le16(uint16_t v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(v, b.data());
    return b;
}

inline uint16_t u16_at(const uint8_t* p)
{
    return qFromLittleEndian<quint16>(p);
}

inline QByteArray bytes_of(const uint8_t* p, int n)
{
    return QByteArray(reinterpret_cast<const char*>(p), n);
}

// A key record as the controller holds it.
inline QByteArray device_key(int k, const QByteArray& name)
{
    QByteArray r(62, '\0');
    r.replace(0, qMin(name.size(), 20), name.left(20));
    r.replace(20, 2, le16(uint16_t(10 + k)));          // HKA
    r.replace(22, 2, le16(100));                        // HKB
    r.replace(24, 2, le16(uint16_t(5000 + k)));        // AutoHKMoment
    for (int m = 0; m < 15; ++m)
        r.replace(26 + 2 * m, 2, le16(uint16_t(m < 5 ? 100 * (m + 1) + k : 0)));
    r.replace(56, 2, le16(uint16_t(40 + k)));          // AutoHKPressRev
    r.replace(58, 2, le16(uint16_t(120 + k)));         // HKPressRevCrit
    r.replace(60, 2, le16(uint16_t(7 + k)));           // HKMomentStopZone
    return r;
}

// A process block unlike the construction defaults.
inline QByteArray device_block()
{
    QByteArray b = pattern(51, 3, 29);
    b.replace(16, 2, le16(250));     // EmerMinSupplyV 25.0 V
    b.replace(18, 2, le16(150));
    b.replace(20, 2, le16(120));
    b.replace(22, 2, le16(40));
    b[26] = 7;                       // CyclesDefNum
    b.replace(29, 2, le16(3));       // NeutralPress 0.3 MPa
    b[41] = 0;
    b[42] = 1;
    b.replace(43, 2, le16(5));       // MotKickAss
    b.replace(45, 2, le16(30));      // MotOffTimeout
    b[47] = 2;                       // Mode automatic
    b[48] = 0;                       // UiLanguage English
    b.replace(49, 2, le16(4321));    // UiPassword
    return b;
}

inline QString key_name(int k)
{
    return k == 0 ? QStringLiteral("Ключ М24") : QStringLiteral("HK%1").arg(k + 1);
}

struct wrench_fixture
{
    static constexpr uint8_t idx = 1;
    module_rig r;
    packet_filler* filler = nullptr;
    module_custom_dav320_04k_wnd* w = nullptr;

    explicit wrench_fixture(bool with_filler = false)
    {
        r.sim.add_system_module();
        r.sim.add_module(0x010D, {}, 32041);
        r.sim.modules[idx].settings = device_block();
        for (int k = 0; k < 5; ++k)
            r.sim.modules[idx].blobs[QStringLiteral("key%1").arg(k)] = device_key(k, encode_device_text(key_name(k)));
        if (with_filler)
            filler = r.add(new packet_filler(&r.link));
        else
            r.add(static_cast<__ktq_module::CKTQ_module_interface*>(nullptr));
        w = r.add(new module_custom_dav320_04k_wnd(nullptr, 0x010D, &r.link, idx, r.device.user_data));
        r.show(idx);
        hook();
    }

    SimModule& dev() { return r.sim.modules[idx]; }

    // Switched on and everything read.
    bool bring_up()
    {
        for (int i = 0; i < 30; ++i) {
            r.tick();
            if (w->get_state() == 0 && !w->settings_fetch.needed && w->transfer_idle())
                return true;
        }
        return false;
    }

    // Module 1's requests of the codes the transfer uses, as "code:data-hex".
    QStringList transfer_requests() const
    {
        QStringList out;
        for (const auto& q : r.sim.requests)
            if (q.module == idx && (q.code == 7 || q.code == 8 || q.code == 30 || q.code == 31))
                out << QStringLiteral("%1:%2").arg(q.code).arg(QString::fromLatin1(q.data.toHex()));
        return out;
    }

    // Log lines of the module, without its name.
    QStringList module_logs()
    {
        QStringList out;
        const QString prefix = w->get_name() + QStringLiteral(":  ");
        for (const QString& l : r.take_logs()) {
            const int cut = l.indexOf(prefix);
            out << (cut >= 0 ? l.left(cut) + l.mid(cut + prefix.size()) : l);
        }
        return out;
    }

    // Records added to the device's next answer packet.
    QVector<SimRequest> extra;
    void inject(uint8_t code, const QByteArray& data) { extra.append(SimRequest{idx, code, data}); }
    // Edits every answer packet before the tool reads it.
    std::function<void(QVector<SimRequest>&)> edit;

    void hook()
    {
        r.transport.rewrite = [this](QVector<SimRequest>& records) {
            if (edit)
                edit(records);
            records += extra;
            extra.clear();
        };
    }
};
