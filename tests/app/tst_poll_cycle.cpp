// The main window's tick, driven by the test with the timer stopped.
#include "link/request_queue.h"
#include "app_fixture.h"
#include "module_rig.h"
#include "framework/program_launcher.h"
#include "modules/system/module_system_wnd.h"
#include "warning_guard.h"

#include <QtTest>

using __ktq_module::CKTQ_module_interface;

namespace {

const QString kLost = QStringLiteral("Соединение потеряно. Попытка восстановления соединения...");
const QString kRestored = QStringLiteral("Соединение восстановлено");
const QString kClosed = QStringLiteral("Соединение разорвано");
// Failed receives at 10 ms polls before the link counts as lost: the first
// receive more than 500 ms after the first unanswered packet went.
constexpr int lost_after = 51;

// A window connected through a stub; its module list replaced by the given one.
struct poll_cycle_fixture
{
    MainWindow w;
    StubLink* transport = nullptr;

    poll_cycle_fixture()
    {
        stop_timer(w);
        transport = install(w, new StubLink);
    }
    link_context* link() { return w.get_link(); }
    device_record* device() { return w.get_device(); }

    void connect_device() { button(w, "Connection_Dis_Connect_Btn")->click(); }
    void use_modules(const QVector<CKTQ_module_interface*>& modules)
    {
        device()->clear_modules();
        device()->modules = modules;
    }
    void tick() { w.screen_update(); }
    void answer(const QByteArray& packet = QByteArray(1, '\0')) { transport->answers.enqueue(packet); }
    void fail() { transport->answers.enqueue(QByteArray()); }
};

// A transport whose reads bring several whole frames at once, as the serial
// and TCP transports find them after a slow tick: one receive per frame, a
// further one pending in between.
class FramesLink : public StubLink
{
public:
    bool frame_pending() const override { return !closed && !held.isEmpty(); }
    uint8_t receive(uint8_t* buffer) override
    {
        ++receive_calls;
        if (closed)
            return 0;
        if (held.isEmpty() && !reads.isEmpty())
            held = reads.dequeue();
        if (held.isEmpty())
            return 0;
        const QByteArray frame = held.takeFirst();
        std::memcpy(buffer, frame.constData(), size_t(frame.size()));
        return uint8_t(frame.size());
    }

    QQueue<QVector<QByteArray>> reads;   // per read, its frames' packets; empty: nothing came
    QVector<QByteArray> held;
};

} // namespace

class tst_poll_cycle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        install_warning_guard();
        fake_hid::reset();   // the window's own USB transport sees no devices
    }

    void first_tick_after_connect_only_sends();
    void closed_transport_only_refreshes();
    void packet_order();
    void mode_request_only_when_due_data();
    void mode_request_only_when_due();
    void lost_and_restored_data();
    void lost_and_restored();
    void restored_link_fetches_again();
    void disconnect_sends_once_more_then_closes_data();
    void disconnect_sends_once_more_then_closes();
    void new_connection_sends_nothing_of_the_old_one();
    void disconnect_sends_what_waits_first_data();
    void disconnect_sends_what_waits_first();
    void every_connection_waits_for_what_is_carried();
    void replies_routed_by_index();
    void modules_inserted_during_dispatch_get_later_records();
    void short_answer_after_long_one_yields_nothing_stale();
    void frames_of_one_read_dispatched_in_one_tick_data();
    void frames_of_one_read_dispatched_in_one_tick();
    void counters_pass_32_bits();
    void statistics_line();
    void status_per_state_data();
    void status_per_state();
    void outgoing_packet_sized_to_transport();
    void waits_end_on_every_page_data();
    void waits_end_on_every_page();
};

void tst_poll_cycle::first_tick_after_connect_only_sends()
{
    poll_cycle_fixture f;
    f.answer();   // would be read if the first tick received
    f.connect_device();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));
    QCOMPARE(f.link()->skip_receive, uint8_t(1));

    f.tick();
    QCOMPARE(f.transport->receive_calls, 0);
    QCOMPARE(f.transport->sent.size(), 1);
    QCOMPARE(f.link()->packets_total, 1);
    QCOMPARE(f.link()->packets_failed, 0);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));

    f.tick();
    QCOMPARE(f.transport->receive_calls, 1);
    QCOMPARE(f.transport->sent.size(), 2);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
}

void tst_poll_cycle::closed_transport_only_refreshes()
{
    poll_cycle_fixture f;
    auto* a = new StubModule(f.link(), 0, 40);
    f.use_modules({a});
    f.tick();
    f.tick();
    QCOMPARE(a->polls, 0);
    QCOMPARE(a->refreshes, 2);
    QCOMPARE(f.transport->sent.size(), 0);
    QCOMPARE(f.transport->receive_calls, 0);
    QCOMPARE(f.link()->packets_total, 0);
    QCOMPARE(widget<QLabel>(f.w, "ConnectionStatus_TxtLb")->text(),
             QStringLiteral("Пакетов всего: 0, из них с ошибкой: 0, макс. серия ошибок: 0"));
}

void tst_poll_cycle::packet_order()
{
    poll_cycle_fixture f;
    f.connect_device();
    QCOMPARE(f.device()->modules.size(), 1);   // discovery alone
    auto* a = new StubModule(f.link(), 0, 40);
    auto* b = new StubModule(f.link(), 1, 41);
    f.device()->insert_module(a);
    f.device()->insert_module(b);
    QCOMPARE(f.device()->modules.size(), 3);
    a->state = 0;

    // First tick: no answer yet, so no mode request; discovery asks for the device type.
    f.tick();
    QCOMPARE(codes_of(f.transport->sent.last()),
             QStringList({"0:3", "0:40", "1:41", "0:21"}));

    // The device-type answer reaches discovery at its list position, which
    // then asks for the next item in the same tick.
    f.answer(make_packet({{2, 21, hex("73 01")}}));
    const uint8_t op[2] = {1, 2};
    QVERIFY(f.link()->request(1, 77, op, 2, 1));   // an operator's click between ticks
    f.tick();
    QCOMPARE(codes_of(f.transport->sent.last()),
             QStringList({"1:77", "0:3", "0:5", "0:40", "1:41", "0:23"}));
    QCOMPARE(parse_packet(f.transport->sent.last()).first().data, QByteArray("\x01\x02", 2));
}

void tst_poll_cycle::mode_request_only_when_due_data()
{
    QTest::addColumn<int>("module_state");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("on, connected") << 0 << true << 0 << 0 << QStringList{"0:3", "0:5"};
    QTest::newRow("on, second module shown") << 0 << true << 0 << 1 << QStringList{"1:3", "1:5"};
    QTest::newRow("off, connected") << 1 << true << 0 << 0 << QStringList{"0:3"};
    QTest::newRow("on, no answer yet") << 0 << false << 0 << 0 << QStringList{"0:3"};
    // The measured tick fails its receive too: the 29th failure keeps the
    // state, the 30th drops it before the mode request would be queued.
    QTest::newRow("on, 50th failure") << 0 << true << lost_after - 2 << 0 << QStringList{"0:3", "0:5"};
    QTest::newRow("on, 51st failure") << 0 << true << lost_after - 1 << 0 << QStringList{"0:3"};
    QTest::newRow("shown index outside the list") << 0 << true << 0 << 5 << QStringList{"5:3"};
}

void tst_poll_cycle::mode_request_only_when_due()
{
    QFETCH(int, module_state);
    QFETCH(bool, answered);
    QFETCH(int, failures);
    QFETCH(int, current);
    QFETCH(QStringList, expected);

    poll_cycle_fixture f;
    f.connect_device();
    auto* a = new StubModule(f.link(), 0);
    auto* b = new StubModule(f.link(), 1);
    a->state = uint8_t(module_state);
    b->state = uint8_t(module_state);
    f.use_modules({a, b});

    f.tick();
    if (answered) {
        f.answer();
        f.tick();
    }
    for (int i = 0; i < failures; ++i)
        f.tick();

    f.device()->current_module = uint8_t(current);
    const int a_refreshes = a->refreshes;
    const int b_refreshes = b->refreshes;
    f.tick();
    QCOMPARE(codes_of(f.transport->sent.last()), expected);
    // Only the shown module is refreshed, and only when the list holds it.
    QCOMPARE(a->refreshes, a_refreshes + (current == 0 ? 1 : 0));
    QCOMPARE(b->refreshes, b_refreshes + (current == 1 ? 1 : 0));
}

void tst_poll_cycle::lost_and_restored_data()
{
    QTest::addColumn<bool>("answered_first");
    QTest::addColumn<int>("poll_time");   // ms from one tick to the next
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("lost_at");     // the failure that says the link is lost
    // 10 ms polls: the first receive more than 500 ms after the first packet
    // left unanswered went, at the 51st failure; a line may answer that late.
    QTest::newRow("50 from no answer") << false << 10 << lost_after - 1 << 0;
    QTest::newRow("51 from no answer") << false << 10 << lost_after << lost_after;
    QTest::newRow("50 from connected") << true << 10 << lost_after - 1 << 0;
    QTest::newRow("51 from connected") << true << 10 << lost_after << lost_after;
    QTest::newRow("75 from connected") << true << 10 << 75 << lost_after;
    // Slow polls: 500 ms pass sooner, and the 30 failed receives hold.
    QTest::newRow("29 slow polls") << true << 40 << 29 << 0;
    QTest::newRow("30 slow polls") << true << 40 << 30 << 30;
    // Polls in bursts (three within a millisecond, then a pause): their
    // count is not the time.
    QTest::newRow("bursts, 75 failures") << true << -1 << 75 << 0;
}

namespace {
int64_t poll_cycle_now = 0;
int64_t poll_cycle_time()
{
    return poll_cycle_now;
}
} // namespace

void tst_poll_cycle::lost_and_restored()
{
    QFETCH(bool, answered_first);
    QFETCH(int, poll_time);
    QFETCH(int, failures);
    QFETCH(int, lost_at);

    poll_cycle_fixture f;
    poll_cycle_now = 0;
    f.link()->clock.run_on(poll_cycle_time);
    int ticks = 0;
    auto tick = [&] {
        ++ticks;
        poll_cycle_now += poll_time >= 0 ? poll_time : (ticks % 3 == 0 ? 20 : 0);
        f.tick();
    };
    f.connect_device();
    f.use_modules({});
    tick();
    if (answered_first) {
        f.answer();
        tick();
    }
    const uint32_t before = f.link()->connection_state;
    const int said_at = lost_at > 0 ? lost_at : failures + 1;
    for (int i = 1; i <= failures; ++i) {
        tick();
        QCOMPARE(f.link()->error_series, i);
        // The state falls to "no connection" exactly when the link is lost.
        QCOMPARE(f.link()->connection_state, i < said_at ? before : uint32_t(CONNECTION_NONE));
        QCOMPARE(log_count(f.w, kLost), i < said_at ? 0 : 1);
    }
    const int lost_logged = lost_at > 0 ? 1 : 0;
    QCOMPARE(f.link()->packets_failed, failures);
    QCOMPARE(f.link()->max_error_series, failures);
    QCOMPARE(log_count(f.w, kLost), lost_logged);
    QCOMPARE(log_count(f.w, kRestored), 0);

    f.answer();
    tick();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    QCOMPARE(f.link()->error_series, 0);
    QCOMPARE(f.link()->max_error_series, failures);
    QCOMPARE(log_count(f.w, kRestored), lost_logged);

    // The link is never reopened: every tick kept sending.
    QCOMPARE(f.transport->open_calls, 1);
    QCOMPARE(f.transport->close_calls, 0);
    QCOMPARE(f.transport->sent.size(), 1 + (answered_first ? 1 : 0) + failures + 1);

    // A later answer logs nothing more.
    f.answer();
    tick();
    QCOMPARE(log_count(f.w, kRestored), lost_logged);
    QCOMPARE(log_count(f.w, kLost), lost_logged);
}

// After "Соединение восстановлено" the device may have restarted: the shown
// module and the system module fetch again at once, every other module when
// its page is next shown; a few failures that lose nothing change nothing.
void tst_poll_cycle::restored_link_fetches_again()
{
    poll_cycle_fixture f;
    f.connect_device();
    QVector<StubModule*> m;
    for (uint8_t i = 0; i < 4; ++i)
        m << new StubModule(f.link(), i);
    f.use_modules({m[0], m[1], m[2], m[3]});
    f.device()->current_module = 2;
    f.tick();
    auto fetched = [&] {
        QString out;
        for (StubModule* s : m)
            out += s->settings_fetch.needed ? '1' : '0';
        return out;
    };
    for (StubModule* s : m)
        s->settings_fetch.arrived();
    for (int i = 0; i < 29; ++i)
        f.tick();
    f.answer();
    f.tick();
    QCOMPARE(fetched(), QStringLiteral("0000"));

    for (int i = 0; i < lost_after; ++i)
        f.tick();
    QCOMPARE(fetched(), QStringLiteral("0000"));
    f.answer();
    f.tick();
    QCOMPARE(log_count(f.w, kRestored), 1);
    QCOMPARE(fetched(), QStringLiteral("1010"));

    f.device()->current_module = 1;
    f.answer();
    f.tick();
    QCOMPARE(fetched(), QStringLiteral("1110"));
    // Once only: shown again later, nothing is lost again.
    m[1]->settings_fetch.arrived();
    f.device()->current_module = 2;
    f.answer();
    f.tick();
    f.device()->current_module = 1;
    f.answer();
    f.tick();
    QCOMPARE(fetched(), QStringLiteral("1010"));
    for (int i = 0; i < 5; ++i) {
        f.answer();
        f.tick();
    }
    QCOMPARE(fetched(), QStringLiteral("1010"));
}

void tst_poll_cycle::disconnect_sends_once_more_then_closes_data()
{
    QTest::addColumn<bool>("answered");
    QTest::newRow("connected") << true;
    QTest::newRow("no answer yet") << false;
}

void tst_poll_cycle::disconnect_sends_once_more_then_closes()
{
    QFETCH(bool, answered);

    poll_cycle_fixture f;
    f.connect_device();
    auto* a = new StubModule(f.link(), 0, 40);
    f.use_modules({a});
    f.tick();
    if (answered) {
        f.answer();
        f.tick();
    }
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Отключить"));

    button(f.w, "Connection_Dis_Connect_Btn")->click();
    QCOMPARE(f.link()->disconnect_request, uint8_t(1));
    QCOMPARE(f.transport->close_calls, 0);
    QCOMPARE(f.link()->connection_state, answered ? uint32_t(CONNECTION_CONNECTED) : uint32_t(CONNECTION_NONE));
    f.answer(make_packet({{0, 7, hex("2A")}}));
    QCOMPARE(a->replies.size(), 0);
    f.tick();
    // The closing tick still dispatched what it received.
    QCOMPARE(a->replies.size(), 1);
    QCOMPARE(a->replies[0].code, uint8_t(7));
    QCOMPARE(a->replies[0].data, hex("2A"));

    // That tick was the last one: it received, dispatched, polled, sent, then closed.
    QCOMPARE(f.transport->close_calls, 1);
    QCOMPARE(f.transport->closed, uint32_t(1));
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    const QStringList log = log_texts(f.w);
    QCOMPARE(log.mid(log.size() - 2), QStringList({"Отключение...", kClosed}));
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), QStringLiteral("Подключить"));
    const int sent = f.transport->sent.size();
    const int receives = f.transport->receive_calls;
    const int polls = a->polls;
    QCOMPARE(sent, answered ? 3 : 2);
    QCOMPARE(receives, sent - 1);
    QCOMPARE(polls, sent);
    QCOMPARE(codes_of(f.transport->sent.last()), QStringList({"0:3", "0:40"}));

    for (int i = 0; i < 3; ++i)
        f.tick();
    QCOMPARE(f.transport->sent.size(), sent);
    QCOMPARE(f.transport->receive_calls, receives);
    QCOMPARE(a->polls, polls);
    QCOMPARE(f.transport->close_calls, 1);
    QCOMPARE(log_count(f.w, kClosed), 1);
    // The request stays set until the next connect.
    QCOMPARE(f.link()->disconnect_request, uint8_t(1));
}

// Two settings blocks queued after the link closed: the second one waits
// for a next packet that never comes. The next device connected gets none of it.
void tst_poll_cycle::new_connection_sends_nothing_of_the_old_one()
{
    poll_cycle_fixture f;
    f.connect_device();
    f.tick();
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    for (int t = 0; t < 3 && f.link()->connection_state != CONNECTION_DISCONNECTED; ++t)
        f.tick();
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    const QByteArray block(150, char(0x5A));
    QVERIFY(f.link()->request(2, 8, block.constData(), block.size(), 1));
    QVERIFY(f.link()->request(2, 8, block.constData(), block.size(), 1));
    QVERIFY(f.link()->queue.carried_count() > 0);

    f.connect_device();
    f.tick();
    QCOMPARE(codes_of(f.transport->sent.last()), QStringList({"0:3", "0:21"}));
    f.answer();
    f.tick();
    QVERIFY(!codes_of(f.transport->sent.last()).contains(QStringLiteral("2:8")));
}

void tst_poll_cycle::disconnect_sends_what_waits_first_data()
{
    QTest::addColumn<QString>("pressed");      // the system page's button
    QTest::addColumn<bool>("while_closing");   // pressed after the first closing tick
    QTest::addColumn<QStringList>("closing");  // the last packet's records
    QTest::newRow("Сохранить waiting at Отключить: in the closing packet")
        << "System_Settings_Save_Btn" << false << QStringList({"2:7", "0:25", "0:3"});
    QTest::newRow("Сохранить pressed while the link closes, behind a read that waits: postponed")
        << "System_Settings_Save_Btn" << true << QStringList({"2:7", "0:3"});
    QTest::newRow("Прошить waiting: in the closing packet")
        << "System_FirmwareUpd" << false << QStringList({"2:7", "0:112", "0:3"});
    QTest::newRow("one read waiting alone at Отключить: in the closing packet")
        << "" << false << QStringList({"2:7", "1:3"});
}

// Two large reads fill a tick's answers and the second waits for the next
// packet; the system page's command waits behind it. "Отключить" (or
// "Прошить") closes the link a tick later, once that tick has sent what
// waited; what waits past it is logged as postponed, never sent, nor after
// the next connect.
void tst_poll_cycle::disconnect_sends_what_waits_first()
{
    QFETCH(QString, pressed);
    QFETCH(bool, while_closing);
    QFETCH(QStringList, closing);
    const bool firmware = pressed == QStringLiteral("System_FirmwareUpd");
    // The download tool is there and starts, until the test ends.
    struct launcher_stub
    {
        launcher_stub()
        {
            program_launcher::set_find_function([](const QString&) { return true; });
            program_launcher::set_start_function([](const QString&) { return true; });
        }
        ~launcher_stub()
        {
            program_launcher::set_find_function({});
            program_launcher::set_start_function({});
        }
    } launcher;

    poll_cycle_fixture f;
    f.connect_device();
    auto* system = new module_system_wnd(nullptr, 0x0A00, f.link(), 0, device_identity(), f.device()->user_data);
    system->settings_fetch.needed = 0;
    auto* a = new StubModule(f.link(), 1);
    auto* b = new StubModule(f.link(), 2);
    a->settings_fetch.answer_size = 200;
    b->settings_fetch.answer_size = 200;
    f.use_modules({system, a, b});
    f.tick();
    f.answer();
    f.tick();
    auto press = [&] {
        if (!pressed.isEmpty())
            system->findChild<QAbstractButton*>(pressed)->click();
    };

    // With no button the page shown is another module's: nothing of the
    // shown page's own waits behind the carried read.
    if (pressed.isEmpty())
        f.device()->current_module = 1;
    a->request_settings();
    b->request_settings();
    if (!while_closing)
        press();
    QCOMPARE(f.link()->queue.carried_count(), while_closing || pressed.isEmpty() ? 1 : 2);
    if (!firmware)
        button(f.w, "Connection_Dis_Connect_Btn")->click();
    QCOMPARE(f.link()->disconnect_request, uint8_t(1));
    f.answer();
    f.tick();
    // The shown system page's state request waits behind the read, as its commands do.
    QCOMPARE(codes_of(f.transport->sent.last()),
             pressed.isEmpty() ? QStringList({"1:7", "1:3"}) : QStringList({"1:7"}));
    QCOMPARE(f.transport->close_calls, 0);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
    if (while_closing) {
        a->request_settings();
        press();
    }
    f.answer();
    f.tick();
    QCOMPARE(codes_of(f.transport->sent.last()), closing);
    QCOMPARE(f.transport->close_calls, 1);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
    QCOMPARE(f.link()->queue.carried_count(), 0);

    const QString queued = QStringLiteral("Системный:  запрос выполнения команды...");
    const QString postponed = QStringLiteral("Системный:  запрос выполнения команды отложен, т.к. буфер связи переполнен");
    const QString read = QStringLiteral("Заглушка:  обновление настроек модуля...");
    const QString read_postponed = QStringLiteral("Заглушка:  обновление настроек отложено, т.к. буфер связи переполнен");
    const QString closing_log = QStringLiteral("Отключение...");
    const QStringList tail = firmware ? QStringList({read, read, "Перевод устройства в режим программирования",
                                                     closing_log, kClosed})
        : while_closing               ? QStringList({closing_log, read, queued, read_postponed, postponed, kClosed})
        : pressed.isEmpty()           ? QStringList({read, read, closing_log, kClosed})
                                      : QStringList({read, read, queued, closing_log, kClosed});
    const QStringList log = log_texts(f.w);
    QCOMPARE(log.mid(log.size() - tail.size()), tail);
    if (while_closing) {
        // Logged as failures, in red.
        QTextDocument* doc = widget<QTextEdit>(f.w, "SystemLog_TxtEdt")->document();
        const QTextBlock last_postponed = doc->lastBlock().previous().previous();
        QVERIFY(last_postponed.text().endsWith(postponed));
        QCOMPARE(last_postponed.begin().fragment().charFormat().foreground().color(), log_colour(LOG_FAILURE));
    } else {
        QVERIFY(!log.join('\n').contains(QStringLiteral("отлож")));
    }

    const int closed_at = f.transport->sent.size();
    f.connect_device();
    for (int i = 0; i < 5; ++i) {
        f.answer();
        f.tick();
    }
    QVERIFY(f.transport->sent.size() > closed_at);
    for (int i = closed_at; i < f.transport->sent.size(); ++i)
        for (const QString& c : codes_of(f.transport->sent[i]))
            QVERIFY2(c != "0:25" && c != "0:112" && !c.endsWith(":7"), qPrintable(c));
    QCOMPARE(log_texts(f.w).count(postponed), while_closing ? 1 : 0);
}

// The close's one tick of waiting for what is carried is each connection's
// own: on the second connection too, "Отключить" waits a tick, and the
// settings write carried then goes in the closing packet instead of being
// dropped as postponed.
void tst_poll_cycle::every_connection_waits_for_what_is_carried()
{
    poll_cycle_fixture f;
    for (int connection = 1; connection <= 2; ++connection) {
        f.connect_device();
        auto* shown = new StubModule(f.link(), 0);
        auto* a = new StubModule(f.link(), 1);
        auto* b = new StubModule(f.link(), 2);
        f.use_modules({shown, a, b});
        f.tick();
        f.answer();
        f.tick();
        f.device()->current_module = 1;
        // Two blocks the packet cannot carry together: the second waits.
        const QByteArray block(150, char(0x5A));
        a->write_settings(reinterpret_cast<const uint8_t*>(block.constData()), uint8_t(block.size()));
        b->write_settings(reinterpret_cast<const uint8_t*>(block.constData()), uint8_t(block.size()));
        QCOMPARE(f.link()->queue.carried_count(), 1);
        const int closes = f.transport->close_calls;
        button(f.w, "Connection_Dis_Connect_Btn")->click();
        f.answer();
        f.tick();
        QVERIFY2(f.link()->connection_state == CONNECTION_CONNECTED, qPrintable(QString::number(connection)));
        QCOMPARE(f.transport->close_calls, closes);
        f.answer();
        f.tick();
        QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_DISCONNECTED));
        QCOMPARE(codes_of(f.transport->sent.last()), QStringList({"2:8", "1:3"}));
        QCOMPARE(f.transport->close_calls, closes + 1);
        const QString dropped =
            QStringLiteral("Заглушка:  изменение настроек модуля отложено, т.к. буфер связи переполнен");
        QCOMPARE(log_count(f.w, dropped), 0);
    }
}

void tst_poll_cycle::replies_routed_by_index()
{
    poll_cycle_fixture f;
    f.connect_device();
    auto* a = new StubModule(f.link(), 0);
    auto* c = new StubModule(f.link(), 2);
    f.use_modules({a, nullptr, c});
    f.tick();
    f.answer(make_packet({{0, 7, hex("01")},
                          {1, 8, hex("02")},     // a null entry
                          {3, 9, hex("03")},     // just past the list
                          {200, 10, hex("04")},  // far outside
                          {2, 11, hex("AA BB")},
                          {0, 12, {}}}));
    f.tick();
    QCOMPARE(a->replies.size(), 2);
    QCOMPARE(a->replies[0].code, uint8_t(7));
    QCOMPARE(a->replies[0].data, hex("01"));
    QCOMPARE(a->replies[1].code, uint8_t(12));
    QCOMPARE(a->replies[1].data, QByteArray());
    QCOMPARE(c->replies.size(), 1);
    QCOMPARE(c->replies[0].code, uint8_t(11));
    QCOMPARE(c->replies[0].data, hex("AA BB"));
    QCOMPARE(a->markers, QVector<uint8_t>({RECORD_MARKER, RECORD_MARKER}));

    // A failed receive dispatches nothing, not even what the buffer held.
    f.tick();
    QCOMPARE(a->replies.size(), 2);
    QCOMPARE(c->replies.size(), 1);
}

namespace {
// Takes the role discovery has: on its first reply it inserts a module ahead of itself.
class Inserter : public StubModule
{
public:
    Inserter(link_context* link, device_record* dev) : StubModule(link, 0), dev(dev) {}
    void process_reply(const record_descriptor& d) override
    {
        StubModule::process_reply(d);
        if (!inserted) {
            inserted = new StubModule(link, 0);
            dev->insert_module(inserted);
        }
    }
    device_record* dev;
    StubModule* inserted = nullptr;
};
} // namespace

void tst_poll_cycle::modules_inserted_during_dispatch_get_later_records()
{
    poll_cycle_fixture f;
    f.connect_device();
    auto* d = new Inserter(f.link(), f.device());
    f.use_modules({d});
    f.tick();
    f.answer(make_packet({{0, 50, {}}, {1, 51, {}}, {0, 52, {}}, {2, 53, {}}}));
    f.tick();
    QVERIFY(d->inserted);
    QCOMPARE(f.device()->modules.size(), 2);
    QCOMPARE(f.device()->modules.last(), static_cast<CKTQ_module_interface*>(d));
    QCOMPARE(d->replies.size(), 2);
    QCOMPARE(d->replies[0].code, uint8_t(50));
    QCOMPARE(d->replies[1].code, uint8_t(51));
    QCOMPARE(d->inserted->replies.size(), 1);
    QCOMPARE(d->inserted->replies[0].code, uint8_t(52));
    // The new module is polled in the same tick, ahead of the inserter.
    QCOMPARE(d->inserted->polls, 1);
}

// The receive buffer still holds the long answer behind the short one; only
// the received length keeps the reader from walking into it.
void tst_poll_cycle::short_answer_after_long_one_yields_nothing_stale()
{
    poll_cycle_fixture f;
    f.connect_device();
    auto* a = new StubModule(f.link(), 0);
    f.use_modules({a});
    f.tick();
    f.answer(make_packet({{0, 20, hex("01")}, {0, 21, hex("02")}, {0, 22, hex("03")}, {0, 23, hex("04")}}));
    f.tick();
    QCOMPARE(a->replies.size(), 4);

    // Claims four records, carries one.
    QByteArray short_answer = make_packet({{0, 30, hex("05")}});
    short_answer[0] = 4;
    f.answer(short_answer);
    f.tick();
    QCOMPARE(a->replies.size(), 5);
    QCOMPARE(a->replies[4].code, uint8_t(30));
    QCOMPARE(a->replies[4].data, hex("05"));
    QCOMPARE(f.link()->packets_failed, 0);
}

void tst_poll_cycle::frames_of_one_read_dispatched_in_one_tick_data()
{
    QTest::addColumn<QVector<QByteArray>>("frames");
    QTest::addColumn<QVector<int>>("codes");   // replies of the tick, in order
    QTest::addColumn<bool>("answered");
    const QByteArray empty;   // a frame that carried no packet
    QTest::newRow("one") << QVector<QByteArray>{make_packet({{0, 20, hex("01")}})} << QVector<int>{20} << true;
    QTest::newRow("three") << QVector<QByteArray>{make_packet({{0, 23, hex("01")}, {0, 21, {}}}),
                                                  make_packet({{0, 22, hex("02 03")}}),
                                                  make_packet({{0, 20, {}}})}
                           << QVector<int>{23, 21, 22, 20} << true;
    QTest::newRow("empty first, then one") << QVector<QByteArray>{empty, make_packet({{0, 24, {}}})}
                                           << QVector<int>{24} << true;
    QTest::newRow("one between empty ones") << QVector<QByteArray>{empty, make_packet({{0, 25, {}}}), empty}
                                            << QVector<int>{25} << true;
    QTest::newRow("only empty ones") << QVector<QByteArray>{empty, empty} << QVector<int>{} << false;
}

// A slow tick's read holds several answers: the tick takes every one, in
// order, and counts one answered receive; one without any packet, a failure.
void tst_poll_cycle::frames_of_one_read_dispatched_in_one_tick()
{
    QFETCH(QVector<QByteArray>, frames);
    QFETCH(QVector<int>, codes);
    QFETCH(bool, answered);
    poll_cycle_fixture f;
    auto* frames_link = new FramesLink;
    f.transport = install(f.w, frames_link);
    f.connect_device();
    auto* a = new StubModule(f.link(), 0);
    f.use_modules({a});
    f.tick();
    frames_link->reads.enqueue(frames);
    frames_link->reads.enqueue({make_packet({{0, 30, {}}})});
    f.tick();

    QVector<int> got;
    for (const SimRequest& reply : a->replies)
        got.append(reply.code);
    QCOMPARE(got, codes);
    QCOMPARE(frames_link->receive_calls, frames.size());
    QCOMPARE(f.link()->packets_failed, answered ? 0 : 1);
    QCOMPARE(f.link()->error_series, answered ? 0 : 1);
    QCOMPARE(f.link()->connection_state, uint32_t(answered ? CONNECTION_CONNECTED : CONNECTION_NONE));

    // The next read is the next tick's.
    f.tick();
    QCOMPARE(a->replies.last().code, uint8_t(30));
    QCOMPARE(f.link()->packets_failed, answered ? 0 : 1);
}

// Beyond 2^31 ticks the line goes on counting.
void tst_poll_cycle::counters_pass_32_bits()
{
    poll_cycle_fixture f;
    f.connect_device();
    f.use_modules({});
    f.tick();
    f.link()->packets_total = INT32_MAX;
    f.link()->packets_failed = INT32_MAX;
    f.link()->error_series = INT32_MAX;
    f.link()->max_error_series = INT32_MAX;
    f.fail();
    f.tick();
    QCOMPARE(widget<QLabel>(f.w, "ConnectionStatus_TxtLb")->text(),
             QStringLiteral("Пакетов всего: 2147483648, из них с ошибкой: 2147483648, "
                            "макс. серия ошибок: 2147483648"));
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_NONE));
    f.answer();
    f.tick();
    QCOMPARE(f.link()->error_series, 0);
    QCOMPARE(f.link()->connection_state, uint32_t(CONNECTION_CONNECTED));
}

void tst_poll_cycle::statistics_line()
{
    poll_cycle_fixture f;
    QLabel* stats = widget<QLabel>(f.w, "ConnectionStatus_TxtLb");
    QCOMPARE(stats->text(), QStringLiteral("TextLabel"));

    f.connect_device();
    f.use_modules({});
    f.tick();          // sends only
    f.fail();
    f.tick();
    f.fail();
    f.tick();
    f.answer();
    f.tick();
    f.fail();
    f.tick();
    QCOMPARE(stats->text(),
             QStringLiteral("Пакетов всего: 5, из них с ошибкой: 3, макс. серия ошибок: 2"));

    // A disconnect keeps the numbers; the next connect zeroes them.
    button(f.w, "Connection_Dis_Connect_Btn")->click();
    f.tick();
    f.tick();
    QCOMPARE(stats->text(),
             QStringLiteral("Пакетов всего: 6, из них с ошибкой: 4, макс. серия ошибок: 2"));
    f.connect_device();
    f.tick();
    QCOMPARE(stats->text(),
             QStringLiteral("Пакетов всего: 1, из них с ошибкой: 0, макс. серия ошибок: 0"));
}

void tst_poll_cycle::status_per_state_data()
{
    QTest::addColumn<QString>("stage");
    QTest::addColumn<uint>("state");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("pages_enabled");
    QTest::addColumn<bool>("controls_enabled");
    QTest::addColumn<QString>("button_text");

    const QString off = QStringLiteral("Состояние соединения: отключено");
    const QString none = QStringLiteral("Состояние соединения: нет соединения");
    const QString on = QStringLiteral("Состояние соединения: соединено");
    QTest::newRow("at start") << "start" << 2u << off << false << true << "Подключить";
    QTest::newRow("opened, no answer") << "opened" << 1u << none << true << false << "Отключить";
    QTest::newRow("answered") << "answered" << 0u << on << true << false << "Отключить";
    QTest::newRow("lost") << "lost" << 1u << none << true << false << "Отключить";
    QTest::newRow("after disconnect") << "closed" << 2u << off << false << true << "Подключить";
}

void tst_poll_cycle::status_per_state()
{
    QFETCH(QString, stage);
    QFETCH(uint, state);
    QFETCH(QString, status);
    QFETCH(bool, pages_enabled);
    QFETCH(bool, controls_enabled);
    QFETCH(QString, button_text);

    poll_cycle_fixture f;
    QCOMPARE(widget<QLabel>(f.w, "Connection_ConStatus_Txt")->text(),
             QStringLiteral("Состояние соединения: отключено"));
    if (stage != "start") {
        f.connect_device();
        f.use_modules({});
        f.tick();
        if (stage != "opened") {
            f.answer();
            f.tick();
        }
        if (stage == "lost")
            for (int i = 0; i < lost_after; ++i)
                f.tick();
        if (stage == "closed") {
            button(f.w, "Connection_Dis_Connect_Btn")->click();
            f.tick();
        }
    }
    // Every tick rewrites the widgets, even from a stale text.
    widget<QLabel>(f.w, "Connection_ConStatus_Txt")->setText(QString());
    f.tick();

    QCOMPARE(f.link()->connection_state, uint32_t(state));
    QCOMPARE(widget<QLabel>(f.w, "Connection_ConStatus_Txt")->text(), status);
    QCOMPARE(widget<QTabWidget>(f.w, "CtrlSwitch_TabBx")->isEnabled(), pages_enabled);
    QCOMPARE(button(f.w, "Connection_Dis_Connect_Btn")->text(), button_text);
    QVERIFY(button(f.w, "Connection_Dis_Connect_Btn")->isEnabled());
    for (const char* name : {"Connection_UsbSel_RdBtn", "Connection_ComSel_RdBtn",
                             "Connection_EthSel_RdBtn", "Connection_SettingsField_StkWdg",
                             "Connection_Refresh_Btn", "Connection_DeviceList_CmbBx"})
        QVERIFY2(widget<QWidget>(f.w, name)->isEnabled() == controls_enabled, name);
}

void tst_poll_cycle::outgoing_packet_sized_to_transport()
{
    // A request the transport could not carry is refused when queued.
    poll_cycle_fixture f;
    install(f.w, new StubLink(0, 20));
    f.transport = static_cast<StubLink*>(f.link()->transport);
    f.connect_device();
    QCOMPARE(int(f.link()->tx_packet.get_capacity()), 20);
    f.use_modules({});
    // The largest record beside the tick's own state and mode requests: 1 + 6 + 13 = 20.
    uint8_t data[11] = {};
    QVERIFY(!f.link()->request(0, 61, data, 11, 1));
    QVERIFY(f.link()->request(0, 60, data, 10, 1));
    QVERIFY(f.link()->request(0, 62, data, 3, 1));   // 1 + 13 + 6 = 20
    f.tick();
    // The tick's own state request did not fit; the packet went out as it
    // was, and the state request leads the next one.
    QCOMPARE(codes_of(f.transport->sent.last()), QStringList({"0:60", "0:62"}));
    QCOMPARE(int(f.link()->tx_packet.get_capacity()), 20);
    QCOMPARE(int(f.link()->tx_packet.get_length()), 4);
    f.tick();
    QCOMPARE(codes_of(f.transport->sent.last()).first(), QStringLiteral("0:3"));
}

void tst_poll_cycle::waits_end_on_every_page_data()
{
    QTest::addColumn<bool>("other_page");
    QTest::newRow("its page shown") << false;
    QTest::newRow("another page shown") << true;
}

// A write's acknowledgement is waited for on every tick whatever page is
// shown: one that never comes ends with its failure text, once, and not only
// when its page is shown again.
void tst_poll_cycle::waits_end_on_every_page()
{
    QFETCH(bool, other_page);
    module_rig r;
    r.sim.add_system_module();
    r.sim.add_module(0x0101);
    r.add(new StubModule(&r.link, 0));
    auto* writer = r.add(new StubModule(&r.link, 1));
    writer->name = QStringLiteral("Пишущий");
    r.show(1);
    r.ticks(2);
    r.take_logs();
    // The stub takes no acknowledgement: its wait can only run out.
    writer->set_state(1);
    if (other_page)
        r.show(0);
    const QString failed = QStringLiteral("3 Пишущий:  нет ответа на запрос");
    r.ticks(100);
    QCOMPARE(r.sent(1, 4), QVector<QByteArray>{QByteArray(1, '\x01')});
    QCOMPARE(r.log_lines().count(failed), 1);
    QCOMPARE(int(r.device.current_module), other_page ? 0 : 1);
    r.show(1);
    r.ticks(100);
    QCOMPARE(r.log_lines().count(failed), 1);
}

QTEST_MAIN(tst_poll_cycle)
#include "tst_poll_cycle.moc"
