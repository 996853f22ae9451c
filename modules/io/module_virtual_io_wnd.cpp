/*
 * Edits the virtual I/O settings in place and shows the live words as binary digits. bind_fields
 * ties the editors to bytes of the selected records and to single bits of the mask words; both are
 * located at each access through the current selector rows. refresh_view fills the record
 * selectors to the module's counts before it refreshes the bindings, and the index slots keep rows
 * within those counts. Edits reach the device only when the set button calls send_settings.
 */
#include "modules/io/module_virtual_io_wnd.h"

#include "widgets/on_off_view.h"
#include "framework/system_log.h"
#include "forms/ui_module_virtual_io_wnd.h"

#include <QSignalBlocker>

using namespace __ktq_m_virtual_io;

namespace {
// The record a record selector shows, or null without one.
template <class R>
uint8_t* selected(QComboBox* selector, std::vector<R>& records, int count)
{
    // The count and the vector's size are both checked, since the row may lie beyond either. The
    // result points into the vector and is good only until the vector is resized, so callers fetch
    // it for each access.
    const int s = selector->currentIndex();
    if (s < 0 || s >= count || size_t(s) >= records.size())
        return nullptr;
    return reinterpret_cast<uint8_t*>(&records[size_t(s)]);
}

// Builds a reference that asks for the record each time it is used. The offset is in bytes from
// the record's start, and the whole field must fit behind it: a u32 takes four bytes.
field_ref byte_of(std::function<uint8_t*()> record, int offset, field_kind kind = field_kind::u8)
{
    field_ref f;
    f.kind = kind;
    f.locate = [record, offset]() -> void* {
        uint8_t* r = record();
        return r ? r + offset : nullptr;
    };
    return f;
}
} // namespace

module_virtual_io_wnd::module_virtual_io_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i,
                                             void* ud)
    : QWidget(parent),
      CKTQ_virtual_io(t, l, i, ud),
      ui(new Ui::module_virtual_io_wnd)
{
    // Creates the widgets bind_fields needs and connects the on_<widget>_<signal> slots by name,
    // so a slot's name must match its widget.
    ui->setupUi(this);
    bind_fields();
}

module_virtual_io_wnd::~module_virtual_io_wnd()
{
    delete ui;
}

void module_virtual_io_wnd::bind_fields()
{
    // Showing never changes the model: a byte without a row, or a time above
    // the box's limit, goes back to the device as it came.
    bindings.set_write_back(false);

    // A state or mode: any non-zero byte shows as the second row; stored as 0 or 1.
    auto flag = [this](QComboBox* box, std::function<uint8_t*()> at) {
        bindings.bind_rows(
            box,
            [at](int& row) {
                const uint8_t* p = at();
                if (!p)
                    return false;
                row = *p != 0 ? 1 : 0;
                return true;
            },
            [at](int row) {
                if (uint8_t* p = at())
                    *p = row != 0 ? 1 : 0;
            });
    };

    // The offsets below follow the field order of vio_logic_input: 0 is the state, 4 the operation
    // and 7 the second source's address. Reordering the struct would keep its size check passing
    // but point these editors at other fields.
    auto logic_input = [this]() { return selected(ui->VirtualIO_log_inputs_addr_CmbBx, logic_inputs, n_logic_inputs); };
    flag(ui->VirtualIO_log_inputs_state_CmbBx, logic_input);
    bindings.bind(ui->VirtualIO_log_inputs_src_type_CmbBx, byte_of(logic_input, 1));
    bindings.bind(ui->VirtualIO_log_inputs_src1_trigger_CmbBx, byte_of(logic_input, 2));
    bindings.bind(ui->VirtualIO_log_inputs_src1_addr_CmbBx, byte_of(logic_input, 3));
    bindings.bind(ui->VirtualIO_log_inputs_operation_CmbBx, byte_of(logic_input, 4));
    bindings.bind(ui->VirtualIO_log_inputs_src2_type_CmbBx, byte_of(logic_input, 5));
    bindings.bind(ui->VirtualIO_log_inputs_src2_trigger_CmbBx, byte_of(logic_input, 6));
    bindings.bind(ui->VirtualIO_log_inputs_src2_addr_CmbBx, byte_of(logic_input, 7));

    auto timer = [this]() { return selected(ui->VirtualIO_timers_addr_CmbBx, timers, n_timers); };
    // Bytes 0 to 3 are edited as one number: E8 03 00 00 shows as 1000.
    bindings.bind(ui->VirtualIO_timers_time_SpnBx, byte_of(timer, 0, field_kind::u32));
    // Byte 4 is the timer's mode. The widget is a combo box despite its name.
    flag(ui->VirtualIO_timers_pulse_SpnBx, [timer]() -> uint8_t* {
        uint8_t* t = timer();
        return t ? t + 4 : nullptr;
    });

    auto logic_output = [this]() { return selected(ui->VirtualIO_log_outputs_addr_CmbBx, logic_outputs, n_logic_outputs); };
    flag(ui->VirtualIO_log_outputs_state_CmbBx, logic_output);
    bindings.bind(ui->VirtualIO_log_outputs_op_CmbBx, byte_of(logic_output, 1));
    bindings.bind(ui->VirtualIO_log_outputs_dst_CmbBx, byte_of(logic_output, 2));
    bindings.bind(ui->VirtualIO_log_outputs_dst_addr_CmbBx, byte_of(logic_output, 3));

    // Each input group owns two neighbouring words, inversion at 2g and trigger at 2g + 1: group 3
    // uses words 6 and 7. The outputs have one word per group. The bounds 4 and 3 match the array
    // sizes.
    bind_mask_bit(ui->VirtualIO_inputs_inv_CmbBx, ui->VirtualIO_inputs_type_CmbBx, ui->VirtualIO_inputs_addr_CmbBx,
                  [this](int g) { return g < 4 ? &input_masks[2 * g] : nullptr; });
    bind_mask_bit(ui->VirtualIO_inputs_trigger_CmbBx, ui->VirtualIO_inputs_type_CmbBx, ui->VirtualIO_inputs_addr_CmbBx,
                  [this](int g) { return g < 4 ? &input_masks[2 * g + 1] : nullptr; });
    bind_mask_bit(ui->VirtualIO_outputs_Inv_CmbBx, ui->VirtualIO_outputs_type_CmbBx, ui->VirtualIO_outputs_addr_CmbBx,
                  [this](int g) { return g < 3 ? &output_masks[g] : nullptr; });
}

void module_virtual_io_wnd::bind_mask_bit(QComboBox* editor, QComboBox* group, QComboBox* address,
                                          std::function<uint32_t*(int)> mask)
{
    // Bit a of the group's mask; nothing without a group and an address row.
    auto at = [group, address, mask](int& bit) -> uint32_t* {
        // Rows from 32 up are refused, as shifting a 32-bit word that far is undefined.
        const int g = group->currentIndex();
        bit = address->currentIndex();
        return g >= 0 && bit >= 0 && bit < 32 ? mask(g) : nullptr;
    };
    bindings.bind_rows(
        editor,
        [at](int& row) {
            int bit = 0;
            const uint32_t* m = at(bit);
            if (!m)
                return false;
            row = (*m >> bit) & 1;
            return true;
        },
        [at](int row) {
            int bit = 0;
            // Changes this one bit and keeps the other 31: with address 5, row 1 sets 0x20 and row
            // 0 clears it. The unsigned 1 keeps the shift valid for bit 31.
            if (uint32_t* m = at(bit))
                *m = row ? (*m | (uint32_t(1) << bit)) : (*m & ~(uint32_t(1) << bit));
        });
}

// Pads with zeros to 32 digits, highest bit first: 5 gives 29 zeros and then 101, so bit 0 stands
// at the right.
QString module_virtual_io_wnd::bits_text(uint32_t word)
{
    return QStringLiteral("%1").arg(word, 32, 2, QLatin1Char('0'));
}

// An unchanged count leaves the box alone, which keeps the operator's row. A refill selects the
// first row; the texts count from 1, so "1" is record 0. Signals stay blocked so that the index
// slots do not run in the middle of it.
void module_virtual_io_wnd::fill_records(QComboBox* box, int count)
{
    if (box->count() == count)
        return;
    const QSignalBlocker quiet(box);
    box->clear();
    for (int i = 1; i <= count; ++i)
        box->addItem(QString::number(i));
}

void module_virtual_io_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->VirtualIO_State_Txt, ui->VirtualIO_StateChange_Btn, on);
    ui->VirtualIO_GroupFieldName_GpBx->setEnabled(on);
    ui->VirtualIO_SettingsUpd_Btn->setEnabled(on);
    ui->VirtualIO_SettingsSet_Btn->setEnabled(on);
    // Records are shown only when the module is on and its settings are in; until then the page
    // keeps what it last showed.
    if (!on || settings_fetch.needed)
        return;

    // The selectors are filled before the bindings refresh, because the bindings read their rows
    // to find the records.
    fill_records(ui->VirtualIO_log_inputs_addr_CmbBx, n_logic_inputs);
    fill_records(ui->VirtualIO_timers_addr_CmbBx, n_timers);
    fill_records(ui->VirtualIO_log_outputs_addr_CmbBx, n_logic_outputs);
    bindings.refresh();

    switch (ui->VirtualIO_GroupField_StcWdg->currentIndex()) {
    case PAGE_INPUTS:
        ui->VirtualIO_GroupFieldName_GpBx->setTitle(QStringLiteral("Входы"));
        break;
    case PAGE_OUTPUTS:
        ui->VirtualIO_GroupFieldName_GpBx->setTitle(QStringLiteral("Выходы"));
        break;
    default:   // PAGE_STATUS
        ui->VirtualIO_GroupFieldName_GpBx->setTitle(QStringLiteral("Состояние"));
        ui->VirtualIO_Status_SelfInputs_Txt->setText(QStringLiteral("Входы: \t\t\t%1").arg(bits_text(live_inputs[0])));
        ui->VirtualIO_Status_ExtInputs_Txt->setText(QStringLiteral("Входы ДАВ462: \t\t%1").arg(bits_text(live_inputs[1])));
        ui->VirtualIO_Status_LogInputs_Txt->setText(QStringLiteral("Логические входы: \t%1").arg(bits_text(live_inputs[2])));
        ui->VirtualIO_Status_SelfOutputs_Txt->setText(QStringLiteral("Выходы: \t\t%1").arg(bits_text(live_outputs[0])));
        ui->VirtualIO_Status_ExtOutputs_Txt->setText(QStringLiteral("Выходы ДАВ462: \t\t%1").arg(bits_text(live_outputs[1])));
        ui->VirtualIO_Status_LogOutputs_Txt->setText(QStringLiteral("Логические выходы: \t%1").arg(bits_text(live_outputs[2])));
        break;
    }
}

// Setting the row emits the index signal again and re-enters the calling slot, but count - 1 is
// below count, so the second pass changes nothing. With 6 records, row 9 becomes 5; a row of -1 is
// left as it is.
void module_virtual_io_wnd::clamp_row(QComboBox* box, int row, int count)
{
    if (row >= count)
        box->setCurrentIndex(count - 1);
}

void module_virtual_io_wnd::on_VirtualIO_timers_addr_CmbBx_currentIndexChanged(int index)
{
    clamp_row(ui->VirtualIO_timers_addr_CmbBx, index, n_timers);
}

void module_virtual_io_wnd::on_VirtualIO_log_inputs_addr_CmbBx_currentIndexChanged(int index)
{
    clamp_row(ui->VirtualIO_log_inputs_addr_CmbBx, index, n_logic_inputs);
}

void module_virtual_io_wnd::on_VirtualIO_log_outputs_addr_CmbBx_currentIndexChanged(int index)
{
    clamp_row(ui->VirtualIO_log_outputs_addr_CmbBx, index, n_logic_outputs);
}

void module_virtual_io_wnd::on_VirtualIO_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

// One address box serves all input groups, and its rows are not refilled for each, so the limit
// depends on the selected group. The other groups have no record count and keep any row.
void module_virtual_io_wnd::clamp_input_address()
{
    QComboBox* address = ui->VirtualIO_inputs_addr_CmbBx;
    switch (ui->VirtualIO_inputs_type_CmbBx->currentIndex()) {
    case GROUP_LOGIC: clamp_row(address, address->currentIndex(), n_logic_inputs); break;
    case GROUP_TIMERS: clamp_row(address, address->currentIndex(), n_timers); break;
    default: break;
    }
}

void module_virtual_io_wnd::clamp_output_address()
{
    QComboBox* address = ui->VirtualIO_outputs_addr_CmbBx;
    if (ui->VirtualIO_outputs_type_CmbBx->currentIndex() == GROUP_LOGIC)
        clamp_row(address, address->currentIndex(), n_logic_outputs);
}

// Starts each group at its first address. This also restores a row after a group with no records
// left the box at -1. With no timers, choosing the timer group ends at -1, and the mask editors
// then find no bit.
void module_virtual_io_wnd::on_VirtualIO_inputs_type_CmbBx_currentIndexChanged(int)
{
    ui->VirtualIO_inputs_addr_CmbBx->setCurrentIndex(0);
    // Row 0 may already have been selected: the group's limit still applies.
    clamp_input_address();
}

void module_virtual_io_wnd::on_VirtualIO_inputs_addr_CmbBx_currentIndexChanged(int)
{
    clamp_input_address();
}

void module_virtual_io_wnd::on_VirtualIO_outputs_type_CmbBx_currentIndexChanged(int)
{
    ui->VirtualIO_outputs_addr_CmbBx->setCurrentIndex(0);
    clamp_output_address();
}

void module_virtual_io_wnd::on_VirtualIO_outputs_addr_CmbBx_currentIndexChanged(int)
{
    clamp_output_address();
}

void module_virtual_io_wnd::on_VirtualIO_GroupField_Switch_Btn_clicked()
{
    QStackedWidget* stack = ui->VirtualIO_GroupField_StcWdg;
    // Wraps from the last page to the first: 0, 1, 2, then 0 again.
    stack->setCurrentIndex((stack->currentIndex() + 1) % stack->count());
}

void module_virtual_io_wnd::on_VirtualIO_SettingsUpd_Btn_clicked()
{
    // Without the counts (or with a blob that cannot travel) there is nothing to ask for.
    if (settings_fetch.needed || fetch_state != FETCH_KNOWN || !blob_travels()) {
        log_message(QStringLiteral("сперва необходимо получить параметры модуля"), LOG_FAILURE);
        return;
    }
    request_settings();
}

void module_virtual_io_wnd::on_VirtualIO_SettingsSet_Btn_clicked()
{
    send_settings();
}
