/*
 * Shows a positioner and its submodules on three stacked option pages and turns button clicks into
 * inherited commands. The constructor ties the editors to offsets in the settings block and gives
 * the mode box and submodule stack to pages. On each refresh the submodule page is first brought
 * in line with the active mode, then only the visible option page is updated. Commands take their
 * values from the form at the click, while settings are written as one block.
 */
#include "modules/motion/module_positioner_wnd.h"

#include "widgets/on_off_view.h"
#include "forms/ui_module_positioner_wnd.h"

#include <iterator>

namespace {
// Values are the indexes of the stacked option pages, which refresh_view switches on; reordering
// the form's pages means changing these too.
enum option_page { PAGE_CONTROL = 0, PAGE_SETTINGS = 1, PAGE_SUBMODULE = 2 };

// Indexed by motion_result, 0 to 11: result 3 shows "выполнено". The order is fixed by the
// reported numbers.
const char* const result_texts[] = {
    "Результат: В процессе перемещения...",
    "Результат: В процессе поиска реф метки...",
    "Результат: В процессе ручного управления...",
    "Результат: выполнено",
    "Результат: ошибка позиционирования",
    "Результат: ошибка датчика",
    "Результат: наезд на концевик",
    "Результат: референтная метка не захвачена",
    "Результат: команда остановки",
    "Результат: движение не в том направлении",
    "Результат: нет движения",
    "Результат: внутренняя ошибка",
};

// Indexed by motion_state, 0 to 4: state 2 shows "перемещение".
const char* const motion_state_texts[] = {
    "Состояние: остановлено",
    "Состояние: ожидание сигнала выбора оси",
    "Состояние: перемещение",
    "Состояние: остановка",
    "Состояние: торможение",
};
} // namespace

module_positioner_wnd::module_positioner_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i,
                                             void* ud)
    : QWidget(parent),
      CKTQ_positioner(t, l, i, ud),
      ui(new Ui::module_positioner_wnd),
      pages(this)
{
    ui->setupUi(this);
    // This has to follow setupUi, which creates the widgets; before it the form's pointers are not
    // set.
    pages.attach(ui->Positioner_ModeSelect_CmbBx, ui->Positioner_Submodule_OptionField_StcWdg);

    const auto f = [this](int offset, field_kind k) { return field_ref(settings + offset, k); };
    // Unsigned 32-bit, shown whole.
    const field_ref tolerance = f(TOLERANCE, field_kind::u32);
    // An unsigned 32-bit field reaches 4294967295 and a spin box clamps what it is given to its
    // range, so the range is widened before the binding can put a value in.
    ui->Positioner_Settings_Tolerance_SpnBx->setRange(tolerance.min_value(), tolerance.max_value());
    bindings.bind(ui->Positioner_Settings_Tolerance_SpnBx, tolerance);
    bindings.bind(ui->Positioner_Settings_StopDetectRange_SpnBx, f(STOP_DETECT_RANGE, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_StopDetectTime_SpnBx, f(STOP_DETECT_TIME, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_BacklashTimeout_SpnBx, f(BACKLASH_TIMEOUT, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_MaxSpeed_SpnBx, f(MAX_SPEED, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_BacklashSpeed_SpnBx_2, f(BACKLASH_SPEED, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_ManualSpeed_SpnBx, f(MANUAL_SPEED, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_SensErrSeries_SpnBx, f(SENS_ERR_SERIES, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_Backlash_ChkBx, f(BACKLASH_ENABLE, field_kind::u8));
    bindings.bind(ui->Positioner_Settings_AxisSelEna_ChkBx, f(AXIS_SEL_ENABLE, field_kind::u8));
    // The reference search has two step records, ref_step_size bytes apart. Within each, the
    // action is at byte 0, the capture at byte 1 and the 16-bit speed at byte 2, so both groups of
    // bindings must use the same inner offsets.
    const int step2 = REF_CMD + ref_step_size;
    bindings.bind(ui->Positioner_Settings_RefCmd1_Action_CmbBx, f(REF_CMD, field_kind::u8));
    bindings.bind(ui->Positioner_Settings_RefCmd1_Capture_CmbBx, f(REF_CMD + 1, field_kind::u8));
    bindings.bind(ui->Positioner_Settings_RefCmd1_Speed_SpnBx, f(REF_CMD + 2, field_kind::u16));
    bindings.bind(ui->Positioner_Settings_RefCmd2_Action_CmbBx, f(step2, field_kind::u8));
    bindings.bind(ui->Positioner_Settings_RefCmd2_Capture_CmbBx, f(step2 + 1, field_kind::u8));
    bindings.bind(ui->Positioner_Settings_RefCmd2_Speed_SpnBx, f(step2 + 2, field_kind::u16));
}

module_positioner_wnd::~module_positioner_wnd()
{
    // Only the pointer struct is freed here. The widgets that bindings and pages were given live
    // on until the QWidget base is destroyed, after both members.
    delete ui;
}

void module_positioner_wnd::add_submodule(__ktq_submodule::CKTQ_submodule_interface* s)
{
    // The constructor has already attached the mode box and the stack, so pages can take a
    // submodule as soon as the object exists.
    pages.add(s);
}

void module_positioner_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->Positioner_State_Txt, ui->Positioner_StateChange_Btn, on);
    ui->Positioner_OptionFieldName_GpBx->setEnabled(on);
    ui->Positioner_ModeChange_Btn->setEnabled(on);
    ui->Positioner_ModeSelect_CmbBx->setEnabled(on);
    // While the module is off, the title, mode and motion texts keep what they last showed.
    if (!on)
        return;

    // In step with the mode also while another option page is shown.
    auto* active = pages.show_active();
    // With no active submodule the mode label is left unchanged.
    if (auto* s = active_submodule())
        ui->Positioner_Mode_txt->setText(QStringLiteral("Текущее управление:: %1").arg(s->get_name()));

    // The title is set here and not when the page is switched, so it always comes from the page on
    // show. Editors and submodule contents are refreshed only while visible.
    switch (ui->Positioner_OptionField_StkWdg->currentIndex()) {
    case PAGE_SETTINGS:
        ui->Positioner_OptionFieldName_GpBx->setTitle(QStringLiteral("Настройки модуля"));
        bindings.refresh();
        break;
    case PAGE_SUBMODULE:
        ui->Positioner_OptionFieldName_GpBx->setTitle(QStringLiteral("Настройки подмодуля"));
        // The active submodule's own page, found by its widget.
        if (active)
            active->refresh_view();
        break;
    default:
        ui->Positioner_OptionFieldName_GpBx->setTitle(QStringLiteral("Управление"));
        show_motion();
        break;
    }
}

void module_positioner_wnd::show_motion()
{
    // Only the value 1 means right; every other value reads as left.
    ui->Positioner_MoveDirection_Txt->setText(motion_direction == 1 ? QStringLiteral("Направление: вправо")
                                                                    : QStringLiteral("Направление: влево"));
    // Values past the tables leave the label as it was.
    if (motion_result < std::size(result_texts))
        ui->Positioner_Result_Txt->setText(QString::fromUtf8(result_texts[motion_result]));
    if (motion_state < std::size(motion_state_texts))
        ui->Positioner_Status_Txt->setText(QString::fromUtf8(motion_state_texts[motion_state]));
    ui->Positioner_Speed_Txt->setText(QStringLiteral("Скорость: %1").arg(motion_speed));
}

void module_positioner_wnd::on_Positioner_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_positioner_wnd::on_Positioner_StopCmd_Btn_clicked()
{
    command_stop();
}

void module_positioner_wnd::on_Positioner_RefSearchCmd_Btn_clicked()
{
    command_reference_search();
}

void module_positioner_wnd::on_Positioner_GoToCmd_Btn_clicked()
{
    command_go_to(ui->Positioner_GoToPosition_SpnBx->value());
}

void module_positioner_wnd::on_Positioner_GoToWSpeedCmd_Btn_clicked()
{
    const int row = ui->Positioner_GoToWSpeedSpeed_CmbBx->currentIndex();
    if (row < 0)
        return;
    // Speeds are numbered from 1 and rows from 0: the first row sends 1, the third sends 3.
    // Without the check above, an empty selection (-1) would go out as speed 0.
    command_go_to_with_speed(ui->Positioner_GoToWSpeedPosition_SpnBx->value(), uint16_t(row + 1));
}

void module_positioner_wnd::on_Positioner_Settings_Upd_Btn_clicked()
{
    request_settings();
}

void module_positioner_wnd::on_Positioner_Settings_Set_Btn_clicked()
{
    // No editor is read here: the block is sent as it stands in memory, including fields that were
    // not touched.
    write_settings(settings, settings_size);
}

void module_positioner_wnd::on_Positioner_ModeChange_Btn_clicked()
{
    // No row selected (no submodules): nothing is sent.
    pages.request_mode();
}

void module_positioner_wnd::on_Positioner_OptionFieldSwitch_Btn_clicked()
{
    QStackedWidget* stack = ui->Positioner_OptionField_StkWdg;
    // The count comes from the stack itself: with three pages, index 2 goes to 3 % 3 = 0. The
    // title follows at the next refresh_view.
    stack->setCurrentIndex((stack->currentIndex() + 1) % stack->count());
}
