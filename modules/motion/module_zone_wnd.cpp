/*
 * Shows one zone at a time and lets the operator edit it. The constructor binds the editors to
 * places looked up through the zone selector, so the same widgets serve whichever zone is
 * selected. refresh_view brings the selector, the coordinate titles and the editors in line with
 * the data held by the base class, and the button slots hand a state change, a read or a write on
 * to it.
 */
#include "modules/motion/module_zone_wnd.h"

#include "widgets/on_off_view.h"
#include "forms/ui_module_zone_wnd.h"

module_zone_wnd::module_zone_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_zone(t, l, i, ud),
      ui(new Ui::module_zone_wnd)
{
    ui->setupUi(this);
    bindings.bind(ui->Zone_Settings_Mode_CmbBx, shown_field(MODE, field_kind::u8));
    bindings.bind(ui->Zone_Settings_Gsys_CmbBx, shown_field(COORDINATE_SYSTEM, field_kind::u8),
                  {1, 2, 3, 4});
    bindings.bind(ui->Zone_Settings_Coordinate1_SpnBx, shown_field(COORDINATE1, field_kind::s64));
    bindings.bind(ui->Zone_Settings_Coordinate2_SpnBx, shown_field(COORDINATE2, field_kind::s64));
}

module_zone_wnd::~module_zone_wnd()
{
    delete ui;
}

field_ref module_zone_wnd::shown_field(int offset, field_kind kind)
{
    // The lambda asks the selector anew at each call; a pointer taken here would stay on the zone
    // selected during construction.
    field_ref f(nullptr, kind);
    f.locate = [this, offset]() -> void* {
        uint8_t* zone = zone_record(ui->Zone_Settings_ZoneN_CmbBx->currentIndex());
        return zone ? zone + offset : nullptr;
    };
    return f;
}

void module_zone_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->Zone_State_Txt, ui->Zone_StateChange_Btn, on);
    ui->Zone_SettingsField_GpBx->setEnabled(on);
    if (!on || settings_fetch.needed)
        return;

    QComboBox* selector = ui->Zone_Settings_ZoneN_CmbBx;
    // Rebuilt only when the count differs: clear() drops the selection, so doing it at each
    // refresh would throw the operator back to the first zone. Row 0 reads "1".
    if (selector->count() != int(zone_count)) {
        selector->clear();
        for (int row = 1; row <= int(zone_count); ++row)
            selector->addItem(QString::number(row));
    }

    if (const uint8_t* zone = zone_record(selector->currentIndex())) {
        // Mode 1 titles the coordinates as two ends, mode 2 as a position and a range; with
        // another mode the last titles stay.
        if (zone[MODE] == 1) {
            ui->Zone_Settings_Coordinate1Title_Txt->setText(QStringLiteral("Позиция от:"));
            ui->Zone_Settings_Coordinate2Title_Txt->setText(QStringLiteral("Позиция до:"));
        } else if (zone[MODE] == 2) {
            ui->Zone_Settings_Coordinate1Title_Txt->setText(QStringLiteral("Позиция:"));
            ui->Zone_Settings_Coordinate2Title_Txt->setText(QStringLiteral("Диапазон:"));
        }
    }
    bindings.refresh();
}

void module_zone_wnd::on_Zone_StateChange_Btn_clicked()
{
    // State 0 is on, so a click sends 1 from 0, and 0 from anything else.
    set_state(state == 0 ? 1 : 0);
}

void module_zone_wnd::on_Zone_Settings_Upd_Btn_clicked()
{
    read_zone_settings();
}

void module_zone_wnd::on_Zone_settings_set_Btn_clicked()
{
    send_zone_settings();
}

void module_zone_wnd::on_Zone_Settings_ZoneN_CmbBx_currentIndexChanged(int index)
{
    // -1 while the rows are rebuilt: no zone to go to.
    if (zone_count > 0 && index >= int(zone_count))
        ui->Zone_Settings_ZoneN_CmbBx->setCurrentIndex(int(zone_count) - 1);
}
