/*
 * Resizes a copy of the current application font, so its other attributes carry over.
 */
#include "app/application_font.h"

#include <QApplication>
#include <QFont>

void apply_application_font()
{
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
}
