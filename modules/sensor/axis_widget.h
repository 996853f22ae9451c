/*
 * Declares the row for a single axis: two show methods feed it, three signals carry the user's
 * requests out, and the status constants decide which buttons work.
 */
#pragma once
#include "modules/sensor/CKTQ_virtual_sensor.h"

#include <QWidget>

class QGridLayout;
class QLabel;
class QLCDNumber;
class QPushButton;

// One virtual axis in the indication window: coordinate, status word, state
// in words, reference search and zeroing.
class axis_widget : public QWidget
{
    Q_OBJECT
public:
    axis_widget(QWidget* parent, uint8_t axis);

    void show_coordinate(int64_t coordinate, uint16_t status);
    void show_status(uint8_t status);

    uint8_t get_axis() const { return axis; }

    // Bits of the sensor status word.
    static constexpr uint16_t status_ref_allowed = 0x0200;
    static constexpr uint16_t status_ref_running = 0x0800;
    // A whole-word value, not a mask: compare for equality before testing bits, since it contains
    // both of the bits above.
    static constexpr uint16_t status_unknown = 0xFFFF;

    static QString status_text(uint8_t status);

signals:
    void start_ref_search(uint8_t _axis);
    void stop_ref_search(uint8_t _axis);
    void set_offset(uint8_t _axis, int64_t _offset);

private slots:
    void on_RefSearch_Btn_clicked();
    void on_SetOffset_Btn_clicked();

private:
    // The layout and controls are created with this widget as parent, which deletes them.
    QGridLayout* gridLayout;
    QLabel* Status_Lbl;
    QLCDNumber* SensorCoordinate_LcdNbr;
    QLCDNumber* SensorStatus_LcdNbr;
    QPushButton* RefSearch_Btn;
    QPushButton* SetOffset_Btn;
    int64_t coordinate = 0;
    // Last word shown; a click on the search button depends on it.
    uint16_t sensor_status = 0;
    uint8_t axis;
};
