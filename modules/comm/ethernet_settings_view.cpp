/*
 * Ties the editors on a page to the bytes of the settings block they edit. Widgets are looked up
 * by object name, so one routine serves pages that come from different forms. The field references
 * are made from addresses inside the caller's block, not from a copy of it.
 */
#include "modules/comm/ethernet_settings_view.h"
#include "modules/comm/CKTQ_sm_ethernet_modbus.h"

#include <QCheckBox>
#include <QSpinBox>
#include <QWidget>

using __ktq_sm_ethernet_modbus::CKTQ_sm_ethernet_modbus;

namespace {
// T has to match the widget's real class as well as its name: findChild filters by both, so a
// check box asked for as a spin box gives null. The assertion acts only in builds that enable it,
// so an object name must change in the form and here together.
template <class T>
T* editor(QWidget* page, const QString& name)
{
    T* w = page->findChild<T*>(name);
    Q_ASSERT(w);
    return w;
}
} // namespace

void bind_ethernet_settings(editor_bindings& bindings, QWidget* page, uint8_t* settings)
{
    const struct { const char* name; int offset; int count; } octets[] = {
        {"DeviceIP", CKTQ_sm_ethernet_modbus::OFF_DEVICE_IP, 4},
        {"SubnetMask", CKTQ_sm_ethernet_modbus::OFF_SUBNET_MASK, 4},
        {"GatewayIP", CKTQ_sm_ethernet_modbus::OFF_GATEWAY_IP, 4},
        {"MAC", CKTQ_sm_ethernet_modbus::OFF_MAC, 6},
    };
    // Editors are numbered from 0 within their group: for MAC and i = 5 the name is
    // Ethernet_Settings_MAC5_SpnBx and the byte is settings[OFF_MAC + 5].
    for (const auto& o : octets)
        for (int i = 0; i < o.count; ++i)
            bindings.bind(editor<QSpinBox>(page, QStringLiteral("Ethernet_Settings_%1%2_SpnBx")
                                                     .arg(QLatin1String(o.name))
                                                     .arg(i)),
                          field_ref(settings + o.offset + i, field_kind::u8));
    bindings.bind(editor<QSpinBox>(page, QStringLiteral("Ethernet_Settings_ModbusAddress_SpnBx")),
                  field_ref(settings + CKTQ_sm_ethernet_modbus::OFF_MODBUS_ADDRESS, field_kind::u8));
    bindings.bind(editor<QSpinBox>(page, QStringLiteral("Ethernet_Settings_Port_SpnBx")),
                  field_ref(settings + CKTQ_sm_ethernet_modbus::OFF_PORT, field_kind::u16));
    // A check box, although its name says spin box.
    bindings.bind(editor<QCheckBox>(page, QStringLiteral("Ethernet_Settings_Retransmit_SpnBx")),
                  field_ref(settings + CKTQ_sm_ethernet_modbus::OFF_RETRANSMIT, field_kind::u8));
}
