/*
 * Declares a page that is both the widget and the module object, so its editors work on data the
 * object itself holds.
 */
#pragma once

#include "widgets/editor_binding.h"
#include "modules/motion/CKTQ_sm_positioner_discrete.h"

#include <QWidget>

namespace Ui {
class submodule_positioner_discrete_wnd;
}

// The stop zones page inside the positioner's page.
class submodule_positioner_discrete_wnd : public QWidget,
                                          public __ktq_sm_positioner_discrete::CKTQ_sm_positioner_discrete
{
    Q_OBJECT

public:
    submodule_positioner_discrete_wnd(QWidget* parent, uint16_t type, link_context* link, uint8_t index,
                                      void* user_data);
    ~submodule_positioner_discrete_wnd() override;

    void refresh_view() override;

public slots:
    // Named in Qt's on_object_signal pattern, which is matched against widget names: rename both
    // together.
    void on_Positioner_SubSettings_Upd_Btn_clicked();
    void on_Positioner_SubSettings_Set_Btn_clicked();

private:
    // Owned: made in the constructor, deleted in the destructor.
    Ui::submodule_positioner_discrete_wnd* ui;
    editor_bindings bindings;
};
