#include "widgets/wide_spin_box.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <limits>

namespace {

constexpr quint64 kAnyMagnitude = std::numeric_limits<quint64>::max();

// |v|, the most negative value's too.
quint64 magnitude_of(qint64 v)
{
    return v < 0 ? quint64(-(v + 1)) + 1 : quint64(v);
}

// More digits after m give m*10^k .. m*10^k + 10^k - 1: does one of these
// runs meet [lo, hi]?
bool can_grow_into(quint64 m, quint64 lo, quint64 hi)
{
    quint64 scale = 1;
    while (scale <= kAnyMagnitude / 10) {
        scale *= 10;
        if (m > hi / scale)
            return false;
        const quint64 first = m * scale;
        if (lo <= first || lo - first <= scale - 1)
            return true;
    }
    return false;
}

struct parsed
{
    QValidator::State state = QValidator::Invalid;
    qint64 value = 0;   // when Acceptable
};

// The text as a number of [low, high], in 64-bit arithmetic throughout.
parsed parse(const QString& text, qint64 low, qint64 high)
{
    parsed out;
    if (text.isEmpty()) {
        out.state = QValidator::Intermediate;
        return out;
    }
    int i = 0;
    const bool negative = text[0] == QLatin1Char('-');
    if (negative || text[0] == QLatin1Char('+'))
        i = 1;
    // What this sign can give, as magnitudes.
    quint64 lo = 0, hi = 0;
    if (negative) {
        if (low >= 0)
            return out;
        lo = magnitude_of(qMin<qint64>(high, 0));
        hi = magnitude_of(low);
    } else {
        if (high < 0)
            return out;
        lo = low > 0 ? quint64(low) : 0;
        hi = quint64(high);
    }
    if (i == text.size()) {
        out.state = QValidator::Intermediate;
        return out;
    }
    quint64 m = 0;
    for (; i < text.size(); ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return out;
        const quint64 digit = c - '0';
        if (m > (kAnyMagnitude - digit) / 10)
            return out;
        m = m * 10 + digit;
    }
    if (m > hi)
        return out;
    if (m < lo) {
        if (can_grow_into(m, lo, hi))
            out.state = QValidator::Intermediate;
        return out;
    }
    out.state = QValidator::Acceptable;
    out.value = !negative ? qint64(m) : m == magnitude_of(std::numeric_limits<qint64>::min())
                                            ? std::numeric_limits<qint64>::min()
                                            : -qint64(m);
    return out;
}

} // namespace

wide_spin_box::wide_spin_box(QWidget* parent) : QAbstractSpinBox(parent)
{
    setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(lineEdit(), &QLineEdit::textEdited, this, &wide_spin_box::take_typed);
    // Return and the focus leaving: the text is taken, or the value shown again.
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] {
        const parsed p = parse(text(), low, high);
        if (p.state == QValidator::Acceptable)
            setValue(p.value);
        else
            show_value();
    });
    show_value();
}

void wide_spin_box::setMinimum(qint64 v)
{
    setRange(v, qMax(v, high));
}

void wide_spin_box::setMaximum(qint64 v)
{
    setRange(qMin(v, low), v);
}

void wide_spin_box::setRange(qint64 min, qint64 max)
{
    low = min;
    high = qMax(min, max);
    updateGeometry();
    setValue(current);
}

void wide_spin_box::setSingleStep(qint64 v)
{
    if (v >= 0)
        step = v;
}

void wide_spin_box::setValue(qint64 v)
{
    v = qBound(low, v, high);
    const bool moved = v != current;
    current = v;
    show_value();
    if (moved)
        emit valueChanged(v);
}

QValidator::State wide_spin_box::validate(QString& input, int&) const
{
    return parse(input, low, high).state;
}

void wide_spin_box::fixup(QString& input) const
{
    if (parse(input, low, high).state != QValidator::Acceptable)
        input = QString::number(current);
}

void wide_spin_box::stepBy(int steps)
{
    // Half-typed text steps nothing, as in QSpinBox: the value shows again.
    const parsed p = parse(text(), low, high);
    if (p.state != QValidator::Acceptable) {
        show_value();
        return;
    }
    // The value plus steps * singleStep, stopping at the range's ends, in
    // unsigned arithmetic: the distance to an end may pass what qint64 holds.
    const qint64 from = p.value;
    qint64 to = from;
    if (steps > 0) {
        const quint64 room = quint64(high) - quint64(from);
        to = step != 0 && quint64(steps) > room / quint64(step) ? high : qint64(quint64(from) + quint64(steps) * quint64(step));
    } else if (steps < 0) {
        const quint64 room = quint64(from) - quint64(low);
        const quint64 n = quint64(-qint64(steps));
        to = step != 0 && n > room / quint64(step) ? low : qint64(quint64(from) - n * quint64(step));
    }
    setValue(to);
}

QAbstractSpinBox::StepEnabled wide_spin_box::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    StepEnabled out = StepNone;
    if (current < high)
        out |= StepUpEnabled;
    if (current > low)
        out |= StepDownEnabled;
    return out;
}

QSize wide_spin_box::sizeHint() const
{
    // As QSpinBox measures itself: the wider end of the range, a blank and
    // room for the cursor; but no wider than an int's box, the width the
    // forms were laid out for. A longer number scrolls in its box.
    ensurePolished();
    const QFontMetrics fm(fontMetrics());
    const int int_digits = QString::number(std::numeric_limits<int>::min()).size();
    int w = 0;
    for (qint64 end : {low, high}) {
        QString s = QString::number(end);
        s.truncate(int_digits);
        w = qMax(w, fm.horizontalAdvance(s + QLatin1Char(' ')));
    }
    w += 2;
    QStyleOptionSpinBox opt;
    initStyleOption(&opt);
    const QSize hint(w, lineEdit()->sizeHint().height());
    return style()->sizeFromContents(QStyle::CT_SpinBox, &opt, hint, this).expandedTo(QApplication::globalStrut());
}

void wide_spin_box::take_typed(const QString& typed)
{
    if (!keyboardTracking())
        return;
    const parsed p = parse(typed, low, high);
    if (p.state != QValidator::Acceptable || p.value == current)
        return;
    current = p.value;
    emit valueChanged(current);
}

void wide_spin_box::show_value()
{
    const QString shown = QString::number(current);
    if (lineEdit()->text() != shown)
        lineEdit()->setText(shown);
}
