/*
 * A settings page with three stacked views, for the system, the process and the single keys. The
 * constructor binds the widgets to fields of the settings memory once; after that refresh_view
 * redraws only the view shown, and only while the state is 0 and no settings fetch is needed. The
 * moment table is not bound: its cellChanged slot stores and sorts an edit and sets refill_table,
 * and the next refresh of the key view rewrites and colours the cells. Sending and fetching the
 * settings is left to inherited methods.
 */
#include "modules/panels/module_custom_dav320_04k_wnd.h"

#include "forms/ui_module_custom_dav320_04k_wnd.h"
#include "widgets/on_off_view.h"
#include "modules/panels/text_entry_binding.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <algorithm>
#include <cmath>

using namespace __ktq_m_custom_dav320_04k;

namespace {
constexpr double tenths = 0.1;
// Moments are stored as whole hundredths: 1250 stands for 12.50.
constexpr double hundredths = 0.01;
// The largest 16-bit value, 65535, in hundredths.
constexpr double largest_moment = 655.35;

// The pages of the settings stack, in the order the change button steps through.
enum settings_page { PAGE_SYSTEM = 0, PAGE_PROCESS = 1, PAGE_KEYS = 2, PAGE_COUNT };

// Non-zero moments ascend, zeros (free entries) come last.
bool moment_order(uint16_t a, uint16_t b)
{
    // Two zeros compare as equal, which std::sort needs for a consistent order. For example 300,
    // 0, 100 becomes 100, 300, 0.
    return a != 0 && (b == 0 || a < b);
}
} // namespace

module_custom_dav320_04k_wnd::module_custom_dav320_04k_wnd(QWidget* parent, uint16_t t,
                                                           link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_custom_dav320_04k(t, l, i, ud),
      ui(new Ui::module_custom_dav320_04k_wnd)
{
    ui->setupUi(this);
    ui->SettingsField_StdWdg->setCurrentIndex(PAGE_SYSTEM);

    QTableWidget* table = ui->Settings_HKMomentList_Tbl;
    {
        // setupUi has already connected the cellChanged slot. Without the blocker, each empty item
        // set here would reach it as an edit, and the slot would store a 0 in the selected key's
        // list.
        const QSignalBlocker quiet(table);
        table->setColumnCount(1);
        table->setRowCount(moment_count);
        for (int r = 0; r < moment_count; ++r)
            table->setItem(r, 0, new QTableWidgetItem(QString()));
    }
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->hide();

    // The password's digits are not shown.
    if (auto* edit = ui->Settings_UiPassword_CmbBx->findChild<QLineEdit*>())
        edit->setEchoMode(QLineEdit::Password);

    // These bind a fixed address inside settings. The kind must match the width of the field, as a
    // 16-bit access to a one-byte field would take in its neighbour too.
    auto u16 = [this](int offset) { return field_ref(settings + offset, field_kind::u16); };
    auto u8 = [this](int offset) { return field_ref(settings + offset, field_kind::u8); };

    system_page.bind(ui->Settings_CalMinPressInp_DSpnBx, u16(CalMinPressInp), tenths);
    system_page.bind(ui->Settings_Mode_CmbBx, u8(Mode));
    system_page.bind(ui->Settings_CalMinPressReal_SpnBx, u16(CalMinPressReal));
    system_page.bind(ui->Settings_CalNomPressInp_DSpnBx, u16(CalNomPressInp), tenths);
    system_page.bind(ui->Settings_CalNomPressReal_DSpnBx, u16(CalNomPressReal));
    system_page.bind(ui->Settings_MotKickAss_SpnBx, u16(MotKickAss));
    system_page.bind(ui->Settings_MotOffTimeout_SpnBx, u16(MotOffTimeout));
    system_page.bind(ui->Settings_EmerMinSupplyV_DSpnBx, u16(EmerMinSupplyV), tenths);
    system_page.bind(ui->Settings_EmerMinRelayV_DSpnBx, u16(EmerMinRelayV), tenths);
    system_page.bind(ui->Settings_UiLanguage_CmbBx, u8(UiLanguage));
    system_page.bind(ui->Settings_EmerMinSensorV_DSpnBx, u16(EmerMinSensorV), tenths);
    system_page.bind(ui->Settings_EmerMinSensorC_SpnBx, u16(EmerMinSensorC));
    // Shown (masked) like every field, so a typed 0 differs from the device's password.
    system_page.bind(ui->Settings_UiPassword_CmbBx, u16(UiPassword));

    process_page.bind(ui->Settings_CyclesDefNum_SpnBx, u8(CyclesDefNum));
    process_page.bind(ui->Settings_ManEnaExtSignal_ChkBx, u8(ManEnaExtSignal));
    process_page.bind(ui->Settings_NeutralPress_DSpnBx, u16(NeutralPress), tenths);
    process_page.bind(ui->Settings_ManEnaTempEm_ChkBx, u8(ManEnaTempEm));
    process_page.bind(ui->Settings_ManDepPress_DSpnBx, u16(ManDepPress), tenths);
    process_page.bind(ui->Settings_ManMaxTemp_SpnBx, u16(ManMaxTemp));
    process_page.bind(ui->Settings_ManOpTimeout_SpnBx, u16(ManOpTimeout));
    process_page.bind(ui->Settings_ManUpOffDelay_SpnBx, u16(ManUpOffDelay));
    process_page.bind(ui->Settings_ManRevOffDelay_SpnBx, u16(ManRevOffDelay));
    process_page.bind(ui->Settings_RevOffTime_SpnBx, u16(RevOffTime));
    process_page.bind(ui->Settings_AutoDirChangeDelay_SpnBx, u16(AutoDirChangeDelay));

    // The key fields follow the key selector.
    auto key_u16 = [this](int offset) {
        // No address is fixed here: locate works it out from the selector when it is called, so
        // one widget serves whichever key is selected. It gives null when the selector names no
        // key.
        field_ref f;
        f.kind = field_kind::u16;
        f.locate = [this, offset]() -> void* { return selected_field(offset); };
        return f;
    };
    // The name is text held apart from the key's bytes, so it is bound through a pointer to the
    // selected entry of key_names, looked up in the same way.
    __ktq_panels::bind_text_entry(key_page, ui->Settings_AutoHKName_LnEdt, [this]() -> QString* {
        const int k = selected_key();
        return k < 0 ? nullptr : &key_names[k];
    });
    key_page.bind(ui->Settings_AutoHKMoment_SpnBx, key_u16(AutoHKMoment), hundredths);
    key_page.bind(ui->Settings_HKMomentStopZone_SpnBx, key_u16(HKMomentStopZone), hundredths);
    key_page.bind(ui->Settings_AutoHKPressRev_DSpnBx, key_u16(AutoHKPressRev), tenths);
    key_page.bind(ui->Settings_HKPressRevCrit_SpnBx, key_u16(HKPressRevCrit), tenths);
    key_page.bind(ui->Settings_HKA_SpnBx, key_u16(HKA));
    key_page.bind(ui->Settings_HKB_SpnBx, key_u16(HKB));
}

module_custom_dav320_04k_wnd::~module_custom_dav320_04k_wnd()
{
    delete ui;
}

int module_custom_dav320_04k_wnd::selected_key() const
{
    // The selector counts from 1 and the arrays from 0: 1 gives index 0, while 0 or a value above
    // key_count gives −1. Callers must test for −1 before they index keys or key_names.
    const int k = ui->Settings_AutoSelectedHKey_SpnBx->value() - 1;
    return k >= 0 && k < key_count ? k : -1;
}

uint8_t* module_custom_dav320_04k_wnd::selected_field(int offset)
{
    const int k = selected_key();
    // The pointer belongs to the key selected now; after a change of the selector it must be
    // fetched again.
    return k < 0 ? nullptr : keys[k] + offset;
}

void module_custom_dav320_04k_wnd::refresh_view()
{
    // The controls are enabled or disabled before the return below, so a module that is off still
    // gets its buttons greyed out while its fields keep their last contents.
    const bool on = state == 0;
    show_on_off(ui->State_Txt, nullptr, on);
    ui->Settings_GpBx->setEnabled(on);
    ui->Settings_Set_Btn->setEnabled(on);
    ui->Settings_Upd_Btn->setEnabled(on);
    ui->SettingsFieldChange_Btn->setEnabled(on);
    if (!on || settings_fetch.needed)
        return;

    switch (ui->SettingsField_StdWdg->currentIndex()) {
    case PAGE_SYSTEM:
        ui->Settings_GpBx->setTitle(QStringLiteral("Настройки системы"));
        system_page.refresh();
        break;
    case PAGE_PROCESS:
        ui->Settings_GpBx->setTitle(QStringLiteral("Настройки процесса"));
        process_page.refresh();
        break;
    default: {
        ui->Settings_GpBx->setTitle(QStringLiteral("Настройки гидроключей"));
        key_page.refresh();
        const int k = selected_key();
        // The table is rewritten on request only. The flag is cleared just when a key is selected,
        // so a request made without one waits for a later refresh.
        if (refill_table && k >= 0) {
            refill_table = 0;
            rewrite_moment_table(k);
        }
        break;
    }
    }
}

// Marks the entries that break the list's rules: a moment after a free entry, one at or above
// max_moment, or one not below the next non-zero entry. With a maximum of 1000, a list that begins
// 100, 300, 200, 0, 500 gets 300 and 500 in red: 300 is followed by a smaller moment and 500 comes
// after a zero.
QVector<bool> module_custom_dav320_04k_wnd::moment_reds(const uint16_t m[moment_count],
                                                         uint16_t max_moment)
{
    QVector<bool> red(moment_count, false);
    bool zero_seen = false;
    for (int r = 0; r < moment_count; ++r) {
        // Only the first zero is settled here; it ends the used part of the list, and the flag
        // makes each non-zero entry after it red.
        if (m[r] == 0 && !zero_seen) {
            zero_seen = true;
            red[r] = false;
        } else if (m[r] != 0 && zero_seen) {
            red[r] = true;
        } else if (m[r] >= max_moment) {
            // Tested before the neighbours, so that a moment equal to the maximum is red even when
            // it is in order.
            red[r] = true;
        } else if (r == moment_count - 1) {
            // The last row must be settled before the next test, which reads the entry after it.
            red[r] = false;
        } else if (m[r] < m[r + 1]) {
            red[r] = false;
        } else {
            // A following zero just ends the list, so it is no error; an equal or smaller moment
            // is, which makes the first of two duplicates red.
            red[r] = m[r + 1] != 0;
        }
    }
    return red;
}

void module_custom_dav320_04k_wnd::rewrite_moment_table(int k)
{
    uint16_t m[moment_count];
    for (int r = 0; r < moment_count; ++r)
        m[r] = moment(k, r);
    // The limit is the selected key's own moment, so the same list may be coloured differently for
    // another key.
    const QVector<bool> red = moment_reds(m, get_u16(keys[k] + AutoHKMoment));

    QTableWidget* table = ui->Settings_HKMomentList_Tbl;
    // The page's own rewrite is no operator edit.
    const QSignalBlocker quiet(table);
    for (int r = 0; r < moment_count; ++r) {
        QTableWidgetItem* item = table->item(r, 0);
        if (!item) {
            item = new QTableWidgetItem;
            table->setItem(r, 0, item);
        }
        item->setText(QString::number(m[r] / 100.0, 'f', 2));
        item->setForeground(red[r] ? Qt::red : Qt::black);
    }
}

void module_custom_dav320_04k_wnd::on_Settings_AutoSelectedHKey_SpnBx_valueChanged(int value)
{
    // setValue runs this slot again with key_count, which passes the test, so the correction ends
    // after one step.
    if (value > key_count)
        ui->Settings_AutoSelectedHKey_SpnBx->setValue(key_count);
    refill_table = 1;
}

void module_custom_dav320_04k_wnd::on_Settings_HKMomentList_Tbl_cellChanged(int row, int column)
{
    const int k = selected_key();
    // Without a key there is no list to write to, and a row outside the list would put the value
    // into other memory.
    if (k < 0 || row < 0 || row >= moment_count)
        return;
    const QTableWidgetItem* item = ui->Settings_HKMomentList_Tbl->item(row, column);
    bool ok = false;
    // Text that is no number counts as 0, which frees the entry. Otherwise "12.5" is stored as
    // 1250, "-3" as 0 and "700" as 65535.
    double v = item ? item->text().toDouble(&ok) : 0.0;
    if (!ok || !std::isfinite(v))
        v = 0.0;
    // Kept within what the 16-bit field holds, rather than cut to its low bits.
    v = qBound(0.0, v, largest_moment);
    const uint16_t stored = uint16_t(qMin<qint64>(qRound64(v * 100.0), 0xFFFF));
    put_u16(keys[k] + HKMomentList + 2 * row, stored);
    // The cell still shows the text as typed, in its old row; the next refresh replaces it with
    // the stored, sorted values.
    refill_table = 1;

    uint16_t m[moment_count];
    for (int r = 0; r < moment_count; ++r)
        m[r] = moment(k, r);
    // The whole list is sorted in a copy and written back, so an edited moment may move to another
    // row and a zero goes to the end.
    std::sort(m, m + moment_count, moment_order);
    for (int r = 0; r < moment_count; ++r)
        put_u16(keys[k] + HKMomentList + 2 * r, m[r]);

    // After a click the current cell follows the edited value to its new row; of several equal
    // values the first row is taken. The flag is used up by one edit, so an edit without a new
    // click leaves the current cell alone.
    if (cell_clicked) {
        cell_clicked = 0;
        for (int r = 0; r < moment_count; ++r)
            if (m[r] == stored) {
                ui->Settings_HKMomentList_Tbl->setCurrentCell(r, 0);
                break;
            }
    }
}

void module_custom_dav320_04k_wnd::on_Settings_HKMomentList_Tbl_cellClicked(int, int)
{
    cell_clicked = 1;
}

void module_custom_dav320_04k_wnd::on_SettingsFieldChange_Btn_clicked()
{
    QStackedWidget* stack = ui->SettingsField_StdWdg;
    // Steps through the views in a circle: 0, 1, 2 and back to 0.
    stack->setCurrentIndex((stack->currentIndex() + 1) % PAGE_COUNT);
}

void module_custom_dav320_04k_wnd::on_Settings_Def_Btn_clicked()
{
    load_defaults();
    // The bound fields are redrawn at each refresh of their view, but the moment table has to be
    // asked for.
    refill_table = 1;
}

void module_custom_dav320_04k_wnd::on_Settings_Set_Btn_clicked()
{
    send_settings();
}

void module_custom_dav320_04k_wnd::on_Settings_Upd_Btn_clicked()
{
    // Its binding stores the 0 when the box changes.
    ui->Settings_UiPassword_CmbBx->setValue(0);
    request_settings();
}
