/*
 * Declares a small settings page that joins a Qt form to the submodule object holding the settings
 * block.
 */
#pragma once
#include "widgets/editor_binding.h"
#include "modules/comm/CKTQ_sm_rs485_kvro.h"

#include <QWidget>

namespace Ui { class submodule_rs485_kvro_wnd; }

class submodule_rs485_kvro_wnd : public QWidget, public __ktq_sm_rs485_kvro::CKTQ_sm_rs485_kvro
{
    Q_OBJECT
public:
    submodule_rs485_kvro_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                             void* user_data);
    ~submodule_rs485_kvro_wnd() override;

    void refresh_view() override;

private slots:
    void on_Kvro_Settings_Upd_Btn_clicked();
    void on_Kvro_Settings_Set_Btn_clicked();

private:
    /* Created in the constructor and deleted in the destructor; the page is its sole owner. */
    Ui::submodule_rs485_kvro_wnd* ui;
    editor_bindings bindings;
};
