#pragma once
#include <QImage>

class QLabel;

namespace __ktq_m_gui {

// The display picture in the dialog's screen label: scaled to the label with
// the aspect kept and without smoothing, so each display pixel is a sharp block.
void show_on_screen(QLabel* screen, const QImage& image);

// The picture a dialog starts with.
QImage black_screen(int width, int height);

} // namespace __ktq_m_gui
