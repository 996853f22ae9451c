#pragma once
#include <QAbstractSpinBox>

// The spin box of a field wider than an int (signed 64-bit, unsigned 32-bit):
// QSpinBox holds an int, so such a field would show cut or clamped, and an
// unchanged page would write back another value. It holds a qint64 and
// behaves as a QSpinBox does: typing (the text takes only what may still
// become a value in range), the Up and Down keys, Page Up and Page Down, the
// wheel and the arrows step by singleStep, stopping at the range's ends.
// It is never wider than an int's box: a number longer than that scrolls.
class wide_spin_box : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(qint64 minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(qint64 maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(qint64 singleStep READ singleStep WRITE setSingleStep)
    Q_PROPERTY(qint64 value READ value WRITE setValue NOTIFY valueChanged USER true)

public:
    explicit wide_spin_box(QWidget* parent = nullptr);

    qint64 value() const { return current; }
    qint64 minimum() const { return low; }
    qint64 maximum() const { return high; }
    qint64 singleStep() const { return step; }
    // As QSpinBox: a minimum above the maximum moves the maximum, and the
    // other way round; the value is kept inside.
    void setMinimum(qint64 v);
    void setMaximum(qint64 v);
    void setRange(qint64 min, qint64 max);
    void setSingleStep(qint64 v);

    // Acceptable: a number in range. Intermediate: nothing yet, a lone sign
    // the range allows, or digits that more digits can bring into range ("5"
    // on the way to "55" with a minimum of 10). Anything else is refused.
    QValidator::State validate(QString& input, int& pos) const override;
    // A text that is no value shows the value again.
    void fixup(QString& input) const override;
    void stepBy(int steps) override;
    QSize sizeHint() const override;

public slots:
    void setValue(qint64 v);

signals:
    void valueChanged(qint64 value);

protected:
    StepEnabled stepEnabled() const override;

private:
    void take_typed(const QString& text);
    void show_value();

    qint64 low = 0;
    qint64 high = 99;
    qint64 step = 1;
    qint64 current = 0;
};
