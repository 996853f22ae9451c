#pragma once

class QLCDNumber;
class QString;

namespace lcd_display {

// Lower than this, a QLCDNumber draws its filled segments a pixel thin: only
// their light and dark edges show, pale outlines instead of solid digits. The
// forms' filled LCDs are at least this tall; one made in code is given it.
constexpr int kSolidHeight = 40;

// Shows text on lcd with at least least_digits digits, more when the text
// needs them: an LCD shows only the last digits of a longer text, and nothing
// tells the operator that the leading ones are gone.
void show_whole(QLCDNumber* lcd, const QString& text, int least_digits);

} // namespace lcd_display
