#include <QtTest>

#include <QtEndian>

#include "virtual_io_fixture.h"
#include "ask_timing.h"
#include "ack_faults.h"
#include "warning_guard.h"

using __ktq_m_virtual_io::CKTQ_virtual_io;

namespace {

const QString kWait = QStringLiteral("3 необходимо дождаться получения всех параметров модуля");
const QString kTooBig = QStringLiteral("3 размер настроек модуля превышает размер пакета управления");
const QString kCounts = QStringLiteral("2 параметры модуля получены");
const QString kAsked = QStringLiteral("0 обновление настроек модуля...");
const QString kLoaded = QStringLiteral("2 настройки модуля обновлены");

QByteArray u32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

record_descriptor reply_of(uint8_t code, const QByteArray& data)
{
    return make_record(code, data.constData(), data.size());
}

} // namespace

class tst_virtual_io_module : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    void blob_layout_data();
    void blob_layout();
    void layout_three_two_one();
    void blob_limit_data();
    void blob_limit();
    void pace_of_the_fetch();
    void gives_up_without_counts();
    void counts_of_wrong_length();
    void counts_never_of_their_length_end_data();
    void counts_never_of_their_length_end();
    void blob_of_wrong_length();
    void unanswered_blob_ends();
    void blob_taken_only_after_the_counts();
    void live_words_alternate();
    void live_replies_of_wrong_length();
    void switch_on_again_reads_the_blob();
    void default_records();
    void switched_off_before_load_refuses();
    void write_acknowledged_and_refused();
    void counts_while_loaded_change_nothing_data();
    void counts_while_loaded_change_nothing();
    void answer_lost_once_data();
    void answer_lost_once();
    void blob_copy_keeps_an_edit();
    void shown_again_after_a_give_up_data();
    void shown_again_after_a_give_up();
    void acknowledgement_faults_data();
    void acknowledgement_faults();
    void unsolicited_acknowledgements_log_nothing();
    void lost_write_fetches_again();
    void lost_refresh_asked_again();
    void restored_link_fetches_everything_again();
    void load_fetches_the_blob_only_data();
    void load_fetches_the_blob_only();
    void blob_end_has_its_start_data();
    void blob_end_has_its_start();
};

void tst_virtual_io_module::blob_layout_data()
{
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<int>("size");
    QTest::newRow("0, 0, 0") << QByteArray("\x00\x00\x00", 3) << 44;
    QTest::newRow("3, 2, 1") << QByteArray("\x03\x02\x01", 3) << 88;
    QTest::newRow("1, 0, 5") << QByteArray("\x01\x00\x05", 3) << 72;
    QTest::newRow("12, 8, 3") << QByteArray("\x0c\x08\x03", 3) << 216;
}

void tst_virtual_io_module::blob_layout()
{
    QFETCH(QByteArray, counts);
    QFETCH(int, size);
    virtual_io_fixture f(counts);
    QCOMPARE(f.blob_size(), size);
    f.dev().settings = pattern(size, 21);
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.w->blob_size(), size);
    // Read and written back byte for byte.
    QCOMPARE(f.model_blob(), f.dev().settings);
    QCOMPARE(f.written(), pattern(size, 21));
    QCOMPARE(f.r.sent(vio_index, 7).size(), 1);
}

void tst_virtual_io_module::layout_three_two_one()
{
    virtual_io_fixture f;
    QByteArray blob(88, '\0');
    for (int i = 0; i < 8; ++i)
        blob.replace(4 * i, 4, u32(0x01010101u * uint32_t(i + 1)));
    blob.replace(32 + 16, 8, hex("01 02 03 04 02 01 00 1f"));       // logic input 2
    blob.replace(56, 8, hex("10 27 00 00 01 aa bb cc"));            // timer 0: 10000, pulses
    blob.replace(64, 8, hex("ff ff ff ff 00 00 00 00"));            // timer 1
    blob.replace(72, 12, u32(0xA0000001u) + u32(2) + u32(3));       // output masks
    blob.replace(84, 4, hex("01 03 01 1e"));                        // logic output 0
    f.dev().settings = blob;
    QVERIFY(f.run_until_loaded());

    CKTQ_virtual_io* m = f.w;
    QCOMPARE(m->input_masks[0], 0x01010101u);
    QCOMPARE(m->input_masks[7], 0x08080808u);
    QCOMPARE(int(m->logic_inputs[2].source1_type), 2);
    QCOMPARE(int(m->logic_inputs[2].operation), 2);
    QCOMPARE(int(m->logic_inputs[2].source2_address), 31);
    QCOMPARE(qFromLittleEndian<quint32>(m->timers[0].time), 10000u);
    QCOMPARE(int(m->timers[0].mode), 1);
    QCOMPARE(int(m->timers[0].reserved[2]), 0xcc);
    QCOMPARE(qFromLittleEndian<quint32>(m->timers[1].time), 0xFFFFFFFFu);
    QCOMPARE(m->output_masks[0], 0xA0000001u);
    QCOMPARE(m->output_masks[2], 3u);
    QCOMPARE(int(m->logic_outputs[0].operation), 3);
    QCOMPARE(int(m->logic_outputs[0].destination_address), 30);
    QCOMPARE(f.model_blob(), blob);
}

void tst_virtual_io_module::blob_limit_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("counts");
    QTest::addColumn<bool>("travels");
    for (int limit : {249, 255}) {
        QTest::addRow("%d: 216 bytes", limit) << limit << QByteArray("\x15\x00\x01", 3) << true;
        QTest::addRow("%d: 220 bytes", limit) << limit << QByteArray("\x16\x00\x00", 3) << false;
        QTest::addRow("%d: 248 bytes", limit) << limit << QByteArray("\x0c\x0d\x00", 3) << false;
    }
}

void tst_virtual_io_module::blob_limit()
{
    QFETCH(int, limit);
    QFETCH(QByteArray, counts);
    QFETCH(bool, travels);
    virtual_io_fixture f(counts, limit);
    f.dev().settings = pattern(f.blob_size(), 5);
    const bool loaded = f.run_until_loaded(40);
    QCOMPARE(loaded, travels);
    QCOMPARE(f.w->blob_travels(), travels);
    const QStringList t = f.texts();
    if (travels) {
        QCOMPARE(f.model_blob(), f.dev().settings);
        QCOMPARE(f.written(), f.dev().settings);
        QVERIFY(!t.contains(kTooBig));
        return;
    }
    // Never asked for; said once; the live words still come.
    QCOMPARE(f.r.sent(vio_index, 7).size(), 0);
    QCOMPARE(t.count(kTooBig), 1);
    QVERIFY(f.r.sim.count_requests(vio_index, 21) > 5);
    QCOMPARE(f.written(), QByteArray("nothing written"));
    QCOMPARE(f.texts(), QStringList{kWait});
    // Switched off, still nothing to write.
    f.dev().state = 1;
    f.r.ticks(3);
    QCOMPARE(f.written(), QByteArray("nothing written"));
}

void tst_virtual_io_module::pace_of_the_fetch()
{
    virtual_io_fixture f;
    f.r.ticks(6);
    // Tick 2 switches on; counts at its second poll, the blob two polls after the answer.
    QCOMPARE(f.r.sim.codes_per_packet(vio_index), (QVector<QVector<int>>{{}, {22}, {20, 21}, {22}, {7, 21}, {22}}));
    QCOMPARE(f.texts(), (QStringList{kCounts, kAsked, kLoaded}));
    // The counts, the blob and the live words are asked without data.
    for (const SimRequest& q : f.r.sim.requests)
        if (q.module == vio_index && QVector<int>{20, 7, 21, 22}.contains(q.code))
            QCOMPARE(q.data, QByteArray());
}

// Counts the device never gives: asked again at the last poll of each wait
// (ten polls, each re-ask's one longer than the one before), four times,
// then the failure text once and nothing more, not even live words.
void tst_virtual_io_module::gives_up_without_counts()
{
    virtual_io_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({20}));
    f.r.ticks(3);
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 1);
    int now = 0;   // polls since the first ask
    for (int lost = 1; lost <= read_re_asks; ++lost) {
        const int due = ask_tick(0, read_wait, lost);
        const int sent = f.codes().size();
        f.r.ticks(due - now - 1);
        QCOMPARE(f.codes().size(), sent);   // not even live words while waiting
        f.r.tick();
        QCOMPARE(f.r.sim.count_requests(vio_index, 20), lost + 1);
        now = due;
    }
    const int sent = f.codes().size();
    f.r.ticks(ask_tick(0, read_wait, read_re_asks + 1) - now - 1);
    QCOMPARE(f.texts(), QStringList());
    f.r.tick();
    QCOMPARE(f.texts(), QStringList{"3 не удалось получить параметры модуля"});
    f.r.ticks(10);
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.codes().size(), sent);
    QVERIFY(f.w->counts_fetch.given_up());
}

void tst_virtual_io_module::counts_of_wrong_length()
{
    virtual_io_fixture f(hex("03 02"));
    // An answer came each time: asked again spaced from it, a poll more each
    // time, never in a burst.
    QCOMPARE(f.ask_ticks(20, 12), (QVector<int>{3, 5, 8, 12}));
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.w->fetch_state, uint32_t(CKTQ_virtual_io::FETCH_COUNTS));
    QVERIFY(f.w->counts_fetch.expecting());
}

void tst_virtual_io_module::counts_never_of_their_length_end_data()
{
    QTest::addColumn<QByteArray>("counts");
    QTest::newRow("a byte short") << hex("03 02");
    QTest::newRow("a byte long") << hex("03 02 01 00");
}

// Counts always answered with another length: asked again as often as a lost
// read (five asks), the failure text once, then no more questions.
void tst_virtual_io_module::counts_never_of_their_length_end()
{
    QFETCH(QByteArray, counts);
    virtual_io_fixture f(counts);
    f.r.ticks(100);
    QCOMPARE(f.texts(), QStringList{"3 не удалось получить параметры модуля"});
    QVERIFY(f.w->counts_fetch.given_up());
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 1 + read_re_asks);
    const int sent = f.codes().size();
    f.r.ticks(200);
    QCOMPARE(f.codes().size(), sent);
    QCOMPARE(f.texts(), QStringList());
}

void tst_virtual_io_module::blob_of_wrong_length()
{
    virtual_io_fixture f;
    f.dev().settings = pattern(87, 1);
    // Asked again spaced from each answer, a poll more each time over five,
    // on the shared counter's turns.
    QCOMPARE(f.ask_ticks(7, 60), (QVector<int>{5, 8, 12, 17, 23, 30, 33, 37, 42, 48, 55, 58}));
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(f.texts(), (QStringList{kCounts, kAsked}));
    f.dev().settings = pattern(88, 1);
    QVERIFY(f.run_until_loaded());
}

// A blob the device never sends is asked for a bounded number of times, then
// given up with the failure text; a switch-on asks again.
void tst_virtual_io_module::unanswered_blob_ends()
{
    virtual_io_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(300);
    QCOMPARE(f.texts(), (QStringList{kCounts, kAsked, "3 не удалось получить параметры модуля"}));
    const int tries = f.r.sent(vio_index, 7).size();
    QVERIFY(tries >= 20);
    f.r.ticks(100);
    QCOMPARE(f.r.sent(vio_index, 7).size(), tries);
    QCOMPARE(f.texts(), QStringList());

    f.r.sim.faults.remove_line_fault(unheard);
    f.r.off_and_on(vio_index);
    QVERIFY(f.run_until_loaded());
    QVERIFY(f.r.sent(vio_index, 7).size() > tries);
    QCOMPARE(f.texts(), (QStringList{kAsked, kLoaded}));
}

void tst_virtual_io_module::blob_taken_only_after_the_counts()
{
    // The counts never come; every answer packet carries a blob of the size
    // no records give.
    virtual_io_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({20}));
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append({vio_index, 7, pattern(44, 4)});
    };
    f.r.ticks(6);
    QCOMPARE(f.w->fetch_state, uint32_t(CKTQ_virtual_io::FETCH_COUNTS));
    QVERIFY(f.w->counts_fetch.expecting());
    QVERIFY(!f.w->blob_loaded());
    QVERIFY(f.w->settings_fetch.needed);
    QCOMPARE(f.w->input_masks[0], 0u);
    f.r.ticks(60);
    QVERIFY(f.w->counts_fetch.given_up());
    QVERIFY(!f.w->blob_loaded());
    QCOMPARE(f.w->input_masks[0], 0u);
    QVERIFY(!f.texts().contains(kLoaded));
    f.w->send_settings();
    QCOMPARE(f.texts(), QStringList{kWait});
}

void tst_virtual_io_module::live_words_alternate()
{
    virtual_io_fixture f;
    f.dev().blobs[QStringLiteral("live_inputs")] = u32(5) + u32(6) + u32(7) + u32(8);
    f.dev().blobs[QStringLiteral("live_outputs")] = u32(0x80000000u) + u32(1) + u32(2);
    QVERIFY(f.run_until_loaded());
    f.r.sim.clear_log();
    f.r.ticks(4);
    const QVector<int> c = f.codes();
    QCOMPARE(c.size(), 4);
    for (int i = 1; i < c.size(); ++i)
        QCOMPARE(c[i] + c[i - 1], 43);   // 21 and 22 in turn
    QCOMPARE(f.w->live_inputs[0], 5u);
    QCOMPARE(f.w->live_inputs[3], 8u);
    QCOMPARE(f.w->live_outputs[0], 0x80000000u);
    QCOMPARE(f.w->live_outputs[2], 2u);

    // Another page shown: no live requests.
    f.r.device.current_module = 0;
    f.r.sim.clear_log();
    f.r.ticks(4);
    QCOMPARE(f.codes(), QVector<int>());
    // Switched off: nothing at all.
    f.r.device.current_module = vio_index;
    f.dev().state = 1;
    f.r.ticks(2);
    f.r.sim.clear_log();
    f.r.ticks(4);
    QCOMPARE(f.codes(), QVector<int>());
}

void tst_virtual_io_module::live_replies_of_wrong_length()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.w->process_reply(reply_of(21, u32(1) + u32(2) + u32(3) + u32(4)));
    f.w->process_reply(reply_of(21, QByteArray(15, '\x7f')));
    f.w->process_reply(reply_of(22, QByteArray(13, '\x7f')));
    QCOMPARE(f.w->live_inputs[1], 2u);
    QCOMPARE(f.w->live_outputs[0], 0u);
}

void tst_virtual_io_module::switch_on_again_reads_the_blob()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.dev().state = 1;
    f.r.ticks(3);
    QVERIFY(!f.w->settings_fetch.needed);
    f.dev().settings = pattern(88, 77);
    f.r.sim.clear_log();
    f.texts();
    f.dev().state = 0;
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 0);
    QCOMPARE(f.r.sim.count_requests(vio_index, 7), 1);
    QCOMPARE(f.texts(), (QStringList{kAsked, kLoaded}));
    QCOMPARE(f.model_blob(), pattern(88, 77));
}

void tst_virtual_io_module::default_records()
{
    virtual_io_fixture f(hex("02 01 02"));
    f.dev().settings.clear();
    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(6);
    QCOMPARE(f.w->fetch_state, uint32_t(CKTQ_virtual_io::FETCH_KNOWN));
    QCOMPARE(f.model_blob().mid(32), hex("00 00 00 00 01 00 00 00  00 00 00 00 01 00 00 00"
                                         "00 00 00 00 00 00 00 00"
                                         "00 00 00 00 00 00 00 00 00 00 00 00"
                                         "00 01 00 00 00 01 00 00"));
}

void tst_virtual_io_module::switched_off_before_load_refuses()
{
    virtual_io_fixture f;
    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.r.ticks(6);
    f.dev().state = 1;
    f.r.ticks(3);
    QVERIFY(!f.w->settings_fetch.needed);
    f.texts();
    f.w->send_settings();
    f.r.tick();
    QCOMPARE(f.texts(), QStringList{kWait});
    QCOMPARE(f.r.sim.count_requests(vio_index, 8), 0);
}

void tst_virtual_io_module::write_acknowledged_and_refused()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.texts();
    f.written();
    f.r.tick();
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "2 настройки изменены"}));
    f.r.sim.faults.refuse_codes.insert(8);
    f.written();
    f.r.tick();
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "3 в изменении настроек отказано"}));
}

void tst_virtual_io_module::counts_while_loaded_change_nothing_data()
{
    QTest::addColumn<QByteArray>("counts");
    QTest::newRow("a copy") << hex("03 02 01");
    QTest::newRow("other counts") << hex("05 01 00");
    QTest::newRow("short") << hex("03 02");
    QTest::newRow("long") << hex("03 02 01 00");
    QTest::newRow("empty") << QByteArray();
}

// Counts nobody asked for once the blob is loaded (a copy of the answer
// taken, or any other): the records, the texts and the buttons stay as they are.
void tst_virtual_io_module::counts_while_loaded_change_nothing()
{
    QFETCH(QByteArray, counts);
    virtual_io_fixture f;
    f.dev().settings = pattern(88, 9);
    QVERIFY(f.run_until_loaded());
    f.r.sim.clear_log();
    f.texts();
    bool once = true;
    f.r.transport.rewrite = [&once, counts](QVector<SimRequest>& records) {
        if (once)
            records.append(SimRequest{vio_index, 20, counts});
        once = false;
    };
    f.r.ticks(2);
    QVERIFY(!once);
    QVERIFY(!f.w->settings_fetch.needed);
    QVERIFY(f.w->blob_loaded());
    QCOMPARE(int(f.w->n_logic_inputs), 3);
    QCOMPARE(f.model_blob(), pattern(88, 9));
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 0);
    QCOMPARE(f.r.sim.count_requests(vio_index, 7), 0);

    // "Установить" sends what is shown; "Обновить" reads the blob again.
    QCOMPARE(f.written(), pattern(88, 9));
    f.r.tick();
    f.dev().settings = pattern(88, 21);
    f.r.sim.clear_log();
    f.texts();
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn"), Qt::LeftButton);
    f.r.ticks(2);
    QCOMPARE(f.r.sim.count_requests(vio_index, 7), 1);
    QCOMPARE(f.model_blob(), pattern(88, 21));
    QCOMPARE(f.texts(), (QStringList{kAsked, kLoaded}));
}

void tst_virtual_io_module::answer_lost_once_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("gap");   // ticks from the lost ask to the next one
    QTest::newRow("counts: after the wait") << 20 << 10;
    // The line shows the loss two polls after the ask; then the paced turn.
    QTest::newRow("blob: at the paced poll after the line shows it lost") << 7 << 3;
}

// One answer lost on the line: asked again, and the page loads as usual.
void tst_virtual_io_module::answer_lost_once()
{
    QFETCH(int, code);
    QFETCH(int, gap);
    virtual_io_fixture f;
    f.dev().settings = pattern(88, 3);
    f.r.sim.faults.reply_on_attempt[uint8_t(code)] = 2;
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(vio_index, uint8_t(code)), 2);
    QVector<int> at;
    for (int i = 0; i < f.r.sim.packets.size(); ++i)
        for (const auto& rec : parse_packet(f.r.sim.packets[i]))
            if (rec.code == code)
                at << i;
    QCOMPARE(at[1] - at[0], gap);
    QCOMPARE(f.model_blob(), pattern(88, 3));
    QCOMPARE(f.texts(), (QStringList{kCounts, kAsked, kLoaded}));
}

// A second copy of the blob already taken: nothing asked for it, so an edit
// not yet sent stays, and nothing is logged.
void tst_virtual_io_module::blob_copy_keeps_an_edit()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    f.pick("VirtualIO_inputs_inv_CmbBx", 1);
    const QByteArray edited = f.model_blob();
    QVERIFY(edited != f.dev().settings);
    f.texts();
    bool once = true;
    f.r.transport.rewrite = [&f, &once](QVector<SimRequest>& records) {
        if (once)
            records.append(SimRequest{vio_index, 7, f.dev().settings});
        once = false;
    };
    f.r.ticks(2);
    QVERIFY(!once);
    QCOMPARE(f.model_blob(), edited);
    QCOMPARE(f.child("VirtualIO_inputs_inv_CmbBx")->currentIndex(), 1);
    QCOMPARE(f.texts(), QStringList());
    QCOMPARE(f.written(), edited);
}

void tst_virtual_io_module::shown_again_after_a_give_up_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("asks");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("counts") << 20 << 5 << QStringList{kCounts, kAsked, kLoaded};
    QTest::newRow("blob") << 7 << most_sends << (QStringList{kAsked, kLoaded});
}

// A question the device never answers ends with its failure text once; an
// answer after that changes nothing; the page shown after another page asks
// again and loads.
void tst_virtual_io_module::shown_again_after_a_give_up()
{
    QFETCH(int, code);
    QFETCH(int, asks);
    QFETCH(QStringList, after);
    virtual_io_fixture f;
    f.dev().settings = pattern(88, 6);
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    const QString failed = QStringLiteral("3 не удалось получить параметры модуля");
    QStringList texts;
    for (int i = 0; i < 300 && !texts.contains(failed); ++i) {
        f.r.tick();
        texts << f.texts();
    }
    QCOMPARE(texts.count(failed), 1);
    QCOMPARE(f.r.sim.count_requests(vio_index, uint8_t(code)), asks);

    const QByteArray late = code == 20 ? hex("03 02 01") : f.dev().settings;
    f.w->process_reply(reply_of(uint8_t(code), late));
    f.r.ticks(50);
    QCOMPARE(f.r.sim.count_requests(vio_index, uint8_t(code)), asks);
    QVERIFY(f.w->settings_fetch.needed);
    QVERIFY(!f.w->blob_loaded());
    QCOMPARE(f.texts(), QStringList());

    f.r.sim.faults.remove_line_fault(unheard);
    f.r.show_again(vio_index);
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(vio_index, uint8_t(code)), asks + 1);
    QCOMPARE(f.model_blob(), pattern(88, 6));
    QCOMPARE(f.texts(), after);
}

void tst_virtual_io_module::acknowledgement_faults_data()
{
    ack_fault_rows({
        {"VirtualIO_StateChange_Btn", 4, "состояние изменено"},
        {"VirtualIO_SettingsSet_Btn", 8, "настройки изменены"},
    });
}

void tst_virtual_io_module::acknowledgement_faults()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(QString, success);
    QFETCH(int, mode);
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    auto* b = f.child<QPushButton>(qPrintable(button));
    press_with_ack_fault(f.r, vio_index, uint8_t(code), ack_faults::mode(mode),
                         QStringLiteral("Виртуальные входы/выходы"), success,
                         [b] { QTest::mouseClick(b, Qt::LeftButton); });
    // A settings block goes again while its acknowledgement is lost.
    QCOMPARE(f.r.sim.count_requests(vio_index, uint8_t(code)),
             mode == ack_faults::lost && code == 8 ? write_sends : 1);
}

void tst_virtual_io_module::unsolicited_acknowledgements_log_nothing()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.texts();
    for (uint8_t code : {uint8_t(4), uint8_t(8)})
        for (const char* data : {"F0", "00"})
            f.w->process_reply(reply_of(code, hex(data)));
    QCOMPARE(f.texts(), QStringList());
}

// "Установить" the device neither applies nor answers: one "нет ответа на
// запрос", then the blob is fetched again and the page shows the device's.
void tst_virtual_io_module::lost_write_fetches_again()
{
    virtual_io_fixture f;
    f.dev().settings = pattern(88, 5);
    QVERIFY(f.run_until_loaded());
    f.r.tick();
    f.pick("VirtualIO_inputs_inv_CmbBx", f.child("VirtualIO_inputs_inv_CmbBx")->currentIndex() == 0 ? 1 : 0);
    QVERIFY(f.model_blob() != pattern(88, 5));
    f.texts();
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({8}));
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsSet_Btn"), Qt::LeftButton);
    f.r.ticks(settings_write_ticks);
    f.r.sim.faults.remove_line_fault(unheard);
    QCOMPARE(f.texts(), (QStringList{"0 изменение настроек модуля...", "3 нет ответа на запрос", kAsked, kLoaded}));
    QCOMPARE(f.model_blob(), pattern(88, 5));
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 1);
    QCOMPARE(f.r.sim.count_requests(vio_index, 8), write_sends);
}

// "Обновить" whose answer is lost is asked again, and ends.
void tst_virtual_io_module::lost_refresh_asked_again()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.texts();
    f.r.sim.clear_log();
    f.dev().settings = pattern(88, 9);
    f.r.sim.faults.reply_on_attempt[7] = 2;
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn"), Qt::LeftButton);
    f.r.ticks(6);
    QCOMPARE(f.r.sim.count_requests(vio_index, 7), 2);
    QCOMPARE(f.model_blob(), pattern(88, 9));
    QCOMPARE(f.texts(), (QStringList{kAsked, kLoaded}));

    // Never answered: given up after its tries, once.
    f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn"), Qt::LeftButton);
    // 49 sends, each re-ask waiting the line's answer time and a poll more
    // than the one before, then its paced turn: about 275 ticks.
    f.r.ticks(400);
    QCOMPARE(f.texts(), (QStringList{"0 обновление настроек модуля...",
                                     "3 не удалось получить параметры модуля"}));
}

// After a restored link the counts are asked again, then the blob, and the
// page shows what the device holds now.
void tst_virtual_io_module::restored_link_fetches_everything_again()
{
    virtual_io_fixture f;
    QVERIFY(f.run_until_loaded());
    f.texts();
    f.r.sim.clear_log();
    f.dev().blobs[QStringLiteral("counts")] = hex("01 01 01");
    f.dev().settings = pattern(f.blob_size(), 4);
    QVERIFY(lose_and_restore_link(f.r));
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 1);
    QCOMPARE(f.r.sim.count_requests(vio_index, 7), 1);
    QCOMPARE(int(f.w->n_logic_inputs), 1);
    QCOMPARE(f.model_blob(), pattern(f.blob_size(), 4));
    QCOMPARE(f.texts(), (QStringList{kCounts, kAsked, kLoaded}));
    QCOMPARE(f.r.sim.count_requests(vio_index, 8), 0);
}

void tst_virtual_io_module::load_fetches_the_blob_only_data()
{
    QTest::addColumn<bool>("loaded");   // the blob known, or the counts asked and not yet answered
    QTest::newRow("blob known") << true;
    QTest::newRow("counts on their way") << false;
}

// "Загрузить": the device loaded its stored records. The blob is fetched
// again; the counts are not asked again, and a counts question on its way is
// answered and taken as it is.
void tst_virtual_io_module::load_fetches_the_blob_only()
{
    QFETCH(bool, loaded);
    virtual_io_fixture f;
    f.dev().settings = pattern(f.blob_size(), 2);
    if (loaded) {
        QVERIFY(f.run_until_loaded());
    } else {
        for (int i = 0; i < 20 && f.r.sim.count_requests(vio_index, 20) == 0; ++i)
            f.r.tick();
        QCOMPARE(f.r.sim.count_requests(vio_index, 20), 1);
    }
    f.texts();
    f.r.sim.clear_log();
    f.dev().settings = pattern(f.blob_size(), 4);
    f.r.device.settings_reloaded_all();
    QVERIFY(f.run_until_loaded());
    QCOMPARE(f.r.sim.count_requests(vio_index, 20), 0);
    QCOMPARE(f.r.sim.count_requests(vio_index, 7), 1);
    QCOMPARE(f.model_blob(), pattern(f.blob_size(), 4));
    QCOMPARE(f.texts(), loaded ? (QStringList{kAsked, kLoaded}) : (QStringList{kCounts, kAsked, kLoaded}));
    QCOMPARE(f.r.sim.count_requests(vio_index, 8), 0);
}

void tst_virtual_io_module::blob_end_has_its_start_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"first load", "answer lost once", "wrong size once", "switched on again",
                            "Загрузить", "restored link", "Обновить"})
        QTest::newRow(how) << QString::fromUtf8(how);
}

// However the blob comes to be fetched, its "настройки модуля обновлены"
// follows its own start line, said once however often the blob is asked.
void tst_virtual_io_module::blob_end_has_its_start()
{
    QFETCH(QString, how);
    virtual_io_fixture f;
    f.dev().settings = pattern(88, 3);
    if (how == QStringLiteral("answer lost once"))
        f.r.sim.faults.reply_on_attempt[7] = 2;
    bool cut = how == QStringLiteral("wrong size once");
    f.r.transport.rewrite = [&cut](QVector<SimRequest>& records) {
        for (SimRequest& q : records)
            if (cut && q.module == vio_index && q.code == 7) {
                q.data.chop(1);
                cut = false;
            }
    };
    QVERIFY(f.run_until_loaded());
    QStringList texts = f.texts();
    const bool again = how == QStringLiteral("switched on again") || how == QStringLiteral("Загрузить")
        || how == QStringLiteral("restored link") || how == QStringLiteral("Обновить");
    if (again) {
        f.dev().settings = pattern(88, 3);
        if (how == QStringLiteral("switched on again")) {
            f.dev().state = 1;
            f.r.ticks(3);
            f.dev().state = 0;
        } else if (how == QStringLiteral("Загрузить")) {
            f.r.device.settings_reloaded_all();
        } else if (how == QStringLiteral("restored link")) {
            QVERIFY(lose_and_restore_link(f.r));
        } else {
            QTest::mouseClick(f.child<QPushButton>("VirtualIO_SettingsUpd_Btn"), Qt::LeftButton);
        }
        f.r.tick();
        QVERIFY(f.run_until_loaded());
        texts = f.texts();
    }
    QStringList fetch_lines;
    for (const QString& t : texts)
        if (t == kAsked || t == kLoaded)
            fetch_lines << t;
    QCOMPARE(fetch_lines, (QStringList{kAsked, kLoaded}));
    QCOMPARE(f.model_blob(), pattern(88, 3));
}

QTEST_MAIN(tst_virtual_io_module)
#include "tst_virtual_io_module.moc"
