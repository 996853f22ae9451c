#pragma once
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <cstdint>

// The life of a front-panel dialog in its panel window, the same for both
// panels: the window holds the newest dialog only, and the redraw timer runs
// while it is held.
namespace __ktq_m_gui {

constexpr int panel_redraw_ms = 20;

// The held dialog's two connections to the window. They are dropped by
// handle, so a dialog that is already being destroyed is never touched.
struct panel_connections
{
    QMetaObject::Connection key;
    QMetaObject::Connection closed;

    void drop()
    {
        QObject::disconnect(key);
        QObject::disconnect(closed);
    }
};

template <class Window, class Dialog>
void open_front_panel(Window* window, Dialog*& panel, panel_connections& links, QTimer* timer,
                      uint8_t& panel_open)
{
    auto* dialog = new Dialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    panel = dialog;
    panel_open = 1;
    links.key = QObject::connect(dialog, &Dialog::key_pressed, window, &Window::key_pressed);
    links.closed = QObject::connect(dialog, &QObject::destroyed, window, &Window::panel_closaed);
    timer->start(panel_redraw_ms);
}

// A dialog closed: forget the held one. Nothing to do when none is held
// (the older of two dialogs closed after the newer).
template <class Dialog>
void forget_front_panel(Dialog*& panel, panel_connections& links, QTimer* timer, uint8_t& panel_open)
{
    if (!panel)
        return;
    links.drop();
    timer->stop();
    panel = nullptr;
    panel_open = 0;
}

// From the window's destructor, while the window is still whole: every open
// dialog (two may be open) goes before anything of the window does.
template <class Dialog>
void close_front_panels(QObject* window, Dialog*& panel, panel_connections& links, QTimer* timer,
                        uint8_t& panel_open)
{
    links.drop();
    const auto dialogs = window->findChildren<Dialog*>(QString(), Qt::FindDirectChildrenOnly);
    for (Dialog* d : dialogs) {
        QObject::disconnect(d, nullptr, window, nullptr);
        delete d;
    }
    timer->stop();
    panel = nullptr;
    panel_open = 0;
}

} // namespace __ktq_m_gui
