/*
 * Drives the wrench settings page with simulated mouse and key events, and checks that its
 * editors, the page object's memory (settings, keys, key_names) and the simulated device's data
 * agree. Each test builds its own fixture, so no state passes from one test to the next. Most
 * tests call bring_up() first, choose a page with show_page(), edit or click, and then run ticks,
 * because refreshes of the page and transfers to the device advance by ticks. Values planted in
 * the device before bring_up() test the reading path; values typed and then applied test the
 * writing path. The later tests drop answers on the simulated line and count the requests that
 * follow.
 */
#include "typing.h"
#include "wrench_fixture.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>

using namespace __ktq_m_custom_dav320_04k;

namespace {
// Adds the operator's actions and views of the moment table to wrench_fixture, which supplies the
// rig r, the page w, the simulated device dev() and bring_up(). Most helpers act through the
// widgets; set_moments() writes the page's memory directly.
struct wrench_page_fixture : wrench_fixture
{
    wrench_page_fixture()
    {
        // Qt hands keyboard focus only to widgets of an active window, so the setFocus() calls
        // before typing depend on these two lines.
        r.tabs.show();
        r.tabs.activateWindow();
    }

    template <class T>
    T* child(const char* name) const { return module_rig::child<T>(w, name); }

    QTableWidget* table() const { return child<QTableWidget>("Settings_HKMomentList_Tbl"); }

    // Reaches a page by pressing the change button until the stack shows it; from page 2 to page 1
    // that is two clicks, by way of page 0. Call it after bring_up(): while the device is off the
    // button is disabled and ignores clicks, so the loop would not end. The same goes for an index
    // outside 0 to 2. The closing tick lets the page refresh before the caller reads or types.
    void show_page(int page)
    {
        auto* stack = child<QStackedWidget>("SettingsField_StdWdg");
        while (stack->currentIndex() != page)
            QTest::mouseClick(child<QPushButton>("SettingsFieldChange_Btn"), Qt::LeftButton);
        r.tick();
    }

    // What an operator does: focus, select all, type.
    void type(QWidget* editor, const QString& text)
    {
        editor->setFocus();
        // The selection makes the typed text replace the old content; without it the new
        // characters would be mixed into what the editor already shows.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        type_text(editor, text);
    }

    // Puts a moment list and its maximum into the page's copy of a key record, not into the
    // device. Keys count from 0 here, and moments are in hundredths. A list shorter than 15 is
    // filled up with zeros: {100, 200} writes 100 at HKMomentList, 200 two bytes further on, and 0
    // in the other 13 entries.
    void set_moments(int key, const QVector<uint16_t>& m, uint16_t max)
    {
        // Inside this loop r is the row and hides the rig member of the same name.
        for (int r = 0; r < 15; ++r)
            wrench::put_u16(w->keys[key] + HKMomentList + 2 * r, r < m.size() ? m[r] : 0);
        wrench::put_u16(w->keys[key] + AutoHKMoment, max);
        // The table does not follow a direct write to memory by itself. This flag asks for a
        // refill, so run a tick before reading cells() or red_rows().
        w->refill_table = 1;
    }

    // Returns the text of all 15 rows, free entries included, so a comparison also catches a value
    // left behind in a row that should be empty. texts() builds the matching expectation.
    QStringList cells() const
    {
        QStringList out;
        for (int r = 0; r < 15; ++r)
            out << table()->item(r, 0)->text();
        return out;
    }

    // Lists the rows with red text. Any colour other than red or black adds -1, which no expected
    // list contains, so an unforeseen colour fails the comparison instead of passing as "not red".
    // A cell with no foreground set counts as black, the colour of a default brush.
    QVector<int> red_rows() const
    {
        QVector<int> out;
        for (int r = 0; r < 15; ++r) {
            const QColor c = table()->item(r, 0)->foreground().color();
            if (c == QColor(Qt::red))
                out << r;
            else if (c != QColor(Qt::black))
                out << -1;
        }
        return out;
    }

    // Double-click a cell, type, Enter: the operator's cell edit.
    void edit_cell(int row, const QString& text, bool click_first)
    {
        // The editor is opened by editItem(), without a mouse event, so the page sees a click on
        // the cell only when click_first is set. clicked_cell_follows_its_value() relies on that
        // difference.
        QTableWidget* t = table();
        // visualItemRect() gives viewport coordinates, which is why the click below goes to the
        // viewport and not to the table itself.
        const QRect rect = t->visualItemRect(t->item(row, 0));
        if (click_first)
            QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
        t->editItem(t->item(row, 0));
        // The item view creates its cell editor as a child of the viewport. An older editor still
        // waiting for deletion could be found here instead, hence the deferred deletes at the end.
        QLineEdit* editor = t->viewport()->findChild<QLineEdit*>();
        // On failure this leaves only the helper; the calling test runs on with the failure
        // already recorded.
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits through a queued call.
        QCoreApplication::processEvents();
        // The closed editor goes now, so the next edit finds its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Turns moments in hundredths into the 15 strings the table should show: 909 becomes "9.09", and
// each row past the end of the list becomes "0.00".
QStringList texts(const QVector<uint16_t>& m)
{
    QStringList out;
    for (int r = 0; r < 15; ++r)
        out << QString::number((r < m.size() ? m[r] : 0) / 100.0, 'f', 2);
    return out;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() once before
// the others. A slot whose name ends in _data fills the table for the slot of the same name
// without the ending, which then runs once for each row; renaming one means renaming both.
class tst_wrench_page : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }

    void switched_off_and_on();
    void pages_cycle_with_titles();
    void conversions_data();
    void conversions();
    void typed_values_stored_data();
    void typed_values_stored();
    void fields_shown_exactly_factors_clamped();
    void combo_without_row_keeps_value();
    void key_selector_clamped_at_5();
    void name_edit_stores_key_name();
    void name_takes_only_what_the_device_holds_data();
    void name_takes_only_what_the_device_holds();
    void cell_edit_sorts_data();
    void cell_edit_sorts();
    void clicked_cell_follows_its_value();
    void moment_colours_data();
    void moment_colours();
    void defaults_show_only_last_row_red();
    void update_zeroes_password();
    void password_masked_and_sent_as_shown();
    void apply_sends_the_edits();
    void lost_acknowledgement_written_again_data();
    void lost_acknowledgement_written_again();
    void left_key_write_lost_then_apply_writes_every_key();
    void reload_fetches_a_given_up_block();
};

void tst_wrench_page::switched_off_and_on()
{
    // bring_up() is left out at first, so the page is seen with the device off. The defaults
    // button is the one control here that must stay enabled in both states.
    wrench_page_fixture f;
    f.r.tick();
    QCOMPARE(f.child<QLabel>("State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QVERIFY(!f.child<QGroupBox>("Settings_GpBx")->isEnabled());
    QVERIFY(!f.child<QPushButton>("Settings_Set_Btn")->isEnabled());
    QVERIFY(!f.child<QPushButton>("Settings_Upd_Btn")->isEnabled());
    QVERIFY(!f.child<QPushButton>("SettingsFieldChange_Btn")->isEnabled());
    QVERIFY(f.child<QPushButton>("Settings_Def_Btn")->isEnabled());
    // While the device is off the group has a neutral title; the title naming the page appears
    // only once it is on.
    QCOMPARE(f.child<QGroupBox>("Settings_GpBx")->title(), QStringLiteral("Настройки"));

    QVERIFY(f.bring_up());
    f.r.tick();
    QCOMPARE(f.child<QLabel>("State_Txt")->text(), QStringLiteral("Состояние: включен"));
    QVERIFY(f.child<QGroupBox>("Settings_GpBx")->isEnabled());
    QVERIFY(f.child<QPushButton>("Settings_Set_Btn")->isEnabled());
    QCOMPARE(f.child<QGroupBox>("Settings_GpBx")->title(), QStringLiteral("Настройки системы"));

    // The device switches it off: greyed again, "По умолчанию" still active.
    f.dev().state = 1;
    // The state was changed in the device, not in the page, so the page needs some ticks to learn
    // of it.
    f.r.ticks(3);
    QCOMPARE(f.child<QLabel>("State_Txt")->text(), QStringLiteral("Состояние: выключен"));
    QVERIFY(!f.child<QGroupBox>("Settings_GpBx")->isEnabled());
    QVERIFY(f.child<QPushButton>("Settings_Def_Btn")->isEnabled());
}

void tst_wrench_page::pages_cycle_with_titles()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    auto* stack = f.child<QStackedWidget>("SettingsField_StdWdg");
    const QStringList titles{"Настройки системы", "Настройки процесса", "Настройки гидроключей"};
    // Four rounds over three pages: the last one expects index 3 % 3 = 0 and so proves that the
    // button wraps round to the first page.
    for (int i = 0; i < 4; ++i) {
        // The title is checked after a tick, since the click alone is not relied on to renew it.
        f.r.tick();
        QCOMPARE(stack->currentIndex(), i % 3);
        QCOMPARE(f.child<QGroupBox>("Settings_GpBx")->title(), titles[i % 3]);
        QTest::mouseClick(f.child<QPushButton>("SettingsFieldChange_Btn"), Qt::LeftButton);
    }
}

// Pairs a raw 16-bit value with the number its editor must show. The scale depends on the field:
// 247 is shown as 24.7 in tenths, 909 as 9.09 in hundredths, and 61234 stays as it is. The rows
// with 65535 make sure that an editor's range does not cut off the top of the field.
void tst_wrench_page::conversions_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("offset");      // in the block, or in key 1's record on page 2
    QTest::addColumn<int>("value");
    QTest::addColumn<double>("shown");

    QTest::newRow("neutral pressure 3 shows 0.3") << 1 << "Settings_NeutralPress_DSpnBx" << int(NeutralPress) << 3 << 0.3;
    QTest::newRow("decompression jump") << 1 << "Settings_ManDepPress_DSpnBx" << int(ManDepPress) << 6553 << 655.3;
    QTest::newRow("minimum pressure") << 0 << "Settings_CalMinPressInp_DSpnBx" << int(CalMinPressInp) << 65535 << 6553.5;
    QTest::newRow("supply voltage") << 0 << "Settings_EmerMinSupplyV_DSpnBx" << int(EmerMinSupplyV) << 247 << 24.7;
    QTest::newRow("ADC code") << 0 << "Settings_CalNomPressReal_DSpnBx" << int(CalNomPressReal) << 61234 << 61234.0;
    QTest::newRow("maximum moment 909 shows 9.09") << 2 << "Settings_AutoHKMoment_SpnBx" << int(AutoHKMoment) << 909 << 9.09;
    QTest::newRow("zone two decimals") << 2 << "Settings_HKMomentStopZone_SpnBx" << int(HKMomentStopZone) << 65535 << 655.35;
    QTest::newRow("return pressure") << 2 << "Settings_AutoHKPressRev_DSpnBx" << int(AutoHKPressRev) << 31 << 3.1;
    QTest::newRow("numerator") << 2 << "Settings_HKA_SpnBx" << int(HKA) << 65535 << 65535.0;
}

void tst_wrench_page::conversions()
{
    QFETCH(int, page);
    QFETCH(QString, editor);
    QFETCH(int, offset);
    QFETCH(int, value);
    QFETCH(double, shown);

    // The value is planted before bring_up(), so it reaches the editor by the same way as a real
    // reading: from the device into the page's memory, then into the widget.
    wrench_page_fixture f;
    // Pages 0 and 1 show the common settings block, page 2 the record of the selected key, here
    // the first. The offset counts from the start of whichever applies.
    QByteArray& target = page == 2 ? f.dev().blobs["key0"] : f.dev().settings;
    target.replace(offset, 2, le16(uint16_t(value)));
    QVERIFY(f.bring_up());
    f.show_page(page);
    f.r.ticks(3);

    QWidget* e = f.w->findChild<QWidget*>(editor);
    QVERIFY(e);
    // The two spin box classes share no value() in a common base, so the editor's real type has to
    // be found out first.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(e))
        QCOMPARE(d->value(), shown);
    else
        QCOMPARE(double(qobject_cast<QSpinBox*>(e)->value()), shown);
    // Showing a value must not change it. After several ticks the page's memory still has to hold
    // the raw number, which a rounded or clamped write back from the editor would alter.
    const uint8_t* base = page == 2 ? f.w->keys[0] : f.w->settings;
    QCOMPARE(int(u16_at(base + offset)), value);
}

// The opposite direction to conversions_data(): text typed by the operator and the raw number it
// must leave in memory, for example "115.2" in hundredths as 11520.
void tst_wrench_page::typed_values_stored_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("editor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");

    QTest::newRow("tenths") << 0 << "Settings_CalMinPressInp_DSpnBx" << int(CalMinPressInp) << "12.3" << 123;
    QTest::newRow("tenths on page 1") << 1 << "Settings_NeutralPress_DSpnBx" << int(NeutralPress) << "0.7" << 7;
    QTest::newRow("hundredths") << 2 << "Settings_AutoHKMoment_SpnBx" << int(AutoHKMoment) << "115.2" << 11520;
    // In binary floating point 0.29 * 100 comes out just under 29, so a conversion that cuts off
    // the fraction would store 28. The row holds the conversion to rounding.
    QTest::newRow("hundredths of 0.29") << 2 << "Settings_HKMomentStopZone_SpnBx" << int(HKMomentStopZone) << "0.29" << 29;
    QTest::newRow("integer") << 1 << "Settings_ManOpTimeout_SpnBx" << int(ManOpTimeout) << "40000" << 40000;
    QTest::newRow("voltage below 10 V") << 0 << "Settings_EmerMinSensorV_DSpnBx" << int(EmerMinSensorV) << "4.5" << 45;
    QTest::newRow("idle timeout past 1000 s") << 0 << "Settings_MotOffTimeout_SpnBx" << int(MotOffTimeout) << "65535"
                                            << 65535;
    QTest::newRow("denominator") << 2 << "Settings_HKB_SpnBx" << int(HKB) << "250" << 250;
}

void tst_wrench_page::typed_values_stored()
{
    QFETCH(int, page);
    QFETCH(QString, editor);
    QFETCH(int, offset);
    QFETCH(QString, typed);
    QFETCH(int, stored);

    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(page);
    QWidget* e = f.w->findChild<QWidget*>(editor);
    QVERIFY(e);
    f.type(e, typed);
    // Reading only after further ticks also shows that a refresh does not put the old value back
    // over the typed one.
    f.r.ticks(2);
    const uint8_t* base = page == 2 ? f.w->keys[0] : f.w->settings;
    QCOMPARE(int(u16_at(base + offset)), stored);
}

void tst_wrench_page::fields_shown_exactly_factors_clamped()
{
    // Plants values at or near the edges of their fields and expects the page to show them
    // unaltered and keep the block byte for byte. The key's factor is the exception: its 0 becomes
    // 1, both on screen and in the page's memory.
    wrench_page_fixture f;
    f.dev().settings.replace(EmerMinSupplyV, 2, le16(50));      // 5.0 V, below the form's old 10.0
    f.dev().settings.replace(EmerMinRelayV, 2, le16(65535));    // 6553.5 V, the top of the field
    f.dev().settings.replace(EmerMinSensorC, 2, le16(0));       // 0 mA
    f.dev().settings.replace(MotKickAss, 2, le16(1200));
    // A one-byte field above 127: it must come out as 200, where a signed reading would give -56.
    f.dev().settings[CyclesDefNum] = char(200);
    f.dev().settings.replace(RevOffTime, 2, le16(120));
    // A factor of 0 is past what the key's factors hold (1 to 65535).
    QByteArray key = f.dev().blobs.value(QStringLiteral("key0"));
    key.replace(HKB, 2, le16(0));
    f.dev().blobs[QStringLiteral("key0")] = key;
    // Taken after the last change to the block and before anything is read, as the reference for
    // the comparison below.
    const QByteArray held = f.dev().settings;
    QVERIFY(f.bring_up());
    f.r.tick();
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_EmerMinSupplyV_DSpnBx")->value(), 5.0);
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_EmerMinRelayV_DSpnBx")->value(), 6553.5);
    QCOMPARE(f.child<QSpinBox>("Settings_EmerMinSensorC_SpnBx")->value(), 0);
    QCOMPARE(f.child<QSpinBox>("Settings_MotKickAss_SpnBx")->value(), 1200);
    f.show_page(1);
    QCOMPARE(f.child<QSpinBox>("Settings_CyclesDefNum_SpnBx")->value(), 200);
    QCOMPARE(f.child<QSpinBox>("Settings_RevOffTime_SpnBx")->value(), 120);
    // Compared once pages 0 and 1 have both been shown, so that a write back by an editor of
    // either page would be noticed. As hex text, a failure shows which byte differs.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.w->settings), held.size()).toHex(' '), held.toHex(' '));
    f.show_page(2);
    QCOMPARE(f.child<QSpinBox>("Settings_HKB_SpnBx")->value(), 1);
    QCOMPARE(u16_at(f.w->keys[0] + HKB), uint16_t(1));
}

// Stored values for which the combo boxes have no row must leave them without a selection (-1) and
// stay in memory, so that an unknown mode is not replaced just by being displayed. Only a choice
// of row writes a new value, and it does so at once, without a tick.
void tst_wrench_page::combo_without_row_keeps_value()
{
    wrench_page_fixture f;
    f.dev().settings[Mode] = 7;
    f.dev().settings[UiLanguage] = 2;
    QVERIFY(f.bring_up());
    f.r.ticks(2);
    QCOMPARE(f.child<QComboBox>("Settings_Mode_CmbBx")->currentIndex(), -1);
    QCOMPARE(f.child<QComboBox>("Settings_UiLanguage_CmbBx")->currentIndex(), -1);
    QCOMPARE(int(f.w->settings[Mode]), 7);
    QCOMPARE(int(f.w->settings[UiLanguage]), 2);
    f.child<QComboBox>("Settings_Mode_CmbBx")->setCurrentIndex(2);
    QCOMPARE(int(f.w->settings[Mode]), 2);
}

// The selector counts keys from 1 to 5, while key_name(), keys and key_names count from 0, so
// selector 5 goes with key_name(4). The fixture's keys hold different values, such as a first
// moment of 1.04 for the fifth and 1.00 for the first, which shows whose record is on the page.
void tst_wrench_page::key_selector_clamped_at_5()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    auto* selector = f.child<QSpinBox>("Settings_AutoSelectedHKey_SpnBx");
    f.type(selector, "7");
    QCOMPARE(selector->value(), 5);
    f.r.tick();
    QCOMPARE(f.child<QLineEdit>("Settings_AutoHKName_LnEdt")->text(), key_name(4));
    QCOMPARE(f.child<QSpinBox>("Settings_HKA_SpnBx")->value(), 14);
    QCOMPARE(f.child<QDoubleSpinBox>("Settings_AutoHKMoment_SpnBx")->value(), 50.04);
    QCOMPARE(f.cells().first(), QStringLiteral("1.04"));

    f.type(selector, "1");
    f.r.tick();
    QCOMPARE(f.child<QLineEdit>("Settings_AutoHKName_LnEdt")->text(), key_name(0));
    QCOMPARE(f.cells().first(), QStringLiteral("1.00"));
}

void tst_wrench_page::name_edit_stores_key_name()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    auto* selector = f.child<QSpinBox>("Settings_AutoSelectedHKey_SpnBx");
    f.type(selector, "3");
    // Lets the page change over to the third key before its name is typed.
    f.r.tick();
    auto* edit = f.child<QLineEdit>("Settings_AutoHKName_LnEdt");
    // The same 20 that device_names() reads as the length of the name field in a key record.
    QCOMPARE(edit->maxLength(), 20);
    f.type(edit, QStringLiteral("Ключ Б"));
    f.r.ticks(2);
    // Selector 3 means index 2.
    QCOMPARE(f.w->key_names[2], QStringLiteral("Ключ Б"));
    QCOMPARE(edit->text(), QStringLiteral("Ключ Б"));
}

// The expected text is the typed one with the characters unknown to Windows-1251 left out, not
// replaced. The ellipsis, the numero sign and the euro sign do have a byte there and must survive.
void tst_wrench_page::name_takes_only_what_the_device_holds_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a star") << QStringLiteral("Ключ★5") << QStringLiteral("Ключ5");
    QTest::newRow("kanji, an emoji, é, an ellipsis")
        << QStringLiteral("測試😀é…") << QStringLiteral("…");
    QTest::newRow("the code page's own signs") << QStringLiteral("№2 €") << QStringLiteral("№2 €");
}

// What the operator types into the key name: a character Windows-1251 has no
// byte for never gets into the editor, so what the device gets is exactly
// what the editor shows, never a "?".
void tst_wrench_page::name_takes_only_what_the_device_holds()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    auto* edit = f.child<QLineEdit>("Settings_AutoHKName_LnEdt");
    // Key by key, an emoji as one press.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    type_characters(edit, typed);
    QCOMPARE(edit->text(), shown);
    QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(8);
    const QByteArray sent = f.dev().blobs.value("key0");
    // The name stands at the start of the key record and ends at the first zero byte, so the cut
    // leaves just the encoded text.
    QCOMPARE(decode_device_text(sent.left(sent.indexOf('\0'))), shown);
    QVERIFY(!sent.contains('?'));
}

// Each row gives the list before, the cell edited, the text typed and the sorted list after. Zeros
// are free entries and sort behind the real moments, so they are left out of both lists: "abc" in
// row 0 of 1, 2, 3 stores 0 and leaves 2, 3.
void tst_wrench_page::cell_edit_sorts_data()
{
    QTest::addColumn<QVector<uint16_t>>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVector<uint16_t>>("after");

    QTest::newRow("second of 1, 2, 3 to 5") << QVector<uint16_t>{100, 200, 300} << 1 << "5"
                                            << QVector<uint16_t>{100, 300, 500};
    QTest::newRow("no number stores 0, sorted last") << QVector<uint16_t>{100, 200, 300} << 0 << "abc"
                                                     << QVector<uint16_t>{200, 300};
    // 700 would be 70000 hundredths, more than 16 bits hold; without the clamp it would wrap round
    // to 4464.
    QTest::newRow("700 is clamped to 655.35") << QVector<uint16_t>{100, 200} << 0 << "700"
                                               << QVector<uint16_t>{200, 65535};
    QTest::newRow("negative is clamped to 0") << QVector<uint16_t>{100, 200} << 1 << "-3"
                                               << QVector<uint16_t>{100};
    QTest::newRow("free entry filled") << QVector<uint16_t>{100, 200} << 5 << "1.5"
                                       << QVector<uint16_t>{100, 150, 200};
    // The third decimal is rounded, not dropped: 2.345 gives 235, not 234.
    QTest::newRow("rounded to hundredths") << QVector<uint16_t>{} << 0 << "2.345"
                                           << QVector<uint16_t>{235};
}

void tst_wrench_page::cell_edit_sorts()
{
    QFETCH(QVector<uint16_t>, before);
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QVector<uint16_t>, after);

    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    f.set_moments(0, before, 65535);
    f.r.tick();
    QCOMPARE(f.cells(), texts(before));

    f.edit_cell(row, typed, false);
    // Memory is checked straight after the edit and the table only after a tick: sorting belongs
    // to the edit itself, while the cells are refilled later.
    QVector<uint16_t> got;
    for (int r = 0; r < 15; ++r)
        got << f.w->moment(0, r);
    QVector<uint16_t> want = after;
    // The new elements are zeros, which matches the free entries that moment() returns.
    want.resize(15);
    QCOMPARE(got, want);
    f.r.tick();
    QCOMPARE(f.cells(), texts(after));
}

void tst_wrench_page::clicked_cell_follows_its_value()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    f.set_moments(0, {100, 200, 300}, 65535);
    f.r.tick();

    // 1, 2, 3 with the middle cell set to 5 sorts to 1, 3, 5. The edited value moves from row 1 to
    // row 2, and because the cell was clicked the current cell moves with it.
    f.edit_cell(1, "5", true);
    QCOMPARE(f.table()->currentRow(), 2);
    // The click is used up by the edit; a flag left set would make the next edit move the current
    // cell without a click.
    QCOMPARE(int(f.w->cell_clicked), 0);

    // Without a click the current cell stays where it was.
    f.r.tick();
    // The value 0.5 sorts up to row 0, yet the current cell stays on row 2, as no click came
    // before this edit.
    f.edit_cell(2, "0.5", false);
    QCOMPARE(f.table()->currentRow(), 2);
    f.r.tick();
    QCOMPARE(f.cells().mid(0, 4), (QStringList{"0.50", "1.00", "3.00", "0.00"}));
}

// The rows spell out when a moment is red: when it is not below a following non-zero moment, when
// it is non-zero and follows a zero, or when it reaches or exceeds the maximum. In 2, 1 the first
// is red; in 1, 0, 2 the third is. Trailing zeros stay black as long as the maximum is above 0.
void tst_wrench_page::moment_colours_data()
{
    QTest::addColumn<QVector<uint16_t>>("moments");
    QTest::addColumn<int>("max");
    QTest::addColumn<QVector<int>>("red");

    QTest::newRow("rising, below the maximum") << QVector<uint16_t>{100, 200, 300} << 1000 << QVector<int>{};
    QTest::newRow("first not below the next") << QVector<uint16_t>{200, 100} << 1000 << QVector<int>{0};
    QTest::newRow("equal neighbours") << QVector<uint16_t>{100, 100, 200} << 1000 << QVector<int>{0};
    QTest::newRow("after a zero") << QVector<uint16_t>{100, 0, 200} << 1000 << QVector<int>{2};
    QTest::newRow("equal to the maximum") << QVector<uint16_t>{100, 300} << 300 << QVector<int>{1};
    QTest::newRow("above the maximum") << QVector<uint16_t>{100, 400, 500} << 300 << QVector<int>{1, 2};
    // With a maximum of 0 each zero reaches it, but the first row is exempt, which leaves rows 1
    // to 14.
    QVector<int> all_but_first;
    for (int r = 1; r < 15; ++r)
        all_but_first << r;
    QTest::newRow("maximum 0: zeros after the first") << QVector<uint16_t>{} << 0 << all_but_first;
    // Moments 10 to 150 fill all 15 rows, so the last one has no neighbour below it. The maximum
    // of 151 lies just one above it, and nothing may turn red.
    QVector<uint16_t> full;
    for (int r = 0; r < 15; ++r)
        full << uint16_t(10 * (r + 1));
    QTest::newRow("full list, last row below the maximum") << full << 151 << QVector<int>{};
}

void tst_wrench_page::moment_colours()
{
    QFETCH(QVector<uint16_t>, moments);
    QFETCH(int, max);
    QFETCH(QVector<int>, red);

    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    f.set_moments(0, moments, uint16_t(max));
    f.r.tick();
    QCOMPARE(f.red_rows(), red);
}

void tst_wrench_page::defaults_show_only_last_row_red()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(2);
    QTest::mouseClick(f.child<QPushButton>("Settings_Def_Btn"), Qt::LeftButton);
    f.r.tick();
    QCOMPARE(f.child<QLineEdit>("Settings_AutoHKName_LnEdt")->text(), QStringLiteral("S75"));
    QCOMPARE(f.cells(), texts({20, 65, 118, 177, 201, 302, 304, 350, 439, 456, 500, 606, 659, 750, 909}));
    // The default list rises all the way, so the red in row 14 comes from the maximum and not from
    // a neighbour.
    QCOMPARE(f.red_rows(), QVector<int>{14});
    QCOMPARE(f.child<QSpinBox>("Settings_HKA_SpnBx")->value(), 13);
}

void tst_wrench_page::update_zeroes_password()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    auto* box = f.child<QSpinBox>("Settings_UiPassword_CmbBx");
    f.type(box, "1234");
    QCOMPARE(u16_at(f.w->settings + UiPassword), uint16_t(1234));
    // Keeps the requests made by bring_up() out of the list compared below.
    f.r.sim.clear_log();

    QTest::mouseClick(f.child<QPushButton>("Settings_Upd_Btn"), Qt::LeftButton);
    // Checked before any tick: the click itself empties the box and the memory, without waiting
    // for the device's answer.
    QCOMPARE(box->value(), 0);
    QCOMPARE(u16_at(f.w->settings + UiPassword), uint16_t(0));
    f.r.ticks(8);
    // The settings block is read first (code 7), then the five key records one by one (code 31,
    // key index 0 to 4).
    QCOMPARE(f.transfer_requests(),
             (QStringList{"7:", "31:00", "31:01", "31:02", "31:03", "31:04"}));
    // The device's password is in the block again, and in the box.
    QCOMPARE(u16_at(f.w->settings + UiPassword), uint16_t(4321));
    QCOMPARE(box->value(), 4321);
}

void tst_wrench_page::password_masked_and_sent_as_shown()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.r.ticks(3);
    auto* box = f.child<QSpinBox>("Settings_UiPassword_CmbBx");
    // The spin box keeps its text in an inner line edit, and the masking is a property of that
    // one.
    auto* edit = box->findChild<QLineEdit*>();
    QVERIFY(edit);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(box->value(), 4321);

    // Unchanged, the device's password goes back as read.
    QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(8);
    QCOMPARE(f.dev().settings.mid(UiPassword, 2), le16(4321));

    // 0 is a password like any other.
    for (const uint16_t typed : {777, 0}) {
        f.type(box, QString::number(typed));
        QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
        f.r.ticks(8);
        QCOMPARE(f.dev().settings.mid(UiPassword, 2), le16(typed));
        QCOMPARE(box->value(), int(typed));
    }
    // No log line may give away the device's password or the first one typed. The typed 0 is not
    // searched for, since a single digit can turn up in a line for other reasons.
    for (const QString& l : f.r.take_logs())
        QVERIFY2(!l.contains("777") && !l.contains("4321"), qPrintable(l));
}

// Edits made on two pages wait in the page's memory until one press of the apply button sends both
// the settings block and the key records.
void tst_wrench_page::apply_sends_the_edits()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    f.show_page(1);
    f.type(f.child<QSpinBox>("Settings_CyclesDefNum_SpnBx"), "12");
    QTest::mouseClick(f.child<QCheckBox>("Settings_ManEnaTempEm_ChkBx"), Qt::LeftButton);
    f.show_page(2);
    f.type(f.child<QLineEdit>("Settings_AutoHKName_LnEdt"), QStringLiteral("Ключ"));
    QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    f.r.ticks(8);
    // A plain char may be signed, so the byte is made unsigned before it is compared as a number.
    QCOMPARE(int(uint8_t(f.dev().settings[CyclesDefNum])), 12);
    QCOMPARE(int(f.dev().settings[ManEnaTempEm]), 1);
    // Four Cyrillic letters take one byte each, and the fifth byte is the terminating zero.
    QCOMPARE(f.dev().blobs.value("key0").left(5), encode_device_text(QStringLiteral("Ключ")) + '\0');
}

namespace {
// Keys 2 to 5 renamed on the page, as the operator does: the key chosen,
// its name typed.
void rename_keys_2_to_5(wrench_page_fixture& f)
{
    // The tick after choosing a key lets the page change to it before the name is typed; the two
    // ticks after the name let it settle before the next key is chosen. Key 1 is left alone, as
    // renamed() expects.
    f.show_page(2);
    auto* selector = f.child<QSpinBox>("Settings_AutoSelectedHKey_SpnBx");
    auto* name = f.child<QLineEdit>("Settings_AutoHKName_LnEdt");
    for (int k = 2; k <= 5; ++k) {
        f.type(selector, QString::number(k));
        f.r.tick();
        f.type(name, QStringLiteral("Новый %1").arg(k));
        f.r.ticks(2);
    }
}

// Runs ticks until a log line appears, at most the given number, and looks once more after the
// last one. The line is given without the page's name, which is put in after the two leading
// characters: "2 text" is searched for as "2 name:  text". A line already in the log counts at
// once, so callers call take_logs() beforehand.
bool tick_until_logged(wrench_page_fixture& f, const QString& line, int most)
{
    const QString named = line.left(2) + f.w->get_name() + QStringLiteral(":  ") + line.mid(2);
    for (int i = 0; i < most; ++i) {
        if (f.r.log_lines().contains(named))
            return true;
        f.r.tick();
    }
    return f.r.log_lines().contains(named);
}

// The names the device holds in its key records, as the page would show them.
QStringList device_names(wrench_page_fixture& f)
{
    QStringList out;
    for (int k = 0; k < 5; ++k) {
        const QByteArray record = f.dev().blobs.value(QStringLiteral("key%1").arg(k));
        out << read_text_field(reinterpret_cast<const uint8_t*>(record.constData()), 20);
    }
    return out;
}

// The names expected in the device after rename_keys_2_to_5(): the first key's as before, then the
// four new ones in key order.
QStringList renamed()
{
    QStringList out{key_name(0)};
    for (int k = 2; k <= 5; ++k)
        out << QStringLiteral("Новый %1").arg(k);
    return out;
}

// Picks the log lines that begin with "3 ", the mark under which a missing answer is logged.
QStringList failures(wrench_page_fixture& f)
{
    return f.r.log_lines().filter(QRegularExpression(QStringLiteral("^3 ")));
}
} // namespace

// The code names the kind of write that loses its answer: 8 for the settings block, 30 for a key
// record.
void tst_wrench_page::lost_acknowledgement_written_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("keys_before");   // key writes that went before the one whose answer is lost
    QTest::newRow("the block's") << 8 << 0;
    QTest::newRow("the second key's") << 30 << 1;
}

// Keys 2 to 5 renamed, "Применить", one acknowledgement lost on the line:
// that write goes again after its wait, every key is written, each with its
// text, no failure is said, and the device holds the edits.
void tst_wrench_page::lost_acknowledgement_written_again()
{
    QFETCH(int, code);
    QFETCH(int, keys_before);
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    rename_keys_2_to_5(f);
    f.r.take_logs();
    f.r.sim.clear_log();
    line_fault once;
    once.module = wrench_fixture::idx;
    once.code = code;
    once.count = 1;
    // The block is the first thing written, so its fault has to be in place before the click. The
    // fault for a key is added only after the first key's write has gone out, otherwise it would
    // hit that one.
    if (keys_before == 0)
        f.r.sim.faults.add_line_fault(once);
    QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    // With keys_before at 0 the loop does not run at all; the bound of 20 ticks keeps a transfer
    // that never starts from hanging the test.
    for (int i = 0; i < 20 && f.r.sent(wrench_fixture::idx, 30).size() < keys_before; ++i)
        f.r.tick();
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), keys_before);
    // The device has answered the first key; the second key's answer is the one lost.
    if (keys_before > 0)
        f.r.sim.faults.add_line_fault(once);
    // The fifth key is written last, so its line in the log marks the end of the transfer.
    QVERIFY(tick_until_logged(f, QStringLiteral("2 настройки гидроключа 5 изменены"), 200));
    // Leaves time for a surplus repeat or a late failure message to show up before the counts are
    // taken.
    f.r.ticks(60);
    // Only the write whose answer was lost goes out twice: with code 8 that makes 2 block writes
    // and 5 key writes, with code 30 it makes 1 and 6.
    QCOMPARE(f.r.sent(wrench_fixture::idx, 8).size(), code == 8 ? 2 : 1);
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), code == 30 ? 6 : 5);
    QCOMPARE(failures(f), QStringList());
    const QStringList logs = f.r.log_lines();
    // Success is logged once for each item, even for the one that was sent twice.
    QCOMPARE(logs.filter(QStringLiteral("настройки процесса изменены")).size(), 1);
    for (int k = 1; k <= 5; ++k)
        QCOMPARE(logs.filter(QStringLiteral("настройки гидроключа %1 изменены").arg(k)).size(), 1);
    QCOMPARE(device_names(f), renamed());
    QVERIFY(f.w->transfer_idle());
}

// "Применить", the first key's answer lost, "Применить" again while it is
// awaited: the left key write ends with its word, once, and the second
// transfer writes the block and every key.
void tst_wrench_page::left_key_write_lost_then_apply_writes_every_key()
{
    wrench_page_fixture f;
    QVERIFY(f.bring_up());
    // The keys after the first renamed: only the second transfer writes them.
    rename_keys_2_to_5(f);
    QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    // Added after the click but limited to code 30, so the block write ahead of it is answered
    // normally and the first key's write is the one hit.
    line_fault once;
    once.module = wrench_fixture::idx;
    once.code = 30;
    once.count = 1;
    f.r.sim.faults.add_line_fault(once);
    for (int i = 0; i < 20 && f.r.sent(wrench_fixture::idx, 30).isEmpty(); ++i)
        f.r.tick();
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), 1);
    // Its answer lost on the way; the line does not show it yet.
    f.r.ticks(1);
    // Makes sure that the second click really falls into the wait: the write of item 0, the first
    // key, is still open.
    QVERIFY(f.w->writes.awaiting());
    QCOMPARE(f.w->writes.item(), 0);
    f.r.take_logs();
    // From here on only the second transfer is counted.
    f.r.sim.clear_log();
    QTest::mouseClick(f.child<QPushButton>("Settings_Set_Btn"), Qt::LeftButton);
    QVERIFY(tick_until_logged(f, QStringLiteral("2 настройки гидроключа 5 изменены"), 200));
    f.r.ticks(60);
    // Exactly one failure, for the write left open by the first transfer; the second one adds
    // none.
    QCOMPARE(failures(f), QStringList{"3 " + f.w->get_name() + ":  нет ответа на запрос"});
    QCOMPARE(f.r.sent(wrench_fixture::idx, 8).size(), 1);
    // Five and not six: the abandoned write is not repeated on top of the new transfer's five.
    QCOMPARE(f.r.sent(wrench_fixture::idx, 30).size(), 5);
    QCOMPARE(device_names(f), renamed());
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->settings_fetch.needed);
}

// The block read gave up (every answer lost); the line well again,
// "Загрузить" reads the block and the keys, and the page shows them.
void tst_wrench_page::reload_fetches_a_given_up_block()
{
    wrench_page_fixture f;
    // The fault is in place before the first tick, so the very first block read already meets it;
    // that is why bring_up() is not called.
    line_fault lost;
    lost.module = wrench_fixture::idx;
    lost.code = 7;
    // The number returned is needed later to take this fault off the line again.
    const int fault = f.r.sim.faults.add_line_fault(lost);
    f.r.ticks(150);
    // Giving up ends the attempts but does not forget the need: settings_fetch.needed stays set
    // until a later read succeeds.
    QVERIFY(f.w->reads.given_up());
    QCOMPARE(int(f.w->reads.code()), 7);
    QVERIFY(f.w->settings_fetch.needed);
    f.r.sim.faults.remove_line_fault(fault);
    f.r.device.settings_reloaded_all();
    f.r.ticks(30);
    QVERIFY(!f.w->settings_fetch.needed);
    f.show_page(2);
    QCOMPARE(f.child<QLineEdit>("Settings_AutoHKName_LnEdt")->text(), key_name(0));
    // Compares the whole block; a device block of any length other than 51 bytes would fail here
    // too.
    QCOMPARE(bytes_of(f.w->settings, 51), f.dev().settings);
}

// The test class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included
// here by name; without it the class's meta-object code would be missing at link time.
QTEST_MAIN(tst_wrench_page)
#include "tst_wrench_page.moc"
