#pragma once

#include "modules/io/CKTQ_io.h"

#include <QVector>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class checkbox_wrapper;

namespace Ui {
class module_io_wnd;
}

// The I/O module's page: one numbered check box per input and per output;
// clicking an output's box asks the device to switch that output.
class module_io_wnd : public QWidget, public __ktq_m_io::CKTQ_io
{
    Q_OBJECT

public:
    module_io_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_io_wnd() override;

    void refresh_view() override;

    QVector<QCheckBox*> input_boxes;
    QVector<QCheckBox*> output_boxes;
    QVector<checkbox_wrapper*> output_wrappers;

private slots:
    void on_IO_port_StateChange_Btn_clicked();
    void output_set_by_user(int _out_n, bool _state);

private:
    void remove_boxes(QHBoxLayout* layout, QVector<QCheckBox*>& boxes);
    void rebuild_inputs();
    void rebuild_outputs();
    // A box whose bit the bitmap does not hold shows unchecked and cannot be clicked.
    static void show_bits(const QVector<QCheckBox*>& boxes, const QByteArray& bitmap);

    Ui::module_io_wnd* ui;
};
