/*
 * Shows the inputs and outputs as numbered check boxes and turns clicks on outputs into switch
 * commands. refresh_view rebuilds a row of boxes when its count differs from the module's, then
 * copies the bitmaps into it. A click goes from the box through its checkbox_wrapper, which adds
 * the output number, to output_set_by_user.
 */
#include "modules/io/module_io_wnd.h"

#include "widgets/on_off_view.h"
#include "modules/io/checkbox_wrapper.h"
#include "forms/ui_module_io_wnd.h"

#include <QCheckBox>

module_io_wnd::module_io_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_io(t, l, i, ud),
      ui(new Ui::module_io_wnd)
{
    ui->setupUi(this);
}

module_io_wnd::~module_io_wnd()
{
    // The boxes go first, as their layouts are reached through ui. The wrappers have no parent
    // object, so Qt would not delete them with the page.
    remove_boxes(ui->IO_port_inputs_LO, input_boxes);
    remove_boxes(ui->IO_port_outputs_LO, output_boxes);
    qDeleteAll(output_wrappers);
    delete ui;
}

void module_io_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->IO_port_StateTxt, ui->IO_port_StateChange_Btn, on);
    ui->IO_port_mode_GpBx->setEnabled(on);
    if (!on || settings_fetch.needed)
        return;

    // Compared by count, so boxes survive ordinary refreshes and are not deleted under the mouse
    // each time.
    if (input_boxes.size() != int(n_inputs))
        rebuild_inputs();
    if (output_boxes.size() != int(n_outputs))
        rebuild_outputs();
    show_bits(input_boxes, input_states);
    show_bits(output_boxes, output_states);
}

void module_io_wnd::remove_boxes(QHBoxLayout* layout, QVector<QCheckBox*>& boxes)
{
    for (QCheckBox* b : boxes) {
        layout->removeWidget(b);
        delete b;
    }
    boxes.clear();
}

void module_io_wnd::rebuild_inputs()
{
    remove_boxes(ui->IO_port_inputs_LO, input_boxes);
    for (int k = 0; k < int(n_inputs); ++k) {
        auto* box = new QCheckBox(QString::number(k));
        ui->IO_port_inputs_LO->addWidget(box);
        input_boxes.append(box);
    }
}

void module_io_wnd::rebuild_outputs()
{
    remove_boxes(ui->IO_port_outputs_LO, output_boxes);
    qDeleteAll(output_wrappers);
    output_wrappers.clear();
    for (int k = 0; k < int(n_outputs); ++k) {
        auto* box = new QCheckBox(QString::number(k));
        ui->IO_port_outputs_LO->addWidget(box);
        output_boxes.append(box);
        auto* wrapper = new checkbox_wrapper(k);
        output_wrappers.append(wrapper);
        // Uses clicked, not toggled: setChecked in show_bits does not emit clicked, so showing the
        // device's state sends no command back.
        connect(box, &QCheckBox::clicked, wrapper, &checkbox_wrapper::toggle_callback);
        connect(wrapper, &checkbox_wrapper::execute_cmd, this, &module_io_wnd::output_set_by_user);
    }
}

void module_io_wnd::show_bits(const QVector<QCheckBox*>& boxes, const QByteArray& bitmap)
{
    for (int i = 0; i < boxes.size(); ++i) {
        boxes[i]->setEnabled(has_bit(bitmap, i));
        boxes[i]->setChecked(bit_of(bitmap, i));
    }
}

void module_io_wnd::on_IO_port_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_io_wnd::output_set_by_user(int _out_n, bool _state)
{
    // Two bytes, the output number and 0 or 1: switching output 3 on sends 3, 1.
    const uint8_t data[2] = {uint8_t(_out_n & 0xFF), uint8_t(_state ? 1 : 0)};
    send_code(CODE_SWITCH_OUTPUT, data, sizeof(data));
}
