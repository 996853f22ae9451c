#pragma once

#include "widgets/editor_binding.h"
#include "modules/io/CKTQ_func_remap.h"

#include <QWidget>

class QComboBox;

namespace Ui {
class module_func_remap_wnd;
}

// The function-remap page: pick an input function, output function or
// bypass and edit its record in place; "Установить" sends the tables,
// "Обновить" reads them back.
class module_func_remap_wnd : public QWidget, public __ktq_m_func_remap::CKTQ_func_remap
{
    Q_OBJECT

public:
    module_func_remap_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                          void* user_data);
    ~module_func_remap_wnd() override;

    void refresh_view() override;

private slots:
    void on_Remap_StateChange_Btn_clicked();
    void on_Remap_Settings_upd_Btn_clicked();
    void on_Remap_Settings_set_Btn_clicked();
    void on_Remap_InFunc_func_CmbBx_currentIndexChanged(int index);
    void on_Remap_OutFunc_func_CmbBx_currentIndexChanged(int index);
    void on_Remap_Bypass_func_CmbBx_currentIndexChanged(int index);

private:
    // The name a device module gives one of its functions.
    const QString& function_name(const __ktq_m_func_remap::remap_function_ref& f, bool input) const;
    void fill_functions(QComboBox* box, const std::vector<__ktq_m_func_remap::remap_function_ref>& list,
                        int count, bool input, bool names_new);
    void bind_group(QComboBox* selector, std::function<uint8_t*(int)> record_at,
                    const QVector<QPair<QComboBox*, int>>& fields, QComboBox* state);

    Ui::module_func_remap_wnd* ui;
    editor_bindings bindings;
    // The structure read whose names the selectors hold.
    uint32_t names_of = 0;
};
