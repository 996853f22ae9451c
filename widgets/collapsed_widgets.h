#pragma once

class QWidget;

// Widgets a form keeps at no size (a maximum width or height of 0) cannot be
// seen, yet they keep working: the main window's connection settings, poll
// interval and log, some selectors of the pages.
namespace collapsed_widgets {

// Every collapsed widget under root (root too), and everything inside one,
// takes no focus: Tab and typed keys reach only what the operator can see.
// Run once the form is built and the pages of its submodules are added.
void take_no_focus(QWidget* root);

} // namespace collapsed_widgets
