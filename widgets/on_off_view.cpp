/*
 * Turns one flag into two widget texts; the button's checked state is left alone.
 */
#include "widgets/on_off_view.h"

#include <QAbstractButton>
#include <QLabel>

void show_on_off(QLabel* status, QAbstractButton* button, bool on)
{
    if (status)
        status->setText(on ? QStringLiteral("Состояние: включен") : QStringLiteral("Состояние: выключен"));
    // Names the action a press offers, so the opposite of the state.
    if (button)
        button->setText(on ? QStringLiteral("Выключить") : QStringLiteral("Включить"));
}
