#include "modules/motion/module_telemetry_wnd.h"

#include "widgets/lcd_display.h"
#include "widgets/on_off_view.h"
#include "forms/ui_module_telemetry_wnd.h"

#include <QLCDNumber>

namespace {
// A channel's LCD never has fewer digits; a longer text widens it.
constexpr int kLeastDigits = 6;
} // namespace

module_telemetry_wnd::module_telemetry_wnd(QWidget* parent, uint16_t t, link_context* l, uint8_t i, void* ud)
    : QWidget(parent),
      CKTQ_telemetry(t, l, i, ud),
      ui(new Ui::module_telemetry_wnd)
{
    ui->setupUi(this);
}

module_telemetry_wnd::~module_telemetry_wnd()
{
    channel_lcds.clear();
    delete ui;
}

void module_telemetry_wnd::rebuild_rows()
{
    // Old rows go first, so the rows never add up to more than the count.
    while (ui->Channels_LO->rowCount() > 0)
        ui->Channels_LO->removeRow(0);
    channel_lcds.clear();
    for (int m = 0; m < int(channel_count); ++m) {
        auto* lcd = new QLCDNumber(kLeastDigits, ui->formLayoutWidget);
        // Its own height, a row's, would draw the digits as outlines.
        lcd->setMinimumHeight(lcd_display::kSolidHeight);
        channel_lcds.append(lcd);
        ui->Channels_LO->insertRow(m, QStringLiteral("%1 (%2):").arg(channel_names.value(m), channel_units.value(m)), lcd);
    }
}

void module_telemetry_wnd::refresh_view()
{
    const bool on = state == 0;
    show_on_off(ui->StateTxt, ui->StateChange_Btn, on);
    ui->Channels_GpBx->setEnabled(on);
    if (!on || settings_fetch.needed)
        return;

    // Channels learnt again (a restored link) may have other names.
    if (ui->Channels_LO->rowCount() != int(channel_count) || rows_of != discoveries) {
        rows_of = discoveries;
        rebuild_rows();
    }

    const int shown = qMin(channel_lcds.size(), qMin(channel_values.size(), channel_decimals.size()));
    for (int i = 0; i < shown; ++i)
        lcd_display::show_whole(channel_lcds[i], value_text(channel_values[i], uint8_t(channel_decimals[i])),
                                kLeastDigits);
}

void module_telemetry_wnd::on_StateChange_Btn_clicked()
{
    set_state(state == 0 ? 1 : 0);
}
