/*
 * Declares a widget that is also the device module: the slots call commands inherited from
 * CKTQ_positioner, and refresh_view carries the module's state back to the form.
 */
#pragma once

#include "widgets/container_pages.h"
#include "widgets/editor_binding.h"
#include "modules/motion/CKTQ_positioner.h"

#include <QWidget>

namespace Ui {
class module_positioner_wnd;
}

// The positioner's page: motion control and live state, the module settings
// and the active submodule's page, one at a time.
class module_positioner_wnd : public QWidget, public __ktq_m_positioner::CKTQ_positioner
{
    Q_OBJECT

public:
    module_positioner_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                          void* user_data);
    ~module_positioner_wnd() override;

    void refresh_view() override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;

public slots:
    // The slot names follow Qt's on_object_signal pattern, by which setupUi connects them, so
    // renaming a widget or a slot alone breaks the link.
    void on_Positioner_StateChange_Btn_clicked();
    void on_Positioner_StopCmd_Btn_clicked();
    void on_Positioner_RefSearchCmd_Btn_clicked();
    void on_Positioner_GoToCmd_Btn_clicked();
    void on_Positioner_GoToWSpeedCmd_Btn_clicked();
    void on_Positioner_Settings_Upd_Btn_clicked();
    void on_Positioner_Settings_Set_Btn_clicked();
    void on_Positioner_ModeChange_Btn_clicked();
    void on_Positioner_OptionFieldSwitch_Btn_clicked();

private:
    void show_motion();

    // Owned, and deleted in the destructor.
    Ui::module_positioner_wnd* ui;
    editor_bindings bindings;
    // Constructed with this page as its module, then attached to the form once the widgets exist.
    container_pages pages;
};
