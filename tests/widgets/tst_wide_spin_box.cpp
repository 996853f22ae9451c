// The spin box of fields wider than an int, as the operator uses it: typed
// into with the focus on it, stepped with the keys and the wheel, at the
// ends of a signed 64-bit and an unsigned 32-bit range.
#include <QtTest>

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

#include "widgets/wide_spin_box.h"
#include "warning_guard.h"

namespace {

constexpr qint64 s64_min = std::numeric_limits<qint64>::min();
constexpr qint64 s64_max = std::numeric_limits<qint64>::max();
// This is 2^32 - 1, kept as qint64 because an int cannot hold it.
constexpr qint64 u32_max = 4294967295LL;

struct box_fixture
{
    QWidget w;
    // Both controls start without a parent. Adding them to the layout installed on w makes them
    // children of w, which deletes them when the fixture goes.
    wide_spin_box* box = new wide_spin_box;
    QPushButton* elsewhere = new QPushButton;

    box_fixture(qint64 min, qint64 max, qint64 value)
    {
        auto* lay = new QVBoxLayout(&w);
        lay->addWidget(box);
        lay->addWidget(elsewhere);
        // The range is set before the value: a new box spans 0 to 99, and a start such as
        // 5000000000 lies outside that.
        box->setRange(min, max);
        box->setValue(value);
    }
    // Gives the box real keyboard focus and returns false if the window never becomes active. Both
    // key-driven tests verify the result before sending any input.
    bool focused()
    {
        w.show();
        w.activateWindow();
        if (!QTest::qWaitForWindowActive(&w))
            return false;
        box->setFocus(Qt::TabFocusReason);
        // With the whole text selected, the first typed key replaces the start value instead of
        // being inserted into it.
        box->selectAll();
        return box->hasFocus();
    }
};

} // namespace

class tst_wide_spin_box : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void typing_data();
    void typing();
    void stepping_data();
    void stepping();
    void range_keeps_the_value_inside();
};

void tst_wide_spin_box::typing_data()
{
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QString>("typed");   // over the whole text
    QTest::addColumn<QString>("shown");   // what the box holds after the keys
    QTest::addColumn<qint64>("value");    // its value then
    QTest::addColumn<QString>("left");    // the text once the focus has left

    const qint64 s5e9 = 5000000000LL;
    QTest::newRow("s64 past 32 bits") << s64_min << s64_max << qint64(7) << "5000000001" << "5000000001" << qint64(5000000001LL) << "5000000001";
    QTest::newRow("s64 lowest") << s64_min << s64_max << qint64(7) << "-9223372036854775808" << "-9223372036854775808" << s64_min << "-9223372036854775808";
    QTest::newRow("s64 highest") << s64_min << s64_max << qint64(7) << "9223372036854775807" << "9223372036854775807" << s64_max << "9223372036854775807";
    // The first 19 digits already make the maximum, so the final 9 is dropped and the text stays
    // as it was.
    QTest::newRow("s64 a digit past the top is refused") << s64_min << s64_max << qint64(7) << "92233720368547758079" << "9223372036854775807" << s64_max << "9223372036854775807";
    QTest::newRow("s64 a digit past the bottom is refused") << s64_min << s64_max << qint64(7) << "-92233720368547758089" << "-9223372036854775808" << s64_min << "-9223372036854775808";
    // The first 18 digits are accepted one by one. The final 8 would give 9223372036854775808, one
    // above the maximum, so the box keeps 922337203685477580.
    QTest::newRow("s64 one past the top is refused") << s64_min << s64_max << qint64(7) << "9223372036854775808" << "922337203685477580" << qint64(922337203685477580LL) << "922337203685477580";
    QTest::newRow("s64 a lone minus") << s64_min << s64_max << qint64(7) << "-" << "-" << qint64(7) << "7";
    // An empty typed column makes typing() press Backspace on the selected text. The value
    // survives the empty text and comes back when the focus leaves.
    QTest::newRow("emptied") << s64_min << s64_max << qint64(-s5e9) << "" << "" << -s5e9 << "-5000000000";
    QTest::newRow("u32 top") << qint64(0) << u32_max << qint64(7) << "4294967295" << "4294967295" << u32_max << "4294967295";
    QTest::newRow("u32 past the top is refused") << qint64(0) << u32_max << qint64(7) << "4294967296" << "429496729" << qint64(429496729) << "429496729";
    // Only the minus is dropped; the digits after it still go in.
    QTest::newRow("u32 takes no minus") << qint64(0) << u32_max << qint64(7) << "-3000000000" << "3000000000" << qint64(3000000000LL) << "3000000000";
    QTest::newRow("letters are refused") << s64_min << s64_max << qint64(7) << "12a3" << "123" << qint64(123) << "123";
    // A lone 5 is below the minimum but can still grow into 5000000000, so it stays visible while
    // the value does not move.
    QTest::newRow("below the minimum, growing") << s5e9 << qint64(9000000000LL) << s5e9 << "5" << "5" << s5e9 << "5000000000";
    QTest::newRow("below the minimum, grown") << s5e9 << qint64(9000000000LL) << qint64(6000000000LL) << "5000000000" << "5000000000" << s5e9 << "5000000000";
    // No number starting with 6 fits 5000000000 to 5000000009: with nine digits it is too small,
    // with ten too large. The key is refused and the selected text stays.
    QTest::newRow("below the minimum, cannot grow") << s5e9 << qint64(5000000009LL) << s5e9 << "6" << "5000000000" << s5e9 << "5000000000";
    QTest::newRow("a negative range's lone minus") << qint64(-9000000000LL) << -s5e9 << -s5e9 << "-" << "-" << -s5e9 << "-5000000000";
    // -6 lies above the maximum of -5000000000, yet more digits can bring it to -6000000000, so it
    // is kept as unfinished text.
    QTest::newRow("a negative range, growing") << qint64(-9000000000LL) << -s5e9 << -s5e9 << "-6" << "-6" << -s5e9 << "-5000000000";
    QTest::newRow("leading zeros") << s64_min << s64_max << qint64(7) << "0042" << "0042" << qint64(42) << "42";
}

// Keys typed over the whole text: what the box shows and holds, and what it
// shows once the operator leaves it (half-typed text gives way to the value).
void tst_wide_spin_box::typing()
{
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, start);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(qint64, value);
    QFETCH(QString, left);

    box_fixture f(min, max, start);
    QCOMPARE(f.box->value(), start);
    QVERIFY(f.focused());
    // The spy is attached after the fixture has set range and value, so it records only changes
    // caused by the keys.
    QSignalSpy changes(f.box, &wide_spin_box::valueChanged);
    if (typed.isEmpty())
        QTest::keyClick(f.box, Qt::Key_Backspace);
    else
        QTest::keyClicks(f.box, typed);
    QCOMPARE(f.box->text(), shown);
    QCOMPARE(f.box->value(), value);
    // A signal is expected exactly when the value ends away from its start. A new row must
    // therefore not pass through other values and return to the start.
    QCOMPARE(changes.isEmpty(), value == start);
    // Values reached on the way, such as 1 and 12 before 123, may be signalled too, so only the
    // last signal is compared.
    if (!changes.isEmpty())
        QCOMPARE(changes.last().at(0).toLongLong(), value);
    // Leaving the box may rewrite its text but must not alter the value.
    f.elsewhere->setFocus(Qt::TabFocusReason);
    QCOMPARE(f.box->text(), left);
    QCOMPARE(f.box->value(), value);
}

void tst_wide_spin_box::stepping_data()
{
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("step");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<QString>("input");   // Up, Down, PgUp, PgDown, WheelUp, WheelDown
    QTest::addColumn<qint64>("value");

    QTest::newRow("Up past INT_MAX") << qint64(0) << u32_max << qint64(1) << qint64(2147483647) << "Up" << qint64(2147483648LL);
    QTest::newRow("Up to the u32 top") << qint64(0) << u32_max << qint64(1) << qint64(4294967294LL) << "Up Up" << u32_max;
    QTest::newRow("Down past INT_MIN") << s64_min << s64_max << qint64(1) << qint64(-2147483648LL) << "Down" << qint64(-2147483649LL);
    QTest::newRow("Up to the s64 top") << s64_min << s64_max << qint64(1) << s64_max - 1 << "Up Up Up" << s64_max;
    QTest::newRow("Down to the s64 bottom") << s64_min << s64_max << qint64(1) << s64_min + 1 << "Down Down" << s64_min;
    // The steps reach 4e18 and 8e18; a third would give 12e18, beyond what a qint64 holds, so the
    // box must stop at the maximum without wrapping round.
    QTest::newRow("a wide step stops at the top") << s64_min << s64_max << qint64(4000000000000000000LL) << qint64(0) << "Up Up Up" << s64_max;
    QTest::newRow("a wide step stops at the bottom") << s64_min << s64_max << qint64(4000000000000000000LL) << qint64(0) << "Down Down Down" << s64_min;
    QTest::newRow("Page Up, ten steps past 32 bits") << s64_min << s64_max << qint64(1000000000) << qint64(0) << "PgUp" << qint64(10000000000LL);
    // Ten steps down from 3 would be -7, so the box stops at 0.
    QTest::newRow("Page Down at the bottom") << qint64(0) << u32_max << qint64(1) << qint64(3) << "PgDown" << qint64(0);
    QTest::newRow("wheel up") << qint64(0) << u32_max << qint64(1000000000) << qint64(3000000000LL) << "WheelUp" << qint64(4000000000LL);
    QTest::newRow("wheel down") << s64_min << s64_max << qint64(5000000000LL) << qint64(0) << "WheelDown" << qint64(-5000000000LL);
}

void tst_wide_spin_box::stepping()
{
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, step);
    QFETCH(qint64, start);
    QFETCH(QString, input);
    QFETCH(qint64, value);

    box_fixture f(min, max, start);
    f.box->setSingleStep(step);
    QVERIFY(f.focused());
    QSignalSpy changes(f.box, &wide_spin_box::valueChanged);
    for (const QString& k : input.split(QLatin1Char(' '))) {
        if (k.startsWith(QLatin1String("Wheel"))) {
            const QPoint at = f.box->rect().center();
            // An angle delta of 120 is one notch of an ordinary wheel, expected to move the value
            // by one single step.
            QWheelEvent wheel(at, f.box->mapToGlobal(at), QPoint(), QPoint(0, k == QLatin1String("WheelUp") ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(f.box, &wheel);
            continue;
        }
        // Every word not matched earlier becomes Page Down, so inputs must be spelled as the
        // column lists them.
        const Qt::Key key = k == QLatin1String("Up") ? Qt::Key_Up : k == QLatin1String("Down") ? Qt::Key_Down
                            : k == QLatin1String("PgUp") ? Qt::Key_PageUp : Qt::Key_PageDown;
        QTest::keyClick(f.box, key);
    }
    QCOMPARE(f.box->value(), value);
    QCOMPARE(f.box->text(), QString::number(value));
    // Each row must end on a value other than its start, or this check fails.
    QVERIFY(!changes.isEmpty());
    QCOMPARE(changes.last().at(0).toLongLong(), value);
}

// As QSpinBox: a range set after the value takes the value inside.
void tst_wide_spin_box::range_keeps_the_value_inside()
{
    wide_spin_box box;
    QCOMPARE(box.minimum(), qint64(0));
    QCOMPARE(box.maximum(), qint64(99));
    box.setRange(s64_min, s64_max);
    box.setValue(-5000000000LL);
    box.setMinimum(0);
    QCOMPARE(box.value(), qint64(0));
    // A maximum below the current minimum of 0 pulls the minimum down with it. The range shrinks
    // to the single value -3000000000, which the box then holds.
    box.setMaximum(-3000000000LL);
    QCOMPARE(box.minimum(), qint64(-3000000000LL));
    QCOMPARE(box.value(), qint64(-3000000000LL));
    QCOMPARE(box.text(), QStringLiteral("-3000000000"));
}

QTEST_MAIN(tst_wide_spin_box)
#include "tst_wide_spin_box.moc"
