#pragma once

#include "widgets/editor_binding.h"
#include "modules/motion/CKTQ_math.h"

#include <QWidget>

namespace Ui {
class module_math_wnd;
}

// The math module's page: formula, compiled listing, decimals, program
// read/write and the selected result.
class module_math_wnd : public QWidget, public __ktq_m_math::CKTQ_math
{
    Q_OBJECT

public:
    module_math_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index, void* user_data);
    ~module_math_wnd() override;

    void refresh_view() override;

private slots:
    void on_Mat_State_Btn_clicked();
    void on_Mat_FormulaConvert_Btn_clicked();
    void on_Mat_SettingsGet_Btn_clicked();
    void on_Mat_SettingsSave_Btn_clicked();
    void on_Mat_ResultSel_CmbBx_currentIndexChanged(int index);

private:
    Ui::module_math_wnd* ui;
    editor_bindings bindings;
    // The parameter answer the selector and the axes line show (0: the first to come).
    uint32_t shown_parameters = 0;
};
