#include "modules/panels/front_panel_screen.h"

#include <QLabel>
#include <QPixmap>

namespace __ktq_m_gui {

void show_on_screen(QLabel* screen, const QImage& image)
{
    // Before the geometry is known there is nothing to scale.
    if (image.isNull())
        screen->setPixmap(QPixmap());
    else
        screen->setPixmap(QPixmap::fromImage(
            image.scaled(screen->width(), screen->height(), Qt::KeepAspectRatio, Qt::FastTransformation)));
    screen->show();
}

QImage black_screen(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

} // namespace __ktq_m_gui
