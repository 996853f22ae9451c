/*
 * Presses the buttons of the sensor and virtual sensor pages on a simulated device and checks what
 * the log and the request history show when the answer is lost, late or doubled. One table of rows
 * feeds both tests, and each row names a page, a button, its request code and the texts expected.
 * For a row, ack_page builds the device, brings the page up and finds the widget holding the
 * button. The test then sets a line fault, presses, and advances the rig tick by tick. The fault
 * must be in place before the press, and the up flag must be checked before the page is used.
 */
#include "sensor_fixture.h"
#include "ask_timing.h"
#include "operator_edit.h"
#include "warning_guard.h"
#include "requests/awaited_acks.h"
#include "modules/sensor/axis_indication_wnd.h"
#include "modules/sensor/axis_widget.h"
#include "modules/sensor/module_virtual_sensor_wnd.h"

#include <QPushButton>
#include <QSpinBox>
#include <QtEndian>

#include <memory>

using __ktq_m_virtual_sensor::CKTQ_virtual_sensor;

// Every write and command button of the sensor pages, through the real tick:
// its acknowledgement lost (one "нет ответа на запрос" under its owner's name
// on the last tick of its wait, nothing more, also when the answer comes
// late; a lost settings write fetches the block again and the page shows
// the device's value), and its acknowledgement doubled (one text).
namespace {

// Has to match the logged text exactly, since whole lines are compared.
const QString no_answer = QStringLiteral("нет ответа на запрос");

// The encoder submodules of the sensor module, in device order (its mode
// selects one), with blocks that differ from the defaults.
const QVector<uint16_t> encoders{0x0100, 0x0101, 0x0102, 0x0103, 0x0104};
// Same order as encoders, so an index here is both the mode and the submodule's position: "BiSS-C"
// is 2, which is type 0x0102.
const char* const encoder_pages[] = {"incremental", "SSI", "BiSS-C", "analog", "BiSS-B"};
// The mode that makes the page's encoder active: 0 for the sensor page
// itself, -1 for the virtual sensor's pages.
int encoder_mode(const QString& page)
{
    // The sensor page needs some active encoder as well; 0 makes it the incremental one, as for
    // the "incremental" page.
    if (page == QStringLiteral("sensor"))
        return 0;
    for (int mode = 0; mode < encoders.size(); ++mode)
        if (page == QLatin1String(encoder_pages[mode]))
            return mode;
    // A page not found in the list is taken for one of the virtual sensor's, so a misspelt page
    // name in a row would end up there too.
    return -1;
}

// One block per entry of encoders, in the same order, with lengths 4, 11, 8, 10 and 4. Changing
// the order of one list without the other would give a submodule a block of the wrong layout.
QVector<QByteArray> encoder_blocks()
{
    return {hex("01 00 01 05"), hex("00 00 18 00 00 01 07 01 00 00 00"), hex("15 02 01 43 03 00 00 00"),
            hex("10 00 ff ff 00 00 ff ff 02 00"), hex("15 01 00 00")};
}

// Ten bytes, low byte first: the coordinate in the first eight, the status in the last two. For 7
// and 0x0200 that is 07, seven zeros, then 00 02.
QByteArray live_record(int64_t coordinate, uint16_t status)
{
    QByteArray r(10, '\0');
    qToLittleEndian<qint64>(coordinate, r.data());
    qToLittleEndian<quint16>(status, r.data() + 8);
    return r;
}

// The page a row's button is on, its device switched on and its settings read.
struct ack_page
{
    // Exactly one of these two is created, and r points into it. The rig lives as long as this
    // object, so the raw pointers below must not be used after it is gone.
    std::unique_ptr<sensor_fixture> sensor;
    std::unique_ptr<module_rig> own;
    module_rig* r = nullptr;
    module_virtual_sensor_wnd* virtual_sensor = nullptr;
    QWidget* root = nullptr;   // where the row's button and editor are
    // A constructor cannot report a failed check to the test, and the checks inside bring_up()
    // only leave bring_up(). The outcome is kept here, and both tests verify it first.
    bool up = false;

    ack_page(const QString& page, int section)
    {
        const int mode = encoder_mode(page);
        if (mode >= 0) {
            // 15 is the version, the high byte of the type word 0x0F01 used below. KA is set to 3
            // so that the settings row has a nonzero device value to return to.
            QByteArray block(__ktq_m_sensor::sensor_block_length(15), '\0');
            block[__ktq_m_sensor::sensor_field::KA] = 3;
            sensor.reset(new sensor_fixture(0x0F01, encoders, block, mode));
            // The fixture's constructor fills only the module's own block, so the encoders' blocks
            // are put in place afterwards, before bring_up() starts ticking.
            sensor->dev().submodule_settings = encoder_blocks();
            r = &sensor->r;
            r->tabs.show();
            sensor->bring_up();
            // The encoder pages all sit in section 1. The row's section number counts only for the
            // sensor page itself.
            sensor->section(page == QStringLiteral("sensor") ? section : 1);
            // These ticks let the active submodule fetch its settings; whether that was enough is
            // checked by up below.
            r->ticks(4);
            root = page == QStringLiteral("sensor") ? static_cast<QWidget*>(sensor->w)
                                                    : dynamic_cast<QWidget*>(sensor->w->submodules[mode]);
            // Checked for the sensor page too, so no submodule fetch is still pending when the
            // test starts counting requests.
            auto* s = dynamic_cast<__ktq_submodule::CKTQ_submodule_base*>(sensor->w->submodules[mode]);
            up = root && s && !s->settings_fetch.needed;
            return;
        }
        // The virtual sensor with axes 2, 5 and 11; axis 2 may search its mark.
        CKTQ_virtual_sensor::fetch_counter = 0;
        own.reset(new module_rig);
        r = own.get();
        r->sim.add_system_module();
        r->sim.add_module(0x010F);
        QByteArray block(__ktq_m_virtual_sensor::field::size, '\0');
        // The byte's index is the axis number, so these three bytes turn on axes 2, 5 and 11.
        block[2] = block[5] = block[11] = 1;
        qToLittleEndian<quint16>(1000, block.data() + __ktq_m_virtual_sensor::field::UpdInterval);
        r->sim.modules[1].settings = block;
        r->sim.modules[1].blobs["axis2"] = live_record(7, 0x0200);
        // Fills index 0, the system module's place on the device, so that the page made next
        // stands at index 1 as it does there.
        r->device.modules.append(nullptr);
        virtual_sensor = r->add(new module_virtual_sensor_wnd(nullptr, 0x010F, &r->link, 1, r->device.user_data));
        r->tabs.show();
        r->show(1);
        for (int t = 0; t < 20 && (virtual_sensor->state != 0 || virtual_sensor->settings_fetch.needed); ++t)
            r->tick();
        up = virtual_sensor->state == 0 && !virtual_sensor->settings_fetch.needed;
        root = virtual_sensor;
        // The settings page is complete at this point; the two remaining page names need the
        // indication window opened.
        if (page == QStringLiteral("virtual"))
            return;
        module_rig::child<QPushButton>(virtual_sensor, "Indication_Btn")->click();
        r->ticks(6);
        // Refreshes the window directly after the six ticks, so the axis widgets are there before
        // one is picked.
        virtual_sensor->indication_upd();
        axis_indication_wnd* indication = virtual_sensor->indication_window();
        // "axis" takes the first axis widget, which belongs to axis 2, the lowest one enabled. On
        // an empty list value(0) gives null, and up then turns false.
        root = page == QStringLiteral("indication") ? static_cast<QWidget*>(indication)
                                                    : indication->widgets().value(0);
        up = up && root;
    }

    // Counts whole lines that are equal, level and owner included, so the same text under another
    // owner's name does not count.
    int count(const QString& line) const { return r->log_lines().count(line); }
};


} // namespace

// Both tests run the same rows, so a button added to the table is checked for a lost and for a
// doubled answer at once.
class tst_sensor_acks : public QObject
{
    Q_OBJECT

    static void rows()
    {
        // The streaming order of every row follows these columns. The code is an int here and is
        // narrowed to uint8_t where the requests are looked up.
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("section");   // of the sensor page
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("accepted");   // empty: the answer has no text
        QTest::addColumn<QString>("editor");     // a settings write: an editor it sends
        const QString sensor = QStringLiteral("Преобразователь");
        const QString vs = QStringLiteral("Виртуальные преобразователи");
        QTest::newRow("sensor state") << "sensor" << 0 << "Sensor_StateChange_Btn" << 4 << sensor
                                      << "состояние изменено" << "";
        QTest::newRow("sensor mode") << "sensor" << 1 << "Sensor_ModeChange_Btn" << 6 << sensor
                                     << "режим изменен" << "";
        // One of the rows that name an editor, which makes the lost-answer test change a value
        // first and expect the device's value back.
        QTest::newRow("sensor settings") << "sensor" << 0 << "Axis_SetSet_Btn" << 8 << sensor
                                         << "настройки изменены" << "Axis_KA_SpnBx";
        QTest::newRow("sensor offset") << "sensor" << 0 << "Sensor_SetOffset_Btn" << 24 << sensor
                                       << "смещение установлено" << "";
        QTest::newRow("position save") << "sensor" << 0 << "PositionSave_Btn" << 30 << sensor
                                       << "позиция сохранена" << "";
        QTest::newRow("position restore") << "sensor" << 0 << "PositionRestore_Btn" << 31 << sensor
                                          << "позиция восстановлена" << "";
        QTest::newRow("clear table") << "sensor" << 2 << "Sensor_Correction_ClearTbl_Btn" << 50 << sensor
                                     << "таблица коррекции очищена" << "";
        QTest::newRow("save table") << "sensor" << 2 << "Sensor_Correction_SaveTbl_Btn" << 54 << sensor
                                    << "таблица коррекции сохранена" << "";
        QTest::newRow("add point") << "sensor" << 2 << "Sensor_Correction_AddPointTbl_Btn" << 58 << sensor
                                   << "точка добавлена в таблицу коррекции" << "";
        const QString inc = QStringLiteral("Инкрементный");
        // From here the owner is the encoder's name instead of the module's, because a submodule
        // logs under its own name. Its settings write is code 10, where the module's is 8.
        QTest::newRow("incremental settings") << "incremental" << 1 << "Sensor_Encoder_SetSet_Btn" << 10 << inc
                                              << "настройки установлены" << "Sensor_Encoder_FiltrLvl_SpnBx";
        QTest::newRow("reference search") << "incremental" << 1 << "Sensor__Encoder_RefSearch_Btn" << 60 << inc
                                          << "команда поиска референтной метки принята" << "";
        QTest::newRow("cancel search") << "incremental" << 1 << "Sensor__Encoder_RefCancelSearch_Btn" << 62
                                       << inc << "команда отмены поиска референтной метки принята" << "";
        QTest::newRow("zeroing") << "incremental" << 1 << "Sensor_Encoder_SetZero_Btn" << 63 << inc
                                 << "команда обнуления принята" << "";
        QTest::newRow("SSI settings") << "SSI" << 1 << "Sensor_SSI_SetSet_Btn" << 10 << "SSI"
                                      << "настройка установлены" << "Sensor_SSI_StartInterval_SpnBx";
        QTest::newRow("analog settings") << "analog" << 1 << "Sensor_SUI_Settings_SetSet_Btn" << 10
                                         << "Аналоговый" << "настройки установлены"
                                         << "Sensor_SUI_Settings_Min_SpnBx";
        QTest::newRow("BiSS-B settings") << "BiSS-B" << 1 << "Sensor_BISS_Settings_SetSet_Btn" << 10 << "BiSS B"
                                         << "настройка установлены" << "Sensor_BISS_Settings_NDataBits_SpnBx";
        QTest::newRow("BiSS-C settings") << "BiSS-C" << 1 << "Sensor_BISS_Settings_SetSet_Btn" << 10 << "BiSS C"
                                         << "настройка установлены" << "Sensor_BISS_Settings_CRCStartValue_SpnBx";
        QTest::newRow("virtual state") << "virtual" << 0 << "State_Btn" << 4 << vs << "состояние изменено" << "";
        QTest::newRow("virtual settings") << "virtual" << 0 << "SetSettings_Btn" << 8 << vs
                                          << "настройки изменены" << "UpdInterval_SpnBx";
        // Buttons of a single axis widget and of the indication window; the log still names the
        // virtual sensor module as the owner.
        QTest::newRow("axis offset") << "axis" << 0 << "SetOffset_Btn" << 28 << vs << "смещение установлено" << "";
        QTest::newRow("axis reference search") << "axis" << 0 << "RefSearch_Btn" << 25 << vs
                                               << "запущен процесс поиска референтной метки" << "";
        QTest::newRow("origin of all axes") << "indication" << 0 << "SetGlobalOffset_Btn" << 29 << vs
                                            << "начало координат текущей системы отсчета установлено" << "";
        QTest::newRow("reference system") << "indication" << 0 << "GSysSet_Btn" << 27 << vs
                                          << "система отсчета изменена" << "";
    }

private slots:
    void initTestCase()
    {
        install_warning_guard();
        // Qt looks argument types up by the spelling in the signal's signature, so the alias names
        // have to be registered for such arguments to be queued or recorded.
        qRegisterMetaType<uint8_t>("uint8_t");
        qRegisterMetaType<int64_t>("int64_t");
    }

    void lost_acknowledgement_data() { rows(); }
    void lost_acknowledgement();
    void doubled_acknowledgement_data() { rows(); }
    void doubled_acknowledgement();
};

void tst_sensor_acks::lost_acknowledgement()
{
    QFETCH(QString, page);
    QFETCH(int, section);
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, accepted);
    QFETCH(QString, editor);
    ack_page p(page, section);
    QVERIFY(p.up);
    module_rig& r = *p.r;
    auto* pressed = module_rig::child<QPushButton>(p.root, qPrintable(button));
    QVERIFY(pressed->isEnabled());
    // The read that belongs to the write: 7 for the module's block, 9 for the encoder's. It is
    // only checked in rows with an editor, whose codes are 8 and 10.
    const uint8_t fetch = code == 8 ? 7 : 9;
    QSpinBox* box = editor.isEmpty() ? nullptr : module_rig::child<QSpinBox>(p.root, qPrintable(editor));
    // Taken before the edit, so it is the value the device holds, for example 3 for KA.
    const int device_value = box ? box->value() : 0;
    if (box) {
        // One more than the device's value, so a page that keeps the lost edit can be told from
        // one that shows the device's block again: KA is typed as 4 and must return to 3.
        enter_value(box, QString::number(device_value + 1));
        QCOMPARE(box->value(), device_value + 1);
    }
    // Stays active until it is removed by its number, so the repeats of a settings write lose
    // their answers as well.
    int unheard = r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    // Drops the lines from bringing the page up, so the counts below concern this press only.
    r.take_logs();
    // The block was already read during bring-up; only fetches beyond this number prove a new
    // read.
    const int fetches = r.sent(1, fetch).size();
    press_button(pressed);

    const QString failed = QStringLiteral("3 %1:  %2").arg(owner, no_answer);
    const QString success = QStringLiteral("2 %1:  %2").arg(owner, accepted);
    // The two codes that write a settings block. They are repeated on a lost answer, while the
    // other commands are sent once.
    const bool block = code == 8 || code == 10;
    if (block) {
        // A settings block goes again each time the line shows its answer
        // lost, the same bytes; the last loss says it.
        r.ticks(settings_write_ticks);
        QCOMPARE(p.count(failed), 1);
        // The first write compared against all of them: if each one equals it, the count is
        // write_sends, and no repeat picked up different bytes.
        const QVector<QByteArray> sent = r.sent(1, uint8_t(code));
        QCOMPARE(sent.size(), write_sends);
        QCOMPARE(sent.count(sent.first()), write_sends);
    } else {
        // It goes with the first tick; its wait ends in the tick 51 polls later.
        r.ticks(ack_ticks + 1);
        // One tick before the end of the wait nothing may be reported yet; the next tick must
        // bring the failure. Together the two checks fix the exact tick.
        QCOMPARE(p.count(failed), 0);
        r.tick();
        QCOMPARE(p.count(failed), 1);
        QCOMPARE(r.sent(1, uint8_t(code)).size(), 1);
    }

    // A lost write: the page asks for the block again and shows what the device holds.
    r.sim.faults.remove_line_fault(unheard);
    // Time for the page to ask for the block and show it, now that the line works again.
    r.ticks(12);
    if (box) {
        // Only more than before is required, as the number of reads is not what this test fixes.
        QVERIFY(r.sent(1, fetch).size() > fetches);
        QCOMPARE(box->value(), device_value);
    }

    // The answer comes after all: nothing more.
    bool once = true;
    // Adds one made-up answer of module 1 to the first packet that comes by and leaves later
    // packets alone. The lambda refers to local variables, so it is valid only while this function
    // runs.
    r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (once)
            records.append({1, uint8_t(code), hex("F0")});
        once = false;
    };
    r.ticks(3);
    // Proves that the late answer was really delivered; without it the checks below would pass
    // even if no packet had come.
    QVERIFY(!once);
    QCOMPARE(p.count(failed), 1);
    // The request was already reported as failed, so a late answer must not be announced as a
    // success after it.
    if (!accepted.isEmpty())
        QCOMPARE(p.count(success), 0);
    // Neither the late answer nor the new fetch may cause the request to be sent again.
    QCOMPARE(r.sent(1, uint8_t(code)).size(), block ? write_sends : 1);
}

void tst_sensor_acks::doubled_acknowledgement()
{
    QFETCH(QString, page);
    QFETCH(int, section);
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, owner);
    QFETCH(QString, accepted);
    // The editor column is not used here: a settings row writes the block unchanged, which is
    // enough to get an answer to double.
    ack_page p(page, section);
    QVERIFY(p.up);
    module_rig& r = *p.r;
    auto* pressed = module_rig::child<QPushButton>(p.root, qPrintable(button));
    const int doubled = r.sim.faults.add_line_fault({1, code, line_mode::doubled});
    r.take_logs();
    press_button(pressed);
    // Past the whole wait: the copy leaves no wait behind to fail.
    r.ticks(ack_ticks + 2);
    // Confirms that the fault took effect on exactly one answer, so the test did see a copy and
    // the request was not sent twice.
    QCOMPARE(r.sim.faults.line_taken(doubled), 1);
    QCOMPARE(p.count(QStringLiteral("3 %1:  %2").arg(owner, no_answer)), 0);
    if (!accepted.isEmpty())
        QCOMPARE(p.count(QStringLiteral("2 %1:  %2").arg(owner, accepted)), 1);
    // Nothing but the request's own text and the answer's under the owner's name.
    int owned = 0;
    // mid(2) drops the level digit and its space, so lines of any level count. Lines about values
    // being refreshed are left out, because those come from polling and not from the press.
    for (const QString& line : r.log_lines())
        if (line.mid(2).startsWith(owner + QStringLiteral(":  ")) && !line.contains(QStringLiteral("обновлен"))
            && !line.contains(QStringLiteral("обновление")))
            ++owned;
    // With an accepted text the owner logs two lines, the request and its answer; a second answer
    // line from the copy would make it 3. A row without such a text expects the request's line
    // alone.
    QCOMPARE(owned, accepted.isEmpty() ? 1 : 2);
}

QTEST_MAIN(tst_sensor_acks)
#include "tst_sensor_acks.moc"
