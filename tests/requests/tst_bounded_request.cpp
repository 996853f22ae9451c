#include "requests/awaited_acks.h"
#include "requests/bounded_request.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "warning_guard.h"

#include <QtTest>

// One bounded request driven step by step. Each character of `events` is what
// happens before one step:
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
        QTest::newRow("lost command ends") << 3 << false << 2 << 49 << "------" << "S..F.." << "";
        QTest::newRow("late answer to the first ask, then its copy")
            << 2 << true << 4 << 49 << "---AC-" << "S.s..." << "yn";
        QTest::newRow("stray copy before any ask") << 3 << true << 2 << 49 << "C" << "S" << "n";
        QTest::newRow("copy after the answer") << 3 << true << 2 << 49 << "-AC-" << "S..." << "yn";
        QTest::newRow("wrong length asked again at once")
            << 3 << true << 2 << 49 << "-W-A-" << "Ss..." << "yy";
        QTest::newRow("wrong lengths bounded by the tries")
            << 3 << true << 2 << 3 << "-WWWW-" << "SssF.." << "yyyn";
        QTest::newRow("refused command asked again, it was answered")
            << 3 << false << 2 << 49 << "-W---" << "Ss..F" << "y";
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
            << 1 << false << 0 << 49 << "-----" << "SF..." << "";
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
        bounded_request r(clock, "не удалось", request_rules::every_step());
        r.start();
        int sent = 0;
        for (int i = 0; i < 400; ++i, clock.advance())
            sent += r.step(QStringLiteral("М")) ? 1 : 0;
        QCOMPARE(sent, 49);
        QCOMPARE(drain(), QStringList{"М:  не удалось|3"});
        QVERIFY(r.given_up());
    }

    // A series renewed while under way has said its start; one renewed
    // after it gave up, or after its answer, says it again.
    void renewed_series_says_its_start_unless_under_way()
    {
        // A settings fetch: every series asks for the same block.
        request_rules rules = request_rules::every_step();
        rules.lost_asks = 0;
        link_clock clock;
        bounded_request r(clock, "не удалось", rules);
        const QString owner = QStringLiteral("М");
        bool first = false;
        r.start();
        QVERIFY(r.step(owner, &first) && first);
        r.renew();
        QVERIFY(r.step(owner, &first) && !first);
        clock.advance();
        QVERIFY(!r.step(owner));
        QVERIFY(r.given_up());
        drain();
        r.renew();
        QVERIFY(r.step(owner, &first) && first);
        r.answered();
        r.renew();
        QVERIFY(r.step(owner, &first) && first);
    }

    // An ask whose answer has not come within 500 ms of polls is closed,
    // stepped or not: a later answer is the series' own again. A restart of
    // the link closes every ask.
    void open_asks_close_after_their_time()
    {
        request_rules rules;
        rules.wait = 2;
        link_clock clock;
        bounded_request r(clock, "не удалось", rules);
        const QString owner = QStringLiteral("М");
        r.start();
        QVERIFY(r.step(owner));          // the first item, its answer lost
        clock.advance();
        clock.advance();
        QVERIFY(r.step(owner));          // asked again, answered
        QCOMPARE(r.open_asks(), 2);
        QVERIFY(r.take_answer());
        r.answered();
        // Nobody steps it: the re-ask's answer (a copy) may still come for 50 polls.
        for (int i = 0; i < 49; ++i)
            clock.advance();
        QCOMPARE(r.open_asks(), 1);
        clock.advance();
        QCOMPARE(r.open_asks(), 0);
        r.start();                       // the next item, asked at once
        QVERIFY(r.step(owner));
        QVERIFY(r.take_answer());

        r.start();
        QVERIFY(r.step(owner));
        clock.restart();
        QCOMPARE(r.open_asks(), 0);
        QVERIFY(!r.take_answer());
        // A command's ask stays open as long as its wait.
        bounded_request command(clock, nullptr, request_rules::command(200));
        command.start_sent();
        for (int i = 0; i < 199; ++i)
            clock.advance();
        QCOMPARE(command.open_asks(), 1);
        clock.advance();
        QCOMPARE(command.open_asks(), 0);
    }

    // The wait before a re-ask follows the answer time the line shows: a
    // clean line keeps the request's own wait, a slow one waits as long as
    // its answers take (with a margin), never past 500 ms, and a line that
    // becomes clean again comes back to the request's wait.
    void re_ask_wait_follows_the_line_data()
    {
        QTest::addColumn<QVector<int>>("answers");   // polls each answer took
        QTest::addColumn<int>("floor");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::newRow("nothing measured") << QVector<int>{} << 10 << 10 << 10;
        QTest::newRow("clean line") << QVector<int>(20, 1) << 10 << 10 << 10;
        QTest::newRow("clean line, a paced fetch's turn") << QVector<int>(20, 1) << 2 << 2 << 2;
        QTest::newRow("200 ms line") << QVector<int>(20, 20) << 10 << 21 << 24;
        QTest::newRow("200-300 ms line") << QVector<int>{20, 30, 25, 22, 28, 30, 20, 26, 24, 29} << 10 << 30
                                         << 50;
        QTest::newRow("line slower than an answer's time") << QVector<int>(20, 80) << 10 << 50 << 50;
        QVector<int> recovered(20, 25);
        recovered += QVector<int>(60, 1);
        QTest::newRow("slow, then clean again") << recovered << 10 << 10 << 10;
    }
    void re_ask_wait_follows_the_line()
    {
        QFETCH(QVector<int>, answers);
        QFETCH(int, floor);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        link_clock clock;
        for (int polls : answers)
            clock.measured(polls);
        const int wait = clock.answer_wait(floor);
        QVERIFY2(wait >= lowest && wait <= highest, qPrintable(QString::number(wait)));
    }

    // A read on a line whose answers take 20 polls: each item is asked once,
    // and the measure comes from the answers the request itself took.
    void slow_line_asks_each_item_once()
    {
        link_clock clock;
        bounded_request r(clock, "не удалось");
        const QString owner = QStringLiteral("М");
        QVector<int64_t> answer_at;   // polls at which an answer arrives
        int sends = 0, items = 0;
        r.start();
        for (int poll = 0; poll < 2000 && items < 30; ++poll, clock.advance()) {
            while (!answer_at.isEmpty() && answer_at.front() == clock.now()) {
                answer_at.removeFirst();
                if (r.take_answer()) {
                    r.answered();
                    ++items;
                    r.start();
                }
            }
            if (r.step(owner)) {
                ++sends;
                answer_at.append(clock.now() + 20);
            }
        }
        QCOMPARE(items, 30);
        // The first item is asked again before anything was measured.
        QVERIFY2(sends <= 32, qPrintable(QString::number(sends)));
        QVERIFY(drain().isEmpty());
    }

    // Acknowledgements: taken once per write, not after their wait, and
    // each code on its own.
    void acknowledgements_only_while_awaited()
    {
        const QString owner = QStringLiteral("М");
        link_clock clock;
        awaited_acks acks(clock);
        QVERIFY(!acks.take(8));
        acks.expect(owner, 8);
        acks.expect(owner, 8);
        QVERIFY(!acks.take(4));
        QVERIFY(acks.take(8));
        QVERIFY(acks.take(8));
        QVERIFY(!acks.take(8));

        // Two codes awaited at once: each answer ends its own wait only.
        acks.expect(owner, 8);
        acks.expect(owner, 4);
        QVERIFY(acks.take(4));
        QVERIFY(acks.waiting(8));
        QVERIFY(!acks.waiting(4));
        QVERIFY(acks.take(8));
        QCOMPARE(acks.count(), 0);

        // The last step of the wait still takes it; one more and it has ended.
        // 500 ms at the 10 ms poll.
        const int wait = 50;
        acks.expect(owner, 6);
        for (int i = 0; i < wait - 1; ++i)
            clock.advance(), acks.step(owner);
        QVERIFY(acks.take(6));
        QVERIFY(drain().isEmpty());
        acks.expect(owner, 6);
        QVector<int> lost;
        for (int i = 0; i < wait; ++i)
            clock.advance(), acks.step(owner, [&](uint8_t code) { lost.append(code); });
        QCOMPARE(lost, QVector<int>{6});
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
        QVERIFY(!acks.take(6));
        for (int i = 0; i < wait; ++i)
            clock.advance(), acks.step(owner);
        QVERIFY(drain().isEmpty());

        // A transfer's chunk waits as long, and ends with its own text.
        const ack_wait chunk{"не удалось синхронизовать пользовательские строки"};
        acks.expect(owner, 30, chunk);
        for (int i = 0; i < wait - 1; ++i)
            clock.advance(), acks.step(owner);
        QVERIFY(acks.take(30));
        acks.expect(owner, 30, chunk);
        for (int i = 0; i < wait; ++i)
            clock.advance(), acks.step(owner);
        QCOMPARE(drain(), QStringList{"М:  не удалось синхронизовать пользовательские строки|3"});

        // More writes on their way than entries: the newest are kept, and the
        // oldest ends with its word.
        for (int i = 0; i < awaited_acks::most + 2; ++i)
            acks.expect(owner, uint8_t(100 + i));
        QCOMPARE(drain(), (QStringList{"М:  нет ответа на запрос|3", "М:  нет ответа на запрос|3"}));
        QVERIFY(acks.take(uint8_t(100 + awaited_acks::most + 1)));
        QVERIFY(!acks.take(100));
        QVERIFY(acks.take(102));
    }

    // A background poll's wait (a measurement): its lost answer ends it and
    // tells its owner, with no word; released by a new transfer, or pushed
    // out by newer writes, it stays silent.
    void quiet_wait_says_nothing()
    {
        const QString owner = QStringLiteral("М");
        link_clock clock;
        awaited_acks acks(clock);
        ack_wait quiet;
        quiet.quiet = true;
        acks.expect(owner, 63, quiet);
        QVector<int> lost;
        for (int i = 0; i < 50; ++i)
            clock.advance(), acks.step(owner, [&](uint8_t code) { lost.append(code); });
        QCOMPARE(lost, QVector<int>{63});
        QCOMPARE(acks.count(), 0);
        acks.expect(owner, 63, quiet);
        acks.release(63);
        for (int i = 0; i < 50; ++i)
            clock.advance(), acks.step(owner);
        QCOMPARE(acks.count(), 0);
        acks.expect(owner, 63, quiet);
        for (int i = 0; i < awaited_acks::most; ++i)
            acks.expect(owner, 8);
        QVERIFY(!acks.waiting(63));
        QVERIFY(drain().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_bounded_request)
#include "tst_bounded_request.moc"
