/*
 * Joins the G-code machine's device side, inherited from CKTQ_gmachine, to a Qt form. State flows
 * from the inherited fields through refresh_view into labels and bound editors; button slots send
 * commands back through inherited calls. Program files take a longer path: program_paths keeps one
 * path per slot, the selector and the path box edit the current one, and the write button reads
 * the files and passes their texts on together. The slot list has to be built by refresh_view
 * before any path can be stored, because the path slot ignores rows that program_paths does not
 * have.
 */
#include "modules/motion/module_g_code_wnd.h"

#include "widgets/on_off_view.h"
#include "framework/system_log.h"
#include "forms/ui_module_g_code_wnd.h"

#include <QFile>
#include <QFileDialog>
#include <QVector>
#include <iterator>

namespace {
enum option_page { PAGE_CONTROL = 0, PAGE_SETTINGS = 1, PAGE_PROGRAM = 2 };

// Indexed by option_page, so the titles must stay in the order of the stacked pages.
const char* const page_titles[] = {"Управление", "Настройки", "Программа"};

// Indexed by machine_state, 0 to 19: state 4 shows "чтение следующего кадра". A new text belongs
// at its state's number, since an insertion shifts the meaning of all later ones.
const char* const machine_state_texts[] = {
    "Состояние: программа выполнена успешно",
    "Состояние: проверка программы",
    "Состояние: запуск поиска референтной метки",
    "Состояние: ожидание окончания поцесса поиска референтной метки",
    "Состояние: чтение следующего кадра",
    "Состояние: обработка кадра",
    "Состояние: ожидание окончания процесса позиционирования",
    "Состояние: ожидание окончания паузы программы",
    "Состояние: ожидание обмена с внешними в/в",
    "Состояние: ожидание входного сигнала",
    "Состояние: обработка кадра завершена",
    "Состояние: пауза выполнения программы",
    "Состояние: программа аварийно завершена с ошибкой",
    "Состояние: выполнение программы прервано",
    "Состояние: автоматический запуск программы",
    "Состояние: обновление текущей позиции",
    "Состояние: установка смещения",
    "Состояние: ожидание пока смещение установится",
    "Состояние: установка системы координат",
    "Состояние: ожидание пока система координат установится",
};

// Indexed by run_result, 0 to 6.
const char* const run_result_texts[] = {
    "Результат: успех",
    "Результат: в работе",
    "Результат: ошибка позиционирования",
    "Результат: ошибка соединения",
    "Результат: ошибка в программе",
    "Результат: неверные настройки",
    "Результат: прервано",
};
} // namespace

// Static, so a replacement put here serves all instances of the page.
module_g_code_wnd::file_chooser module_g_code_wnd::choose_file =
    [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };

module_g_code_wnd::module_g_code_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_gmachine(t, l, i, ud),
      ui(new Ui::module_g_code_wnd)
{
    ui->setupUi(this);
    ui->GMachine_OptionsFields_StcWdg->setCurrentIndex(PAGE_CONTROL);
    ui->Gmachine_OptionFieldName_GpBx->setTitle(QString::fromUtf8(page_titles[PAGE_CONTROL]));

    // These addresses are taken once, here, so the settings block must stay in place as long as
    // the bindings are used.
    bindings.bind(ui->Gmachine_Settings_Cycles_SpnBx, field_ref(settings + SET_CYCLES, field_kind::u16));
    bindings.bind(ui->Gmachine_Settings_AutoStartPause_SpnBx,
                  field_ref(settings + SET_AUTOSTART_PAUSE, field_kind::u16));
    bindings.bind(ui->Gmachine_Settings_RefCap_CmbBx, field_ref(settings + SET_REF_CAPTURE, field_kind::u8));
    bindings.bind(ui->Gmachine_Settings_AutoStart_ChkBx, field_ref(settings + SET_AUTOSTART, field_kind::u8));
    // The two axis editors have no fixed address. Their byte is looked up through axis_byte when
    // needed, so one pair of boxes serves whichever axis is selected.
    field_ref axis_type;
    axis_type.kind = field_kind::u8;
    axis_type.locate = [this] { return axis_byte(0); };
    bindings.bind(ui->Gmachine_Settings_AxisType_CmbBx, axis_type);
    field_ref axis_address;
    axis_address.kind = field_kind::u8;
    axis_address.locate = [this] { return axis_byte(1); };
    bindings.bind(ui->Gmachine_Settings_AxisAddr_CmbBx, axis_address);
    bindings.bind(ui->Gmachine_TmpParamValue_SpnBx, field_of(temp_param_value));
}

module_g_code_wnd::~module_g_code_wnd()
{
    // This frees only the struct of widget pointers. The widgets are children of the page and go
    // later, in the QWidget destructor, after the bindings member is gone.
    delete ui;
}

void* module_g_code_wnd::axis_byte(int which)
{
    const int axis = ui->Gmachine_Settings_Axis_CmbBx->currentIndex();
    if (axis < 0 || axis >= axis_count)
        return nullptr;
    // Each axis takes two bytes, type then address: the address of axis 2 lies at SET_AXES + 2 * 2
    // + 1, five bytes past the start of the axis table.
    return settings + SET_AXES + 2 * axis + which;
}

void module_g_code_wnd::refresh_view()
{
    // State 0 means switched on; any other value greys out the four groups and ends the refresh
    // after the on/off display.
    const bool on = state == 0;
    show_on_off(ui->Gmachine_State_Txt, ui->Gmachine_StateChange_Bt, on);
    ui->Gmachine_Control_GpBx->setEnabled(on);
    ui->Gmachine_Program_GpBx->setEnabled(on);
    ui->Gmachine_Settings_GpBx->setEnabled(on);
    ui->Gmachine_Status_GpBx->setEnabled(on);
    if (!on || settings_fetch.needed)
        return;

    // Rebuilding drops the chosen paths, so it happens only when the slot count differs from the
    // box, not on each refresh.
    if (ui->Gmachine_Program_Select_CmbBx->count() != int(max_programs))
        rebuild_slots();

    if (mode == 0)
        ui->Gmachine_Mode_Txt->setText(QStringLiteral("Режим переключения кадров: авто"));
    else if (mode == 1)
        ui->Gmachine_Mode_Txt->setText(QStringLiteral("Режим переключения кадров: вручную"));

    show_status();
    bindings.refresh();
}

void module_g_code_wnd::rebuild_slots()
{
    // Paths belong to their slot: a new slot list starts with none.
    QComboBox* box = ui->Gmachine_Program_Select_CmbBx;
    // Clearing reports row -1, which the selection slot ignores. The paths are then filled before
    // the box, because adding the first item makes row 0 current and the selection slot looks up
    // its path at once.
    box->clear();
    program_paths.clear();
    for (int slot = 0; slot < int(max_programs); ++slot)
        program_paths.append(QString());
    for (int slot = 0; slot < int(max_programs); ++slot)
        box->addItem(QString::number(slot + 1));
    if (box->count() > 0)
        box->setCurrentIndex(0);
}

void module_g_code_wnd::show_status()
{
    ui->Gmachine_Status_State_Txt->setText(machine_state < std::size(machine_state_texts)
                                               ? QString::fromUtf8(machine_state_texts[machine_state])
                                               : QStringLiteral("Состояние: неизвестно"));
    ui->Gmachine_Status_Cycle_Txt->setText(QStringLiteral("Цикл: %1").arg(cycle));
    // The number goes in before the frame text, so a percent sign followed by a digit in the frame
    // is not taken for a placeholder.
    ui->Gmachine_Status_Frame_Txt->setText(
        QStringLiteral("Текущий кадр: %1   %2").arg(frame_number).arg(QString::fromUtf8(frame_string())));
    ui->Gmachine_Status_Programm_Txt->setText(QStringLiteral("Текущая программа: %1").arg(program_number));
    // Unlike the machine state, an unlisted result has no text of its own: the label keeps the
    // last one.
    if (run_result < std::size(run_result_texts))
        ui->Gmachine_Status_Result_Txt->setText(QString::fromUtf8(run_result_texts[run_result]));
}

void module_g_code_wnd::on_Gmachine_StateChange_Bt_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_g_code_wnd::on_Gmachine_ModeChange_Btn_clicked()
{
    const int row = ui->Gmachine_ModeSel_CmbBx->currentIndex();
    // The row number itself is the mode sent, so the rows must follow the numbering in
    // refresh_view: 0 automatic, 1 manual.
    if (row >= 0)
        set_mode(uint8_t(row));
}

void module_g_code_wnd::on_Gmachine_Settings_Upd_Btn_clicked()
{
    request_settings();
}

void module_g_code_wnd::on_Gmachine_Settings_Set_Btn_clicked()
{
    write_settings(settings, settings_size);
}

void module_g_code_wnd::on_Gmachine_Program_Write_Btn_clicked()
{
    QVector<QByteArray> texts;
    for (int slot = 0; slot < int(max_programs); ++slot) {
        const QString path = slot < program_paths.size() ? program_paths[slot] : QString();
        // A slot without a file still adds an empty text; otherwise the programs after it would
        // move down one slot.
        if (path.isEmpty()) {
            texts.append(QByteArray());
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            log_message(QStringLiteral("невозможно открыть один из указанных файлов программ"), LOG_FAILURE);
            return;
        }
        // Never more than the program memory is read: a larger file could not be written anyway.
        const qint64 limit = qint64(memory_size);
        // One byte beyond the limit is requested to catch a file that grew after its size was
        // taken. With a limit of 1000, a file of 1000 bytes passes, while 1001 bytes read means
        // too large.
        QByteArray bytes = file.size() > limit ? QByteArray() : file.read(limit + 1);
        if (file.size() > limit || bytes.size() > limit) {
            log_message(QStringLiteral("размер вводимых программ превышает допустимый объем"), LOG_FAILURE);
            return;
        }
        // The texts are handed on as C strings without lengths, so each ends at its first zero
        // byte. The size check came earlier and counts the whole file.
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        texts.append(bytes);
    }
    // The pointers borrow from texts, which must stay alive and unchanged until the call below
    // returns. An empty text gives a pointer to an empty string, not null.
    QVector<const char*> pointers;
    for (const QByteArray& t : texts)
        pointers.append(t.constData());
    build_program_image(pointers.constData(), max_programs);
}

void module_g_code_wnd::on_Gmachine_Control_Start_Btn_clicked()
{
    command_start();
}

void module_g_code_wnd::on_Gmachine_Control_Start_N_Btn_clicked()
{
    command_start_times(uint16_t(ui->Gmachine_Control_Cycles_SpnBx->value()));
}

void module_g_code_wnd::on_Gmachine_Control_Stop_Btn_clicked()
{
    command_stop();
}

void module_g_code_wnd::on_Gmachine_Control_Pause_Btn_clicked()
{
    command_pause();
}

void module_g_code_wnd::on_Gmachine_Control_NextFrame_Btn_clicked()
{
    command_next_frame();
}

void module_g_code_wnd::on_Gmachine_TmpParamSet_Btn_clicked()
{
    // The box is not refreshed while the module is off or its settings are
    // missing: the value it shows is the one sent, and the one the module keeps.
    temp_param_value = ui->Gmachine_TmpParamValue_SpnBx->value();
    command_set_parameter(uint8_t(ui->Gmachine_TmpParamN_SpinBx->value()), temp_param_value);
}

void module_g_code_wnd::on_Gmachine_TmpParamUpd_Btn_clicked()
{
    command_read_parameter(uint8_t(ui->Gmachine_TmpParamN_SpinBx->value()));
}

void module_g_code_wnd::on_GMachine_OptionFieldSwitch_Btn_clicked()
{
    QStackedWidget* stack = ui->GMachine_OptionsFields_StcWdg;
    // The 3 must match both the stacked pages and page_titles: from page 2 the next is (2 + 1) % 3
    // = 0.
    const int next = (stack->currentIndex() + 1) % 3;
    stack->setCurrentIndex(next);
    ui->Gmachine_OptionFieldName_GpBx->setTitle(QString::fromUtf8(page_titles[next]));
}

// Setting the value calls this slot again with a number in range. With 8 parameters, an entered 8
// becomes 7, and the second call changes nothing.
void module_g_code_wnd::on_Gmachine_TmpParamN_SpinBx_valueChanged(int value)
{
    // The spin box's minimum keeps it at 0 while the device has no parameters.
    if (value >= int(temp_param_count))
        ui->Gmachine_TmpParamN_SpinBx->setValue(int(temp_param_count) - 1);
}

// Showing the path fires the text slot below, which stores it again in the same row, as the new
// row is already current. A row past the last slot is sent back to the last one.
void module_g_code_wnd::on_Gmachine_Program_Select_CmbBx_currentIndexChanged(int row)
{
    if (row < 0)
        return;
    if (row < int(max_programs))
        ui->Gmachine_Program_Path_LnEdt->setText(row < program_paths.size() ? program_paths[row] : QString());
    else
        ui->Gmachine_Program_Select_CmbBx->setCurrentIndex(int(max_programs) - 1);
}

void module_g_code_wnd::on_Gmachine_Program_Path_LnEdt_textChanged(const QString& text)
{
    const int row = ui->Gmachine_Program_Select_CmbBx->currentIndex();
    if (row < 0 || row >= program_paths.size())
        return;
    program_paths[row] = text;
}

void module_g_code_wnd::on_Gmachine_Program_PathSelect_Btn_pressed()
{
    // A cancelled dialog returns an empty string, which clears this slot's path; the text slot
    // does the storing.
    const QString path = choose_file(this, tr("Open File"), QString(), tr("GCode (*.txt)"));
    ui->Gmachine_Program_Path_LnEdt->setText(path);
}
