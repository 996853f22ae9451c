// The main window's form, its connection panel, the log view and its lifetime.
#include "app_fixture.h"
#include "warning_guard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

using __ktq_module::CKTQ_module_interface;


namespace {

// Drives a real MainWindow by hand. The window's constructor starts a poll timer, and the fixture
// stops it at once, so screen_update() runs when a test calls tick() and not at moments set by the
// clock. Tests click buttons found by object name, tick as often as a step needs, then read the
// link context, the device record and the log view. A click queues log lines and starts or ends a
// connection; it takes a tick before the log text shows. Tests about the running timer build a
// bare MainWindow instead.
struct main_window_fixture
{
    MainWindow w;
    main_window_fixture() { stop_timer(w); }
    link_context* link() { return w.get_link(); }
    device_record* device() { return w.get_device(); }
    void tick() { w.screen_update(); }
    void press_connect() { button(w, "Connection_Dis_Connect_Btn")->click(); }
};

// Reads the first fragment of the block, so the block must hold text: an empty one, such as the
// block after the last line break of the log, has no fragment. A line of mixed colours would go
// unnoticed here.
QColor line_colour(const QTextBlock& b)
{
    return b.begin().fragment().charFormat().foreground().color();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot named like a test with
// _data added fills the table for that test, which then runs once per row; initTestCase() and
// init() are the framework's own hooks.
class tst_main_window : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        install_warning_guard();
        // Registers the compiled-in resources by an explicit call. If they are linked from a
        // static library, the linker can drop their automatic registration, and ":/icon.png" would
        // then not be found.
        Q_INIT_RESOURCE(resources);
    }
    // Runs before each test and before each data row. fake_hid is reached without an object of its
    // own, so what one test did to it would otherwise carry over to the next.
    void init() { fake_hid::reset(); }

    void window_size_and_title();
    void form_values_data();
    void form_values();
    void combo_items_data();
    void combo_items();
    void collapsed_widgets_data();
    void collapsed_widgets();
    void form_grouping();
    void slot_set_in_order();
    void start_up_state();
    void icon_from_working_directory();
    void resource_bundle_has_icon();
    void req_interval_sets_timer_data();
    void req_interval_sets_timer();
    void log_view_lines_coloured_by_level();
    void log_view_takes_what_the_ring_holds();
    void refresh_lists_devices();
    void selectors_replace_transport();
    void connect_hands_settings_data();
    void connect_hands_settings();
    void failed_open_changes_nothing();
    void failed_open_with_no_usb_device();
    void second_connect_deletes_old_pages();
    void new_connection_after_a_lost_one_starts_afresh();
    void current_module_follows_page();
    void destructor_stops_timer_then_deletes_modules();
};

// Checks the opening size, then three ways the size could go wrong: enlarging that does not reach
// the tabs, shrinking below the minimum, and a tall page pushing the window open.
void tst_main_window::window_size_and_title()
{
    main_window_fixture f;
    f.w.show();
    // The size is settled by the layout and the window system while the window is shown, so the
    // comparisons wait for exposure.
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    QCOMPARE(f.w.size(), QSize(785, 250));
    QCOMPARE(f.w.minimumSize(), QSize(785, 250));
    // QWIDGETSIZE_MAX is Qt's default maximum, meaning that no upper limit is set.
    QCOMPARE(f.w.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    QCOMPARE(f.w.windowTitle(), QStringLiteral("Настройка радиоканала"));
    QCOMPARE(QApplication::font().pointSize(), 8);

    // Enlarging the window gives the module pages the room.
    auto* tabs = widget<QTabWidget>(f.w, "CtrlSwitch_TabBx");
    // Kept as the base for the growth checks after the resize.
    const QSize small = tabs->size();
    f.w.resize(1000, 600);
    QTRY_COMPARE(f.w.size(), QSize(1000, 600));
    // The window grows from 250 to 600, which is 350 pixels. The tab area has to take at least 300
    // of them, which leaves 50 for other parts of the layout. The check polls because a resize may
    // take effect later.
    QTRY_VERIFY(tabs->height() >= small.height() + 300);
    QVERIFY(tabs->width() > small.width());

    // Not below the opening size.
    f.w.resize(500, 100);
    // The request for 500x100 is clamped in both directions to the minimum of 785x250.
    QTRY_COMPARE(f.w.size(), QSize(785, 250));

    // A page taller than the tab area does not grow the window by itself.
    auto* page = new StubPage(f.link(), 0, tabs);
    page->setMinimumSize(700, 600);
    // Lets pending layout requests run. Without this the sizes below would be compared before the
    // page's 700x600 minimum had a chance to reach the window.
    QCoreApplication::processEvents();
    QCOMPARE(f.w.size(), QSize(785, 250));
    QCOMPARE(f.w.minimumSize(), QSize(785, 250));
    delete page;
}

// Builds rows of object name, property name and expected value. Values travel as QVariant, so one
// test body can compare strings, numbers, sizes and booleans.
void tst_main_window::form_values_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");

    // Names the row after both parts, for example "ReqInterval_SpnBx.maximum", so a failure tells
    // at once which property of which widget is off.
    auto row = [](const char* name, const char* property, const QVariant& value) {
        QTest::addRow("%s.%s", name, property) << QString::fromLatin1(name)
                                               << QString::fromLatin1(property) << value;
    };
    // Expands into three rows. spin("ReqInterval_SpnBx", 4, 99, 10) expects minimum 4, maximum 99
    // and value 10.
    auto spin = [&](const char* name, int lo, int hi, int value) {
        row(name, "minimum", lo);
        row(name, "maximum", hi);
        row(name, "value", value);
    };
    // The captions hold Cyrillic text, so they are read as UTF-8; the Latin-1 conversion used for
    // the names would garble them.
    auto text = [&](const char* name, const char* t) { row(name, "text", QString::fromUtf8(t)); };

    text("Connection_Refresh_Btn", "Обновить");
    text("Connection_Dis_Connect_Btn", "Подключить");
    text("label_2", "Адрес:");
    text("label_3", "Скорость (бод):");
    text("label_4", "Контроль четности:");
    text("label_5", "Стоп биты:");
    text("label_147", "IP адрес:");
    text("label_148", "Порт:");
    text("label_149", "Модбас адрес:");
    text("label_150", "Протокол:");
    text("label_6", "Интервал опроса (мс):");
    text("ConnectionStatus_TxtLb", "TextLabel");
    text("Connection_ConStatus_Txt", "Состояние соединения: отключено");
    text("label", "Настройки соединения:");
    text("Connection_UsbSel_RdBtn", "usb");
    text("Connection_ComSel_RdBtn", "com порт");
    text("Connection_EthSel_RdBtn", "ethernet");

    spin("Connection_ComAddress_SpnBx", 1, 247, 247);
    spin("Connection_Baudrate_SpnBx", 1, 3750000, 115200);
    spin("Connection_Settings_EthIP0_SpnBx", 0, 255, 192);
    spin("Connection_Settings_EthIP1_SpnBx", 0, 255, 168);
    spin("Connection_Settings_EthIP2_SpnBx", 0, 255, 0);
    spin("Connection_Settings_EthIP3_SpnBx", 0, 255, 10);
    spin("Connection_Settings_EthPort_SpnBx", 0, 65535, 90);
    spin("Connection_Settings_EthModbasAddr_SpnBx", 1, 247, 247);
    spin("ReqInterval_SpnBx", 4, 99, 10);

    row("Connection_ComAddress_SpnBx", "minimumWidth", 50);
    row("Connection_Baudrate_SpnBx", "minimumWidth", 80);
    row("Connection_DeviceList_CmbBx", "minimumSize", QSize(400, 20));
    row("Connection_SettingsField_StkWdg", "currentIndex", 0);
    row("Connection_SettingsField_StkWdg", "count", 3);
    row("CtrlSwitch_TabBx", "count", 0);
    row("Connection_UsbSel_RdBtn", "checked", true);
    row("Connection_ComSel_RdBtn", "checked", false);
    row("Connection_EthSel_RdBtn", "checked", false);
    // Stored as a plain int. form_values() turns the property it reads into an int as well before
    // comparing.
    row("SystemLog_TxtEdt", "textInteractionFlags", int(Qt::NoTextInteraction));
}

// Looks the object up by name and reads the property through Qt's meta-object system, so a new row
// needs no new code. A fresh window is built for each row, and no row sees changes left by
// another.
void tst_main_window::form_values()
{
    QFETCH(QString, name);
    QFETCH(QString, property);
    QFETCH(QVariant, value);

    main_window_fixture f;
    QObject* o = f.w.findChild<QObject*>(name);
    // Stops here with the name as the message; the next line would otherwise go through a null
    // pointer.
    QVERIFY2(o, qPrintable(name));
    QVariant got = o->property(qPrintable(property));
    // property() returns an invalid QVariant for a name the object does not have, so a misspelled
    // property fails with its own name and not as a puzzling value mismatch.
    QVERIFY2(got.isValid(), qPrintable(property));
    // This property comes back as a flags type while the row holds an int. Both sides must have
    // the same type for the comparison to mean anything.
    if (property == "textInteractionFlags")
        got = int(got.value<Qt::TextInteractionFlags>());
    QCOMPARE(got, value);
}

void tst_main_window::combo_items_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("parity") << "Connection_Parity_CmbBx"
                            << QStringList{"no parity", "even parity", "odd parity"};
    QTest::newRow("stop bits") << "Connection_StopBits_CmbBx"
                               << QStringList{"1 bit", "2 bit", "1.5 bit"};
    QTest::newRow("protocol") << "Connection_Settings_EthPrototcolType_CmbBx"
                              << QStringList{"RTU", "TCP"};
}

// The order of the items matters beyond their display: connect_hands_settings() selects parity
// index 2 and expects parity 2 in the settings record. Moving an item would change what a choice
// sends.
void tst_main_window::combo_items()
{
    QFETCH(QString, name);
    QFETCH(QStringList, items);
    main_window_fixture f;
    auto* box = f.w.findChild<QComboBox*>(name);
    QVERIFY(box);
    QStringList got;
    for (int i = 0; i < box->count(); ++i)
        got.append(box->itemText(i));
    QCOMPARE(got, items);
    QCOMPARE(box->currentIndex(), 0);
}

// The flag says whether the minimum size must be zero too. Rows with false leave the minimum
// unchecked.
void tst_main_window::collapsed_widgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("minimum_zero");
    for (const char* n : {"Connection_SettingsField_StkWdg", "label_6", "ReqInterval_SpnBx",
                          "label", "Connection_UsbSel_RdBtn", "Connection_ComSel_RdBtn",
                          "Connection_EthSel_RdBtn", "SystemLog_TxtEdt"})
        QTest::newRow(n) << QString::fromLatin1(n) << false;
    for (const char* n : {"ConnectionStatus_TxtLb", "Connection_ConStatus_Txt"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
}

// A maximum size of 0x0 hides a widget from the operator while it stays in the layout, keeps its
// value and still emits its signals. req_interval_sets_timer() relies on that for the interval
// box.
void tst_main_window::collapsed_widgets()
{
    QFETCH(QString, name);
    QFETCH(bool, minimum_zero);

    main_window_fixture f;
    f.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    auto* wd = f.w.findChild<QWidget*>(name);
    QVERIFY(wd);
    QCOMPARE(wd->maximumSize(), QSize(0, 0));
    if (minimum_zero)
        QCOMPARE(wd->minimumSize(), QSize(0, 0));
    // The actual size is compared as well as the limit, because it is the result of the layout and
    // is known once the window has been shown.
    QCOMPARE(wd->size(), QSize(0, 0));

    // What the operator sees keeps its size.
    for (const char* n : {"Connection_DeviceList_CmbBx", "Connection_Refresh_Btn",
                          "Connection_Dis_Connect_Btn", "CtrlSwitch_TabBx"}) {
        const QSize s = widget<QWidget>(f.w, n)->size();
        QVERIFY2(s.width() > 0 && s.height() > 0, n);
    }
    // These two are layouts and not widgets, so their presence is checked here and no size.
    QVERIFY(widget<QLayout>(f.w, "Connection_DeviceCon_Lay"));
    QVERIFY(widget<QLayout>(f.w, "Connection_ConSelType_Lay"));
}

namespace {
// Object names of a layout's items: a widget by its name, a nested layout as
// "name[...]" with its own items.
QString describe(QLayout* l)
{
    QStringList parts;
    // Follows the layout's item order, so the string records order as well as nesting. A spacer is
    // neither widget nor layout and comes out as "?", which makes a stray one visible in the
    // comparison.
    for (int i = 0; i < l->count(); ++i) {
        QLayoutItem* it = l->itemAt(i);
        if (it->widget())
            parts.append(it->widget()->objectName());
        else if (it->layout())
            parts.append(describe(it->layout()));
        else
            parts.append(QStringLiteral("?"));
    }
    // A row of three widgets gives
    // "horizontalLayout[label_6,ReqInterval_SpnBx,ConnectionStatus_TxtLb]". A nested layout adds
    // its own bracketed part through the recursive call.
    return QStringLiteral("%1[%2]").arg(l->objectName(), parts.join(QLatin1Char(',')));
}
} // namespace

// Compares the whole widget tree of the form as one string, then checks what the string cannot
// show: the kind of each box layout, the size policy and the widget classes.
void tst_main_window::form_grouping()
{
    main_window_fixture f;
    QLayout* top = f.w.centralWidget()->layout();
    // describe() prints names without kinds, so a horizontal box under the same name would pass
    // the string comparison. The casts here and below close that gap.
    QVERIFY(qobject_cast<QVBoxLayout*>(top));
    QCOMPARE(top->spacing(), 6);
    QCOMPARE(top->contentsMargins(), QMargins(11, 11, 11, 11));
    QCOMPARE(describe(top),
             QStringLiteral("verticalLayout["
                            "verticalLayout_2[Connection_DeviceCon_Lay[Connection_DeviceList_CmbBx,"
                            "Connection_Refresh_Btn,Connection_Dis_Connect_Btn],"
                            "Connection_SettingsField_StkWdg],"
                            "horizontalLayout[label_6,ReqInterval_SpnBx,ConnectionStatus_TxtLb],"
                            "CtrlSwitch_TabBx,"
                            "Connection_ConSelType_Lay[Connection_ConStatus_Txt,label,"
                            "Connection_UsbSel_RdBtn,Connection_ComSel_RdBtn,Connection_EthSel_RdBtn],"
                            "SystemLog_TxtEdt]"));
    QVERIFY(qobject_cast<QVBoxLayout*>(widget<QLayout>(f.w, "verticalLayout_2")));
    QVERIFY(qobject_cast<QHBoxLayout*>(widget<QLayout>(f.w, "Connection_DeviceCon_Lay")));
    QVERIFY(qobject_cast<QHBoxLayout*>(widget<QLayout>(f.w, "Connection_ConSelType_Lay")));

    const QSizePolicy list = widget<QComboBox>(f.w, "Connection_DeviceList_CmbBx")->sizePolicy();
    QCOMPARE(list.horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(list.verticalPolicy(), QSizePolicy::Fixed);

    // The settings pages and what each holds, in order.
    auto* stack = widget<QStackedWidget>(f.w, "Connection_SettingsField_StkWdg");
    QCOMPARE(stack->widget(0)->objectName(), QStringLiteral("page_14"));
    QCOMPARE(stack->widget(1)->objectName(), QStringLiteral("page_15"));
    QCOMPARE(stack->widget(2)->objectName(), QStringLiteral("page_16"));
    // The first page may have no layout at all or an empty one. The null test comes first so that
    // count() is not called on a null layout.
    QVERIFY(!stack->widget(0)->layout() || stack->widget(0)->layout()->count() == 0);
    QVERIFY(stack->widget(0)->findChildren<QWidget*>().isEmpty());
    // section() with start 1 drops the part before the first bracket, which is the layout's own
    // name. "name[label_2,...]" becomes "label_2,...]", which is why the expected text ends in a
    // bracket it never opens.
    QCOMPARE(describe(stack->widget(1)->layout()).section(QLatin1Char('['), 1),
             QStringLiteral("label_2,Connection_ComAddress_SpnBx,label_3,Connection_Baudrate_SpnBx,"
                            "label_4,Connection_Parity_CmbBx,label_5,Connection_StopBits_CmbBx]"));
    QCOMPARE(describe(stack->widget(2)->layout()).section(QLatin1Char('['), 1),
             QStringLiteral("label_147,Connection_Settings_EthIP0_SpnBx,Connection_Settings_EthIP1_SpnBx,"
                            "Connection_Settings_EthIP2_SpnBx,Connection_Settings_EthIP3_SpnBx,"
                            "label_148,Connection_Settings_EthPort_SpnBx,"
                            "label_149,Connection_Settings_EthModbasAddr_SpnBx,"
                            "label_150,Connection_Settings_EthPrototcolType_CmbBx]"));

    // Widget kinds.
    QVERIFY(qobject_cast<QLabel*>(widget<QWidget>(f.w, "ConnectionStatus_TxtLb")));
    QVERIFY(qobject_cast<QLabel*>(widget<QWidget>(f.w, "Connection_ConStatus_Txt")));
    QVERIFY(qobject_cast<QSpinBox*>(widget<QWidget>(f.w, "ReqInterval_SpnBx")));
    for (const char* n : {"Connection_UsbSel_RdBtn", "Connection_ComSel_RdBtn", "Connection_EthSel_RdBtn"})
        QVERIFY2(qobject_cast<QRadioButton*>(widget<QWidget>(f.w, n)), n);
    for (const char* n : {"Connection_Refresh_Btn", "Connection_Dis_Connect_Btn"})
        QVERIFY2(qobject_cast<QPushButton*>(widget<QWidget>(f.w, n)), n);
}

// Pins the names, signatures, access and order of MainWindow's own slots. The on_ names fit the
// pattern on_object_signal that Qt's connectSlotsByName() matches, where a renamed slot or widget
// shows up as a lost connection at run time and not as a compile error.
void tst_main_window::slot_set_in_order()
{
    const QMetaObject& mo = MainWindow::staticMetaObject;
    QStringList got;
    // methodOffset() skips what is inherited from the base classes. Whatever else MainWindow adds,
    // such as a signal or an invokable method, would appear in the list as "other" and fail the
    // comparison.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        got.append(QStringLiteral("%1 %2 %3")
                       .arg(m.methodType() == QMetaMethod::Slot ? "slot" : "other")
                       .arg(m.access() == QMetaMethod::Public ? "public" : "private")
                       .arg(QString::fromLatin1(m.methodSignature())));
    }
    QCOMPARE(got, QStringList({"slot public screen_update()",
                               "slot private on_Connection_UsbSel_RdBtn_clicked()",
                               "slot private on_Connection_ComSel_RdBtn_clicked()",
                               "slot private on_Connection_Refresh_Btn_clicked()",
                               "slot private on_Connection_Dis_Connect_Btn_clicked()",
                               "slot private on_Connection_EthSel_RdBtn_clicked()",
                               "slot private on_ReqInterval_SpnBx_valueChanged(int)",
                               "slot private on_CtrlSwitch_TabBx_currentChanged(int)"}));
}

// Records the state right after construction, before any tick, and then what the first tick shows.
// The casts on the expected values are needed because QCOMPARE wants both sides to have the same
// type.
void tst_main_window::start_up_state()
{
    main_window_fixture f;
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    QCOMPARE(f.link()->transport->link_type, uint32_t(0));
    QCOMPARE(f.link()->skip_receive, uint8_t(1));
    QCOMPARE(f.link()->disconnect_request, uint8_t(0));
    QCOMPARE(f.link()->device, f.device());
    QCOMPARE(f.device()->current_module, uint8_t(0));
    QVERIFY(f.device()->modules.isEmpty());
    QCOMPARE(int(f.link()->tx_packet.get_length()), 1);
    // Compares addresses and not contents: the packets work directly on the context's buffers, so
    // what is written through a packet is seen in the buffer.
    QCOMPARE(f.link()->tx_packet.get_buffer(), f.link()->tx_buffer);
    QCOMPARE(f.link()->rx_packet.get_buffer(), f.link()->rx_buffer);
    QCOMPARE(widget<QComboBox>(f.w, "Connection_DeviceList_CmbBx")->itemText(0),
             QStringLiteral("Устройства не найдены"));
    QCOMPARE(widget<QStackedWidget>(f.w, "Connection_SettingsField_StkWdg")->currentIndex(), 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.link()->rx_buffer), 255), QByteArray(255, '\0'));
    // The poll timer: no parent, owned by the window; a precise 10 ms period.
    QVERIFY(!f.link()->timer->parent());
    QCOMPARE(f.link()->timer->timerType(), Qt::PreciseTimer);
    QCOMPARE(f.link()->timer->interval(), 10);
    // The start-up message is already queued but not yet in the view. The tick below moves it
    // there.
    QCOMPARE(system_log.get_count(), uint8_t(1));

    f.tick();
    QCOMPARE(log_texts(f.w), QStringList({"Запуск программы"}));
    QCOMPARE(line_colour(widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document()->firstBlock()),
             QColor(Qt::black));
}

// The icon is looked up relative to the current directory while the window is built, so the
// directory has to be changed, and the file written, before each fixture is created.
void tst_main_window::icon_from_working_directory()
{
    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));

    {
        main_window_fixture f;
        // The bundled ":/icon.png" is registered at this point, yet the icon is null: the window
        // does not fall back to the resource.
        QVERIFY(f.w.windowIcon().isNull());
    }
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(dir.filePath("icon.png")));
    {
        main_window_fixture f;
        QVERIFY(!f.w.windowIcon().isNull());
        // The file is 16x16 and is asked for at that size, so no scaling blurs the colour of the
        // middle pixel.
        QCOMPARE(f.w.windowIcon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    }
    // The current directory belongs to the whole process. It is put back for the tests that
    // follow, and before the temporary directory is removed.
    QVERIFY(QDir::setCurrent(before));
}

void tst_main_window::resource_bundle_has_icon()
{
    const QImage icon(QStringLiteral(":/icon.png"));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(64, 64));

    // The bundled copy is the picture the build draws next to the program.
    const QString drawn = QStringLiteral(QT_TESTCASE_BUILDDIR "/icon.png");
    // The drawn file may be absent when only part of the project was built, so its absence skips
    // the comparison and does not fail it.
    if (!QFile::exists(drawn))
        QSKIP("icon.png is drawn by the full build");
    // QImage treats pictures with different pixel formats as unequal even when they look the same,
    // so both are brought to one format first.
    QCOMPARE(QImage(drawn).convertToFormat(QImage::Format_ARGB32),
             icon.convertToFormat(QImage::Format_ARGB32));
}

// The last two rows lie outside the box's range of 4 to 99. QSpinBox clamps them, so 2 gives an
// interval of 4 and 150 gives 99.
void tst_main_window::req_interval_sets_timer_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("interval");
    QTest::newRow("25") << 25 << 25;
    QTest::newRow("lowest") << 4 << 4;
    QTest::newRow("highest") << 99 << 99;
    QTest::newRow("below range") << 2 << 4;
    QTest::newRow("above range") << 150 << 99;
}

// Checks the interval as a stored value first, then by its effect. It uses bare windows because
// the fixture would stop the timer that is under test.
void tst_main_window::req_interval_sets_timer()
{
    QFETCH(int, set);
    QFETCH(int, interval);
    {
        // Started at 10 ms by the constructor.
        MainWindow w;
        QVERIFY(w.get_link()->timer->isActive());
        QCOMPARE(w.get_link()->timer->interval(), 10);
        auto* box = widget<QSpinBox>(w, "ReqInterval_SpnBx");
        box->setValue(set);
        QCOMPARE(w.get_link()->timer->interval(), interval);
        // Changing the interval must leave the timer running; a change that stopped it would end
        // polling without a message.
        QVERIFY(w.get_link()->timer->isActive());
    }
    // The collapsed box still drives the tick rate: count ticks over real time.
    MainWindow w;
    // The stub goes in before the click, because connecting opens whatever transport is installed
    // at that moment.
    StubLink* s = install(w, new StubLink);
    button(w, "Connection_Dis_Connect_Btn")->click();
    widget<QSpinBox>(w, "ReqInterval_SpnBx")->setValue(interval);
    // Waits until three packets have gone out. Even at 99 ms three ticks need about 300 ms, so the
    // 5 second limit leaves ample room on a slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(s->sent.size() >= 3, 5000);
}

// Queues one message per level, drains them with a single tick and checks the text, time and
// colour of each resulting line.
void tst_main_window::log_view_lines_coloured_by_level()
{
    main_window_fixture f;
    f.tick();   // "Запуск программы"
    // The value 7 is expected in black, like LOG_INFO. LOG_QUEUED comes twice, the second time
    // after other colours, so a colour carried over from the line before would be caught.
    const QVector<QPair<uint32_t, QColor>> levels = {
        {LOG_QUEUED, QColor(Qt::blue)},    {LOG_INFO, QColor(Qt::black)},
        {LOG_SUCCESS, QColor(Qt::darkGreen)}, {LOG_FAILURE, QColor(Qt::red)},
        {7, QColor(Qt::black)},            {LOG_QUEUED, QColor(Qt::blue)}};
    for (int i = 0; i < levels.size(); ++i)
        system_log.append(QStringLiteral("сообщение %1").arg(i), levels[i].first);
    const QTime now = QTime::currentTime();
    f.tick();
    QCOMPARE(system_log.get_count(), uint8_t(0));

    QTextDocument* doc = widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document();
    // One block per line, and the empty one after the last line break.
    QCOMPARE(doc->blockCount(), 1 + levels.size() + 1);
    QVERIFY(doc->lastBlock().text().isEmpty());
    const QRegularExpression line(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)\\t(.*)$"));
    // Steps over the start-up line so that block i lines up with levels[i].
    QTextBlock b = doc->firstBlock().next();
    for (int i = 0; i < levels.size(); ++i, b = b.next()) {
        const auto m = line.match(b.text());
        QVERIFY2(m.hasMatch(), qPrintable(b.text()));
        QCOMPARE(m.captured(4), QStringLiteral("сообщение %1").arg(i));
        const QTime t(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        QVERIFY(t.isValid());
        // Allows two seconds of difference. The second condition covers midnight: 23:59:59 against
        // 00:00:00 is 86399 seconds apart within one day, which is at least 86398.
        QVERIFY(qAbs(t.secsTo(now)) <= 2 || qAbs(t.secsTo(now)) >= 86398);
        QCOMPARE(line_colour(b), levels[i].second);
        // The whole line in one colour.
        for (auto it = b.begin(); !it.atEnd(); ++it)
            QCOMPARE(it.fragment().charFormat().foreground().color(), levels[i].second);
    }
}

// Shows that a full ring refuses new messages and does not overwrite old ones, and that a tick
// empties it for further use.
void tst_main_window::log_view_takes_what_the_ring_holds()
{
    main_window_fixture f;
    // "Запуск программы" plus 50: the ring keeps the first 50.
    for (int i = 0; i < 50; ++i)
        system_log.append(QString::number(i), LOG_INFO);
    f.tick();
    QStringList expected{"Запуск программы"};
    // The start-up message takes the first of 50 places, so 0 to 48 fit and the last one appended,
    // 49, is lost.
    for (int i = 0; i < 49; ++i)
        expected.append(QString::number(i));
    QCOMPARE(log_texts(f.w), expected);

    // Also while disconnected, every tick drains what came since.
    system_log.append(QStringLiteral("потом"), LOG_INFO);
    f.tick();
    QCOMPARE(log_texts(f.w).last(), QStringLiteral("потом"));
    f.tick();
    // The 50 lines from the first tick plus the later one make 51. The extra tick on an empty ring
    // adds nothing.
    QCOMPARE(log_texts(f.w).size(), 51);
}

// The list is rebuilt from the installed transport on each press, so old entries must not remain:
// two devices give two items, and an empty answer gives the single placeholder.
void tst_main_window::refresh_lists_devices()
{
    main_window_fixture f;
    StubLink* s = install(f.w, new StubLink);
    auto* list = widget<QComboBox>(f.w, "Connection_DeviceList_CmbBx");

    s->devices = QStringList{"Device: A, Serial: 1", "Device: B, Serial: 2"};
    button(f.w, "Connection_Refresh_Btn")->click();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), s->devices[0]);
    QCOMPARE(list->itemText(1), s->devices[1]);
    QCOMPARE(list->currentIndex(), 0);

    s->devices.clear();
    button(f.w, "Connection_Refresh_Btn")->click();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->itemText(0), QStringLiteral("Устройства не найдены"));
    QCOMPARE(list->currentIndex(), 0);
}

// Walks through USB, serial, ethernet and back to USB, checking after each click the transport,
// the settings page and the device list.
void tst_main_window::selectors_replace_transport()
{
    main_window_fixture f;
    bool stub_gone = false;
    // Type 0 is what the USB button looks for, so the first click finds a transport of its own
    // kind in place.
    StubLink* s = install(f.w, new StubLink(0));
    // The stub reports its own destruction through this flag, which can still be read after the
    // object is gone.
    s->destroyed = &stub_gone;
    s->devices = QStringList{"Device: A, Serial: 1"};
    auto* stack = widget<QStackedWidget>(f.w, "Connection_SettingsField_StkWdg");
    auto* list = widget<QComboBox>(f.w, "Connection_DeviceList_CmbBx");

    // The same kind keeps the object, and the list is refreshed from it.
    button(f.w, "Connection_UsbSel_RdBtn")->click();
    QCOMPARE(f.link()->transport, static_cast<link_base*>(s));
    QCOMPARE(list->itemText(0), QStringLiteral("Device: A, Serial: 1"));

    button(f.w, "Connection_ComSel_RdBtn")->click();
    // Switching kind deletes the old transport during the click, so s must not be used from here
    // on.
    QVERIFY(stub_gone);
    QCOMPARE(f.link()->transport->link_type, uint32_t(1));
    QCOMPARE(stack->currentIndex(), 1);
    // How many serial ports there are depends on the machine, so the test asks for at least one
    // entry and names none.
    QVERIFY(list->count() >= 1);

    button(f.w, "Connection_EthSel_RdBtn")->click();
    QCOMPARE(f.link()->transport->link_type, uint32_t(2));
    QCOMPARE(stack->currentIndex(), 2);
    // Ethernet leaves the list empty, without the placeholder that an empty USB list gets.
    QCOMPARE(list->count(), 0);
    // The enabled state of the controls is checked after a tick, because screen_update() brings it
    // up to date. The list and its refresh button are of no use for ethernet, while the selectors
    // and the settings page must stay usable.
    f.tick();
    QVERIFY(!list->isEnabled());
    QVERIFY(!button(f.w, "Connection_Refresh_Btn")->isEnabled());
    QVERIFY(button(f.w, "Connection_UsbSel_RdBtn")->isEnabled());
    QVERIFY(stack->isEnabled());

    button(f.w, "Connection_UsbSel_RdBtn")->click();
    QCOMPARE(f.link()->transport->link_type, uint32_t(0));
    QCOMPARE(stack->currentIndex(), 0);
    // This is a newly made USB transport and not the stub, so the stub's device is gone from the
    // list.
    QCOMPARE(list->itemText(0), QStringLiteral("Устройства не найдены"));
    f.tick();
    QVERIFY(list->isEnabled());
    QVERIFY(button(f.w, "Connection_Refresh_Btn")->isEnabled());
}

// The number is the device index that open must receive. Ethernet picks no device; 255 is what -1,
// the current index of an empty combo box, becomes as an unsigned 8-bit value.
void tst_main_window::connect_hands_settings_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<uint>("type");
    QTest::addColumn<QString>("attempt");
    QTest::addColumn<int>("number");

    QTest::newRow("usb") << "Connection_UsbSel_RdBtn" << 0u << "Подключение через usb..." << 2;
    QTest::newRow("serial") << "Connection_ComSel_RdBtn" << 1u << "Подключение через rs-485..." << 1;
    QTest::newRow("ethernet") << "Connection_EthSel_RdBtn" << 2u << "Подключение через ethernet..."
                              << 255;
}

// Fills in the form, connects through a recording stub and checks what reached it: the device
// number, the raw settings record for that kind, and the log and state that follow.
void tst_main_window::connect_hands_settings()
{
    QFETCH(QString, selector);
    QFETCH(uint, type);
    QFETCH(QString, attempt);
    QFETCH(int, number);

    main_window_fixture f;
    f.w.findChild<QAbstractButton*>(selector)->click();
    // The selector is clicked first so that the form settles on the chosen kind. The stub that
    // then replaces the real transport carries the same type.
    StubLink* s = install(f.w, new StubLink(type));
    s->devices = QStringList{"a", "b", "c"};
    if (type != 2) {
        // The list has to be filled from the stub before an index can be selected in it.
        button(f.w, "Connection_Refresh_Btn")->click();
        widget<QComboBox>(f.w, "Connection_DeviceList_CmbBx")->setCurrentIndex(number);
    }
    // The fields of both settings pages are set for every kind, to values other than the defaults
    // and different from each other. A record filled from the wrong page shows, for example,
    // address 3 where 17 is expected.
    widget<QSpinBox>(f.w, "Connection_ComAddress_SpnBx")->setValue(17);
    widget<QSpinBox>(f.w, "Connection_Baudrate_SpnBx")->setValue(9600);
    widget<QComboBox>(f.w, "Connection_Parity_CmbBx")->setCurrentIndex(2);
    widget<QComboBox>(f.w, "Connection_StopBits_CmbBx")->setCurrentIndex(1);
    widget<QSpinBox>(f.w, "Connection_Settings_EthIP0_SpnBx")->setValue(10);
    widget<QSpinBox>(f.w, "Connection_Settings_EthIP1_SpnBx")->setValue(20);
    widget<QSpinBox>(f.w, "Connection_Settings_EthIP2_SpnBx")->setValue(30);
    widget<QSpinBox>(f.w, "Connection_Settings_EthIP3_SpnBx")->setValue(40);
    widget<QSpinBox>(f.w, "Connection_Settings_EthPort_SpnBx")->setValue(5020);
    widget<QComboBox>(f.w, "Connection_Settings_EthPrototcolType_CmbBx")->setCurrentIndex(1);
    widget<QSpinBox>(f.w, "Connection_Settings_EthModbasAddr_SpnBx")->setValue(3);

    f.press_connect();
    QCOMPARE(s->open_calls, 1);
    QCOMPARE(int(s->opened_number), number);
    if (type == 0) {
        QVERIFY(s->configured.isEmpty());
    } else if (type == 1) {
        // The length is checked before the copy below reads sizeof(r) bytes from the array. The
        // copy also avoids reading the record through a pointer that may not be aligned for it.
        QCOMPARE(s->configured.size(), 12);
        serial_settings_record r;
        std::memcpy(&r, s->configured.constData(), sizeof(r));
        QCOMPARE(r.address, uint8_t(17));
        QCOMPARE(r.baud_rate, uint32_t(9600));
        QCOMPARE(r.parity, uint8_t(2));
        QCOMPARE(r.stop_bits, uint8_t(1));
    } else {
        QCOMPARE(s->configured.size(), 16);
        ethernet_settings_record r;
        std::memcpy(&r, s->configured.constData(), sizeof(r));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(r.ip), 4), hex("0A 14 1E 28"));
        QCOMPARE(r.port, uint16_t(5020));
        QCOMPARE(r.protocol, uint32_t(1));
        QCOMPARE(r.address, uint8_t(3));
    }

    f.tick();
    // Skips the start-up line and takes the next three, so the order of attempt, success and
    // discovery is checked too.
    QCOMPARE(log_texts(f.w).mid(1, 3),
             QStringList({attempt, "Соединение установлено", "Определение структуры устройства.."}));
    QTextBlock b = widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document()->firstBlock().next();
    QCOMPARE(line_colour(b), QColor(Qt::blue));
    QCOMPARE(line_colour(b.next()), QColor(Qt::darkGreen));
    // An open link is not yet CONNECTION_CONNECTED. It stays in this state with one module in the
    // list until the device has answered, as the simulated device does in
    // new_connection_after_a_lost_one_starts_afresh().
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));
    QCOMPARE(f.device()->modules.size(), 1);
    QCOMPARE(f.device()->modules[0]->get_name(), QStringLiteral("Исследователь"));
    QCOMPARE(codes_of(s->sent.last()), QStringList({"0:3", "0:21"}));
}

// Runs one connection through to its end first, so that the counters, the module list and the send
// buffer have a history. A failed open that reset them would pass unnoticed on a fresh window.
void tst_main_window::failed_open_changes_nothing()
{
    main_window_fixture f;
    StubLink* s = install(f.w, new StubLink);
    f.press_connect();
    auto* a = new StubModule(f.link(), 0, 40);
    // Deletes the module that connecting put in the list. The list holds plain pointers, so
    // assigning over it would drop that module without freeing it.
    f.device()->clear_modules();
    f.device()->modules = {a};
    f.tick();
    s->answers.enqueue(QByteArray(1, '\0'));
    f.tick();
    // The same button connects and disconnects. The request is carried out by the tick that
    // follows, so the state is read after it.
    f.press_connect();   // disconnect
    f.tick();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));

    // Takes a copy of the bytes, so that a later write to the buffer shows up as a difference.
    const QByteArray tx(reinterpret_cast<const char*>(f.link()->tx_buffer), 255);
    // What a failed connect must leave as it was.
    struct
    {
        // The values below are assigned by position, so a member added or moved here needs the
        // same change in the initialiser list.
        uint8_t disconnect_request, skip_receive;
        int64_t packets_total, packets_failed, max_error_series, error_series;
        int tx_length;
    } const before{f.link()->disconnect_request, f.link()->skip_receive, f.link()->packets_total,
                   f.link()->packets_failed,     f.link()->max_error_series, f.link()->error_series,
                   int(f.link()->tx_packet.get_length())};
    const auto modules = f.device()->modules;

    // From here the stub refuses to open, which sends the next press down the failure path.
    s->open_ok = false;
    f.press_connect();
    f.tick();
    const QStringList log = log_texts(f.w);
    QCOMPARE(log.mid(log.size() - 2),
             QStringList({"Подключение через usb...", "Попытка соединения не удалась"}));
    // The last block is the empty one after the final line break, so the newest message is in the
    // block before it.
    QCOMPARE(line_colour(widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document()->lastBlock().previous()),
             QColor(Qt::red));

    // One call for the first connection and one for the refused attempt: the window does not retry
    // by itself.
    QCOMPARE(s->open_calls, 2);
    QCOMPARE(f.device()->modules, modules);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    QCOMPARE(f.link()->disconnect_request, before.disconnect_request);
    QCOMPARE(f.link()->skip_receive, before.skip_receive);
    QCOMPARE(f.link()->packets_total, before.packets_total);
    QCOMPARE(f.link()->packets_failed, before.packets_failed);
    QCOMPARE(f.link()->max_error_series, before.max_error_series);
    QCOMPARE(f.link()->error_series, before.error_series);
    QCOMPARE(int(f.link()->tx_packet.get_length()), before.tx_length);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.link()->tx_buffer), 255), tx);
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
    // Four ticks have run with this module in the list: two after connecting, one after the
    // disconnect press and one after the failed open. A count of 3 fits the last one leaving the
    // module alone.
    QCOMPARE(a->polls, 3);

    // A new attempt can be made.
    s->open_ok = true;
    f.press_connect();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));
}

// Takes the failure path with the real transport, where there is no device to open. The
// placeholder in the list does not block the button, so the attempt is made and logged.
void tst_main_window::failed_open_with_no_usb_device()
{
    main_window_fixture f;   // the real USB transport; the test hidapi lists nothing
    QCOMPARE(widget<QComboBox>(f.w, "Connection_DeviceList_CmbBx")->currentText(),
             QStringLiteral("Устройства не найдены"));
    f.press_connect();
    f.tick();
    QCOMPARE(log_texts(f.w), QStringList({"Запуск программы", "Подключение через usb...",
                                          "Попытка соединения не удалась"}));
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    QVERIFY(f.device()->modules.isEmpty());
    QCOMPARE(f.link()->transport->closed, uint32_t(1));
    // A failed open must not leave a handle behind; the transport also has to report itself
    // closed.
    QCOMPARE(fake_hid::open_handles(), 0);
}

// Pages outlive a disconnect so that the last values stay readable. They go when the next
// connection is made.
void tst_main_window::second_connect_deletes_old_pages()
{
    main_window_fixture f;
    install(f.w, new StubLink);
    auto* tabs = widget<QTabWidget>(f.w, "CtrlSwitch_TabBx");
    f.press_connect();
    // QPointer turns null when the page is deleted, which lets the test observe the deletion
    // without touching freed memory.
    QPointer<StubPage> page = new StubPage(f.link(), 0, tabs);
    f.device()->insert_module(page);
    QCOMPARE(tabs->count(), 1);
    f.tick();
    // The second press asks for the disconnect and the tick after it completes it, so that the
    // third press connects again.
    f.press_connect();
    f.tick();
    QVERIFY(page);   // a disconnect keeps the pages

    f.press_connect();
    // The pages are gone as soon as the click returns, before any tick.
    QVERIFY(!page);
    QCOMPARE(tabs->count(), 0);
    QCOMPARE(f.device()->modules.size(), 1);
    QCOMPARE(f.device()->modules[0]->get_name(), QStringLiteral("Исследователь"));
}

// A connection lost, closed and opened again: the new one owes nothing to
// the old one's failed receives, so its first answer restores nothing.
void tst_main_window::new_connection_after_a_lost_one_starts_afresh()
{
    main_window_fixture f;
    SimDevice sim;
    sim.add_system_module();
    // install() returns the stub, so the simulated device can be attached before the first connect
    // sends anything.
    install(f.w, new StubLink)->sim = &sim;
    const QString lost = QStringLiteral("Соединение потеряно. Попытка восстановления соединения...");
    const QString restored = QStringLiteral("Соединение восстановлено");
    f.press_connect();
    // Five ticks are enough for the simulated device to be discovered and the link to reach
    // CONNECTION_CONNECTED.
    for (int i = 0; i < 5; ++i)
        f.tick();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    sim.faults.silent = true;
    // Longer than an answer may take.
    for (int i = 0; i < 60; ++i)
        f.tick();
    // Sixty silent ticks hold many failed receives but give one message: the loss is reported once
    // and not per failure.
    QCOMPARE(log_count(f.w, lost), 1);

    f.press_connect();
    // With the device silent, the disconnect is given three ticks to finish.
    for (int i = 0; i < 3; ++i)
        f.tick();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    // The device answers again only after the old connection is closed. Earlier, that connection
    // could recover and log the restored message for a good reason.
    sim.faults.silent = false;
    f.press_connect();
    for (int i = 0; i < 5; ++i)
        f.tick();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    // An error count carried over from the lost connection would make the first answer look like a
    // recovery and log this line. The count of lost messages likewise stays at the one from
    // before.
    QCOMPARE(log_count(f.w, restored), 0);
    QCOMPARE(log_count(f.w, lost), 1);
}

// The index of the shown page decides which module gets refreshed, so it may change only to a page
// that is in the device's module list.
void tst_main_window::current_module_follows_page()
{
    main_window_fixture f;
    auto* tabs = widget<QTabWidget>(f.w, "CtrlSwitch_TabBx");
    auto* p0 = new StubPage(f.link(), 0, tabs);
    auto* p1 = new StubPage(f.link(), 1, tabs);
    auto* p2 = new StubPage(f.link(), 2, tabs);
    // The position in the list equals the number given to each page, 0 to 2.
    f.device()->modules = {p0, p1, p2};
    auto* plain = new QWidget;
    tabs->addTab(plain, QString());
    auto* beyond = new StubPage(f.link(), 7, tabs);   // not in the list

    tabs->setCurrentWidget(p2);
    QCOMPARE(f.device()->current_module, uint8_t(2));
    // A tab that is no module page leaves the index at 2. The same holds for the next page: its
    // number 7 lies past the end of a list of three, and taking it over would make the index point
    // outside the list.
    tabs->setCurrentWidget(plain);
    QCOMPARE(f.device()->current_module, uint8_t(2));
    tabs->setCurrentWidget(beyond);
    QCOMPARE(f.device()->current_module, uint8_t(2));
    tabs->setCurrentWidget(p1);
    QCOMPARE(f.device()->current_module, uint8_t(1));

    // The shown module is the one refreshed.
    f.tick();
    // One tick refreshes page 1 once and leaves the other two alone, so hidden pages cost no
    // refresh work.
    QCOMPARE(p1->refreshes, 1);
    QCOMPARE(p0->refreshes + p2->refreshes, 0);
    // This page is not in the module list, so deleting the modules does not reach it. It is
    // removed here while the tabs still exist.
    delete beyond;
}

// Pins the order of teardown: timer first, then the modules from last to first, then the form. A
// tick during teardown would reach modules already deleted, and pages need their tab widget alive
// while they go.
void tst_main_window::destructor_stops_timer_then_deletes_modules()
{
    // Created on the heap so that the test chooses the moment of deletion and can examine the
    // recorded events afterwards.
    auto* w = new MainWindow;   // timer left running
    link_context* ctx = w->get_link();
    // Turns null when the tab widget is destroyed, so the callbacks can tell whether the form
    // still exists at that moment.
    QPointer<QTabWidget> tabs = widget<QTabWidget>(*w, "CtrlSwitch_TabBx");
    QStringList events;
    auto* a = new StubPage(ctx, 0, tabs);
    auto* b = new StubModule(ctx, 1);
    auto* c = new StubPage(ctx, 2, tabs);
    w->get_device()->modules = {a, b, c};
    const QVector<QPair<StubModule*, QString>> named = {{a, "a"}, {b, "b"}, {c, "c"}};
    for (const auto& n : named) {
        const QString name = n.second;
        // Each module records what it sees as it is destroyed. The callback reads the link's
        // timer, so the link context has to be alive until the last module is gone.
        n.first->on_destroy = [&events, ctx, tabs, name]() {
            events.append(QStringLiteral("%1 timer=%2 form=%3")
                              .arg(name)
                              .arg(ctx->timer->isActive())
                              .arg(!tabs.isNull()));
        };
    }
    QVERIFY(ctx->timer->isActive());
    delete w;
    // The reverse of the list order a, b, c. In each entry 0 means the timer had stopped and 1
    // that the form was still there.
    QCOMPARE(events, QStringList({"c timer=0 form=1", "b timer=0 form=1", "a timer=0 form=1"}));
    QVERIFY(tabs.isNull());
}

// Supplies main() with the application object that widgets need before they can be created. The
// moc output is included after it because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
