/*
 * Shows a sensor module and turns button presses into device requests. The constructor ties the
 * axis editors to offsets in the module's settings; a refresh then updates the top of the page and
 * just the section chosen in the section box. While the module is off, the refresh stops after
 * greying out the live widgets. Settings, correction table and position buttons send their
 * requests through the inherited sensor class, while the container holds the encoder submodules
 * and handles the mode change.
 */
#include "modules/sensor/module_sensor_wnd.h"

#include "widgets/lcd_display.h"
#include "widgets/on_off_view.h"
#include "framework/program_launcher.h"
#include "forms/ui_module_sensor_wnd.h"

#include <QtEndian>

using namespace __ktq_m_sensor;

module_sensor_wnd::module_sensor_wnd(QWidget* parent, uint16_t type, link_context* link,
                                     uint8_t index, void* user_data)
    : QWidget(parent), CKTQ_sensor(type, link, index, user_data), ui(new Ui::module_sensor_wnd),
      pages(this)
{
    // The widgets exist only once setupUi has run, so the page container, the table headers and
    // the bindings have to follow it.
    ui->setupUi(this);
    pages.attach(ui->Sensor_NewModeSel_CmbBx, ui->Sensor_OptionField_StcWdg);

    // The columns must exist before their header items are set; the table then owns the items.
    ui->Sensor_Correction_TblWdg->setColumnCount(2);
    ui->Sensor_Correction_TblWdg->setHorizontalHeaderItem(0, new QTableWidgetItem(QStringLiteral("Координата")));
    ui->Sensor_Correction_TblWdg->setHorizontalHeaderItem(1, new QTableWidgetItem(QStringLiteral("Коррекция")));

    // Kept apart from the axis bindings because the reference system is refreshed whichever
    // section is open, the axis editors only with their own page.
    top_bindings.bind(ui->Sensor_Gmode_CmbBx, field_of(g_system));

    using namespace sensor_field;
    // Gives the address of a field inside settings. The bindings keep these addresses, so an
    // offset and its field kind must both match the block's layout: a wrong kind would read or
    // write neighbouring bytes.
    auto at = [this](int offset) { return static_cast<void*>(settings + offset); };
    bindings.bind(ui->Axis_AxisType_CmbBx, field_ref(at(AxisType), field_kind::u8));
    bindings.bind(ui->Axis_AxisRev_CmbBx, field_ref(at(AxisRev), field_kind::u8));
    bindings.bind(ui->Axis_GrayConvert_SpnBx, field_ref(at(GrayConvert), field_kind::u8));
    bindings.bind(ui->Axis_KA_SpnBx, field_ref(at(KA), field_kind::s32));
    bindings.bind(ui->Axis_KB_SpnBx, field_ref(at(KB), field_kind::s32));
    // Signed 64-bit fields, shown whole: the boxes take the fields' ranges.
    const field_ref g53(at(G53offset), field_kind::s64);
    ui->Axis_G53offset_SpnBx->setRange(g53.min_value(), g53.max_value());
    bindings.bind(ui->Axis_G53offset_SpnBx, g53);
    bindings.bind(ui->Axis_IPR_SpnBx, field_ref(at(IPR), field_kind::s32));
    bindings.bind(ui->Axis_SavePosEna_CkBx, field_ref(at(SavePosEna), field_kind::u8));
    const field_ref vpr(at(VPR), field_kind::s64);
    ui->Axis_VPR_SpnBx->setRange(vpr.min_value(), vpr.max_value());
    bindings.bind(ui->Axis_VPR_SpnBx, vpr);
    bindings.bind(ui->BacklashCompensation_ChkBx, field_ref(at(BacklashCompensation), field_kind::u8));
    bindings.bind(ui->BacklashCompVal_SpnBx, field_ref(at(BacklashCompVal), field_kind::s32));
    bindings.bind(ui->SpeedMesTime_SpnBx, field_ref(at(SpeedMesTime), field_kind::u16));
}

module_sensor_wnd::~module_sensor_wnd()
{
    // Frees just the structure of widget pointers; the widgets are children of this page and are
    // destroyed with it.
    delete ui;
}

void module_sensor_wnd::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    pages.add(s);
}

void module_sensor_wnd::set_enabled_and_refresh(QWidget* editor, bool enabled)
{
    editor->setEnabled(enabled);
    // A disabled editor keeps what it showed last.
    if (enabled)
        bindings.refresh(editor);
}

// Refreshes the fields that both block lengths carry first, then opens or closes the others by the
// module's version.
void module_sensor_wnd::refresh_axis_page()
{
    bindings.refresh(ui->Axis_AxisRev_CmbBx);
    bindings.refresh(ui->Axis_AxisType_CmbBx);
    bindings.refresh(ui->Axis_G53offset_SpnBx);
    bindings.refresh(ui->Axis_IPR_SpnBx);
    bindings.refresh(ui->Axis_KA_SpnBx);
    bindings.refresh(ui->Axis_KB_SpnBx);
    bindings.refresh(ui->Axis_GrayConvert_SpnBx);

    // The 23-byte block of other versions does not carry these fields, so
    // their editors are closed there: an edit could never reach the device.
    const uint8_t v = version();
    // A module with a 23-byte block gets all five extra editors closed. One with a longer block
    // but a version below WITH_BACKLASH and WITH_SPEED_TIME gets VPR and SavePosEna open and the
    // other three closed.
    const bool long_block = sensor_block_length(v) > 23;
    const bool has_vpr = long_block;
    const bool has_backlash = long_block && v >= sensor_version::WITH_BACKLASH;
    const bool has_speed = long_block && v >= sensor_version::WITH_SPEED_TIME;
    set_enabled_and_refresh(ui->Axis_VPR_SpnBx, has_vpr);
    set_enabled_and_refresh(ui->Axis_SavePosEna_CkBx, has_vpr);
    // The position commands exist from version 13 on, whatever block the module has.
    ui->PositionSave_Btn->setEnabled(v >= sensor_version::WITH_VPR);
    ui->PositionRestore_Btn->setEnabled(v >= sensor_version::WITH_VPR);
    set_enabled_and_refresh(ui->BacklashCompensation_ChkBx, has_backlash);
    set_enabled_and_refresh(ui->BacklashCompVal_SpnBx, has_backlash);
    set_enabled_and_refresh(ui->SpeedMesTime_SpnBx, has_speed);
}

void module_sensor_wnd::refresh_interface_page()
{
    auto* active = pages.show_active();
    // Without an active submodule there is no name to show and no page to refresh, so the type
    // text keeps its last value.
    if (!active)
        return;
    ui->Sensor_Mode_Txt->setText(QStringLiteral("Текущий тип датчика: %1").arg(active->get_name()));
    active->refresh_view();
}

// Brings the table widget to the size of correction_table first and then fills in the numbers, so
// the second loop can rely on an item in each cell.
void module_sensor_wnd::refresh_correction_page()
{
    QTableWidget* table = ui->Sensor_Correction_TblWdg;
    const int rows = correction_table.size();
    if (table->rowCount() != rows) {
        const int old = table->rowCount();
        table->setRowCount(rows);
        // New rows start without items, and item() would return null for them below. Growing from
        // 3 to 5 rows creates items for rows 3 and 4; when the table shrinks, setRowCount drops
        // the surplus and this loop does not run.
        for (int r = old; r < rows; ++r) {
            for (int c = 0; c < 2; ++c) {
                auto* item = new QTableWidgetItem(QStringLiteral("0"));
                item->setTextAlignment(Qt::AlignCenter);
                table->setItem(r, c, item);
            }
            table->setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(r)));
        }
    }
    for (int r = 0; r < rows; ++r) {
        const QString coordinate = QString::number(qlonglong(correction_table[r].coordinate));
        const QString correction = QString::number(qlonglong(correction_table[r].correction));
        // Text is replaced only where it differs, so a repeated refresh causes no change signals
        // or repainting for cells that stayed the same.
        if (table->item(r, 0)->text() != coordinate)
            table->item(r, 0)->setText(coordinate);
        if (table->item(r, 1)->text() != correction)
            table->item(r, 1)->setText(correction);
    }
}

void module_sensor_wnd::refresh_view()
{
    QWidget* const live[] = {ui->Sensor_ResultDisplay_Lcd, ui->Sensor_StatusDisplay_Lcd,
                             ui->Sensor_ModeChange_Btn,    ui->Sensor_NewModeSel_CmbBx,
                             ui->Sensor_OptionField_StcWdg, ui->Sensor_SettingsType_StcWdg,
                             ui->Sensor_SetOffset_Btn};
    // State 0 is the running state; any other value counts as off.
    const bool on = state == 0;
    show_on_off(ui->Sensor_Status_Txt, ui->Sensor_StateChange_Btn, on);
    for (QWidget* w : live)
        w->setEnabled(on);
    // When off, nothing below runs: the displays and editors keep their last contents. The state
    // button is not in the list above, so the module can still be switched on.
    if (!on)
        return;

    top_bindings.refresh();

    // Passed by address, so 20 digits hold unless coordinate_text chooses another width for the
    // display mode and data bits.
    int digits = 20;
    const QString text = coordinate_text(position.coordinate,
                                         ui->Sensor_DisplayModeSel_CmbBx->currentIndex(),
                                         active_data_bits(), &digits);
    ui->Sensor_StatusDisplay_Lcd->display(int(position.status));
    // A coordinate beyond the data bits (a negative one in binary) is shown whole.
    lcd_display::show_whole(ui->Sensor_ResultDisplay_Lcd, text, digits);

    const int section = ui->Sensor_SettingsMode_CmbBx->currentIndex();
    // With no row selected the index is -1: the stack stays on its page and the switch below
    // refreshes no section.
    if (section >= 0 && ui->Sensor_SettingsType_StcWdg->currentIndex() != section)
        ui->Sensor_SettingsType_StcWdg->setCurrentIndex(section);
    switch (section) {
    case SECTION_AXIS: refresh_axis_page(); break;
    case SECTION_INTERFACE: refresh_interface_page(); break;
    case SECTION_CORRECTION: refresh_correction_page(); break;
    default: break;
    }
}

void module_sensor_wnd::on_Sensor_ModeChange_Btn_clicked()
{
    pages.request_mode();
}

void module_sensor_wnd::on_Sensor_StateChange_Btn_clicked()
{
    // Asks for the opposite state: 0 becomes 1, and any other value becomes 0.
    set_state(state == 0 ? 1 : 0);
}

void module_sensor_wnd::on_Axis_SetSet_Btn_clicked()
{
    write_sensor_settings();
}

void module_sensor_wnd::on_Axis_SetUpd_Btn_clicked()
{
    request_settings();
}

void module_sensor_wnd::on_Sensor_Correction_UpdTbl_Btn_clicked()
{
    start_table_read();
}

void module_sensor_wnd::on_Sensor_Correction_ClearTbl_Btn_clicked()
{
    send_code(CODE_CLEAR_TABLE);
}

void module_sensor_wnd::on_Sensor_Correction_SaveTbl_Btn_clicked()
{
    send_code(CODE_SAVE_TABLE);
}

void module_sensor_wnd::on_Sensor_Correction_AddPointTbl_Btn_clicked()
{
    // Two signed 64-bit values, low byte first: the coordinate in bytes 0 to 7, the correction in
    // bytes 8 to 15. A coordinate of 1000 starts with E8 03, and a correction of -2 is FE followed
    // by seven FF.
    uint8_t point[16];
    qToLittleEndian<qint64>(ui->Sensor_Correction_AddPointTbl_Coordinate_SpnBx->value(), point);
    qToLittleEndian<qint64>(ui->Sensor_Correction_AddPointTbl_Correction_SpnBx->value(), point + 8);
    send_code(CODE_ADD_POINT, point, sizeof(point));
    // Requested after the point is sent, so that the list is read back from the device instead of
    // being patched here.
    start_table_read();
}

void module_sensor_wnd::on_Sensor_SetOffset_Btn_clicked()
{
    // The single data byte is the reference system currently held in g_system, the one bound to
    // the box at the top of the page.
    send_code(CODE_SET_OFFSET, &g_system, 1);
}

void module_sensor_wnd::on_AB_Calc_Btn_clicked()
{
    program_launcher::start(QStringLiteral("KoefTool.exe"));
}

void module_sensor_wnd::on_PositionSave_Btn_clicked()
{
    // The save command carries a fixed 16-bit guard value, written low byte first whatever the
    // host's byte order.
    uint8_t guard[2];
    qToLittleEndian<quint16>(POSITION_GUARD, guard);
    send_code(CODE_SAVE_POSITION, guard, sizeof(guard));
}

void module_sensor_wnd::on_PositionRestore_Btn_clicked()
{
    // The same guard value in the same byte order as for saving; only the command code tells the
    // two apart.
    uint8_t guard[2];
    qToLittleEndian<quint16>(POSITION_GUARD, guard);
    send_code(CODE_RESTORE_POSITION, guard, sizeof(guard));
}
