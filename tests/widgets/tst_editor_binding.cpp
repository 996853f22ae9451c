/*
 * Drives editor_bindings from both ends: the tests write raw bytes as a device would and call
 * refresh(), then edit the widgets and read the bytes back. A binding ties one editor to one
 * field_ref; a store happens at once on an edit, while a changed byte reaches the editor at the
 * next refresh(), which here plays the part of a tick. Values outside the editor's range are
 * clamped and, unless write-back is off, the clamped value returns to the bytes. Tests that type
 * need an active window, because an unfinished text is kept just while its editor has the focus.
 * Every test builds its own fixture, so the tests share no state.
 */
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtEndian>

#include <climits>
#include <cstring>
#include <limits>

#include "widgets/device_text.h"
#include "widgets/editor_binding.h"
#include "widgets/wide_spin_box.h"
#include "typing.h"
#include "warning_guard.h"

// Lets field_kind travel through QVariant, which addColumn and QFETCH need for the "kind" column.
Q_DECLARE_METATYPE(field_kind)

namespace {

// A page with one editor of each kind and a button to move the focus to.
struct binding_fixture
{
    // Declared first, so destroyed last: bindings goes away while the editors it refers to still
    // exist, and w then deletes them as its children.
    QWidget w;
    QSpinBox* spin = new QSpinBox;
    QDoubleSpinBox* dspin = new QDoubleSpinBox;
    QComboBox* combo = new QComboBox;
    QCheckBox* check = new QCheckBox;
    QLineEdit* text = new QLineEdit;
    wide_spin_box* wide = new wide_spin_box;
    QPushButton* elsewhere = new QPushButton;
    // Sixteen bytes leave room for an eight-byte field at offset 2 with zero bytes on both sides
    // of it.
    uint8_t bytes[16] = {};
    editor_bindings bindings;

    binding_fixture()
    {
        auto* lay = new QVBoxLayout(&w);
        // The editors are created without a parent; addWidget on a layout installed on w makes
        // them children of w. The casts give the initializer list one element type.
        for (QWidget* editor : {static_cast<QWidget*>(spin), static_cast<QWidget*>(dspin),
                                static_cast<QWidget*>(combo), static_cast<QWidget*>(check),
                                static_cast<QWidget*>(text), static_cast<QWidget*>(wide),
                                static_cast<QWidget*>(elsewhere)})
            lay->addWidget(editor);
    }

    // Needed before a test sets the focus: hasFocus() stays false in a window that is not active.
    // The result is false when activation times out, so callers wrap the call in QVERIFY.
    bool show_active()
    {
        w.show();
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w);
    }
};

// Reads through the same field_ref that the bindings use, so sign and width follow the kind. The
// const_cast is there because field_ref takes a writable pointer; nothing is written here.
int64_t read_field(const uint8_t* b, field_kind k)
{
    return field_ref(const_cast<uint8_t*>(b), k).read();
}

// Signed and unsigned kinds of one width share a case, since the cast keeps the low bits: -7 as s8
// becomes 0xF9, and -300 as s16 becomes 0xFED4, stored as D4 FE.
void write_field(uint8_t* b, field_kind k, int64_t v)
{
    // Raw bytes, not clamped by the field: a device value as it arrives.
    switch (k) {
    case field_kind::u8: case field_kind::s8: b[0] = uint8_t(v); break;
    case field_kind::u16: case field_kind::s16: qToLittleEndian<quint16>(quint16(v), b); break;
    case field_kind::u32: case field_kind::s32: qToLittleEndian<quint32>(quint32(v), b); break;
    // Takes u64 and s64; -1 gives eight 0xFF bytes, the largest u64.
    default: qToLittleEndian<quint64>(quint64(v), b); break;
    }
}

} // namespace

// Qt Test runs the private slots in turn. A slot whose name ends in _data fills the table for the
// slot of the same name without the suffix, which then runs once per row, so the QFETCH names and
// types must match the columns.
class tst_editor_binding : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test.
    void initTestCase() { install_warning_guard(); }

    void spin_box_shows_and_writes_back_data();
    void spin_box_shows_and_writes_back();
    void wide_box_shows_and_writes_back_data();
    void wide_box_shows_and_writes_back();
    void wide_box_typing_data();
    void wide_box_typing();
    void double_box_scales_data();
    void double_box_scales();
    void combo_without_a_row_keeps_the_byte();
    void combo_with_a_value_table();
    void check_box_on_a_bit();
    void typing_a_number_below_the_minimum();
    void emptied_box_waits_for_the_focus_to_leave();
    void text_field_in_windows_1251();
    void text_field_takes_what_the_device_holds_data();
    void text_field_takes_what_the_device_holds();
    void show_only_leaves_the_bytes();
    void selected_record_follows_its_locate();
    void changed_runs_after_a_store();
};

// Rows come in pairs where it matters: "other shown" makes the clamp change the box, while "limit
// shown" has the box at the limit already. In the second case setValue() emits no valueChanged, so
// the write-back cannot depend on that signal.
void tst_editor_binding::spin_box_shows_and_writes_back_data()
{
    QTest::addColumn<field_kind>("kind");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("before");     // what the box shows first; INT_MIN: untouched
    QTest::addColumn<qint64>("device");
    QTest::addColumn<int>("shown");
    QTest::addColumn<qint64>("kept");

    const int big = 999999999;
    QTest::newRow("u8 in range") << field_kind::u8 << 0 << 99 << INT_MIN << qint64(42) << 42 << qint64(42);
    // The box goes from 3 to 9 and the byte from 12 to 9; in the next row the box stays at 9 and
    // the byte must still become 9.
    QTest::newRow("u8 above, other shown") << field_kind::u8 << 0 << 9 << 3 << qint64(12) << 9 << qint64(9);
    QTest::newRow("u8 above, limit shown") << field_kind::u8 << 0 << 9 << 9 << qint64(12) << 9 << qint64(9);
    QTest::newRow("u16 below, other shown") << field_kind::u16 << 10 << 1000 << 500 << qint64(3) << 10 << qint64(10);
    QTest::newRow("u16 below, limit shown") << field_kind::u16 << 10 << 1000 << 10 << qint64(3) << 10 << qint64(10);
    QTest::newRow("s8 negative in range") << field_kind::s8 << -100 << 100 << INT_MIN << qint64(-7) << -7 << qint64(-7);
    QTest::newRow("s16 below") << field_kind::s16 << -100 << 100 << 0 << qint64(-300) << -100 << qint64(-100);
    QTest::newRow("s16 below, limit shown") << field_kind::s16 << -100 << 100 << -100 << qint64(-300) << -100 << qint64(-100);
    // INT_MIN is a legal value of this box, but in the "before" column it means that no first
    // value is set.
    QTest::newRow("s32 full range") << field_kind::s32 << INT_MIN << INT_MAX << INT_MIN << qint64(-5) << -5 << qint64(-5);
    // The clamp has to come before narrowing to int: the low 32 bits of 5000000000 are 705032704,
    // which lies inside the range and would be shown as a plausible wrong value.
    QTest::newRow("s64 wide above") << field_kind::s64 << -big << big << 0 << qint64(5000000000LL) << big << qint64(big);
    QTest::newRow("s64 wide above, limit shown") << field_kind::s64 << -big << big << big << qint64(5000000000LL) << big << qint64(big);
    QTest::newRow("s64 wide below") << field_kind::s64 << -big << big << 0 << qint64(-5000000000LL) << -big << qint64(-big);
    // Cast to int, 3000000000 would be -1294967296 and clamp to 0 at the wrong end; the expected
    // result is the upper limit.
    QTest::newRow("u32 above INT_MAX") << field_kind::u32 << 0 << INT_MAX << 0 << qint64(3000000000LL) << INT_MAX << qint64(INT_MAX);
    QTest::newRow("u32 above a small range") << field_kind::u32 << 0 << 1000000 << 0 << qint64(3000000000LL) << 1000000 << qint64(1000000);
    // The bytes are all 0xFF. As an unsigned field that is far above the range, so the upper limit
    // is expected, not 0.
    QTest::newRow("u64 beyond int64") << field_kind::u64 << 0 << INT_MAX << 0 << qint64(-1) << INT_MAX << qint64(INT_MAX);
}

void tst_editor_binding::spin_box_shows_and_writes_back()
{
    QFETCH(field_kind, kind);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(int, before);
    QFETCH(qint64, device);
    QFETCH(int, shown);
    QFETCH(qint64, kept);

    binding_fixture f;
    f.spin->setRange(min, max);
    // The range is set before the first refresh, because clamping uses the box's range at that
    // time.
    f.bindings.bind(f.spin, field_ref(f.bytes + 2, kind));
    // Brings the box to a known value through the binding itself, so the next refresh starts from
    // a box and a field that agree.
    if (before != INT_MIN) {
        write_field(f.bytes + 2, kind, before);
        f.bindings.refresh();
        QCOMPARE(f.spin->value(), before);
    }
    write_field(f.bytes + 2, kind, device);
    f.bindings.refresh();
    QCOMPARE(f.spin->value(), shown);
    QCOMPARE(read_field(f.bytes + 2, kind), kept);
    // Stays so on the following ticks; the bytes around the field are untouched.
    f.bindings.refresh();
    QCOMPARE(f.spin->value(), shown);
    QCOMPARE(read_field(f.bytes + 2, kind), kept);
    // Byte 10 is the first one after an eight-byte field at offset 2. Unsigned bytes cannot cancel
    // out, so a zero sum means that all three are zero.
    QCOMPARE(int(f.bytes[0]) + int(f.bytes[1]) + int(f.bytes[10]), 0);
    // An edit lands in the bytes at once.
    f.spin->setValue(min);
    QCOMPARE(read_field(f.bytes + 2, kind), qint64(min));
}

// The same clamping cases for wide_spin_box, plus values that a QSpinBox cannot hold. One column
// serves for both the box and the bytes, as they must end up equal.
void tst_editor_binding::wide_box_shows_and_writes_back_data()
{
    QTest::addColumn<field_kind>("kind");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<bool>("at_limit");   // the box shows the limit before the device value comes
    QTest::addColumn<qint64>("device");
    QTest::addColumn<qint64>("shown");    // and what the bytes keep

    const qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    const qint64 u32 = 4294967295LL, big = 999999999;
    QTest::newRow("s64 past 32 bits") << field_kind::s64 << lo << hi << false << qint64(5000000001LL) << qint64(5000000001LL);
    // The ends of the 64-bit range: any step through double or int on the way would lose them.
    QTest::newRow("s64 lowest") << field_kind::s64 << lo << hi << false << lo << lo;
    QTest::newRow("s64 highest") << field_kind::s64 << lo << hi << false << hi << hi;
    QTest::newRow("u32 past INT_MAX") << field_kind::u32 << qint64(0) << u32 << false << qint64(3000000000LL) << qint64(3000000000LL);
    QTest::newRow("u32 top") << field_kind::u32 << qint64(0) << u32 << false << u32 << u32;
    // A field whose own range is narrower than its width: clamped in 64 bits.
    QTest::newRow("s64 above its range") << field_kind::s64 << -big << big << false << qint64(5000000000LL) << big;
    // The box is brought to 999999999 first, so the clamp of 5000000000 changes nothing in the box
    // and the bytes must be corrected all the same.
    QTest::newRow("s64 above its range, limit shown") << field_kind::s64 << -big << big << true << qint64(5000000000LL) << big;
    QTest::newRow("s64 below its range") << field_kind::s64 << -big << big << false << qint64(-5000000000LL) << -big;
    QTest::newRow("u32 above its range, limit shown") << field_kind::u32 << qint64(0) << big << true << u32 << big;
}

// The ticks show a field wider than an int whole, or clamped to the range
// its own rule gives, and the clamped value goes back into the bytes also
// when the box showed it already.
void tst_editor_binding::wide_box_shows_and_writes_back()
{
    QFETCH(field_kind, kind);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(bool, at_limit);
    QFETCH(qint64, device);
    QFETCH(qint64, shown);

    binding_fixture f;
    f.wide->setRange(min, max);
    f.bindings.bind(f.wide, field_ref(f.bytes + 2, kind));
    if (at_limit) {
        write_field(f.bytes + 2, kind, shown);
        f.bindings.refresh();
        QCOMPARE(f.wide->value(), shown);
    }
    write_field(f.bytes + 2, kind, device);
    // The second pass starts from bytes that already hold the clamped value and must leave box and
    // bytes as they are.
    for (int tick = 0; tick < 2; ++tick) {
        f.bindings.refresh();
        QCOMPARE(f.wide->value(), shown);
        // The text is compared too, as plain digits without group separators.
        QCOMPARE(f.wide->text(), QString::number(shown));
        QCOMPARE(read_field(f.bytes + 2, kind), shown);
    }
    QCOMPARE(int(f.bytes[0]) + int(f.bytes[1]) + int(f.bytes[10]), 0);
    // An edit lands in the bytes at once.
    f.wide->setValue(min);
    QCOMPARE(read_field(f.bytes + 2, kind), min);
}

// In the rows where a_value is false, the typed text must not reach the bytes.
void tst_editor_binding::wide_box_typing_data()
{
    QTest::addColumn<field_kind>("kind");
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("device");
    QTest::addColumn<QString>("typed");   // over the whole text; "" empties it
    QTest::addColumn<bool>("enter");      // then Return
    QTest::addColumn<QString>("shown");   // what the box shows after the ticks
    QTest::addColumn<bool>("a_value");    // the text is a value, stored at once

    const qint64 lo = std::numeric_limits<qint64>::min(), hi = std::numeric_limits<qint64>::max();
    const qint64 u32 = 4294967295LL;
    QTest::newRow("past 32 bits") << field_kind::s64 << lo << hi << qint64(0) << "5000000001" << false << "5000000001" << true;
    QTest::newRow("negative past 32 bits") << field_kind::s64 << lo << hi << qint64(0) << "-5000000001" << false << "-5000000001" << true;
    QTest::newRow("u32 past INT_MAX") << field_kind::u32 << qint64(0) << u32 << qint64(7) << "3000000000" << false << "3000000000" << true;
    // The first ten digits are exactly the maximum, 4294967295; the eleventh would exceed it and
    // is not taken, so the box keeps the ten.
    QTest::newRow("u32 a digit too many") << field_kind::u32 << qint64(0) << u32 << qint64(7) << "42949672950" << false << "4294967295" << true;
    QTest::newRow("emptied") << field_kind::s64 << lo << hi << qint64(5000000000LL) << "" << false << "" << false;
    QTest::newRow("a lone minus") << field_kind::s64 << lo << hi << qint64(5000000000LL) << "-" << false << "-" << false;
    // "5" is below the minimum but can still grow into 5000000000, so it is an unfinished text,
    // neither corrected nor stored. The next row types it to the end.
    QTest::newRow("below the minimum, on the way") << field_kind::s64 << qint64(5000000000LL) << qint64(9000000000LL)
                                                   << qint64(6000000000LL) << "5" << false << "5" << false;
    QTest::newRow("below the minimum, there") << field_kind::s64 << qint64(5000000000LL) << qint64(9000000000LL)
                                              << qint64(6000000000LL) << "5000000000" << false << "5000000000" << true;
    // Return ends the editing: the box falls back to its last value, 5000000000, before any
    // refresh.
    QTest::newRow("a lone minus, then Return") << field_kind::s64 << lo << hi << qint64(5000000000LL) << "-" << true
                                               << "5000000000" << false;
}

// Typed into the focused wide box: a value goes into the bytes at once; a
// text that is no value yet is left alone by the ticks, whatever the device
// sends meanwhile, until the operator leaves the box.
void tst_editor_binding::wide_box_typing()
{
    QFETCH(field_kind, kind);
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, device);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, shown);
    QFETCH(bool, a_value);

    binding_fixture f;
    QVERIFY(f.show_active());
    f.wide->setRange(min, max);
    f.bindings.bind(f.wide, field_ref(f.bytes, kind));
    write_field(f.bytes, kind, device);
    f.bindings.refresh();
    f.wide->setFocus();
    QVERIFY(f.wide->hasFocus());
    f.wide->selectAll();
    // keyClicks with an empty string sends no key, so the selected text is removed with Backspace.
    if (typed.isEmpty())
        QTest::keyClick(f.wide, Qt::Key_Backspace);
    else
        QTest::keyClicks(f.wide, typed);
    if (enter) {
        QTest::keyClick(f.wide, Qt::Key_Return);
        QCOMPARE(f.wide->text(), shown);
    }
    // The value the bytes must hold at the end. For a finished text it is the typed number;
    // otherwise the device moves on by one, for example from 5000000000 to 5000000001 while "-"
    // stands in the box.
    const qint64 later = a_value ? shown.toLongLong() : device + 1;
    if (!a_value)
        write_field(f.bytes, kind, later);
    for (int tick = 0; tick < 3; ++tick)
        f.bindings.refresh();
    // After Return the text is no longer unfinished, so the ticks may show the newer device value
    // even though the box still has the focus.
    QCOMPARE(f.wide->text(), enter ? QString::number(later) : shown);
    QCOMPARE(read_field(f.bytes, kind), later);
    // Leaving the box must not store its old value over the newer one in the bytes; the refresh
    // then shows that newer value.
    f.elsewhere->setFocus();
    f.bindings.refresh();
    QCOMPARE(f.wide->text(), QString::number(later));
    QCOMPARE(read_field(f.bytes, kind), later);
}

// The shown value is the raw value times scale, and the clamped value is divided by scale on its
// way back: 250 tenths are 25.0, clamp to 10.0 and return as 100.
void tst_editor_binding::double_box_scales_data()
{
    QTest::addColumn<field_kind>("kind");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("device");
    QTest::addColumn<double>("shown");
    QTest::addColumn<qint64>("kept");

    QTest::newRow("tenths in range") << field_kind::u16 << 0.1 << 100.0 << 1 << qint64(253) << 25.3 << qint64(253);
    QTest::newRow("tenths above") << field_kind::u16 << 0.1 << 10.0 << 1 << qint64(250) << 10.0 << qint64(100);
    // Needs three decimals: with two the box would round -1.234 to -1.23.
    QTest::newRow("thousandths of a signed value") << field_kind::s32 << 0.001 << 1000.0 << 3 << qint64(-1234) << -1.234 << qint64(-1234);
    QTest::newRow("s64 wide") << field_kind::s64 << 1.0 << 1e9 << 0 << qint64(5000000000LL) << 1e9 << qint64(1000000000LL);
}

void tst_editor_binding::double_box_scales()
{
    QFETCH(field_kind, kind);
    QFETCH(double, scale);
    QFETCH(double, max);
    QFETCH(int, decimals);
    QFETCH(qint64, device);
    QFETCH(double, shown);
    QFETCH(qint64, kept);

    binding_fixture f;
    // The decimals come first, since QDoubleSpinBox rounds its range and its values to them.
    f.dspin->setDecimals(decimals);
    f.dspin->setRange(-max, max);
    f.bindings.bind(f.dspin, field_ref(f.bytes, kind), scale);
    write_field(f.bytes, kind, device);
    f.bindings.refresh();
    // QCOMPARE compares doubles with a small tolerance, so 253 * 0.1 matches 25.3.
    QCOMPARE(f.dspin->value(), shown);
    QCOMPARE(read_field(f.bytes, kind), kept);
    // A repeated refresh must not let rounding move the raw value, for example from 253 to 252.
    f.bindings.refresh();
    QCOMPARE(read_field(f.bytes, kind), kept);

    // A real field: clamped like the others.
    binding_fixture real;
    real.dspin->setRange(0, 100);
    float v = 150.5f;
    // Bound without a scale: the float itself is the shown value, and 150.5 is clamped to 100 in
    // the variable.
    real.bindings.bind(real.dspin, field_of(v));
    real.bindings.refresh();
    QCOMPARE(real.dspin->value(), 100.0);
    QCOMPARE(v, 100.0f);
}

// Without a value table the row number is the stored value.
void tst_editor_binding::combo_without_a_row_keeps_the_byte()
{
    binding_fixture f;
    f.combo->addItems({"a", "b", "c"});
    f.bindings.bind(f.combo, field_ref(f.bytes, field_kind::u8));
    f.bytes[0] = 1;
    f.bindings.refresh();
    QCOMPARE(f.combo->currentIndex(), 1);

    f.bytes[0] = 7;
    f.bindings.refresh();
    // Going to -1 is an index change as well, yet it must not be stored: as a byte, -1 would be
    // 0xFF and the device's 7 would be lost.
    QCOMPARE(f.combo->currentIndex(), -1);
    f.bindings.refresh();
    QCOMPARE(int(f.bytes[0]), 7);

    // The operator picks a row: its value is stored.
    f.combo->setCurrentIndex(2);
    QCOMPARE(int(f.bytes[0]), 2);

    // An empty selector never writes 0xFF.
    binding_fixture empty;
    empty.bytes[0] = 4;
    empty.bindings.bind(empty.combo, field_ref(empty.bytes, field_kind::u8));
    empty.bindings.refresh();
    QCOMPARE(empty.combo->currentIndex(), -1);
    QCOMPARE(int(empty.bytes[0]), 4);
}

void tst_editor_binding::combo_with_a_value_table()
{
    binding_fixture f;
    f.combo->addItems({"9600", "19200", "115200"});
    uint32_t baud = 19200;
    // The table gives each row its value by position, so 19200 selects row 1 and row 2 stores
    // 115200, which needs more than 16 bits.
    f.bindings.bind(f.combo, field_of(baud), {9600, 19200, 115200});
    f.bindings.refresh();
    QCOMPARE(f.combo->currentIndex(), 1);
    f.combo->setCurrentIndex(2);
    QCOMPARE(baud, 115200u);
    baud = 4800;
    f.bindings.refresh();
    // 4800 is not in the table: no row is selected and the variable keeps its value.
    QCOMPARE(f.combo->currentIndex(), -1);
    QCOMPARE(baud, 4800u);
}

void tst_editor_binding::check_box_on_a_bit()
{
    binding_fixture f;
    QVERIFY(f.show_active());
    // 0x28 has bits 3 and 5 set. Clearing bit 3 leaves 0x20, so the neighbouring bit survives the
    // store.
    uint8_t flags = 0x28;
    f.bindings.bind(f.check, field_of(flags, 3, 1));
    f.bindings.refresh();
    QVERIFY(f.check->isChecked());
    f.check->setFocus();
    QTest::keyClick(f.check, Qt::Key_Space);
    QCOMPARE(int(flags), 0x20);
    flags = 0xFF;
    // The check box still has the focus and is refreshed nevertheless: it has no half-typed state
    // to protect.
    f.bindings.refresh();
    QVERIFY(f.check->isChecked());
    QTest::keyClick(f.check, Qt::Key_Space);
    // 0xFF without bit 3 is 0xF7.
    QCOMPARE(int(flags), 0xF7);
}

void tst_editor_binding::typing_a_number_below_the_minimum()
{
    binding_fixture f;
    QVERIFY(f.show_active());
    f.spin->setRange(10, 99);
    uint8_t v = 20;
    f.bindings.bind(f.spin, field_of(v));
    f.bindings.refresh();
    f.spin->setFocus();
    QVERIFY(f.spin->hasFocus());
    f.spin->selectAll();
    // Replaces the selected "20". 5 is below 10 but may become 50 to 59, so the box treats it as
    // unfinished and its value stays 20.
    QTest::keyClicks(f.spin, "5");
    for (int i = 0; i < 3; ++i)
        f.bindings.refresh();
    QCOMPARE(f.spin->text(), QStringLiteral("5"));
    QCOMPARE(int(v), 20);
    QTest::keyClicks(f.spin, "5");
    f.bindings.refresh();
    QCOMPARE(f.spin->text(), QStringLiteral("55"));
    // The second digit completes 55, which is in range and is stored without leaving the box.
    QCOMPARE(int(v), 55);
    // A lone "-" in a signed box is no value yet either.
    binding_fixture signed_box;
    QVERIFY(signed_box.show_active());
    signed_box.spin->setRange(-50, 50);
    int16_t t = 7;
    signed_box.bindings.bind(signed_box.spin, field_of(t));
    signed_box.bindings.refresh();
    signed_box.spin->setFocus();
    signed_box.spin->selectAll();
    QTest::keyClicks(signed_box.spin, "-");
    signed_box.bindings.refresh();
    QCOMPARE(signed_box.spin->text(), QStringLiteral("-"));
    // "-1" is already a value in this range, so the field passes through -1 before it reaches -12.
    QTest::keyClicks(signed_box.spin, "12");
    signed_box.bindings.refresh();
    QCOMPARE(int(t), -12);
}

void tst_editor_binding::emptied_box_waits_for_the_focus_to_leave()
{
    binding_fixture f;
    QVERIFY(f.show_active());
    f.spin->setRange(0, 100);
    uint16_t v = 30;
    f.bindings.bind(f.spin, field_of(v));
    f.bindings.refresh();
    f.spin->setFocus();
    f.spin->selectAll();
    QTest::keyClick(f.spin, Qt::Key_Backspace);
    // Two ticks, to show that the empty text is not filled in again and that no 0 is stored for
    // it.
    f.bindings.refresh();
    f.bindings.refresh();
    QCOMPARE(f.spin->text(), QString());
    QCOMPARE(int(v), 30);
    // Meanwhile the device's value changes; it shows once the operator leaves.
    v = 44;
    // On losing the focus the box restores its last value, 30. That is no change of value, so 44
    // must survive in v and appear at the next refresh.
    f.elsewhere->setFocus();
    QVERIFY(!f.spin->hasFocus());
    f.bindings.refresh();
    QCOMPARE(f.spin->value(), 44);
    QCOMPARE(f.spin->text(), QStringLiteral("44"));
}

void tst_editor_binding::text_field_in_windows_1251()
{
    binding_fixture f;
    QVERIFY(f.show_active());
    uint8_t name[8] = {};
    // The size is that of the array, and it bounds both reading and writing; the text has no other
    // length.
    f.bindings.bind_text(f.text, name, sizeof name);
    f.text->setFocus();
    type_text(f.text, QStringLiteral("Ключ 1"));
    f.bindings.refresh();
    QCOMPARE(f.text->text(), QStringLiteral("Ключ 1"));
    // One byte per letter, in Windows-1251, zero-padded.
    QCOMPARE(QByteArray(reinterpret_cast<char*>(name), 8), QByteArray("\xCA\xEB\xFE\xF7 1\0\0", 8));
    // Encoding and decoding must be inverse for letters of the code page.
    QCOMPARE(decode_device_text(encode_device_text(QStringLiteral("Ключ"))), QStringLiteral("Ключ"));

    // Not rewritten while focused; shown once the focus leaves.
    std::memcpy(name, "\xC0\xC1\0", 3);
    f.bindings.refresh();
    QCOMPARE(f.text->text(), QStringLiteral("Ключ 1"));
    f.elsewhere->setFocus();
    f.bindings.refresh();
    // The first zero ends the text: bytes of the former name still follow it in the field and must
    // not show.
    QCOMPARE(f.text->text(), QStringLiteral("АБ"));
    // A field filled to its end has no terminating zero.
    std::memcpy(name, "ABCDEFGH", 8);
    f.bindings.refresh();
    QCOMPARE(f.text->text(), QStringLiteral("ABCDEFGH"));
}

void tst_editor_binding::text_field_takes_what_the_device_holds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("star and kanji") << QStringLiteral("Ось★日本") << QStringLiteral("Ось");
    // Characters are refused one by one while typing, so the star is dropped and the 5 after it is
    // still accepted.
    QTest::newRow("star inside") << QStringLiteral("Ключ★5") << QStringLiteral("Ключ5");
    QTest::newRow("signs of the code page") << QStringLiteral("№5 €") << QStringLiteral("№5 €");
}

void tst_editor_binding::text_field_takes_what_the_device_holds()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    binding_fixture f;
    QVERIFY(f.show_active());
    uint8_t name[12] = {};
    f.bindings.bind_text(f.text, name, sizeof name);
    f.text->setFocus();
    type_text(f.text, typed);
    QCOMPARE(f.text->text(), shown);
    // Read without a refresh: typing alone has already filled the bytes.
    QCOMPARE(read_text_field(name, sizeof name), shown);
    // Pasted text the device cannot hold is refused whole.
    f.text->setSelection(0, 0);
    // insert() offers the string in one piece, unlike the key events above, and QLineEdit
    // validates the result before accepting it.
    f.text->insert(QStringLiteral("☺"));
    QCOMPARE(f.text->text(), shown);
}

void tst_editor_binding::show_only_leaves_the_bytes()
{
    binding_fixture f;
    f.spin->setRange(0, 9);
    // With write-back off, a refresh may clamp what is shown but leaves the field alone.
    f.bindings.set_write_back(false);
    uint8_t v = 12;
    f.bindings.bind(f.spin, field_of(v));
    f.spin->setValue(9);
    // Set again so that the check concerns the refresh alone, whatever the edit did to the byte.
    // The box is at its limit already, the case in which a write-back would come without a signal.
    v = 12;
    f.bindings.refresh();
    QCOMPARE(f.spin->value(), 9);
    QCOMPARE(int(v), 12);
}

void tst_editor_binding::selected_record_follows_its_locate()
{
    binding_fixture f;
    f.spin->setRange(0, 1000);
    uint16_t records[3] = {100, 200, 300};
    int selected = -1;
    field_ref field(nullptr, field_kind::u16);
    // Captures by reference, so changing selected moves the binding to another record without
    // binding again. A null result means that there is no field at the moment.
    field.locate = [&]() -> void* { return selected < 0 ? nullptr : &records[selected]; };
    f.bindings.bind(f.spin, field);
    f.spin->setValue(5);
    f.bindings.refresh();
    QCOMPARE(f.spin->value(), 5);   // nothing selected: nothing shown, nothing stored
    selected = 2;
    f.bindings.refresh();
    QCOMPARE(f.spin->value(), 300);
    // The edit is stored through locate into the record selected now; its neighbour must stay at
    // 200.
    f.spin->setValue(301);
    QCOMPARE(records[2], uint16_t(301));
    QCOMPARE(records[1], uint16_t(200));
}

void tst_editor_binding::changed_runs_after_a_store()
{
    binding_fixture f;
    f.spin->setRange(0, 9);
    uint8_t v = 0;
    int runs = 0;
    // The callback must run after the store, so v already equals the box here. A failing QCOMPARE
    // returns from the lambda alone, though the test is still marked as failed.
    f.bindings.bind(f.spin, field_of(v), [&] {
        ++runs;
        QCOMPARE(int(v), f.spin->value());
    });
    f.spin->setValue(4);
    QCOMPARE(runs, 1);
    // Field and box agree, so this refresh stores nothing and the callback must not run.
    f.bindings.refresh();
    QCOMPARE(runs, 1);
    // A clamped device value written back counts as a change, also without a signal.
    f.spin->setValue(9);
    // The edit to 9 ran the callback too; the count starts anew so that the refresh below is
    // counted alone.
    runs = 0;
    v = 15;
    f.bindings.refresh();
    QCOMPARE(int(v), 9);
    QCOMPARE(runs, 1);
}

// Supplies main() with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_editor_binding)
#include "tst_editor_binding.moc"
