/*
 * Edits the radio link settings, shows a status table for the modem and its sensors, and sends
 * commands to the sensors. Row 0 of the table is the modem and row n is sensor n, and the
 * inherited status arrays use the same index. refresh_view() updates only the page in view; the
 * status page also decides there whether the command controls are enabled. Task and offset share
 * one argument box, whose value is converted to thousandths before sending.
 */
#include "modules/comm/submodule_radio_vke_link_wnd.h"
#include "forms/ui_submodule_radio_vke_link_wnd.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTableWidgetItem>

namespace {
// The caller hands the new item to a table with setItem(), which takes ownership.
QTableWidgetItem* centred(const QString& text)
{
    auto* cell = new QTableWidgetItem(text);
    cell->setTextAlignment(Qt::AlignCenter);
    return cell;
}

// Appends a row with the given text in column 0 and "0" in the others. Every cell gets an item, so
// that show_status() finds one to fill.
void add_row(QTableWidget* table, const QString& first)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, centred(first));
    for (int col = 1; col < table->columnCount(); ++col)
        table->setItem(row, col, centred(QStringLiteral("0")));
}
} // namespace

submodule_radio_vke_link_wnd::submodule_radio_vke_link_wnd(QWidget* parent, uint16_t t,
                                                           link_context* l, uint8_t i, void* ud)
    : QWidget(parent), CKTQ_sm_radio_vke_link(t, l, i, ud), ui(new Ui::submodule_radio_vke_link_wnd)
{
    ui->setupUi(this);
    bindings.bind(ui->RadioChannel_SpnBx, field_ref(settings + OFF_RADIO_CHANNEL, field_kind::u8));
    bindings.bind(ui->EncNum_SpnBx, field_ref(settings + OFF_ENC_NUM, field_kind::u8));
    bindings.bind(ui->CritErrRate_SpnBx, field_ref(settings + OFF_CRIT_ERR_RATE, field_kind::u16));
    bindings.bind(ui->StrictCmd_ChkBx, field_ref(settings + OFF_STRICT_CMD, field_kind::u8));

    QTableWidget* table = ui->Status_Tbl;
    const int widths[] = {46, 58, 86, 88, 37, 30, 104, 106};
    // The second bound keeps the index within the eight widths, should the form have more columns.
    for (int col = 0; col < table->columnCount() && col < 8; ++col) {
        table->setColumnWidth(col, widths[col]);
        if (QTableWidgetItem* head = table->horizontalHeaderItem(col)) {
            QFont f = head->font();
            f.setBold(true);
            f.setItalic(true);
            head->setFont(f);
            head->setTextAlignment(Qt::AlignCenter);
        }
    }
    table->verticalHeader()->hide();
    // The modem row is made once here and is never removed, since show_status() keeps at least one
    // row.
    add_row(table, QStringLiteral("Модем"));
    // The page opens on the status table, index 1, and not on the settings.
    ui->OptionsFields_StcWdg->setCurrentIndex(1);
}

submodule_radio_vke_link_wnd::~submodule_radio_vke_link_wnd()
{
    delete ui;
}

// Rounds to the nearest thousandth and clamps to 16 bits: 12.345 gives 12345, 70.0 gives 65535 and
// a negative value gives 0. Clamping comes before the cast, which would otherwise wrap 70000 round
// to 4464.
uint16_t submodule_radio_vke_link_wnd::argument_of(double value)
{
    return uint16_t(qBound(0, qRound(value * 1000), 65535));
}

QString submodule_radio_vke_link_wnd::thousandths(uint16_t raw)
{
    // Always three decimals, so a raw 50 reads "0.050".
    return QString::number(raw / 1000.0, 'f', 3);
}

void submodule_radio_vke_link_wnd::refresh_view()
{
    // Neither page is touched while the settings are still to be fetched, so the command controls
    // keep their state too.
    if (settings_fetch.needed)
        return;
    if (ui->OptionsFields_StcWdg->currentIndex() == 0)
        bindings.refresh();
    else
        show_status();
}

void submodule_radio_vke_link_wnd::show_status()
{
    QTableWidget* table = ui->Status_Tbl;
    {
        const QSignalBlocker quiet(table);
        // One row more than there are sensors, for the modem: 3 sensors make 4 rows. The cap at
        // max_sensors limits the index into the status arrays below.
        const int rows = qMin(int(applied_sensor_count), int(max_sensors)) + 1;
        // The row count before insertion is the new sensor's number, so the first row added after
        // the modem is labelled 1.
        while (table->rowCount() < rows)
            add_row(table, QString::number(table->rowCount()));
        if (table->rowCount() > rows)
            table->setRowCount(rows);

        for (int i = 0; i < rows; ++i) {
            // A cell without an item is skipped rather than created. Position alone has a marker
            // for no value, no_position, which is shown as dashes.
            auto set = [&](int col, const QString& text) {
                if (QTableWidgetItem* cell = table->item(i, col))
                    cell->setText(text);
            };
            set(1, positions[i] == no_position ? QStringLiteral("-.---") : thousandths(positions[i]));
            set(2, thousandths(voltages[i]));
            set(3, QString::number(temperatures[i]));
            set(4, QString::number(rssi[i]));
            set(5, QString::number(lqi[i]));
            set(6, QString::number(total_errors[i]));
            set(7, QString::number(series_errors[i]));
            // Only status 2 is green; every other status is red, for the modem row as well.
            if (QTableWidgetItem* cell = table->item(i, 0))
                cell->setBackground(sensor_status[i] == 2 ? Qt::green : Qt::red);
        }
    }
    // Asked again on each refresh of the status page, so the controls follow a change without any
    // action by the operator.
    const bool allowed = commands_allowed();
    for (QWidget* w : {static_cast<QWidget*>(ui->ExecPwrOff_Btn),
                       static_cast<QWidget*>(ui->ExecRelSwitch_Btn),
                       static_cast<QWidget*>(ui->ExecAbsSwitch_Btn),
                       static_cast<QWidget*>(ui->ExecTaskSet_Btn),
                       static_cast<QWidget*>(ui->ExecOffsetSet_Btn),
                       static_cast<QWidget*>(ui->ExecArg_SpnBx)})
        w->setEnabled(allowed);
}

void submodule_radio_vke_link_wnd::on_ErrorCntrsClear_Btn_clicked()
{
    clear_error_counters();
}

void submodule_radio_vke_link_wnd::on_OptionFieldSelect_Btn_clicked()
{
    QStackedWidget* stack = ui->OptionsFields_StcWdg;
    stack->setCurrentIndex((stack->currentIndex() + 1) % stack->count());
    ui->Options_GpBx->setTitle(stack->currentIndex() == 1 ? QStringLiteral("Отладка")
                                                          : QStringLiteral("Настройки"));
}

void submodule_radio_vke_link_wnd::on_ExecPwrOff_Btn_clicked()
{
    sensors_off();
}

void submodule_radio_vke_link_wnd::on_ExecRelSwitch_Btn_clicked()
{
    switch_relative_zero();
}

void submodule_radio_vke_link_wnd::on_ExecAbsSwitch_Btn_clicked()
{
    switch_absolute();
}

void submodule_radio_vke_link_wnd::on_ExecTaskSet_Btn_clicked()
{
    // The box holds whole units with a fraction, while the command takes thousandths: 1.5 is sent
    // as 1500.
    set_task(argument_of(ui->ExecArg_SpnBx->value()));
}

void submodule_radio_vke_link_wnd::on_ExecOffsetSet_Btn_clicked()
{
    set_sensor_offset(argument_of(ui->ExecArg_SpnBx->value()));
}

void submodule_radio_vke_link_wnd::on_UpdConf_Btn_clicked()
{
    request_settings();
}

void submodule_radio_vke_link_wnd::on_SetConf_Btn_clicked()
{
    write_settings(settings, settings_size);
}
