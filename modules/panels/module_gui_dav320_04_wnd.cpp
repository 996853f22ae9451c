/*
 * Shows one on/off state and hosts a front-panel dialog that mirrors the device display. Opening,
 * closing and forgetting the dialog go through shared helpers, which work on the same panel,
 * panel_links, panel_timer and panel_open. Timer ticks redraw the dialog from frame_buffer, and
 * its keys are handed to queue_key.
 */
#include "modules/panels/module_gui_dav320_04_wnd.h"

#include "modules/panels/dav320_04_front_panel.h"
#include "modules/panels/front_panel_mirror.h"
#include "forms/ui_module_gui_dav320_04_wnd.h"
#include "widgets/on_off_view.h"

#include <QTimer>

using namespace __ktq_m_gui;

module_gui_dav320_04_wnd::module_gui_dav320_04_wnd(QWidget* parent, uint16_t t, link_context* l,
                                                   uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_gui_dav320_04(t, l, i, ud),
      panel_timer(new QTimer),
      ui(new Ui::module_gui_dav320_04_wnd)
{
    ui->setupUi(this);
    connect(panel_timer, &QTimer::timeout, this, &module_gui_dav320_04_wnd::panel_upd);
}

module_gui_dav320_04_wnd::~module_gui_dav320_04_wnd()
{
    // Must come first: the helper is given panel_timer, which is freed two lines below.
    close_front_panels(this, panel, panel_links, panel_timer, panel_open);
    delete ui;
    delete panel_timer;
}

void module_gui_dav320_04_wnd::refresh_view()
{
    show_on_off(ui->GUI_State_Txt, ui->GUI_StateChange_Btn, state == 0);
}

void module_gui_dav320_04_wnd::on_GUI_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_gui_dav320_04_wnd::on_PanelView_Btn_clicked()
{
    open_front_panel(this, panel, panel_links, panel_timer, panel_open);
}

void module_gui_dav320_04_wnd::key_pressed(uint8_t _key_code)
{
    queue_key(*this, _key_code);
}

void module_gui_dav320_04_wnd::panel_closaed(QObject*)
{
    forget_front_panel(panel, panel_links, panel_timer, panel_open);
}

void module_gui_dav320_04_wnd::panel_upd()
{
    // A tick may find no dialog; then no frame is rendered.
    if (panel)
        panel->show_screen(render_frame(display_geometry, frame_buffer));
}
