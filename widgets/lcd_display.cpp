#include "widgets/lcd_display.h"

#include <QLCDNumber>
#include <QString>

namespace lcd_display {

namespace {
// The most digits a QLCDNumber takes.
constexpr int kMostDigits = 99;

// The digits text takes: every character, the point too unless the LCD draws
// it small.
int digits_of(const QLCDNumber* lcd, const QString& text)
{
    int n = text.size();
    if (lcd->smallDecimalPoint())
        n -= text.count(QLatin1Char('.'));
    return n;
}
} // namespace

void show_whole(QLCDNumber* lcd, const QString& text, int least_digits)
{
    const int digits = qMin(kMostDigits, qMax(least_digits, digits_of(lcd, text)));
    // The count first: a text shown on too few digits loses its head.
    if (lcd->digitCount() != digits)
        lcd->setDigitCount(digits);
    lcd->display(text);
}

} // namespace lcd_display
