/*
 * Shows the function-remap tables and edits them in place, one record per group at a time. The
 * constructor ties each editor to one byte of the record its group's selector shows; the byte is
 * located anew at each access, so picking another row needs no rebinding. refresh_view first
 * brings the selectors in line with the module's counts and names, then has the bindings show the
 * records. Edits stay in the module's tables until the set button calls send_settings.
 */
#include "modules/io/module_func_remap_wnd.h"

#include "framework/device_record.h"
#include "requests/module_requests.h"
#include "widgets/on_off_view.h"
#include "forms/ui_module_func_remap_wnd.h"

#include <QSignalBlocker>

using namespace __ktq_m_func_remap;

module_func_remap_wnd::module_func_remap_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i,
                                             void* ud)
    : QWidget(parent),
      CKTQ_func_remap(t, l, i, ud),
      ui(new Ui::module_func_remap_wnd)
{
    // Must come before the bindings, which need the widgets. It also connects the
    // on_<widget>_<signal> slots by name: renaming a slot alone cuts its connection with no
    // compile error.
    ui->setupUi(this);

    // Showing a record never changes it: a byte without a row stays as the
    // device sent it.
    bindings.set_write_back(false);
    // A row is checked against both the reported count and the vector's size, as it may lie beyond
    // either one. The pointer to state serves as the start of the record, so state must stay its
    // first byte: the offsets 1 to 3 count from there.
    bind_group(ui->Remap_InFunc_func_CmbBx,
               [this](int s) -> uint8_t* {
                   return s < int(n_input_functions) && size_t(s) < input_records.size()
                              ? &input_records[size_t(s)].state : nullptr;
               },
               {{ui->Remap_InFunc_src_CmbBx, 1}, {ui->Remap_InFunc_trg_CmbBx, 2},
                {ui->Remap_InFunc_addr_CmbBx, 3}},
               ui->Remap_InFunc_state_CmbBx);
    bind_group(ui->Remap_OutFunc_func_CmbBx,
               [this](int s) -> uint8_t* {
                   return s < int(n_output_functions) && size_t(s) < output_records.size()
                              ? &output_records[size_t(s)].state : nullptr;
               },
               {{ui->Remap_OutFunc_dst_CmbBx, 1}, {ui->Remap_OutFunc_addr_CmbBx, 2}},
               ui->Remap_OutFunc_state_CmbBx);
    bind_group(ui->Remap_Bypass_func_CmbBx,
               [this](int s) -> uint8_t* {
                   return s < int(n_bypasses) && size_t(s) < bypass_records.size()
                              ? &bypass_records[size_t(s)].state : nullptr;
               },
               {{ui->Remap_Bypass_src_type_CmbBx, 1}, {ui->Remap_Bypass_src_trg_CmbBx, 2},
                {ui->Remap_Bypass_src_addr_CmbBx, 3}, {ui->Remap_Bypass_dst_type_CmbBx, 4},
                {ui->Remap_Bypass_dst_addr_CmbBx, 5}},
               ui->Remap_Bypass_state_CmbBx);
}

module_func_remap_wnd::~module_func_remap_wnd()
{
    delete ui;
}

// Each field pairs a combo box with a byte offset in the record. With the input selector on row 2,
// the address editor (offset 3) reaches byte 3 of input_records[2]. The lambdas keep copies of
// selector and record_at, since they run long after this call has returned.
void module_func_remap_wnd::bind_group(QComboBox* selector, std::function<uint8_t*(int)> record_at,
                                       const QVector<QPair<QComboBox*, int>>& fields, QComboBox* state)
{
    // The record the group's function selector shows; none without a row.
    auto record = [selector, record_at]() -> uint8_t* {
        const int s = selector->currentIndex();
        return s >= 0 ? record_at(s) : nullptr;
    };
    for (const auto& f : fields) {
        field_ref ref;
        ref.kind = field_kind::u8;
        const int offset = f.second;
        // Yields null when no record is selected, so that the offset is not added to a null
        // pointer.
        ref.locate = [record, offset]() -> void* {
            uint8_t* r = record();
            return r ? r + offset : nullptr;
        };
        bindings.bind(f.first, ref);
    }
    // Any non-zero state shows as on; a stored state is 0 or 1.
    bindings.bind_rows(
        state,
        [record](int& row) {
            const uint8_t* r = record();
            if (!r)
                return false;
            row = r[0] != 0 ? 1 : 0;
            return true;
        },
        [record](int row) {
            if (uint8_t* r = record())
                r[0] = row != 0 ? 1 : 0;
        });
}

// Looks the name up in the module that the reference points at. With five entries in the list,
// modules 0 to 3 can be named and 4 gives the unknown name, as do an empty list, a null entry or a
// missing device.
const QString& module_func_remap_wnd::function_name(const remap_function_ref& f, bool input) const
{
    // The last entry of the list is discovery, no device module.
    const device_record* dev = link ? link->device : nullptr;
    if (!dev || int(f.module) >= dev->modules.size() - 1 || !dev->modules[f.module])
        return unknown_name();
    auto* m = dev->modules[f.module];
    return input ? m->get_input_function_name(f.function) : m->get_output_function_name(f.function);
}

// Does nothing while the count and names are unchanged, which keeps the operator's row and an open
// list undisturbed. Entries beyond the end of the list get the unknown name, so the box still ends
// up with count rows.
void module_func_remap_wnd::fill_functions(QComboBox* box, const std::vector<remap_function_ref>& list,
                                           int count, bool input, bool names_new)
{
    if (box->count() == count && !names_new)
        return;
    // Clearing and refilling moves the current index; unblocked, each move would run the index
    // slot on a half-filled box.
    const QSignalBlocker quiet(box);
    // New names for the same entries keep the entry the operator looks at.
    const int row = box->count() == count ? box->currentIndex() : 0;
    box->clear();
    for (int i = 0; i < count; ++i)
        box->addItem(size_t(i) < list.size() ? function_name(list[size_t(i)], input) : unknown_name());
    box->setCurrentIndex(row);
}

void module_func_remap_wnd::refresh_view()
{
    // State 0 means switched on; other values disable the three groups.
    const bool on = state == 0;
    show_on_off(ui->Remap_State_Txt, ui->Remap_StateChange_Btn, on);
    ui->Remap_InFunc_GrpBx->setEnabled(on);
    ui->Remap_OutFunc_GrpBx->setEnabled(on);
    ui->Remap_BypassFunc_GrpBx->setEnabled(on);
    // The tables are not shown while the module is off or its settings are still to be fetched;
    // the selectors then keep their old rows.
    if (!on || settings_fetch.needed)
        return;

    // A structure read again (a restored link) may name other functions.
    const bool names_new = names_of != structure_reads;
    names_of = structure_reads;
    fill_functions(ui->Remap_InFunc_func_CmbBx, input_functions, n_input_functions, true, names_new);
    fill_functions(ui->Remap_OutFunc_func_CmbBx, output_functions, n_output_functions, false, names_new);
    QComboBox* bypass = ui->Remap_Bypass_func_CmbBx;
    // Bypasses have no names and are numbered from 1, so the text "1" stands for record 0. Adding
    // to the emptied box selects its first row.
    if (bypass->count() != int(n_bypasses)) {
        const QSignalBlocker quiet(bypass);
        bypass->clear();
        for (int i = 1; i <= int(n_bypasses); ++i)
            bypass->addItem(QString::number(i));
    }
    // Comes last, because the bindings find their records through the selector rows set above.
    bindings.refresh();
}

void module_func_remap_wnd::on_Remap_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}

void module_func_remap_wnd::on_Remap_Settings_upd_Btn_clicked()
{
    update_settings();
}

void module_func_remap_wnd::on_Remap_Settings_set_Btn_clicked()
{
    send_settings();
}

// A row beyond the count goes back to the first one. Index -1, which an emptied box reports,
// passes through unchanged.
void module_func_remap_wnd::on_Remap_InFunc_func_CmbBx_currentIndexChanged(int index)
{
    if (index >= int(n_input_functions))
        ui->Remap_InFunc_func_CmbBx->setCurrentIndex(0);
}

void module_func_remap_wnd::on_Remap_OutFunc_func_CmbBx_currentIndexChanged(int index)
{
    if (index >= int(n_output_functions))
        ui->Remap_OutFunc_func_CmbBx->setCurrentIndex(0);
}

void module_func_remap_wnd::on_Remap_Bypass_func_CmbBx_currentIndexChanged(int index)
{
    if (index >= int(n_bypasses))
        ui->Remap_Bypass_func_CmbBx->setCurrentIndex(0);
}
