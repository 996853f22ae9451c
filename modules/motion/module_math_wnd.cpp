/*
 * Connects the math module's program block and results to a form. A formula goes from the input
 * line through compile_formula, and refresh_view shows the listings once new_program is set; the
 * decimals editor works directly on the block's first byte. The chosen result lives in
 * selected_result, which the selector's slot writes and refresh_view reads back, so the two must
 * not overwrite each other while rows are rebuilt.
 */
#include "modules/motion/module_math_wnd.h"

#include "widgets/lcd_display.h"
#include "widgets/on_off_view.h"
#include "framework/system_log.h"
#include "forms/ui_module_math_wnd.h"

#include <QSignalBlocker>

namespace {
// On this many places a digit takes the box's whole height; a longer result,
// up to the 20 characters of "-9223372036854775808", gets smaller digits that
// still read.
constexpr int kLeastResultDigits = 11;
} // namespace

module_math_wnd::module_math_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_math(t, l, i, ud),
      ui(new Ui::module_math_wnd)
{
    ui->setupUi(this);
    bindings.bind(ui->Mat_PointPlace_SpnBx,
                  field_ref(program + formula_compiler::decimals_offset, field_kind::u8));
}

module_math_wnd::~module_math_wnd()
{
    delete ui;
}

void module_math_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->Mat_State_Txt, ui->Mat_State_Btn, on);
    ui->Mat_FormulaInput_Grp->setEnabled(on);
    ui->Mat_Settings_Grp->setEnabled(on);
    ui->Mat_ResultStatus_LcdNbr->setEnabled(on);
    ui->Mat_ResultCoordinate_LcdNbr->setEnabled(on);
    if (!on || settings_fetch.needed)
        return;

    QComboBox* selector = ui->Mat_ResultSel_CmbBx;
    // Parameters asked again (a restored link) may give other axes.
    const bool asked_again = shown_parameters != 0 && shown_parameters != parameter_answers;
    shown_parameters = parameter_answers;
    // Take 6 results with index 3 watched: refilling makes row 0 current, but with signals blocked
    // selected_result stays 3 and the step after this block selects it again. When the count
    // changes, the blocker gets null and blocks nothing, so the first new row becomes the selected
    // result.
    if (selector->count() != int(result_count) || asked_again) {
        // The same rows again keep the result the operator watches.
        const QSignalBlocker same_rows(selector->count() == int(result_count) ? selector : nullptr);
        selector->clear();
        for (int row = 1; row <= int(result_count); ++row)
            selector->addItem(QString::number(row));
        ui->Mat_ModuleInfo_Txt->setText(QStringLiteral("Число осей устройства: %1\nЧисло осей синхронизации: %2")
                                            .arg(device_axes)
                                            .arg(sync_axes));
    }
    // The range check matters because an index past the last row would leave the box with no
    // selection.
    if (int(selected_result) < selector->count() && selector->currentIndex() != int(selected_result))
        selector->setCurrentIndex(selected_result);

    bindings.refresh();

    ui->Mat_ResultStatus_LcdNbr->display(int(result_status));
    lcd_display::show_whole(ui->Mat_ResultCoordinate_LcdNbr, result_text(result_value), kLeastResultDigits);

    // The listings are replaced only for a new program, as setting the text on each refresh would
    // reset the cursor and scroll position.
    if (new_program) {
        new_program = 0;
        ui->Mat_FormuleCode_TxtEdt->setPlainText(program_listing(program));
        ui->Mat_FormuleConstants_TxtEdt->setPlainText(constants_listing(program));
    }
}

void module_math_wnd::on_Mat_State_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_math_wnd::on_Mat_FormulaConvert_Btn_clicked()
{
    if (!compile_formula(ui->Mat_FormulaInput_LnEdt->text().toLatin1()))
        log_message(QStringLiteral("не удается конвертировать формулу"), LOG_FAILURE);
}

void module_math_wnd::on_Mat_SettingsGet_Btn_clicked()
{
    request_settings();
}

void module_math_wnd::on_Mat_SettingsSave_Btn_clicked()
{
    // The whole 232-byte block is passed, decimals and constants along with the code.
    write_settings(program, formula_compiler::block_size);
}

void module_math_wnd::on_Mat_ResultSel_CmbBx_currentIndexChanged(int index)
{
    // -1 is "no row", not a result to ask the device for.
    if (index < 0)
        return;
    // With 4 results, index 4 moves the box to row 3, and that change calls this slot again to
    // store 3.
    if (index < int(result_count))
        selected_result = uint8_t(index);
    else
        ui->Mat_ResultSel_CmbBx->setCurrentIndex(int(result_count) - 1);
}
