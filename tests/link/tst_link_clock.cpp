// The link's clock on a time of the test's own: an ask can be answered until
// more than 500 ms and a poll more have passed since it went, however the
// polls come; the line's order closes it sooner; the answer time it measures
// is RFC 6298's.
#include "link/link_clock.h"
#include "requests/bounded_request.h"
#include "framework/system_log.h"
#include "fake_line.h"
#include "warning_guard.h"

#include <QtTest>


class tst_link_clock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    void ask_open_until_its_time_data();
    void ask_open_until_its_time();
    void each_answer_to_its_own_item_data();
    void each_answer_to_its_own_item();
    void line_order_closes_what_it_passed_data();
    void line_order_closes_what_it_passed();
    void an_answer_that_places_the_line();
    void answer_time_is_smoothed_exactly();
    void wait_follows_the_line_data();
    void wait_follows_the_line();
    void back_off_after_a_time_out();
    void restart_closes_everything();
};

void tst_link_clock::ask_open_until_its_time_data()
{
    QTest::addColumn<QVector<int>>("polls");    // poll times, ms after the send at 0
    QTest::addColumn<int>("arrives");           // an answer arrives this many ms after the send
    QTest::addColumn<bool>("taken");            // it can still be answered when it is read
    QTest::addColumn<int>("closed_at");         // the first poll (ms) after which it is closed
    QTest::newRow("10 ms polls, answer at 480") << every_10_ms(700) << 480 << true << 510;
    QTest::newRow("10 ms polls, answer at 499") << every_10_ms(700) << 499 << true << 510;
    QTest::newRow("10 ms polls, answer at 500") << every_10_ms(700) << 500 << true << 510;
    QTest::newRow("10 ms polls, answer at 505") << every_10_ms(700) << 505 << true << 510;
    QTest::newRow("10 ms polls, answer at 515") << every_10_ms(700) << 515 << false << 510;
    // Fifty polls are no answer's time: in bursts they pass in 400 ms.
    QTest::newRow("bursts, answer at 490") << bursts(800) << 490 << true << 510;
    QTest::newRow("bursts, answer at 499") << bursts(800) << 499 << true << 510;
    // A gap: the first receive after 499 ms still reads the answer.
    QTest::newRow("a gap, answer at 499") << QVector<int>{10, 20, 400, 900, 910} << 499 << true << 900;
    QTest::newRow("a gap, answer at 490") << QVector<int>{10, 450, 480, 620, 630} << 490 << true << 620;
}

// An ask stays open until a receive more than 500 ms after it went has been
// dispatched, however many polls that takes: whatever arrived within 500 ms
// is read as its answer, and after that nothing is.
void tst_link_clock::ask_open_until_its_time()
{
    QFETCH(QVector<int>, polls);
    QFETCH(int, arrives);
    QFETCH(bool, taken);
    QFETCH(int, closed_at);
    fake_line line;
    const ask_stamp went = line.clock.stamp();
    line.clock.sent();   // at 0
    int read = -1, closed = -1;
    bool open_when_read = false;
    for (int t : polls) {
        line.poll_at(t, [&] {
            if (read < 0 && t >= arrives) {
                read = t;
                open_when_read = line.clock.may_answer(went);
            }
        }, [&] {
            if (closed < 0 && !line.clock.may_answer(went))
                closed = t;
        });
    }
    QVERIFY(read > 0);
    QCOMPARE(open_when_read, taken);
    QCOMPARE(closed, closed_at);
    QVERIFY(line.clock.waited_past(went, answer_ms));
}

void tst_link_clock::each_answer_to_its_own_item_data()
{
    QTest::addColumn<QVector<int>>("polls");
    QTest::addColumn<int>("late");    // ms every answer takes
    for (int late : {480, 490, 499}) {
        QTest::addRow("10 ms polls, %d ms", late) << every_10_ms(40000) << late;
        QTest::addRow("bursts, %d ms", late) << bursts(40000) << late;
    }
    QTest::newRow("a 200 ms line with gaps")
        << [] {
               QVector<int> t = every_10_ms(40000);
               for (int i = t.size() - 1; i >= 5; i -= 37)
                   t.remove(i - 5, 5);
               return t;
           }()
        << 200;
}

// Items read one after another with one code (string chunks, keys, channel
// names) on a line whose every answer comes late, up to the end of the
// 500 ms: each item gets the answer to its own ask, the next item is not
// asked while an earlier ask can still be answered, and it is asked at the
// poll that ask is closed.
void tst_link_clock::each_answer_to_its_own_item()
{
    QFETCH(QVector<int>, polls);
    QFETCH(int, late);
    fake_line line;
    bounded_request read(line.clock, "не удалось");
    struct on_line
    {
        int arrives;
        int item;
    };
    QVector<on_line> answers;
    QVector<int> got;           // the item each taken answer was for
    QVector<int> asked_at;      // per item, when its first ask went
    int item = 0, sends = 0, premature = 0;
    const int items = 12;
    read.start();
    asked_at << 0;
    for (int t : polls) {
        if (item >= items)
            break;
        line.poll_at(t, [&] {
            while (!answers.isEmpty() && answers.front().arrives <= t) {
                const on_line a = answers.takeFirst();
                if (!read.take_answer())
                    continue;
                got << a.item;
                read.answered();
                if (++item < items) {
                    read.start();
                    asked_at << t;
                }
            }
        }, [&] {
            const bool earlier_open = read.open_asks() > 0 && read.sends() == 0;
            if (read.step(QStringLiteral("М"))) {
                premature += earlier_open;
                ++sends;
                answers.append({t + late, item});
            }
        });
    }
    QCOMPARE(got.size(), items);
    for (int i = 0; i < items; ++i)
        QCOMPARE(got[i], i);
    QCOMPARE(premature, 0);
    // Asked about once an item: the first before the line was measured.
    QVERIFY2(sends <= items + 2, qPrintable(QString::number(sends)));
    QCOMPARE(int(system_log.get_count()), 0);
}

void tst_link_clock::line_order_closes_what_it_passed_data()
{
    // What reaches the tool at each poll, the watched ask going in the
    // packet of the first poll: a the answer packet of the oldest packet not
    // yet answered (the ask's own record missing from it: lost), x that
    // answer packet lost whole, c a copy of the answer packet last
    // delivered, - nothing. `open`: per poll, o while the ask can still be
    // answered after that poll, . once it cannot.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("open");
    // Its packet's answer came without its answer: the next one shows it.
    QTest::newRow("a clean line") << "-aaaa" << "oo...";
    // A packet lost whole keeps its state request open: one packet later.
    QTest::newRow("its packet lost whole") << "-xaaaa" << "ooo...";
    QTest::newRow("the packet after it lost") << "-axaaa" << "ooo...";
    // A copy of an answer packet counts as the next one's answer, one packet
    // less: it closes only what the answer it copies had shown.
    QTest::newRow("a copy of its packet's answer") << "-acaaa" << "oo....";
    // A silent line shows nothing: the time closes it.
    QTest::newRow("silence") << QString(60, '-') << QString(51, 'o') + QString(9, '.');
}

// The state request in every packet tells how far the line has answered:
// every packet before the one an answer packet answers has been answered or
// lost, and that closes their asks at once; a lost or copied answer packet
// never closes an ask whose answer can still come.
void tst_link_clock::line_order_closes_what_it_passed()
{
    QFETCH(QString, line);
    QFETCH(QString, open);
    fake_line l;
    ask_stamp watched;
    QVector<int64_t> unanswered;   // packets sent, not yet answered or lost
    int64_t last_delivered = -1;
    QString got;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line[i].toLatin1();
        l.poll_at(10 * (i + 1), [&] {
            if (c == 'c' && last_delivered >= 0) {
                l.clock.mark_answered();
                l.clock.answer_packet_done();
            } else if ((c == 'a' || c == 'x') && !unanswered.isEmpty()) {
                last_delivered = unanswered.takeFirst();
                if (c == 'a') {
                    l.clock.mark_answered();
                    l.clock.answer_packet_done();
                }
            }
        }, [&] {
            if (i == 0)
                watched = l.clock.stamp();
            l.clock.mark();
            unanswered.append(l.clock.stamp().packet);
        });
        got += l.clock.may_answer(watched) ? 'o' : '.';
    }
    QCOMPARE(got, open);
}

// Answer packets lost whole leave the count of state answers behind, by one
// packet each: an answer that only one packet can have carried (the answer of
// the one ask then open of a request) puts it right, so a later loss is known
// as soon as on a line that never lost a packet.
void tst_link_clock::an_answer_that_places_the_line()
{
    fake_line l;
    QVector<ask_stamp> went;   // per packet
    int answered = 0;          // answer packets delivered
    int watched_closed = -1;
    // Packet k goes at poll k; its answer packet comes at poll k + 1, those
    // of packets 0 to 2 lost whole. Packet 5's answer carries the answer of
    // an ask that only it carried; packet 6 carries the watched ask, whose
    // record its answer packet lacks.
    for (int poll = 0; poll < 16; ++poll) {
        l.poll_at(10 * (poll + 1), [&] {
            const int k = poll - 1;
            if (k < 3 || k >= went.size())
                return;
            ++answered;
            l.clock.mark_answered();
            if (k == 5)
                l.clock.answer_of(went[5]);
            l.clock.answer_packet_done();
        }, [&] {
            went << l.clock.stamp();
            l.clock.mark();
        });
        if (went.size() > 6 && watched_closed < 0 && !l.clock.may_answer(went[6]))
            watched_closed = poll;
    }
    QVERIFY(answered > 0);
    // As on a clean line: closed once the answer packet after its own came
    // (packet 7's, at poll 8).
    QCOMPARE(watched_closed, 8);
}

// The answer time measured as TCP's retransmission timer does (RFC 6298):
// the variation against the mean before the answer, then the mean, with
// gains of 1/4 and 1/8; the wait is the mean and four variations.
void tst_link_clock::answer_time_is_smoothed_exactly()
{
    fake_line line;
    // Nothing measured: an answer may take its whole time.
    QCOMPARE(line.clock.answer_wait_ms(), 500);
    int t = 0;
    for (int rtt : {50, 70, 60, 90}) {
        const ask_stamp went = line.clock.stamp();
        line.poll_at(t += 10);
        line.poll_at(t += rtt, [&] { line.clock.measured(went); });
    }
    // s = 58.0078, v = 23.9063: 58.0078 + 95.625 = 153.63.
    QCOMPARE(line.clock.answer_wait_ms(), 154);
    QCOMPARE(line.clock.first_wait_ms(), 154);
}

void tst_link_clock::wait_follows_the_line_data()
{
    QTest::addColumn<QVector<int>>("answers");   // ms each answer took
    QTest::addColumn<int>("lowest");
    QTest::addColumn<int>("highest");
    // A clean line: the answer comes with the next poll; its margin a poll.
    QTest::newRow("clean line") << QVector<int>(20, 10) << 20 << 30;
    QTest::newRow("200 ms line") << QVector<int>(20, 200) << 210 << 240;
    QTest::newRow("200-300 ms line") << QVector<int>{200, 300, 250, 220, 280, 300, 200, 260, 240, 290} << 300
                                     << 500;
    QTest::newRow("line slower than an answer's time") << QVector<int>(20, 800) << 500 << 500;
    QVector<int> recovered(20, 250);
    recovered += QVector<int>(60, 10);
    QTest::newRow("slow, then clean again") << recovered << 20 << 30;
}

// The wait follows the line: a slow line waits as long as its answers take
// (with a margin), never past 500 ms, and a line that becomes clean again
// comes back to a short wait.
void tst_link_clock::wait_follows_the_line()
{
    QFETCH(QVector<int>, answers);
    QFETCH(int, lowest);
    QFETCH(int, highest);
    fake_line line;
    int t = 0;
    for (int rtt : answers) {
        const ask_stamp went = line.clock.stamp();
        line.poll_at(t += 10);
        line.poll_at(t += rtt, [&] { line.clock.measured(went); });
    }
    const int wait = line.clock.answer_wait_ms();
    QVERIFY2(wait >= lowest && wait <= highest, qPrintable(QString::number(wait)));
}

// After a time-out a new request's first ask waits twice the wait that
// timed out, at most an answer's time, until an answer is measured again.
void tst_link_clock::back_off_after_a_time_out()
{
    fake_line line;
    ask_stamp went = line.clock.stamp();
    line.poll_at(10);
    line.poll_at(30, [&] { line.clock.measured(went); });
    // 20 ms and its margin of four variations of 10 ms.
    QCOMPARE(line.clock.answer_wait_ms(), 60);
    line.clock.timed_out(100);
    QCOMPARE(line.clock.first_wait_ms(), 200);
    QCOMPARE(line.clock.answer_wait_ms(), 60);
    line.clock.timed_out(300);
    QCOMPARE(line.clock.first_wait_ms(), 500);
    went = line.clock.stamp();
    line.poll_at(40);
    line.poll_at(60, [&] { line.clock.measured(went); });
    QCOMPARE(line.clock.first_wait_ms(), line.clock.answer_wait_ms());
}

// A restart (a restored or new connection) closes every ask, the line's
// order with it: what went before is never answered now.
void tst_link_clock::restart_closes_everything()
{
    fake_line line;
    const ask_stamp went = line.clock.stamp();
    line.poll_at(10, {}, [&] { line.clock.mark(); });
    QVERIFY(line.clock.may_answer(went));
    line.clock.restart();
    QVERIFY(!line.clock.may_answer(went));
    QVERIFY(line.clock.waited_past(went, answer_ms));
    // The state answers after it count from the new connection's packets.
    const ask_stamp now = line.clock.stamp();
    line.poll_at(20, [&] {
        line.clock.mark_answered();
        line.clock.answer_packet_done();
    }, [&] { line.clock.mark(); });
    QVERIFY(line.clock.may_answer(now));
}

QTEST_GUILESS_MAIN(tst_link_clock)
#include "tst_link_clock.moc"
