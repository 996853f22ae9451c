/*
 * Makes one object both the radio module and its window, whose button slots act on the module
 * directly.
 */
#pragma once
#include "widgets/container_pages.h"
#include "modules/comm/CKTQ_radio.h"

#include <QWidget>

namespace Ui { class module_radio_wnd; }

/* QWidget has to stay the first base: moc expects the QObject side of a multiple inheritance
   there. */
class module_radio_wnd : public QWidget, public __ktq_m_radio::CKTQ_radio
{
    Q_OBJECT
public:
    module_radio_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_radio_wnd() override;

    void refresh_view() override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;

private slots:
    void on_ModuleStateChange_Btn_clicked();
    void on_ModuleModeChange_Btn_clicked();

private:
    Ui::module_radio_wnd* ui;
    container_pages pages;
};
