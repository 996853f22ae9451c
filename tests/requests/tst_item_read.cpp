// A block read, then its items one after another with one code (keys,
// string chunks, table points, channel names): on a line whose answers come
// up to the end of the 500 ms, in bursts of polls, lost or unusable, each
// answer lands in its own item, a lost one costs one wait, and the read ends
// with its own word.
#include "requests/item_read.h"
#include "framework/system_log.h"
#include "fake_line.h"
#include "warning_guard.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

constexpr uint8_t block_code = 20;
constexpr uint8_t item_code = 21;
const char* const failure = "не удалось получить ключи";

QStringList drain()
{
    QStringList out;
    log_entry e;
    while (system_log.take(e))
        out << QStringLiteral("%1|%2").arg(e.text).arg(e.level);
    return out;
}

// The device behind the fake line: each packet's answer packet comes `late`
// ms after the packet went, in the order they went, with the state answer
// (so the line's order shows what it passed) and the answer of the read's
// ask in it, unless lose(n) drops the n-th ask's answer (from 0).
struct read_rig
{
    struct answer
    {
        uint8_t code;
        int item;
        ask_stamp went;
    };
    struct packet
    {
        int arrives;
        QVector<answer> answers;
    };

    fake_line line;
    item_read read{line.clock, failure};
    int late = 0;
    std::function<bool(int)> lose = [](int) { return false; };
    // An answer the read let through: the test's module says where it goes.
    std::function<void(const answer&)> taken;

    QVector<packet> on_line;
    QVector<answer> asks;   // every ask, in the order it went
    QVector<int> ask_at;    // the time each went
    int now = 0;

    void poll_at(int t)
    {
        now = t;
        line.poll_at(t, [&] {
            while (!on_line.isEmpty() && on_line.front().arrives <= t) {
                const packet p = on_line.takeFirst();
                line.clock.mark_answered();
                for (const answer& a : p.answers)
                    if (read.take(a.code) && taken)
                        taken(a);
                line.clock.answer_packet_done();
            }
        }, [&] {
            packet p{t + late, {}};
            read.send(QStringLiteral("Ключ"), [&](bool) {
                const answer a{read.code(), read.item(), line.clock.stamp()};
                if (!lose(asks.size()))
                    p.answers << a;
                asks << a;
                ask_at << t;
                return true;
            });
            line.clock.mark();
            on_line << p;
        });
    }
};

} // namespace

class tst_item_read : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    void each_answer_lands_in_its_own_item_data();
    void each_answer_lands_in_its_own_item();
    void a_lost_answer_costs_one_wait();
    void unusable_answers_end_with_the_reads_own_word();
    void an_answer_of_another_step_is_not_taken();
    void a_read_that_gave_up_asks_its_item_again();
};

void tst_item_read::each_answer_lands_in_its_own_item_data()
{
    QTest::addColumn<QVector<int>>("polls");
    QTest::addColumn<int>("late");   // ms every answer takes
    QTest::addColumn<int>("lost");   // every lost-th answer is lost (0: none)
    QTest::addColumn<int>("seed");   // 1 in 4 lost at random with this seed (0: none)
    QTest::addColumn<int>("fast");   // ms the first two answers take (0: late)
    for (int late : {480, 490, 499}) {
        QTest::addRow("10 ms polls, %d ms", late) << every_10_ms(60000) << late << 0 << 0 << 0;
        QTest::addRow("bursts, %d ms", late) << bursts(60000) << late << 0 << 0 << 0;
    }
    // Measured quick, the line turns slow: a re-ask goes while the ask
    // before it may still be answered, and either answer may come.
    for (int late : {300, 490})
        QTest::addRow("30 ms, then %d ms", late) << every_10_ms(60000) << late << 0 << 0 << 30;
    QTest::newRow("bursts, 30 ms, then 490 ms") << bursts(60000) << 490 << 0 << 0 << 30;
    QTest::newRow("every 4th lost, 490 ms") << every_10_ms(60000) << 490 << 4 << 0 << 0;
    QTest::newRow("every 4th lost, bursts, 100 ms") << bursts(60000) << 100 << 4 << 0 << 0;
    for (int seed : {1, 2, 3})
        QTest::addRow("1 in 4 lost at random, seed %d", seed) << every_10_ms(60000) << 200 << 0 << seed << 0;
}

// The block tells how many items follow; every answer the read takes is the
// answer of its current step's item, and no item is asked while an ask of
// another item of its code can still be answered.
void tst_item_read::each_answer_lands_in_its_own_item()
{
    QFETCH(QVector<int>, polls);
    QFETCH(int, late);
    QFETCH(int, lost);
    QFETCH(int, seed);
    QFETCH(int, fast);
    read_rig r;
    r.late = fast ? fast : late;
    QRandomGenerator lottery{quint32(seed)};
    if (lost)
        r.lose = [lost](int n) { return n % lost == lost - 1; };
    else if (seed)
        r.lose = [&lottery](int) { return lottery.bounded(4) == 0; };
    const int items = 5;
    QVector<int> got;   // items in the order their answers were taken
    bool done = false;
    r.taken = [&](const read_rig::answer& a) {
        QCOMPARE(a.code, r.read.code());
        QCOMPARE(a.item, r.read.item());
        if (a.code == block_code) {
            r.read.next(item_code, 0);
            return;
        }
        got << a.item;
        if (a.item + 1 < items)
            r.read.next(item_code, a.item + 1);
        else {
            r.read.finish();
            done = true;
        }
    };
    r.read.begin(block_code);
    int premature = 0;
    for (int t : polls) {
        if (done)
            break;
        const int before = r.asks.size();
        r.poll_at(t);
        if (r.asks.size() >= 2)
            r.late = late;
        if (r.asks.size() == before)
            continue;
        const read_rig::answer& a = r.asks.last();
        for (int i = 0; i < before; ++i)
            premature += r.asks[i].code == a.code && r.asks[i].item != a.item
                && r.line.clock.may_answer(r.asks[i].went);
    }
    QVERIFY(done);
    QCOMPARE(got, (QVector<int>{0, 1, 2, 3, 4}));
    QCOMPARE(premature, 0);
    QVERIFY(!r.read.active());
    QCOMPARE(drain(), QStringList());
    if (!lost && !seed && !fast)
        // Asked once a step but the first, which waits before the line is measured.
        QVERIFY2(r.asks.size() <= items + 2, qPrintable(QString::number(r.asks.size())));
}

// A 50 ms line that loses the third item's first answer: the line's order
// shows it lost with the next packet's answer, so it is asked again after
// the read's own wait (10 polls), not after 500 ms, and the whole read takes
// that wait more.
void tst_item_read::a_lost_answer_costs_one_wait()
{
    read_rig r;
    r.late = 50;
    int third = -1;
    r.lose = [&](int n) {
        if (third >= 0 || r.read.item() != 2)
            return false;
        third = n;
        return true;
    };
    int done_at = -1;
    r.taken = [&](const read_rig::answer& a) {
        if (a.item + 1 < 6)
            r.read.next(item_code, a.item + 1);
        else {
            r.read.finish();
            done_at = r.now;
        }
    };
    r.read.begin(item_code, 0);
    for (int t : every_10_ms(5000)) {
        r.poll_at(t);
        if (done_at >= 0)
            break;
    }
    QVERIFY(done_at > 0);
    QCOMPARE(r.asks.size(), 7);
    QCOMPARE(r.asks[third + 1].item, 2);
    const int re_ask_after = r.ask_at[third + 1] - r.ask_at[third];
    // Its packet's answer at 50 ms, the next packet's at 60 ms shows it lost.
    QCOMPARE(re_ask_after, 100);
    // Six items of 60 ms each (asked at the poll after the answer), and the wait.
    QVERIFY2(done_at <= 6 * 60 + 100, qPrintable(QString::number(done_at)));
    QCOMPARE(drain(), QStringList());
}

// Every answer of the wrong length: asked again, spaced a poll more each
// time (never in a burst), 1 + 4 asks, then the read's own failure text,
// not "нет ответа на запрос"; nothing more is asked.
void tst_item_read::unusable_answers_end_with_the_reads_own_word()
{
    read_rig r;
    r.late = 30;
    QVector<int> answered_at;
    r.taken = [&](const read_rig::answer&) {
        answered_at << r.now;
        r.read.wrong();
    };
    r.read.begin(item_code, 3);
    for (int t : every_10_ms(3000))
        r.poll_at(t);
    QCOMPARE(r.asks.size(), 5);
    for (const read_rig::answer& a : r.asks)
        QCOMPARE(a.item, 3);
    QCOMPARE(answered_at.size(), 5);
    for (int i = 1; i < r.asks.size(); ++i) {
        // The k-th re-ask waits k polls after the answer it follows.
        const int gap = r.ask_at[i] - answered_at[i - 1];
        QVERIFY2(gap >= 10 * i, qPrintable(QStringLiteral("%1: %2").arg(i).arg(gap)));
    }
    QVERIFY(r.read.given_up());
    QCOMPARE(drain(), QStringList{QStringLiteral("Ключ:  %1|3").arg(QString::fromUtf8(failure))});
}

// A late answer of the block's first ask, come after its re-ask's answer
// moved the read on, or a copy of an item's: not taken, and the read stays
// on its item; a code it never asked is nobody's.
void tst_item_read::an_answer_of_another_step_is_not_taken()
{
    read_rig r;
    // The answers are the test's own, taken as they would arrive.
    r.late = 1000000;
    int t = 0;
    // A first item answered in 20 ms: the line is measured quick.
    r.read.begin(item_code, 0);
    r.poll_at(t += 10);
    r.poll_at(t += 10);
    r.poll_at(t += 10);
    QVERIFY(r.read.take(item_code));
    // The block's ask goes unanswered until its re-ask has gone; both may
    // still be answered.
    r.read.next(block_code, 0);
    while (r.asks.size() < 3 && t < 1000)
        r.poll_at(t += 10);
    QCOMPARE(r.asks.size(), 3);
    QVERIFY(r.line.clock.may_answer(r.asks[1].went));
    QVERIFY(r.read.take(block_code));
    r.read.next(item_code, 1);
    // The other ask's answer: the block's again, not item 1's.
    QVERIFY(!r.read.take(block_code));
    QCOMPARE(r.read.code(), item_code);
    QCOMPARE(r.read.item(), 1);
    QVERIFY(!r.read.take(99));
    r.poll_at(t += 10);
    QVERIFY(r.read.answers_may_come());
    QVERIFY(r.read.take(item_code));
    r.read.next(item_code, 2);
    // Item 1's answer twice: the copy is nobody's.
    QVERIFY(!r.read.take(item_code));
    QCOMPARE(r.read.item(), 2);
    r.read.finish();
    QVERIFY(!r.read.active());
    QVERIFY(!r.read.take(item_code));
    QCOMPARE(drain(), QStringList());
}

// A silent device: the item's 1 + 4 asks, then the failure text. Asked again
// (the page shown again), the read asks the same item, and the answer that
// comes then is that item's; once finished, nothing may come any more after
// an answer's time.
void tst_item_read::a_read_that_gave_up_asks_its_item_again()
{
    read_rig r;
    r.late = 40;
    bool silent = true;
    r.lose = [&](int) { return silent; };
    QVector<int> got;
    r.taken = [&](const read_rig::answer& a) {
        got << a.item;
        r.read.finish();
    };
    r.read.begin(item_code, 4);
    int t = 0;
    while (t < 10000 && !r.read.given_up())
        r.poll_at(t += 10);
    QVERIFY(r.read.given_up());
    QCOMPARE(r.asks.size(), 5);
    QCOMPARE(drain(), QStringList{QStringLiteral("Ключ:  %1|3").arg(QString::fromUtf8(failure))});
    // Nothing more while it has given up.
    for (int i = 0; i < 60; ++i)
        r.poll_at(t += 10);
    QCOMPARE(r.asks.size(), 5);

    silent = false;
    QVERIFY(r.read.restart_if_given_up());
    QVERIFY(!r.read.restart_if_given_up());
    QCOMPARE(r.read.item(), 4);
    for (int i = 0; i < 10 && got.isEmpty(); ++i)
        r.poll_at(t += 10);
    QCOMPARE(got, QVector<int>{4});
    QCOMPARE(r.asks.size(), 6);
    QVERIFY(!r.read.active());
    QVERIFY(!r.read.answers_may_come());
    QCOMPARE(drain(), QStringList());
}

QTEST_GUILESS_MAIN(tst_item_read)
#include "tst_item_read.moc"
