#pragma once

#include "widgets/editor_binding.h"
#include "modules/motion/CKTQ_zone.h"

#include <QWidget>

namespace Ui {
class module_zone_wnd;
}

// The zone module's page: one zone at a time, its mode, coordinate system and
// two coordinates; the table read again and written back.
class module_zone_wnd : public QWidget, public __ktq_m_zone::CKTQ_zone
{
    Q_OBJECT

public:
    module_zone_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_zone_wnd() override;

    void refresh_view() override;

private slots:
    void on_Zone_StateChange_Btn_clicked();
    void on_Zone_Settings_Upd_Btn_clicked();
    void on_Zone_settings_set_Btn_clicked();
    void on_Zone_Settings_ZoneN_CmbBx_currentIndexChanged(int index);

private:
    // The field at offset of the zone the selector shows; null with none.
    field_ref shown_field(int offset, field_kind kind);

    Ui::module_zone_wnd* ui;
    editor_bindings bindings;
};
