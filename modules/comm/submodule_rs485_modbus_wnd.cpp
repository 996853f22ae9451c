/*
 * Edits the port settings of an RS-485 Modbus submodule and, for a master port, builds requests
 * and shows their results. The request fields feed run_request(); changing one submits a read at
 * once through submit_change(), while writes wait for the send button or the repeat box. The
 * element table mirrors the inherited values array: received values are copied into the cells, and
 * edited cells are parsed back into it. Code that fills the table blocks its signals so that the
 * two directions do not feed each other.
 */
#include "modules/comm/submodule_rs485_modbus_wnd.h"
#include "forms/ui_submodule_rs485_modbus_wnd.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <iterator>

using namespace __ktq_sm_rs485_modbus;

submodule_rs485_modbus_wnd::submodule_rs485_modbus_wnd(QWidget* parent, uint16_t t,
                                                       link_context* l, uint8_t i, void* ud)
    : QWidget(parent), CKTQ_sm_rs485_modbus(t, l, i, ud), ui(new Ui::submodule_rs485_modbus_wnd)
{
    ui->setupUi(this);
    bindings.bind(ui->Modbus_Mode_CmbBx, field_ref(settings + OFF_MODE, field_kind::u8));
    bindings.bind(ui->Modbus_Addres_SpnBx, field_ref(settings + OFF_ADDRESS, field_kind::u8));
    bindings.bind(ui->Modbus_Baudrate_SpnBx, field_ref(settings + OFF_BAUDRATE, field_kind::u32));
    bindings.bind(ui->Modbus_StopBits_CmbBx, field_ref(settings + OFF_STOP_BITS, field_kind::u8));
    bindings.bind(ui->Modbus_Parity_CmbBx, field_ref(settings + OFF_PARITY, field_kind::u8), {0, 1, 4});
    bindings.bind(ui->Modbus_FarmeTimeout_SpnBx,
                  field_ref(settings + OFF_FRAME_TIMEOUT, field_kind::u16));
}

submodule_rs485_modbus_wnd::~submodule_rs485_modbus_wnd()
{
    delete ui;
}

// Rows 0 to 5 are functions 1 to 6; the codes then jump, so row 6 is 15 and row 7 is 16, the
// Modbus writes of several coils or registers.
uint32_t submodule_rs485_modbus_wnd::function_of_row(int row)
{
    return row <= 5 ? uint32_t(row + 1) : uint32_t(row + 9);
}

int submodule_rs485_modbus_wnd::display_base() const
{
    // The format box's rows: decimal, hexadecimal, binary.
    static const int bases[] = {10, 16, 2};
    const int row = ui->Modbus_MasterElListFormat_CmbBx->currentIndex();
    // With no row selected the index is -1, and decimal is used.
    return row >= 0 && row < int(std::size(bases)) ? bases[row] : 10;
}

void submodule_rs485_modbus_wnd::refresh_view()
{
    // Modes 0 and 1 double as page indexes; for any other mode the current page stays.
    if (settings[OFF_MODE] <= 1)
        ui->Modbus_ModeField_StcWdg->setCurrentIndex(settings[OFF_MODE]);
    ui->Modbus_ErrCntr_Txt->setText(QStringLiteral("Количество ошибок: %1").arg(error_counter));
    bindings.refresh();

    // The flag is cleared as it is used, so the table is filled once per update and cells being
    // edited are not overwritten on every refresh.
    if (values_updated) {
        values_updated = 0;
        QTableWidget* table = ui->Modbus_MasterElList_TblWdg;
        // Without this each setText() would run the item slot, which would parse the text and
        // store it again.
        const QSignalBlocker quiet(table);
        const int base = display_base();
        for (int row = 0; row < table->rowCount() && row < value_count; ++row)
            if (QTableWidgetItem* cell = table->item(row, 0))
                cell->setText(QString::number(values[row], base));
    }
    ui->Modbus_MasterOpRes_Txt->setText(result_text(result_code));
    // A repetition the device's refusal or a lost answer stopped shows as stopped.
    ui->Modbus_MasterAutoUpd_ChkBx->setChecked(auto_repeat != 0);
}

// Collects the request fields as they stand and passes them on, whether the function reads or
// writes; callers that must hold back a write check for it first.
void submodule_rs485_modbus_wnd::run_request()
{
    master_request_params p;
    p.slave = uint32_t(ui->Modbus_MasterAddres_SpnBx->value());
    p.function = function_of_row(ui->Modbus_MasterFunc_CmbBx->currentIndex());
    p.start = uint16_t(ui->Modbus_MasterRegAddr_SpnBx->value());
    // The box's maximum keeps the count within one byte.
    p.count = uint8_t(qBound(0, ui->Modbus_MasterElNum_SpnBx->value(), 255));
    p.auto_repeat = ui->Modbus_MasterAutoUpd_ChkBx->isChecked() ? 1 : 0;
    build_master_request(p);
}

void submodule_rs485_modbus_wnd::submit_change()
{
    // A write made while the operator is still choosing would reach the slave
    // with half-typed fields (a start address of 1 and 12 on the way to 123).
    if (!writes(function_of_row(ui->Modbus_MasterFunc_CmbBx->currentIndex())))
        run_request();
}

void submodule_rs485_modbus_wnd::on_Modbus_SettingsRefresh_Btn_clicked()
{
    request_settings();
}

void submodule_rs485_modbus_wnd::on_Modbus_SetSet_Btn_clicked()
{
    write_settings(settings, settings_size);
}

void submodule_rs485_modbus_wnd::on_Modbus_UpdErrCntr_Btn_clicked()
{
    error_read.press();
}

void submodule_rs485_modbus_wnd::on_Modbus_ResetErrCntr_Btn_clicked()
{
    send_code(CODE_RESET_ERRORS);
}

void submodule_rs485_modbus_wnd::on_Modbus_MasterFunc_CmbBx_currentIndexChanged(int row)
{
    // An index of -1 means that no function is selected.
    if (row < 0)
        return;
    const uint32_t function = function_of_row(row);
    QSpinBox* count = ui->Modbus_MasterElNum_SpnBx;
    // Lowering the maximum or setting the count runs the count slot as well.
    count->setMaximum(max_count(function));
    // These two functions write exactly one element, so the count is fixed at 1 and locked; any
    // other function unlocks it.
    if (function == FN_WRITE_COIL || function == FN_WRITE_REGISTER) {
        count->setValue(1);
        count->setEnabled(false);
    } else {
        count->setEnabled(true);
    }
    // The count slot does not run when the count stays the same, so the new function has to be
    // submitted from here.
    submit_change();
}

// Resizes the element table to the requested count and keeps the rows that remain. Only added rows
// are set up: going from 3 to 5 with a start address of 100 creates rows 3 and 4, labelled 103 and
// 104.
void submodule_rs485_modbus_wnd::on_Modbus_MasterElNum_SpnBx_valueChanged(int n)
{
    QTableWidget* table = ui->Modbus_MasterElList_TblWdg;
    const int rows = table->rowCount();
    if (n == rows)
        return;
    // The table may not have more rows than the values array has entries.
    n = qBound(0, n, int(value_count));
    {
        const QSignalBlocker quiet(table);
        const int start = ui->Modbus_MasterRegAddr_SpnBx->value();
        table->setRowCount(n);
        for (int j = rows; j < n; ++j) {
            auto* cell = new QTableWidgetItem(QStringLiteral("0"));
            cell->setTextAlignment(Qt::AlignCenter);
            table->setItem(j, 0, cell);
            table->setVerticalHeaderItem(j, new QTableWidgetItem(QString::number(start + j)));
            // Signals are blocked, so the item slot does not store the new cell's zero; it is set
            // here to replace any older value.
            values[j] = 0;
        }
    }
    // Stretches the only value column over the width left beside the row labels.
    table->setColumnWidth(0, table->width() - table->verticalHeader()->width());
    submit_change();
}

void submodule_rs485_modbus_wnd::on_Modbus_MasterElList_TblWdg_itemChanged(QTableWidgetItem* item)
{
    if (!item || item->column() != 0)
        return;
    const int row = item->row();
    if (row < 0 || row >= value_count)
        return;
    bool ok = false;
    // The text is read in the base on display, so "1F" is 31 in hexadecimal but not a number in
    // decimal. Text that cannot be read is stored as 0, while the cell keeps what was typed.
    const int v = item->text().toInt(&ok, display_base());
    values[row] = uint16_t(ok ? v : 0);
}

void submodule_rs485_modbus_wnd::on_Modbus_MasterReqSend_Btn_clicked()
{
    // Sends without asking whether the function writes, which is what lets a prepared write go
    // out.
    run_request();
}

// Only the labels move with the start address; the cells and stored values stay in their rows
// until new values arrive.
void submodule_rs485_modbus_wnd::on_Modbus_MasterRegAddr_SpnBx_valueChanged(int start)
{
    QTableWidget* table = ui->Modbus_MasterElList_TblWdg;
    {
        const QSignalBlocker quiet(table);
        for (int k = 0; k < table->rowCount(); ++k)
            table->setVerticalHeaderItem(k, new QTableWidgetItem(QString::number(start + k)));
    }
    submit_change();
}

// Tied to clicked(), which setChecked() does not emit, so refresh_view() can clear the box without
// sending a request.
void submodule_rs485_modbus_wnd::on_Modbus_MasterAutoUpd_ChkBx_clicked(bool checked)
{
    // Ticking starts the repetition, a write too; clearing sends a read once
    // more, while a write just stops repeating.
    if (checked || !writes(function_of_row(ui->Modbus_MasterFunc_CmbBx->currentIndex())))
        run_request();
    else
        stop_auto_repeat();
}
