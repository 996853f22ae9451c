/*
 * Ties a form with two pages to the settings block and the register image kept by the base class.
 * On the settings page, editors work on bytes of the block, and the set button sends that block
 * whole. On the register page, the table edits the image, while the ID, address and count boxes
 * describe the range that a read or write request covers. refresh_view carries data the other way,
 * from block or image to whichever page is open.
 */
#include "modules/sensor/submodule_sensor_biss_c_wnd.h"

#include "framework/system_log.h"
#include "forms/ui_submodule_sensor_biss_c_wnd.h"
#include "modules/sensor/encoder_frequency.h"

#include <QSignalBlocker>

namespace {
// 8 rows of 16 make 128 cells, one for each register address from 0 to 127. The literal 128 in the
// address and count rules is this product and has to change with it.
constexpr int grid_rows = 8;
constexpr int grid_columns = 16;
} // namespace

submodule_sensor_biss_c_wnd::submodule_sensor_biss_c_wnd(QWidget* parent, uint16_t type,
                                                         link_context* link, uint8_t index,
                                                         void* user_data)
    : QWidget(parent), CKTQ_sm_sensor_biss_c(type, link, index, user_data),
      ui(new Ui::submodule_sensor_biss_c_wnd)
{
    // setupUi also connects the on_<widget>_<signal> slots by name, so they can already run while
    // the rest of this constructor fills the widgets. Renaming a widget or a slot alone breaks its
    // connection.
    ui->setupUi(this);
    ui->Sensor_BISS_OptionField_StcWdg->setCurrentIndex(0);
    using namespace __ktq_sm_sensor_biss_c::field;
    auto at = [this](int offset) { return static_cast<void*>(settings + offset); };
    // The two bit counts pass through setters of the base class; the fields bound below them go
    // straight to their byte.
    bindings.bind_rule(ui->Sensor_BISS_Settings_NDataBits_SpnBx, field_ref(at(NDataBits), field_kind::u8),
                       [this](int v) { set_data_bits(v); });
    bindings.bind_rule(ui->Sensor_BISS_Settings_NAlarmBits_SpnBx, field_ref(at(NAlarmBits), field_kind::u8),
                       [this](int v) { set_alarm_bits(v); });
    bindings.bind(ui->Sensor_BISS_Settings_AlarmInvert_SpnBx, field_ref(at(AlarmInvert), field_kind::u8));
    bindings.bind(ui->Sensor_BISS_Settings_PolCRC_SpnBx, field_ref(at(PolCRC), field_kind::u8));
    bindings.bind(ui->Sensor_BISS_Settings_CRCStartValue_SpnBx, field_ref(at(CRCStartValue), field_kind::u8));
    bindings.bind(ui->Sensor_BISS_Settings_RevCalc_ChkBx, field_ref(at(RevCalc), field_kind::u8));
    bindings.bind(ui->Sensor_BISS_Settings_ZeroShift_ChkBx, field_ref(at(ZeroShift), field_kind::u8));

    QTableWidget* grid = ui->Sensor_BISS_Regs_RegTbl_TblWdg;
    grid->setRowCount(grid_rows);
    grid->setColumnCount(grid_columns);
    QStringList columns, rows;
    // Headers read x0 to xF across and 0x to 7x down: row 3, column 10 is register 3A, or 3 * 16 +
    // 10 = 58.
    for (int c = 0; c < grid_columns; ++c)
        columns << QStringLiteral("x") + QString::number(c, 16).toUpper();
    for (int r = 0; r < grid_rows; ++r)
        rows << QStringLiteral("%1x").arg(r);
    grid->setHorizontalHeaderLabels(columns);
    grid->setVerticalHeaderLabels(rows);
    for (int c = 0; c < grid_columns; ++c)
        grid->setColumnWidth(c, 28);
    for (int r = 0; r < grid_rows; ++r)
        grid->setRowHeight(r, 17);
    // Every new cell passes the cell-edit rule: it shows 00, the image holds 0.
    for (int r = 0; r < grid_rows; ++r)
        for (int c = 0; c < grid_columns; ++c)
            grid->setItem(r, c, new QTableWidgetItem(QString()));
}

submodule_sensor_biss_c_wnd::~submodule_sensor_biss_c_wnd()
{
    // Frees the struct of widget pointers; the widgets themselves are children of this page and go
    // with QWidget.
    delete ui;
}

void submodule_sensor_biss_c_wnd::refresh_view()
{
    QStackedWidget* pages = ui->Sensor_BISS_OptionField_StcWdg;
    if (pages->currentIndex() == 0) {
        bindings.refresh();
        __ktq_m_sensor::biss_frequencies.show(ui->Sensor_BISS_Settings_Freq_CmbBx,
                                              settings[__ktq_sm_sensor_biss_c::field::FreqCode]);
        return;
    }
    // The flag is cleared only while the register page is open, so an image that arrives under the
    // settings page is drawn after the switch.
    if (pages->currentIndex() == 1 && image_updated) {
        image_updated = 0;
        QTableWidget* grid = ui->Sensor_BISS_Regs_RegTbl_TblWdg;
        for (int r = 0; r < grid_rows; ++r)
            for (int c = 0; c < grid_columns; ++c) {
                const QString text = QStringLiteral("%1").arg(register_image[r * grid_columns + c], 2, 16, QLatin1Char('0'));
                // Each setText comes back through the itemChanged slot, which stores the same byte
                // again. Skipping equal cells avoids up to 128 such rounds; the comparison works
                // because both places format alike, 10 as "0a".
                if (grid->item(r, c)->text() != text)
                    grid->item(r, c)->setText(text);
            }
    }
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Settings_SetRefresh_Btn_clicked()
{
    request_settings();
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Settings_SetSet_Btn_clicked()
{
    // The size is right only as long as settings is an array member; for a pointer, sizeof would
    // give the pointer's size.
    write_settings(settings, sizeof(settings));
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Settings_Freq_CmbBx_currentIndexChanged(int row)
{
    // The box knows rows, the block holds codes. refresh_view shows the code through the same
    // table, so the two directions must not use different ones.
    settings[__ktq_sm_sensor_biss_c::field::FreqCode] = __ktq_m_sensor::biss_frequencies.code_of_row(row);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Settings_RegsDisplay_Btn_clicked()
{
    ui->Sensor_BISS_OptionField_StcWdg->setCurrentIndex(1);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_SettingsDisplay_Btn_clicked()
{
    ui->Sensor_BISS_OptionField_StcWdg->setCurrentIndex(0);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_Addr_SpnBx_valueChanged(int address)
{
    QSpinBox* count = ui->Sensor_BISS_Regs_NRegs_SpnBx;
    // Here the address wins and the count gives way: address 120 with count 16 would end at 136,
    // so the count drops to 8. The nested count signal then finds 120 + 8 = 128 and changes
    // nothing.
    if (address + count->value() > 128)
        count->setValue(128 - address);
}

// The reverse of the address rule: the count wins and the address moves back. Count 32 at address
// 112 would end at 144, so the address becomes 96.
void submodule_sensor_biss_c_wnd::count_rule(int count)
{
    QSpinBox* address = ui->Sensor_BISS_Regs_Addr_SpnBx;
    QSpinBox* box = ui->Sensor_BISS_Regs_NRegs_SpnBx;
    if (address->value() + count > 128 && count >= 1 && count <= 128)
        address->setValue(128 - count);
    // Needed when the grid selection calls this, as the box then still holds its old count. Called
    // from the box's own signal, the values are equal and nothing is set.
    if (box->value() != count)
        box->setValue(count);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_NRegs_SpnBx_valueChanged(int count)
{
    count_rule(count);
}

void submodule_sensor_biss_c_wnd::start(uint8_t operation)
{
    // Byte order of the request: ID, operation, first address, number of registers.
    const uint8_t request[4] = {uint8_t(ui->Sensor_BISS_Regs_ID_SpnBx->value()), operation,
                                uint8_t(ui->Sensor_BISS_Regs_Addr_SpnBx->value()),
                                uint8_t(ui->Sensor_BISS_Regs_NRegs_SpnBx->value())};
    // A refused request is logged and not kept for later; the operator has to press the button
    // again.
    if (!start_register_transfer(request))
        log_message(QStringLiteral("нельзя начинать новую операцию до окончания предыдущей"), LOG_INFO);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_Write_Btn_clicked()
{
    start(OPERATION_WRITE);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_Read_Btn_clicked()
{
    start(OPERATION_READ);
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_RegTbl_TblWdg_itemChanged(QTableWidgetItem* item)
{
    if (!item)
        return;
    const int r = item->row(), c = item->column();
    if (r < 0 || r >= grid_rows || c < 0 || c >= grid_columns)
        return;
    bool ok = false;
    // Text is read as hex and cut to its low byte: "1f3" gives F3. Empty, non-hex or overflowing
    // text gives 0.
    const qulonglong number = item->text().trimmed().toULongLong(&ok, 16);
    const uint8_t byte = ok ? uint8_t(number & 0xFF) : 0;
    const QString text = QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    if (item->text() != text) {
        // Without the block, the corrected text would raise itemChanged and enter this slot again.
        QSignalBlocker block(item->tableWidget());
        item->setText(text);
    }
    register_image[r * grid_columns + c] = byte;
}

void submodule_sensor_biss_c_wnd::on_Sensor_BISS_Regs_RegTbl_TblWdg_cellClicked(int, int)
{
    QTableWidget* grid = ui->Sensor_BISS_Regs_RegTbl_TblWdg;
    const QList<QTableWidgetItem*> selected = grid->selectedItems();
    if (selected.isEmpty())
        return;
    const int r1 = selected.first()->row(), c1 = selected.first()->column();
    const int r2 = selected.last()->row(), c2 = selected.last()->column();
    int start_row, start_column, end_row, end_column;
    // selectedItems may list the cells from either end, so the ends are put in order here; last is
    // then never below first.
    if (r1 <= r2) {
        start_row = r1;
        start_column = qMin(c1, c2);
        end_row = r2;
        end_column = qMax(c1, c2);
    } else {
        start_row = r2;
        start_column = c2;
        end_row = r1;
        end_column = c1;
    }
    const int first = start_row * grid_columns + start_column;
    const int last = end_row * grid_columns + end_column;
    // The address goes first, since its slot may shrink the count; count_rule then sets the true
    // one. As last is at most 127, first plus count stays within 128 and the address is not moved
    // again.
    ui->Sensor_BISS_Regs_Addr_SpnBx->setValue(first);
    // Registers form one run, so the selection is filled in reading order. Corners at row 1,
    // column 4 and row 2, column 6 give 20 to 38: 19 cells, with the end of row 1 and the start of
    // row 2 included.
    for (int a = first; a <= last; ++a)
        grid->item(a / grid_columns, a % grid_columns)->setSelected(true);
    count_rule(last - first + 1);
}
