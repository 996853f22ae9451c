#pragma once
#include <QScrollArea>

namespace __ktq_module { class CKTQ_module_interface; }

// The scroll area a module page sits in inside the main window's tab widget:
// the page keeps its form geometry and the window may be of any size, every
// control is reached by scrolling. The page is resized to the viewport when
// the viewport is larger, never below its minimum size.
class page_area : public QScrollArea
{
    Q_OBJECT

public:
    explicit page_area(QWidget* page, QWidget* parent = nullptr);

    // The module page of a tab: the page of an area, otherwise the tab's widget itself.
    static QWidget* page_in(QWidget* tab);
    // What the tab widget holds for a page: its area, or the page itself.
    static QWidget* tab_of(QWidget* page);
    // A page without a layout places its children itself: its minimum size
    // becomes what covers all of them (hidden ones too, they may be shown later).
    static void fit_to_children(QWidget* page);
    // Gives the focus to the page's first control in the Tab order (a shown,
    // enabled one that takes Tab); false when it has none.
    static bool focus_first_control(QWidget* page);
    // Deletes a module; a page in an area goes with its area, so no empty tab stays.
    static void delete_module(__ktq_module::CKTQ_module_interface* m);
};
