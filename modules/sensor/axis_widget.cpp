/*
 * Builds one axis row in code and turns a status word into button states. show_coordinate() stores
 * the last word, and a click on the search button reads it back to choose between starting and
 * stopping; requests leave as signals carrying the axis number given at construction. The state in
 * words comes separately through show_status() and does not touch the buttons.
 */
#include "modules/sensor/axis_widget.h"

#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

axis_widget::axis_widget(QWidget* parent, uint8_t a) : QWidget(parent), axis(a)
{
    resize(600, 156);
    setWindowTitle(QStringLiteral("Form"));

    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    Status_Lbl = new QLabel(QStringLiteral("TextLabel"), this);
    Status_Lbl->setObjectName(QStringLiteral("Status_Lbl"));
    RefSearch_Btn = new QPushButton(QStringLiteral("RefSearch"), this);
    RefSearch_Btn->setObjectName(QStringLiteral("RefSearch_Btn"));
    SetOffset_Btn = new QPushButton(QStringLiteral(">0<"), this);
    SetOffset_Btn->setObjectName(QStringLiteral("SetOffset_Btn"));
    SensorStatus_LcdNbr = new QLCDNumber(this);
    SensorStatus_LcdNbr->setObjectName(QStringLiteral("SensorStatus_LcdNbr"));
    SensorStatus_LcdNbr->setMode(QLCDNumber::Bin);
    // One binary digit for each of the 16 bits of the status word.
    SensorStatus_LcdNbr->setDigitCount(16);
    SensorCoordinate_LcdNbr = new QLCDNumber(this);
    SensorCoordinate_LcdNbr->setObjectName(QStringLiteral("SensorCoordinate_LcdNbr"));
    SensorCoordinate_LcdNbr->setMode(QLCDNumber::Dec);
    SensorCoordinate_LcdNbr->setDigitCount(32);

    gridLayout->addWidget(Status_Lbl, 0, 0);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 1);
    gridLayout->addWidget(RefSearch_Btn, 0, 2);
    gridLayout->addWidget(SetOffset_Btn, 0, 3);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum), 0, 5);
    gridLayout->addWidget(SensorStatus_LcdNbr, 0, 6);
    gridLayout->addWidget(SensorCoordinate_LcdNbr, 1, 0, 1, 7);

    // Connects on_RefSearch_Btn_clicked() and on_SetOffset_Btn_clicked() by object name, so it has
    // to come after the buttons are created and named.
    QMetaObject::connectSlotsByName(this);
}

QString axis_widget::status_text(uint8_t status)
{
    using namespace __ktq_m_virtual_sensor::__VIRTUAL_AXIS_STATUS;
    // The value comes from a device byte and may be one the enum lacks: 7 ends in the default.
    switch (status) {
    case no_connection: return QStringLiteral("нет соединения");
    case error: return QStringLiteral("ошибка");
    case normal: return QStringLiteral("нормальный");
    case wait_offset: return QStringLiteral("ожидание установки смещения");
    case wait_ref_start: return QStringLiteral("ожидание старта поиска реф.метки");
    case wait_ref_stop: return QStringLiteral("ожидание остановки поиска реф.метки");
    case wait_g_system: return QStringLiteral("ожидание смены СО");
    default: return QStringLiteral("неверный");
    }
}

void axis_widget::show_coordinate(int64_t c, uint16_t status)
{
    coordinate = c;
    sensor_status = status;
    SensorStatus_LcdNbr->display(int(status));
    // A double carries 64-bit counts that display(int) could not; integers up to 2^53 stay exact.
    SensorCoordinate_LcdNbr->display(double(c));

    // Tested first because 0xFFFF also has the running bit set and would otherwise offer to stop a
    // search.
    if (status == status_unknown) {
        RefSearch_Btn->setText(QStringLiteral("Поиск реф. метки"));
        RefSearch_Btn->setEnabled(false);
        SetOffset_Btn->setEnabled(false);
        return;
    }
    SetOffset_Btn->setEnabled(true);
    // Running wins over allowed: 0x0A00 has both bits and offers the stop, 0x0200 alone gives an
    // enabled start, 0 a disabled one.
    if (status & status_ref_running) {
        RefSearch_Btn->setText(QStringLiteral("Остановить поиск"));
        RefSearch_Btn->setEnabled(true);
    } else {
        RefSearch_Btn->setText(QStringLiteral("Поиск реф. метки"));
        RefSearch_Btn->setEnabled((status & status_ref_allowed) != 0);
    }
}

void axis_widget::show_status(uint8_t status)
{
    Status_Lbl->setText(QStringLiteral("Статус: ") + status_text(status));
}

void axis_widget::on_RefSearch_Btn_clicked()
{
    if (sensor_status & status_ref_running)
        emit stop_ref_search(axis);
    else
        emit start_ref_search(axis);
}

void axis_widget::on_SetOffset_Btn_clicked()
{
    // The offset is fixed at 0; the row never asks for another value.
    emit set_offset(axis, 0);
}
