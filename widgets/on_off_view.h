#pragma once

class QAbstractButton;
class QLabel;

// The status line and the switch button every module page shows: "Состояние:
// включен" with "Выключить", or "Состояние: выключен" with "Включить". Either
// may be null where a page has only the other.
void show_on_off(QLabel* status, QAbstractButton* button, bool on);
