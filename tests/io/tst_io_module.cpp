#include <QtTest>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "module_rig.h"
#include "modules/io/checkbox_wrapper.h"
#include "modules/io/module_io_wnd.h"
#include "warning_guard.h"

using __ktq_m_io::CKTQ_io;
using __ktq_module::CKTQ_module_interface;

namespace {

constexpr uint8_t io_index = 1;

record_descriptor reply_of(uint8_t code, const QByteArray& data)
{
    record_descriptor d;
    d.code = code;
    d.marker = RECORD_MARKER;
    d.length = uint8_t(data.size());
    d.data = reinterpret_cast<const uint8_t*>(data.constData());
    return d;
}

// The system module's slot is left empty; the I/O page is module 1.
struct io_rig : module_rig
{
    module_io_wnd* io = nullptr;

    explicit io_rig(uint16_t type = 0x0C03, const QByteArray& counts = QByteArray("\x04\x04", 2),
                    int max_packet = 249)
        : module_rig(max_packet)
    {
        sim.add_system_module();
        sim.add_module(type);
        sim.modules[io_index].blobs[QStringLiteral("counts")] = counts;
        add(static_cast<CKTQ_module_interface*>(nullptr));
        io = add(new module_io_wnd(nullptr, type, &link, io_index, device.user_data));
        show(io_index);
        tabs.show();
    }

    SimModule& device_io() { return sim.modules[io_index]; }
    void set_inputs(const QByteArray& b) { device_io().blobs[QStringLiteral("inputs")] = b; }
    void set_outputs(const QByteArray& b) { device_io().blobs[QStringLiteral("outputs")] = b; }

    // Switched on, counts known, bitmaps read and shown.
    bool bring_up()
    {
        for (int i = 0; i < 10 && (io->get_state() != 0 || io->settings_needed); ++i)
            tick();
        ticks(2);
        return io->get_state() == 0 && !io->settings_needed;
    }

    // The event loop runs between ticks: new boxes get shown and laid out.
    void click(QWidget* w)
    {
        QCoreApplication::processEvents();
        // A check box takes clicks on its indicator and label only.
        const QPoint at = qobject_cast<QCheckBox*>(w) ? QPoint(6, w->height() / 2) : w->rect().center();
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    }

    QCheckBox* input(int i) const { return io->input_boxes.value(i); }
    QCheckBox* output(int i) const { return io->output_boxes.value(i); }

    QStringList texts(const QVector<QCheckBox*>& boxes) const
    {
        QStringList out;
        for (auto* b : boxes)
            out << b->text();
        return out;
    }

    int code_count(uint8_t code) const { return sim.count_requests(io_index, code); }
};

// A module object without a page, fed record by record.
struct bare_io : CKTQ_io
{
    bare_io(uint16_t type, link_context* l, uint8_t i) : CKTQ_io(type, l, i, nullptr) {}
    void refresh_view() override {}
    void reply(uint8_t code, const QByteArray& data) { process_reply(reply_of(code, data)); }
};

} // namespace

class tst_io_module : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { CKTQ_io::fetch_counter = 0; }

    void form();
    void counts_every_second_poll();
    void shared_counter_between_two_modules();
    void count_reply_of_wrong_length_data();
    void count_reply_of_wrong_length();
    void bitmap_lengths_data();
    void bitmap_lengths();
    void boxes_beyond_a_short_bitmap();
    void only_input_ten_checked();
    void clicking_an_output_switches_it();
    void refused_switch_falls_back();
    void refresh_sends_nothing();
    void clicking_an_input_sends_nothing();
    void not_shown_asks_nothing();
    void rebuild_after_count_change();
    void count_request_that_does_not_fit();
    void unanswered_counts_end();
    void counts_answer_lost_once();
    void counts_copy_changes_nothing_data();
    void counts_copy_changes_nothing();
    void counts_asked_again_when_shown_again();
    void state_button_and_texts();
    void state_reply_of_one_byte_only();
};

void tst_io_module::form()
{
    io_rig r;
    QWidget* w = r.io;
    QCOMPARE(w->objectName(), QStringLiteral("module_io_wnd"));
    QCOMPARE(r.io->get_name(), QStringLiteral("Входы/Выходы"));
    QCOMPARE(module_rig::child<QLabel>(w, "IO_port_StateTxt")->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(module_rig::child<QPushButton>(w, "IO_port_StateChange_Btn")->text(), QStringLiteral("Включить"));
    auto* group = module_rig::child<QGroupBox>(w, "IO_port_mode_GpBx");
    QCOMPARE(group->title(), QStringLiteral("Состояние входов/выходов:"));
    QCOMPARE(group->geometry(), QRect(20, 60, 681, 101));
    QCOMPARE(module_rig::child<QLabel>(group, "label_11")->text(), QStringLiteral("Входы:"));
    QCOMPARE(module_rig::child<QLabel>(group, "label_12")->text(), QStringLiteral("Выходы:"));
    QVERIFY(module_rig::child<QHBoxLayout>(w, "IO_port_inputs_LO"));
    QVERIFY(module_rig::child<QHBoxLayout>(w, "IO_port_outputs_LO"));
    QCOMPARE(module_rig::child<QWidget>(group, "horizontalLayoutWidget_2")->geometry(), QRect(100, 60, 551, 21));
}

void tst_io_module::counts_every_second_poll()
{
    link_context link;
    device_record dev;
    link.device = &dev;
    link.reset_tx();
    bare_io m(0x0C03, &link, io_index);
    m.reply(3, QByteArray(1, '\0'));
    QVERIFY(m.settings_needed);

    QVector<int> asked;
    for (int poll = 0; poll < 6; ++poll) {
        link.reset_tx();
        m.poll();
        asked << int(link.tx_packet.get_length() > 1);
    }
    // The counter starts even: the second poll of every pair asks.
    QCOMPARE(asked, (QVector<int>{0, 1, 0, 1, 0, 1}));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length()),
             hex("01 03 01 18"));
}

void tst_io_module::shared_counter_between_two_modules()
{
    link_context link;
    device_record dev;
    link.device = &dev;
    bare_io a(0x0C03, &link, 1);
    bare_io b(0x0C03, &link, 2);
    a.reply(3, QByteArray(1, '\0'));
    b.reply(3, QByteArray(1, '\0'));
    CKTQ_io::fetch_counter = 1;

    // Polled first on an odd counter, a asks every tick and b never.
    for (int tick = 0; tick < 4; ++tick) {
        link.reset_tx();
        a.poll();
        b.poll();
        const QVector<SimRequest> recs = parse_packet(QByteArray(reinterpret_cast<const char*>(link.tx_buffer),
                                                                 link.tx_packet.get_length()));
        QCOMPARE(recs.size(), 1);
        QCOMPARE(int(recs[0].module), 1);
    }
    a.reply(24, hex("02 02"));
    QVector<int> b_asked;
    for (int tick = 0; tick < 4; ++tick) {
        link.reset_tx();
        a.poll();
        b.poll();
        b_asked << int(link.tx_packet.get_length() > 1);
    }
    QCOMPARE(b_asked, (QVector<int>{1, 0, 1, 0}));
}

void tst_io_module::count_reply_of_wrong_length_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("one byte") << hex("04");
    QTest::newRow("three bytes") << hex("04 04 00");
    QTest::newRow("none") << QByteArray();
}

void tst_io_module::count_reply_of_wrong_length()
{
    QFETCH(QByteArray, data);
    io_rig r;
    r.device_io().blobs[QStringLiteral("counts")] = data;
    r.ticks(12);
    QVERIFY(r.io->settings_needed);
    QVERIFY(!r.io->bitmaps_made);
    QCOMPARE(r.code_count(22), 0);
    // Asked again at every odd counter value, without a log line for the drop.
    QVERIFY(r.code_count(24) >= 4);
    QVERIFY(!r.log_lines().contains(QStringLiteral("2 Входы/Выходы:  число входов/выходов установлено")));
    QCOMPARE(r.take_logs(), QStringList{"0 Входы/Выходы:  запрос количества входов/выходов устройства"});

    // Two bytes are taken, with their text.
    r.device_io().blobs[QStringLiteral("counts")] = hex("04 04");
    QVERIFY(r.bring_up());
    QCOMPARE(r.take_logs(), QStringList{"2 Входы/Выходы:  число входов/выходов установлено"});
}

void tst_io_module::bitmap_lengths_data()
{
    QTest::addColumn<uint16_t>("type");
    QTest::addColumn<int>("n_in");
    QTest::addColumn<int>("n_out");
    QTest::addColumn<int>("in_len");
    QTest::addColumn<int>("out_len");
    QTest::newRow("1.1, 3 inputs, 20 outputs") << uint16_t(0x0B03) << 3 << 20 << 2 << 2;
    QTest::newRow("1.0, no signals") << uint16_t(0x0A03) << 0 << 0 << 2 << 2;
    QTest::newRow("1.2, 9 inputs, 0 outputs") << uint16_t(0x0C03) << 9 << 0 << 2 << 0;
    QTest::newRow("1.2, 8 inputs, 17 outputs") << uint16_t(0x0C03) << 8 << 17 << 1 << 3;
    QTest::newRow("2.5, 255 inputs, 1 output") << uint16_t(0x1903) << 255 << 1 << 32 << 1;
}

void tst_io_module::bitmap_lengths()
{
    QFETCH(uint16_t, type);
    QFETCH(int, n_in);
    QFETCH(int, n_out);
    QFETCH(int, in_len);
    QFETCH(int, out_len);

    link_context link;
    bare_io m(type, &link, io_index);
    m.reply(24, QByteArray(1, char(n_in)) + QByteArray(1, char(n_out)));
    QVERIFY(!m.settings_needed);
    QCOMPARE(m.input_states, QByteArray(in_len, '\0'));
    QCOMPARE(m.output_states, QByteArray(out_len, '\0'));

    // Only a reply of the bitmap's own length is taken.
    for (int len : {in_len - 1, in_len + 1}) {
        if (len < 0)
            continue;
        m.reply(22, QByteArray(len, char(0xFF)));
        QCOMPARE(m.input_states, QByteArray(in_len, '\0'));
    }
    m.reply(22, QByteArray(in_len, char(0x5A)));
    QCOMPARE(m.input_states, QByteArray(in_len, char(0x5A)));
    m.reply(21, QByteArray(out_len + 1, char(0xFF)));
    QCOMPARE(m.output_states, QByteArray(out_len, '\0'));
    m.reply(21, QByteArray(out_len, char(0x33)));
    QCOMPARE(m.output_states, QByteArray(out_len, char(0x33)));
}

void tst_io_module::boxes_beyond_a_short_bitmap()
{
    io_rig r(0x0B03, hex("14 03"));
    r.set_inputs(hex("ff ff"));
    QVERIFY(r.bring_up());
    QCOMPARE(r.io->input_boxes.size(), 20);
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(r.input(i)->isChecked(), i < 16);
        QCOMPARE(r.input(i)->isEnabled(), i < 16);
    }
    for (int i = 0; i < 3; ++i)
        QVERIFY(r.output(i)->isEnabled());
}

void tst_io_module::only_input_ten_checked()
{
    io_rig r(0x0C03, hex("10 04"));
    r.set_inputs(hex("00 04"));
    QVERIFY(r.bring_up());
    QCOMPARE(r.texts(r.io->input_boxes),
             QString("0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15").split(' '));
    for (int i = 0; i < 16; ++i)
        QCOMPARE(r.input(i)->isChecked(), i == 10);
}

void tst_io_module::clicking_an_output_switches_it()
{
    io_rig r(0x0C03, hex("02 08"));
    QVERIFY(r.bring_up());
    QCheckBox* box = r.output(5);
    QVERIFY(box && !box->isChecked());
    r.take_logs();
    r.sim.clear_log();

    r.click(box);
    QVERIFY(box->isChecked());
    r.tick();
    QVERIFY(r.sim.packets.last().contains(hex("05 01 17 05 01")));
    r.tick();
    QVERIFY(r.output(5)->isChecked());
    QCOMPARE(r.device_io().blobs[QStringLiteral("outputs")], hex("20"));
    QCOMPARE(r.take_logs(), (QStringList{"0 Входы/Выходы:  запрос выполнения команды...",
                                         "2 Входы/Выходы:  выходной сигнал установлен"}));

    r.click(r.output(5));
    r.tick();
    QVERIFY(r.sim.packets.last().contains(hex("05 01 17 05 00")));
    r.tick();
    QVERIFY(!r.output(5)->isChecked());
    QCOMPARE(r.sim.requests_with_code(23).size(), 2);
}

void tst_io_module::refused_switch_falls_back()
{
    io_rig r(0x0C03, hex("02 08"));
    QVERIFY(r.bring_up());
    r.sim.faults.refuse_codes.insert(23);
    r.take_logs();
    r.click(r.output(2));
    QVERIFY(r.output(2)->isChecked());
    r.ticks(2);
    QVERIFY(!r.output(2)->isChecked());
    QVERIFY(r.take_logs().contains(QStringLiteral("3 Входы/Выходы:  в установке выходного сигнала отказано")));
}

void tst_io_module::refresh_sends_nothing()
{
    io_rig r(0x0C03, hex("08 08"));
    QVERIFY(r.bring_up());
    r.set_outputs(hex("a5"));
    r.set_inputs(hex("3c"));
    r.ticks(3);
    QCOMPARE(r.output(0)->isChecked(), true);
    QCOMPARE(r.output(1)->isChecked(), false);
    QCOMPARE(r.input(2)->isChecked(), true);
    r.set_outputs(hex("00"));
    r.ticks(3);
    QCOMPARE(r.output(0)->isChecked(), false);
    QCOMPARE(r.code_count(23), 0);
}

void tst_io_module::clicking_an_input_sends_nothing()
{
    io_rig r(0x0C03, hex("04 04"));
    QVERIFY(r.bring_up());
    r.take_logs();
    r.click(r.input(3));
    QVERIFY(r.input(3)->isChecked());
    r.ticks(2);
    QVERIFY(!r.input(3)->isChecked());
    QCOMPARE(r.code_count(23), 0);
    QCOMPARE(r.take_logs(), QStringList());
}

void tst_io_module::not_shown_asks_nothing()
{
    io_rig r;
    QVERIFY(r.bring_up());
    r.device.current_module = 0;
    r.sim.clear_log();
    r.ticks(5);
    QCOMPARE(r.code_count(21), 0);
    QCOMPARE(r.code_count(22), 0);
    r.device.current_module = io_index;
    r.ticks(1);
    QCOMPARE(r.code_count(22), 1);
    QCOMPARE(r.code_count(21), 1);
    // Inputs first, then outputs.
    const QVector<SimRequest> last = parse_packet(r.sim.packets.last());
    QCOMPARE(int(last[last.size() - 2].code), 22);
    QCOMPARE(int(last.last().code), 21);
}

void tst_io_module::rebuild_after_count_change()
{
    io_rig r(0x0C03, hex("04 04"));
    QVERIFY(r.bring_up());
    QCOMPARE(r.io->input_boxes.size(), 4);
    QPointer<QCheckBox> old_input = r.input(0);
    QPointer<checkbox_wrapper> old_wrapper = r.io->output_wrappers.value(0);

    r.device_io().state = 1;
    r.ticks(3);
    QVERIFY(!module_rig::child<QGroupBox>(r.io, "IO_port_mode_GpBx")->isEnabled());
    r.device_io().blobs[QStringLiteral("counts")] = hex("06 02");
    r.device_io().blobs.remove(QStringLiteral("inputs"));
    r.device_io().blobs.remove(QStringLiteral("outputs"));
    r.device_io().state = 0;
    QVERIFY(r.bring_up());

    QCOMPARE(r.texts(r.io->input_boxes), QString("0 1 2 3 4 5").split(' '));
    QCOMPARE(r.texts(r.io->output_boxes), QString("0 1").split(' '));
    QCOMPARE(r.io->output_wrappers.size(), 2);
    QCOMPARE(r.io->output_wrappers[1]->checkbox_id, 1);
    QVERIFY(old_input.isNull());
    QVERIFY(old_wrapper.isNull());
    auto* layout = module_rig::child<QHBoxLayout>(r.io, "IO_port_inputs_LO");
    QCOMPARE(layout->count(), 6);

    // The new boxes are wired: output 1 switches output 1.
    r.click(r.output(1));
    r.tick();
    QVERIFY(r.sim.packets.last().contains(hex("05 01 17 01 01")));
}

void tst_io_module::count_request_that_does_not_fit()
{
    link_context link;
    device_record dev;
    link.device = &dev;
    uint8_t small[4] = {};
    bare_io m(0x0C03, &link, io_index);
    m.reply(3, QByteArray(1, '\0'));
    system_log.clear();
    CKTQ_io::fetch_counter = 1;
    link.tx_packet.init(small, 3, true);
    m.poll();
    QCOMPARE(int(link.tx_packet.get_length()), 1);
    log_entry e;
    QVERIFY(!system_log.take(e));

    link.reset_tx();
    CKTQ_io::fetch_counter = 1;
    m.poll();
    QVERIFY(system_log.take(e));
    QCOMPARE(e.text, QStringLiteral("Входы/Выходы:  запрос количества входов/выходов устройства"));
    QCOMPARE(e.level, uint32_t(LOG_QUEUED));
}

// Counts the device never gives: asked, logged once, given up with the
// failure text; the state button (off, then on) starts a new series.
void tst_io_module::unanswered_counts_end()
{
    io_rig r;
    r.sim.faults.no_reply_codes = {24};
    r.ticks(300);
    const QString asked = QStringLiteral("0 Входы/Выходы:  запрос количества входов/выходов устройства");
    const QString failed = QStringLiteral("3 Входы/Выходы:  не удалось получить параметры модуля");
    QCOMPARE(r.take_logs(), (QStringList{asked, failed}));
    const int tries = r.code_count(24);
    QVERIFY(tries >= 20);
    r.ticks(100);
    QCOMPARE(r.code_count(24), tries);
    QVERIFY(r.take_logs().isEmpty());

    auto* button = module_rig::child<QPushButton>(r.io, "IO_port_StateChange_Btn");
    r.sim.faults.no_reply_codes.clear();
    r.click(button);
    r.ticks(3);
    r.click(button);
    QVERIFY(r.bring_up());
    QCOMPARE(r.take_logs().count(asked), 1);
    QVERIFY(r.code_count(24) > tries);
    QVERIFY(r.io->bitmaps_made);
}

// A lost answer is asked again at the next paced turn, without a second text.
void tst_io_module::counts_answer_lost_once()
{
    io_rig r;
    r.sim.faults.reply_on_attempt[24] = 2;
    QVERIFY(r.bring_up());
    QCOMPARE(r.code_count(24), 2);
    QVector<int> at;
    for (int i = 0; i < r.sim.packets.size(); ++i)
        for (const auto& rec : parse_packet(r.sim.packets[i]))
            if (rec.code == 24)
                at << i;
    QCOMPARE(at[1] - at[0], 2);
    QCOMPARE(r.take_logs(), (QStringList{"0 Входы/Выходы:  запрос количества входов/выходов устройства",
                                         "2 Входы/Выходы:  число входов/выходов установлено"}));
}

void tst_io_module::counts_copy_changes_nothing_data()
{
    QTest::addColumn<QByteArray>("copy");
    QTest::newRow("the same counts") << hex("04 04");
    QTest::newRow("other counts") << hex("06 02");
}

// Counts that come when nothing asks for them neither rebuild the boxes nor
// clear the states shown nor log.
void tst_io_module::counts_copy_changes_nothing()
{
    QFETCH(QByteArray, copy);
    io_rig r;
    r.set_inputs(hex("05"));
    QVERIFY(r.bring_up());
    QPointer<QCheckBox> first = r.input(0);
    r.take_logs();
    bool once = true;
    r.transport.rewrite = [&once, copy](QVector<SimRequest>& records) {
        if (once)
            records.prepend(SimRequest{io_index, 24, copy});
        once = false;
    };
    r.sim.clear_log();
    r.ticks(3);
    QVERIFY(!once);
    QCOMPARE(int(r.io->n_inputs), 4);
    QCOMPARE(int(r.io->n_outputs), 4);
    QCOMPARE(r.io->input_states, hex("05"));
    QCOMPARE(r.io->input_boxes.size(), 4);
    QCOMPARE(r.input(0), first.data());
    QVERIFY(r.input(0)->isChecked());
    QCOMPARE(r.code_count(24), 0);
    QCOMPARE(r.take_logs(), QStringList());
}

// Counts that gave up are asked again, a new series with its one text, when
// the page is shown after another page.
void tst_io_module::counts_asked_again_when_shown_again()
{
    io_rig r;
    r.sim.faults.no_reply_codes = {24};
    const QString asked = QStringLiteral("0 Входы/Выходы:  запрос количества входов/выходов устройства");
    const QString failed = QStringLiteral("3 Входы/Выходы:  не удалось получить параметры модуля");
    for (int i = 0; i < 300 && !r.log_lines().contains(failed); ++i)
        r.tick();
    QCOMPARE(r.take_logs(), (QStringList{asked, failed}));
    const int tries = r.code_count(24);
    QCOMPARE(tries, settings_retry_limit - 1);
    r.sim.faults.no_reply_codes.clear();
    r.ticks(20);
    QCOMPARE(r.code_count(24), tries);

    r.show(0);
    r.tick();
    r.show(io_index);
    QVERIFY(r.bring_up());
    QCOMPARE(r.code_count(24), tries + 1);
    QCOMPARE(r.take_logs(), (QStringList{asked, "2 Входы/Выходы:  число входов/выходов установлено"}));
    QCOMPARE(r.io->input_boxes.size(), 4);
}

void tst_io_module::state_button_and_texts()
{
    io_rig r;
    auto* text = module_rig::child<QLabel>(r.io, "IO_port_StateTxt");
    auto* button = module_rig::child<QPushButton>(r.io, "IO_port_StateChange_Btn");
    QVERIFY(r.bring_up());
    QCOMPARE(text->text(), QStringLiteral("Состояние: включен"));
    QCOMPARE(button->text(), QStringLiteral("Выключить"));
    r.sim.clear_log();
    r.click(button);
    r.ticks(3);
    QCOMPARE(r.sent(io_index, 4), (QVector<QByteArray>{hex("01")}));
    QCOMPARE(text->text(), QStringLiteral("Состояние: выключен"));
    QCOMPARE(button->text(), QStringLiteral("Включить"));
    QVERIFY(!module_rig::child<QGroupBox>(r.io, "IO_port_mode_GpBx")->isEnabled());
    // Switched off: no requests of its own.
    r.sim.clear_log();
    r.ticks(4);
    QCOMPARE(r.code_count(24) + r.code_count(22) + r.code_count(21), 0);
    r.click(button);
    r.ticks(1);
    QCOMPARE(r.sent(io_index, 4), (QVector<QByteArray>{hex("00")}));
}

void tst_io_module::state_reply_of_one_byte_only()
{
    io_rig r;
    r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == io_index && rec.code == 3)
                rec.data.append('\0');
    };
    r.ticks(8);
    QCOMPARE(int(r.io->get_state()), 1);
    QCOMPARE(r.code_count(24), 0);
    r.transport.rewrite = nullptr;
    QVERIFY(r.bring_up());
    // Switched on: a two-byte "off" does not switch it off.
    r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == io_index && rec.code == 3)
                rec.data = hex("01 00");
    };
    r.ticks(4);
    QCOMPARE(int(r.io->get_state()), 0);
    QVERIFY(module_rig::child<QGroupBox>(r.io, "IO_port_mode_GpBx")->isEnabled());
}

QTEST_MAIN(tst_io_module)
#include "tst_io_module.moc"
