#pragma once
#include "modules/panels/CKTQ_gui_dav320_04.h"
#include "modules/panels/front_panel_host.h"

#include <QWidget>

class dav320_04_front_panel;
class QTimer;

namespace Ui {
class module_gui_dav320_04_wnd;
}

// The 320-04P panel page: state, and the front-panel dialog with the live display.
class module_gui_dav320_04_wnd : public QWidget, public __ktq_m_gui::CKTQ_gui_dav320_04
{
    Q_OBJECT

public:
    module_gui_dav320_04_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                             void* user_data);
    ~module_gui_dav320_04_wnd() override;

    void refresh_view() override;

public slots:
    void on_GUI_StateChange_Btn_clicked();
    void on_PanelView_Btn_clicked();
    void key_pressed(uint8_t _key_code);
    void panel_closaed(QObject* _obj);
    void panel_upd();

public:
    dav320_04_front_panel* panel = nullptr;   // the newest open dialog
    QTimer* panel_timer;                      // redraws it while held

private:
    Ui::module_gui_dav320_04_wnd* ui;
    __ktq_m_gui::panel_connections panel_links;
};
