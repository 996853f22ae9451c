#pragma once

#include "widgets/editor_binding.h"
#include "modules/io/CKTQ_virtual_io.h"

#include <QWidget>

class QComboBox;

namespace Ui {
class module_virtual_io_wnd;
}

// The virtual I/O page: input and output masks, logic inputs, timers and
// logic outputs on three stacked pages with the live words on the third.
// Edits go into the module at once; "Установить" sends the blob.
class module_virtual_io_wnd : public QWidget, public __ktq_m_virtual_io::CKTQ_virtual_io
{
    Q_OBJECT

public:
    module_virtual_io_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                          void* user_data);
    ~module_virtual_io_wnd() override;

    void refresh_view() override;

    // A live word as the status page shows it: 32 binary digits.
    static QString bits_text(uint32_t word);

private slots:
    void on_VirtualIO_timers_addr_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_log_inputs_addr_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_StateChange_Btn_clicked();
    void on_VirtualIO_inputs_type_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_inputs_addr_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_outputs_type_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_outputs_addr_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_log_outputs_addr_CmbBx_currentIndexChanged(int index);
    void on_VirtualIO_GroupField_Switch_Btn_clicked();
    void on_VirtualIO_SettingsUpd_Btn_clicked();
    void on_VirtualIO_SettingsSet_Btn_clicked();

private:
    // The stack's pages, in the order the switch button cycles them.
    enum page { PAGE_INPUTS = 0, PAGE_OUTPUTS = 1, PAGE_STATUS = 2 };
    // Rows of the mask group selectors whose addresses have a count of records.
    enum group_row { GROUP_LOGIC = 2, GROUP_TIMERS = 3 };

    // Rows at or beyond count select the last record (none for a count of 0).
    static void clamp_row(QComboBox* box, int row, int count);
    void clamp_input_address();
    void clamp_output_address();
    static void fill_records(QComboBox* box, int count);
    void bind_fields();
    void bind_mask_bit(QComboBox* editor, QComboBox* group, QComboBox* address,
                       std::function<uint32_t*(int group)> mask);

    Ui::module_virtual_io_wnd* ui;
    editor_bindings bindings;
};
