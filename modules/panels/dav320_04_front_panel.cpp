/*
 * A fixed-size dialog that shows display pictures in its screen label, starting with a black 128 ×
 * 64 one that stays until show_screen is next called.
 */
#include "modules/panels/dav320_04_front_panel.h"

#include "modules/panels/front_panel_screen.h"
#include "forms/ui_dav320_04_front_panel.h"

dav320_04_front_panel::dav320_04_front_panel(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags()),
      ui(new Ui::dav320_04_front_panel)
{
    ui->setupUi(this);
    setFixedSize(379, 755);
    show_screen(__ktq_m_gui::black_screen(128, 64));
}

dav320_04_front_panel::~dav320_04_front_panel()
{
    delete ui;
}

void dav320_04_front_panel::show_screen(const QImage& image)
{
    __ktq_m_gui::show_on_screen(ui->Screen_Lb, image);
}
