#pragma once

class QLCDNumber;
class QString;

namespace lcd_display {

// Shows text on lcd with at least least_digits digits, more when the text
// needs them: an LCD shows only the last digits of a longer text, and nothing
// tells the operator that the leading ones are gone.
void show_whole(QLCDNumber* lcd, const QString& text, int least_digits);

} // namespace lcd_display
