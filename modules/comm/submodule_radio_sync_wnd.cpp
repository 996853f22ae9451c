/*
 * Edits the radio sync settings and, on a second page, shows answer times and error counts per
 * device. A refresh fills only the page in view, and nothing while a settings fetch is still
 * needed. Most editors are bound straight to bytes of the inherited settings block; the cell pair
 * goes through selected_pair() instead, since one pair of boxes serves every axis. Programmatic
 * changes are made with signals blocked where the slots would otherwise treat them as edits by the
 * operator.
 */
#include "modules/comm/submodule_radio_sync_wnd.h"
#include "forms/ui_submodule_radio_sync_wnd.h"

#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTableWidgetItem>

submodule_radio_sync_wnd::submodule_radio_sync_wnd(QWidget* parent, uint16_t t, link_context* l,
                                                   uint8_t i, void* ud, std::function<void()> save_all)
    : QWidget(parent), CKTQ_sm_radio_sync(t, l, i, ud), ui(new Ui::submodule_radio_sync_wnd),
      save_all_settings(std::move(save_all))
{
    ui->setupUi(this);
    ui->OptionsFields_StcWdg->setCurrentIndex(0);
    // The last two answer algorithms are not available.
    if (auto* model = qobject_cast<QStandardItemModel*>(ui->SyncLvl_CmbBx->model()))
        for (int row : {2, 3})
            if (QStandardItem* item = model->item(row))
                item->setEnabled(false);

    auto u8 = [this](int offset) { return field_ref(settings + offset, field_kind::u8); };
    bindings.bind(ui->RadioChannel_SpnBx, u8(OFF_RADIO_CHANNEL));
    bindings.bind(ui->RadioSpeed_CmbBx, u8(OFF_RADIO_SPEED));
    // The cell table depends on the address, so this binding also carries a callback that hands
    // the address byte to set_default_cells().
    bindings.bind(ui->SyncAddress_SpnBx, u8(OFF_SYNC_ADDRESS),
                  [this] { set_default_cells(settings[OFF_SYNC_ADDRESS]); });
    bindings.bind(ui->SyncAxisNum_SpnBx, u8(OFF_SYNC_AXIS_NUM));
    bindings.bind(ui->SyncCoordinateSize_SpnBx, u8(OFF_COORDINATE_SIZE));
    bindings.bind(ui->SyncErrorCriticalSeries_SpnBx, u8(OFF_CRITICAL_SERIES));
    bindings.bind(ui->SyncLvl_CmbBx, u8(OFF_SYNC_LVL));
    bindings.bind(ui->SyncMode_CmbBx, u8(OFF_SYNC_MODE));
    bindings.bind(ui->SyncSimultaneousLatch_ChBx, u8(OFF_SIMULTANEOUS_LATCH));
    bindings.bind(ui->SyncTimeout_SpnBx, field_ref(settings + OFF_TIMEOUT, field_kind::u16));
}

submodule_radio_sync_wnd::~submodule_radio_sync_wnd()
{
    delete ui;
}

// Each axis owns two consecutive bytes from OFF_CELLS on, the start cell and then the cell count;
// axis 3 therefore begins at OFF_CELLS + 6. The axis is clamped to 0..max_devices - 1, which keeps
// the pointer inside the table whatever the box holds.
uint8_t* submodule_radio_sync_wnd::selected_pair()
{
    const int axis = qBound(0, ui->CellSettings_Axis_SpnBx->value(), max_devices - 1);
    return settings + OFF_CELLS + 2 * axis;
}

void submodule_radio_sync_wnd::refresh_view()
{
    // Until the fetch is done the widgets stay as they are, and show_settings() does not write its
    // master defaults into the block.
    if (settings_fetch.needed)
        return;
    if (ui->OptionsFields_StcWdg->currentIndex() == 0)
        show_settings();
    else
        show_statistics();
}

namespace {
// A spin box repaints on every setRange and setValue, even an unchanged one;
// the page is refreshed on every tick.
void set_range(QSpinBox* box, int low, int high)
{
    if (box->minimum() != low || box->maximum() != high)
        box->setRange(low, high);
}
void set_value(QSpinBox* box, int v)
{
    if (box->value() != v)
        box->setValue(v);
}
} // namespace

void submodule_radio_sync_wnd::show_settings()
{
    // The ranges this block implies come first, so that no value is clamped
    // against the ranges of the block shown before it.
    QSpinBox* address = ui->SyncAddress_SpnBx;
    int lowest_address;
    if (settings[OFF_SYNC_MODE] != 0) {
        // Narrowing the range can change the value, and that change must not pass for an edit of
        // the address.
        const QSignalBlocker quiet(address);
        set_range(address, 1, max_devices - 1);
        address->setEnabled(true);
        // The byte in the block may still be out of range here, so the axis minimum is worked out
        // from a clamped copy.
        lowest_address = qBound(1, int(settings[OFF_SYNC_ADDRESS]), max_devices - 1);
    } else {
        // The master is device 0 and keeps the plain cell table.
        settings[OFF_SYNC_ADDRESS] = 0;
        // Runs on every refresh while the mode is 0, not just when the mode changes.
        set_default_cells(0);
        const QSignalBlocker quiet(address);
        set_range(address, 0, 0);
        address->setEnabled(false);
        lowest_address = 0;
    }
    {
        // The axis count has to exceed the device's own address, as numbering starts at 0: address
        // 3 needs at least 4 axes. The inner scope ends the blocking before the bindings refresh.
        const QSignalBlocker quiet(ui->SyncAxisNum_SpnBx);
        set_range(ui->SyncAxisNum_SpnBx, lowest_address + 1, max_devices);
    }
    bindings.refresh();

    // Filled quietly: the pair rules of their slots are for the operator's
    // edits, and would bend a received pair against the one shown before it.
    const uint8_t* pair = selected_pair();
    // Both blockers last to the end of the method and so cover the two set_value() calls.
    const QSignalBlocker quiet_start(ui->CellSettings_StartCell_SpnBx);
    const QSignalBlocker quiet_count(ui->CellSettings_CPD_SpnBx);
    set_value(ui->CellSettings_StartCell_SpnBx, pair[0]);
    set_value(ui->CellSettings_CPD_SpnBx, pair[1]);
}

void submodule_radio_sync_wnd::show_statistics()
{
    QTableWidget* table = ui->Status_Tbl;
    const QSignalBlocker quiet(table);
    // The row count follows the axis number in the settings block, capped at max_devices so that
    // the per-device arrays are not read past that many entries.
    const int n = qMin(int(settings[OFF_SYNC_AXIS_NUM]), int(max_devices));
    for (int row = table->rowCount(); row < n; ++row) {
        table->insertRow(row);
        table->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(row)));
        for (int col = 0; col < 4; ++col) {
            auto* cell = new QTableWidgetItem(QStringLiteral("0"));
            cell->setTextAlignment(Qt::AlignCenter);
            // The first two columns hold measurements and start red, the colour for no answer; the
            // other two are plain counters.
            if (col < 2)
                cell->setBackground(Qt::red);
            table->setItem(row, col, cell);
        }
    }
    if (table->rowCount() > n)
        table->setRowCount(n);

    for (int i = 0; i < n; ++i) {
        // A measurement fills one column, 0 or 1, chosen by measure_kind; the other keeps its last
        // contents. Any higher kind leaves both alone.
        if (measure_kind <= 1) {
            if (QTableWidgetItem* cell = table->item(i, measure_kind)) {
                // One bit per device, lowest bit first: device 10 is bit 2 of byte 1.
                const bool answered = answered_mask[i / 8] & (1u << (i % 8));
                cell->setText(answered ? QString::number(measure_values[i]) : QStringLiteral("0"));
                cell->setBackground(answered ? Qt::white : Qt::red);
            }
        }
        if (QTableWidgetItem* cell = table->item(i, 2))
            cell->setText(QString::number(total_errors[i]));
        if (QTableWidgetItem* cell = table->item(i, 3))
            cell->setText(QString::number(series_errors[i]));
    }
}

void submodule_radio_sync_wnd::on_SettingsUpd_Btn_clicked()
{
    request_settings();
}

void submodule_radio_sync_wnd::on_SettingsSet_Btn_clicked()
{
    // The block has to be sent before the save is requested, or the save would be asked for ahead
    // of the new values.
    write_settings(settings, settings_size);
    // The device keeps the new sync settings only once all its settings are saved.
    if (save_all_settings)
        save_all_settings();
}

void submodule_radio_sync_wnd::on_OptionFieldSelect_Btn_clicked()
{
    QStackedWidget* stack = ui->OptionsFields_StcWdg;
    // The modulo wraps from the last page to the first.
    stack->setCurrentIndex((stack->currentIndex() + 1) % stack->count());
    const bool statistics = stack->currentIndex() == 1;
    // Debugging is switched on only while the statistics page, index 1, is in view.
    debug_enabled = statistics ? 1 : 0;
    ui->Options_GpBx->setTitle(statistics ? QStringLiteral("Отладка") : QStringLiteral("Настройки"));
}

void submodule_radio_sync_wnd::on_CellSettings_Axis_SpnBx_valueChanged(int value)
{
    // setValue() runs this slot again with axis_limit - 1, which passes the test and ends the
    // recursion.
    if (value >= int(axis_limit))
        ui->CellSettings_Axis_SpnBx->setValue(int(axis_limit) - 1);
}

// Start cell and count together may not exceed max_devices, and the box being edited wins: a start
// of max_devices - 3 cuts a larger count down to 3. Changing the other box runs its slot, which
// stores the other byte of the pair.
void submodule_radio_sync_wnd::on_CellSettings_StartCell_SpnBx_valueChanged(int value)
{
    const int v = qMin(value, max_devices - 1);
    if (ui->CellSettings_CPD_SpnBx->value() + v > max_devices)
        ui->CellSettings_CPD_SpnBx->setValue(max_devices - v);
    selected_pair()[0] = uint8_t(v);
}

void submodule_radio_sync_wnd::on_CellSettings_CPD_SpnBx_valueChanged(int value)
{
    // The mirror of the start cell rule: here the count is kept and the start cell moves down to
    // make room.
    const int v = qMin(value, max_devices - 1);
    if (ui->CellSettings_StartCell_SpnBx->value() + v > max_devices)
        ui->CellSettings_StartCell_SpnBx->setValue(max_devices - v);
    selected_pair()[1] = uint8_t(v);
}

void submodule_radio_sync_wnd::on_ErrorCntrsClear_Btn_clicked()
{
    clear_error_counters();
}
