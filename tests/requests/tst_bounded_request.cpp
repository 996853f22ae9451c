#include "requests/bounded_request.h"
#include "framework/system_log.h"
#include "link/link_clock.h"
#include "warning_guard.h"

#include <QtTest>

namespace {
// A clean line's answer time, measured: a re-ask waits its own floor.
void measure_a_clean_line(link_clock& clock)
{
    for (int i = 0; i < 8; ++i) {
        clock.advance();
        const ask_stamp went = clock.stamp();
        clock.received();
        clock.advance();
        clock.measured(went);
        clock.received();
    }
}
} // namespace

// One bounded request driven step by step on a line whose answer time is
// measured. Each character of `events` is what happens before one step:
//   -  nothing
//   A  an answer arrives       W  an answer of the wrong length (or refused)
//   C  a copy of an answer     R  its page is shown again
//   N  the last send did not fit the packet
//   X  the answer taken, the series' next item is asked (a new series)
// `sends` gives, per step, what the step did: S the series' first send (the
// one that is logged), s a later send, F the failure text logged, . nothing.
// `taken` gives, per A/W/C event, whether the answer was taken (y) or not (n),
// and per R event whether a new series started (r) or not (-).
class tst_bounded_request : public QObject
{
    Q_OBJECT

    static QStringList drain()
    {
        QStringList out;
        log_entry e;
        while (system_log.take(e))
            out << QStringLiteral("%1|%2").arg(e.text).arg(e.level);
        return out;
    }

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    void sequences_data()
    {
        QTest::addColumn<int>("wait");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("lost_asks");
        QTest::addColumn<int>("most_sends");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("sends");
        QTest::addColumn<QString>("taken");

        QTest::newRow("answered at once") << 3 << true << 2 << 49 << "-A--" << "S..." << "y";
        QTest::newRow("lost read asked again, each wait a step longer, then given up")
            << 3 << true << 2 << 49 << "--------------" << "S..s...s....F." << "";
        // A loss that repeats every ten steps cannot take every ask.
        QTest::newRow("re-asks spaced 10, 11, 12, 13, 14")
            << 10 << true << 4 << 49 << QString(61, '-')
            << QString("S" + QString(9, '.') + "s" + QString(10, '.') + "s" + QString(11, '.') + "s"
                       + QString(12, '.') + "s" + QString(13, '.') + "F")
            << "";
        QTest::newRow("lost read answered on its second ask")
            << 3 << true << 2 << 49 << "----A--" << "S..s..." << "y";
        // More than its 3 polls, in time too: the receive after them.
        QTest::newRow("lost command ends") << 3 << false << 2 << 49 << "------" << "S...F." << "";
        QTest::newRow("late answer to the first ask, then its copy")
            << 2 << true << 4 << 49 << "---AC-" << "S.s..." << "yn";
        QTest::newRow("stray copy before any ask") << 3 << true << 2 << 49 << "C" << "S" << "n";
        QTest::newRow("copy after the answer") << 3 << true << 2 << 49 << "-AC-" << "S..." << "yn";
        // An answer that came is asked again, never in a burst: the next
        // poll, then a poll later each time, within the lost read's bound.
        QTest::newRow("wrong length asked again the next poll")
            << 3 << true << 2 << 49 << "-W-A-" << "S.s.." << "yy";
        QTest::newRow("wrong lengths spaced and bounded as lost reads are")
            << 3 << true << 2 << 49 << "-WWW--W" << "S.s..sF" << "ynyy";
        QTest::newRow("refused command asked again, it was answered")
            << 3 << false << 2 << 49 << "-W----" << "Ss...F" << "y";
        QTest::newRow("refused command bounded by its sends")
            << 3 << false << 2 << 3 << "-WWW" << "SssF" << "yyy";
        QTest::newRow("a send that did not fit goes next step, first again")
            << 3 << true << 2 << 49 << "-N-A" << "SS.." << "y";
        // The full packet refused a re-ask: the series said its start already.
        QTest::newRow("a re-ask that did not fit goes next step, not first again")
            << 2 << true << 2 << 49 << "---N-" << "S.ss." << "";
        // Its first ask waits twice the last wait that timed out (3 steps):
        // the line may have become slower than it was.
        QTest::newRow("page shown again after a give-up starts a new series")
            << 2 << true << 1 << 49 << "------R------" << "S.s..FS.....s" << "r";
        QTest::newRow("page shown again while asking changes nothing")
            << 3 << true << 2 << 49 << "-R-A" << "S..." << "-y";
        QTest::newRow("failure logged once per series")
            << 1 << false << 0 << 49 << "-----" << "S.F.." << "";
        // A line 20 ticks slow: the first ask's answer is taken; the next
        // item is asked only after the re-ask's answer (the copy) came, and
        // that copy is not the next item's.
        QTest::newRow("late answer, then the copy, then the next item")
            << 2 << true << 4 << 49 << "---AX-CA" << "S.s...S." << "yny";
        // An answer lost, the re-ask's taken: an answer of the earlier ask may
        // still come, so the next item waits; the one that comes is dropped
        // and the next item asked at once.
        QTest::newRow("lost answer: the next item waits for the earlier ask")
            << 3 << true << 4 << 49 << "----AX-C-A" << "S..s...S.." << "yny";
    }
    void sequences()
    {
        QFETCH(int, wait);
        QFETCH(bool, read);
        QFETCH(int, lost_asks);
        QFETCH(int, most_sends);
        QFETCH(QString, events);
        QFETCH(QString, sends);
        QFETCH(QString, taken);

        request_rules rules;
        rules.wait = wait;
        rules.read = read;
        rules.lost_asks = lost_asks;
        rules.most_sends = most_sends;
        link_clock clock;
        measure_a_clean_line(clock);
        bounded_request r(clock, "не удалось", rules);
        r.start();
        const QString owner = QStringLiteral("Модуль");

        QString did, took;
        for (QChar e : events) {
            clock.advance();
            switch (e.toLatin1()) {
            case 'A':
            case 'W':
            case 'C': {
                const bool ours = r.take_answer();
                took += ours ? 'y' : 'n';
                if (ours && e == 'A')
                    r.answered();
                else if (ours && e == 'W')
                    r.wrong();
                break;
            }
            case 'X':
                r.start();
                break;
            case 'R':
                took += r.restart_if_given_up() ? 'r' : '-';
                break;
            case 'N':
                r.not_sent();
                break;
            default:
                break;
            }
            clock.received();
            bool first = false;
            const bool send = r.step(owner, &first);
            const QStringList log = drain();
            if (send) {
                QVERIFY(log.isEmpty());
                did += first ? 'S' : 's';
            } else if (!log.isEmpty()) {
                QCOMPARE(log, QStringList{"Модуль:  не удалось|3"});
                did += 'F';
            } else {
                did += '.';
            }
        }
        QCOMPARE(did, sends);
        QCOMPARE(took, taken);
    }

    // A fetch that asks on every paced turn: 49 sends, the failure on the 50th turn.
    void every_step_fetch_gives_up_after_its_tries()
    {
        link_clock clock;
        measure_a_clean_line(clock);
        bounded_request r(clock, "не удалось", request_rules::every_step());
        r.start();
        int sent = 0;
        for (int i = 0; i < 400; ++i, clock.advance(), clock.received())
            sent += r.step(QStringLiteral("М")) ? 1 : 0;
        QCOMPARE(sent, 49);
        QCOMPARE(drain(), QStringList{"М:  не удалось|3"});
        QVERIFY(r.given_up());
    }

    // A series whose last answer came but could not be used ends with its
    // owner's text for that, never with "нет ответа на запрос"; one whose
    // last ask went unanswered ends with its failure text.
    void answered_series_never_says_no_answer()
    {
        request_rules rules;
        rules.wait = 2;
        rules.lost_asks = 1;
        link_clock clock;
        measure_a_clean_line(clock);
        bounded_request r(clock, bounded_request::no_answer, rules, "не удалось выполнить команду");
        const QString owner = QStringLiteral("М");
        r.start();
        QVERIFY(r.step(owner));
        for (int i = 0; i < 2; ++i) {
            clock.advance();
            QVERIFY(r.take_answer());
            r.wrong();
            clock.received();
            r.step(owner);
            clock.advance();
            clock.received();
            r.step(owner);
        }
        QCOMPARE(drain(), QStringList{"М:  не удалось выполнить команду|3"});
        // A re-ask lost after an unusable answer: its loss is what ends it.
        r.start();
        QVERIFY(r.step(owner));
        clock.advance();
        QVERIFY(r.take_answer());
        r.wrong();
        for (int i = 0; i < 20 && !r.given_up(); ++i, clock.advance())
            clock.received(), r.step(owner);
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
    }

    // A series renewed while under way has said its start; one renewed
    // after it gave up, or after its answer, says it again.
    void renewed_series_says_its_start_unless_under_way()
    {
        // A settings fetch: every series asks for the same block.
        request_rules rules = request_rules::every_step();
        rules.lost_asks = 0;
        link_clock clock;
        measure_a_clean_line(clock);
        bounded_request r(clock, "не удалось", rules);
        const QString owner = QStringLiteral("М");
        bool first = false;
        r.start();
        QVERIFY(r.step(owner, &first) && first);
        r.renew();
        QVERIFY(r.step(owner, &first) && !first);
        for (int i = 0; i < 3; ++i)
            clock.advance(), clock.received();
        QVERIFY(!r.step(owner));
        QVERIFY(r.given_up());
        drain();
        r.renew();
        QVERIFY(r.step(owner, &first) && first);
        r.answered();
        r.renew();
        QVERIFY(r.step(owner, &first) && first);
    }

    // An ask whose answer has not come within 500 ms and a poll is closed,
    // stepped or not: a later answer is the series' own again. A restart of
    // the link closes every ask; a command's stays open as long as its wait.
    void open_asks_close_after_their_time()
    {
        request_rules rules;
        rules.wait = 2;
        link_clock clock;
        measure_a_clean_line(clock);
        bounded_request r(clock, "не удалось", rules);
        const QString owner = QStringLiteral("М");
        auto poll = [&clock](int n) {
            for (int i = 0; i < n; ++i)
                clock.advance(), clock.received();
        };
        r.start();
        QVERIFY(r.step(owner));          // the first item, its answer lost
        poll(2);
        QVERIFY(r.step(owner));          // asked again, answered
        QCOMPARE(r.open_asks(), 2);
        QVERIFY(r.take_answer());
        r.answered();
        // Nobody steps it: the re-ask's answer (a copy) may still come until
        // a receive more than 500 ms after it went.
        poll(50);
        QCOMPARE(r.open_asks(), 1);
        r.start();
        QVERIFY(!r.step(owner));         // the next item waits for it
        poll(1);
        QCOMPARE(r.open_asks(), 0);
        QVERIFY(r.step(owner));          // and is asked at the poll it closed
        QVERIFY(r.take_answer());

        r.start();
        QVERIFY(r.step(owner));
        clock.restart();
        QCOMPARE(r.open_asks(), 0);
        QVERIFY(!r.take_answer());
        bounded_request command(clock, nullptr, request_rules::command(200));
        command.start_sent(clock.stamp());
        poll(200);
        QCOMPARE(command.open_asks(), 1);
        poll(1);
        QCOMPARE(command.open_asks(), 0);
    }

    // "Загрузить" while a fetch's answer is on its way, then the new
    // series' send does not fit the packet: it takes back its own ask, so
    // the old answer, with the block from before, is not the new series'.
    void send_that_did_not_fit_takes_back_its_own_ask()
    {
        link_clock clock;
        measure_a_clean_line(clock);
        bounded_request fetch(clock, "не удалось", request_rules::every_step());
        const QString owner = QStringLiteral("М");
        fetch.start();
        QVERIFY(fetch.step(owner));      // the block before "Загрузить", on its way
        clock.advance(), clock.received();
        fetch.renew();                   // "Загрузить" accepted
        QVERIFY(!fetch.send(owner, [](bool) { return false; }));   // the packet is full
        clock.advance();
        QVERIFY(!fetch.take_answer());   // the old block: not this series'
        clock.received();
        QVERIFY(fetch.send(owner, [](bool) { return true; }));
        clock.advance();
        QVERIFY(fetch.take_answer());
    }

    // A read on a line whose answers take 20 polls: each item is asked once,
    // the first too (nothing measured, it waits an answer's time), and the
    // measure comes from the answers the request itself took.
    void slow_line_asks_each_item_once()
    {
        link_clock clock;
        bounded_request r(clock, "не удалось");
        const QString owner = QStringLiteral("М");
        QVector<int64_t> answer_at;   // polls at which an answer arrives
        int sends = 0, items = 0;
        r.start();
        for (int poll = 0; poll < 2000 && items < 30; ++poll) {
            clock.advance();
            while (!answer_at.isEmpty() && answer_at.front() == clock.now()) {
                answer_at.removeFirst();
                if (r.take_answer()) {
                    r.answered();
                    if (++items < 30)
                        r.start();
                }
            }
            clock.received();
            if (r.step(owner)) {
                ++sends;
                answer_at.append(clock.now() + 20);
            }
        }
        QCOMPARE(items, 30);
        QCOMPARE(sends, 30);
        QVERIFY(drain().isEmpty());
    }

    // A line that answers every packet at the next poll, one answer of an
    // item lost: the line's order shows it lost at once, so the item is
    // asked again after its own wait (10 polls), and the next item goes at
    // the poll the re-ask is answered, not 500 ms later.
    void lost_answer_costs_the_next_item_one_wait()
    {
        link_clock clock;
        bounded_request r(clock, "не удалось");
        const QString owner = QStringLiteral("М");
        QVector<bool> carries;   // per packet: it asked, and the answer is not lost
        int items = 0, sends = 0, poll = 0;
        const int lose_send = 3;   // the third item's first ask
        QVector<int> item_done_at;
        r.start();
        for (; poll < 400 && items < 6; ++poll) {
            clock.advance();
            // The answer packet of the last packet: its state answer, and
            // the item's answer when it carried one.
            if (!carries.isEmpty()) {
                clock.mark_answered();
                if (carries.back() && r.take_answer()) {
                    r.answered();
                    item_done_at << poll;
                    if (++items < 6)
                        r.start();
                }
                clock.answer_packet_done();
            }
            clock.received();
            clock.mark();
            const bool asked = r.step(owner);
            sends += asked;
            carries << (asked && sends != lose_send);
            clock.sent();
        }
        QCOMPARE(items, 6);
        QCOMPARE(sends, 7);
        // One item after another, the lost one 10 polls later than the rest.
        QCOMPARE(item_done_at, (QVector<int>{1, 2, 13, 14, 15, 16}));
        QVERIFY(drain().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_bounded_request)
#include "tst_bounded_request.moc"
