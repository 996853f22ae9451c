#pragma once
#include <QScrollArea>

namespace __ktq_module { class CKTQ_module_interface; }

// The scroll area a module page sits in inside the main window's tab widget:
// the page keeps its form geometry and the window may be of any size, every
// control is reached by scrolling. The page is resized to the viewport when
// the viewport is larger, never below its minimum size.
//
// The area is no Tab stop: Tab from outside goes straight to the page's own
// controls. It holds the focus only when a page key finds no editor on the
// page, and then draws a frame round itself so the operator sees where the
// focus is.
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
    // A box the operator types into or chooses from (a spin box, line edit or
    // text edit that takes typing, a combo box): Space and Return on it send
    // nothing. Buttons and check boxes are not editors.
    static bool is_editor(const QWidget* w);
    // After a page key: the focus to the first editor of the tab's page in the
    // Tab order (a shown, enabled one that takes Tab); a page without one
    // takes the focus on its area (a tab without an area: the page itself).
    // True when an editor took it.
    static bool focus_page(QWidget* tab);
    // Deletes a module; a page in an area goes with its area, so no empty tab stays.
    static void delete_module(__ktq_module::CKTQ_module_interface* m);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QWidget* focus_frame;
};
