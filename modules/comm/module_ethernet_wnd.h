/*
 * Joins the Ethernet module and its window in one object, so refresh_view reads the module's state
 * directly.
 */
#pragma once
#include "widgets/container_pages.h"
#include "modules/comm/CKTQ_ethernet.h"

#include <QWidget>

namespace Ui { class module_ethernet_wnd; }

class module_ethernet_wnd : public QWidget, public __ktq_m_ethernet::CKTQ_ethernet
{
    Q_OBJECT
public:
    module_ethernet_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_ethernet_wnd() override;

    void refresh_view() override;
    void add_submodule(__ktq_submodule::CKTQ_submodule_interface* s) override;

public slots:
    /* setupUi connects these slots by name, so a button renamed in the form needs its slot renamed
       too. */
    void on_Ethernet_StateChange_Btn_clicked();
    void on_Ethernet_ModeChange_Btn_clicked();

private:
    Ui::module_ethernet_wnd* ui;
    container_pages pages;
};
