/*
 * A fixed-size dialog that shows the display picture and turns a button click into a key_pressed
 * signal with that key's code. It talks to no device itself; the receiver of the signal passes the
 * code on. setupUi connects the click slots by name, so a button and its slot must be renamed
 * together.
 */
#include "modules/panels/dav740_front_panel.h"

#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/front_panel_screen.h"
#include "forms/ui_dav740_front_panel.h"

#include <QResizeEvent>
#include <cmath>

using namespace __ktq_m_gui;

dav740_front_panel::dav740_front_panel(QWidget* parent)
    : QDialog(parent, Qt::WindowFlags()),
      ui(new Ui::dav740_front_panel)
{
    ui->setupUi(this);
    setFixedSize(1058, 466);
    show_screen(black_screen(128, 32));
}

dav740_front_panel::~dav740_front_panel()
{
    // Frees only the struct of widget pointers; the widgets are children of the dialog and go with
    // it.
    delete ui;
}

void dav740_front_panel::show_screen(const QImage& image)
{
    show_on_screen(ui->Screen_Lb, image);
}

void dav740_front_panel::on_Delta_Btn_clicked()
{
    emit key_pressed(KEY_DELTA);
}

void dav740_front_panel::on_ABS_Btn_clicked()
{
    emit key_pressed(KEY_ABS);
}

void dav740_front_panel::on_Zero_Btn_clicked()
{
    emit key_pressed(KEY_ZERO);
}

void dav740_front_panel::on_Menu_Btn_clicked()
{
    emit key_pressed(KEY_MENU);
}

void dav740_front_panel::on_Down_Btn_clicked()
{
    emit key_pressed(KEY_DOWN);
}

void dav740_front_panel::on_Up_Btn_clicked()
{
    emit key_pressed(KEY_UP);
}

void dav740_front_panel::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const QSize s = event->size();
    // A zero side would make the factors below divide by zero.
    if (s.width() <= 0 || s.height() <= 0)
        return;
    // The form is laid out for 1058 × 466; the dialog's size is fixed, so
    // these factors are 1 in practice.
    const double fx = 1058.0 / s.width();
    const double fy = 466.0 / s.height();
    // Dividing by a factor enlarges: at a width of 2116 fx is 0.5, so a left edge of 100 moves to
    // 200.
    for (QWidget* w : {static_cast<QWidget*>(ui->Screen_Lb), static_cast<QWidget*>(ui->Delta_Btn)}) {
        const QRect g = w->geometry();
        w->setGeometry(int(std::trunc(g.left() / fx)), int(std::trunc(g.top() / fy)),
                       int(std::trunc(g.width() / fx)), int(std::trunc(g.height() / fy)));
    }
    ui->Delta_Btn->show();
    update();
}
