// The acknowledgements an owner waits for: taken once per write while
// awaited, each code on its own, each ending with one word when its answer
// has not come within 500 ms and a poll; a transfer's left writes with
// their transfer and item.
#include "requests/awaited_acks.h"
#include "requests/bounded_request.h"
#include "framework/system_log.h"
#include "link/link_clock.h"
#include "warning_guard.h"

#include <QtTest>

namespace {
QStringList drain()
{
    QStringList out;
    log_entry e;
    while (system_log.take(e))
        out << QStringLiteral("%1|%2").arg(e.text).arg(e.level);
    return out;
}

// n polls of the owner, as the tick runs them: the clock moves, the answers
// are read, then the waits step.
void polls(link_clock& clock, awaited_acks& acks, int n, const std::function<void(uint8_t)>& lost = {})
{
    for (int i = 0; i < n; ++i) {
        clock.advance();
        clock.received();
        acks.step(QStringLiteral("М"), lost);
    }
}
} // namespace

class tst_awaited_acks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    // Taken once per write, not after their wait, and each code on its own.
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

        // 500 ms at the 10 ms poll: the 50th poll after it went still takes
        // it; after the 51st, whose receive came more than 500 ms after it
        // went, it has ended.
        acks.expect(owner, 6);
        polls(clock, acks, 50);
        QVERIFY(acks.take(6));
        QVERIFY(drain().isEmpty());
        acks.expect(owner, 6);
        QVector<int> lost;
        polls(clock, acks, 51, [&](uint8_t code) { lost.append(code); });
        QCOMPARE(lost, QVector<int>{6});
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
        QVERIFY(!acks.take(6));
        polls(clock, acks, 60);
        QVERIFY(drain().isEmpty());

        // A transfer's chunk waits as long, and ends with its own text.
        const ack_wait chunk{"не удалось синхронизовать пользовательские строки"};
        acks.expect(owner, 30, chunk);
        polls(clock, acks, 50);
        QVERIFY(acks.take(30));
        acks.expect(owner, 30, chunk);
        polls(clock, acks, 51);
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

    // Fifty polls in bursts are no answer's time: the wait holds until a
    // receive more than 500 ms after the write went.
    void wait_is_time_not_polls()
    {
        static int64_t now = 0;
        link_clock clock;
        clock.run_on([] { return now; });
        awaited_acks acks(clock);
        acks.expect(QStringLiteral("М"), 6);
        clock.sent();
        for (int i = 0; i < 120; ++i) {
            now += i % 10 == 9 ? 40 : 1;   // nine polls a millisecond apart, then a pause
            polls(clock, acks, 1);
            if (now <= 500)
                QVERIFY2(acks.waiting(6), qPrintable(QString::number(now)));
        }
        QVERIFY(!acks.waiting(6));
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
    }

    // A background poll's wait (a measurement): its lost answer ends it and
    // tells its owner, with no word; pushed out by newer writes, it stays
    // silent.
    void quiet_wait_says_nothing()
    {
        const QString owner = QStringLiteral("М");
        link_clock clock;
        awaited_acks acks(clock);
        ack_wait quiet;
        quiet.quiet = true;
        acks.expect(owner, 63, quiet);
        QVector<int> lost;
        polls(clock, acks, 51, [&](uint8_t code) { lost.append(code); });
        QCOMPARE(lost, QVector<int>{63});
        QCOMPARE(acks.count(), 0);
        acks.expect(owner, 63, quiet);
        for (int i = 0; i < awaited_acks::most; ++i)
            acks.expect(owner, 8);
        QVERIFY(!acks.waiting(63));
        QVERIFY(drain().isEmpty());
    }

    // A write abandoned by what sent it: its loss says "нет ответа на запрос"
    // in place of its own text.
    void released_wait_says_no_answer()
    {
        link_clock clock;
        awaited_acks acks(clock);
        acks.expect(QStringLiteral("М"), 30, ack_wait{"не удалось"});
        acks.release(30);
        polls(clock, acks, 51);
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
    }

    // A settings block whose acknowledgement is lost goes again, the same
    // bytes and quietly, 1 + 4 sends, each once its answer can no longer
    // come; then its one word. Not after a restart, nor where it would no
    // longer reach its owner: then its loss ends it.
    void a_lost_block_goes_again()
    {
        const QString owner = QStringLiteral("М");
        ack_wait block;
        block.settings = true;
        block.sends = 5;
        const QByteArray data("\x4d\x00", 2);
        for (const char* how : {"lost", "answered at the third", "restart", "no longer its owner's"}) {
            link_clock clock;
            awaited_acks acks(clock);
            QVector<QByteArray> again;
            QVector<int> again_at;
            int poll = 0;
            const awaited_acks::resend_fn resend = [&](uint8_t code, const QByteArray& d) -> bool {
                if (code != 8)
                    return false;
                again << d;
                again_at << poll;
                return true;
            };
            acks.expect(owner, 8, block, clock.stamp(), nullptr, 0, data);
            bool settings = false;
            for (; poll < 400 && acks.waiting(8); ++poll) {
                clock.advance();
                clock.received();
                if (QLatin1String(how) == QLatin1String("restart") && poll == 60)
                    clock.restart();
                if (QLatin1String(how) == QLatin1String("answered at the third") && again.size() == 2)
                    QVERIFY(acks.take(8));
                else
                    settings = acks.step(owner, {}, QLatin1String(how) == QLatin1String("no longer its owner's")
                                                        ? awaited_acks::resend_fn() : resend) || settings;
            }
            QVERIFY(!acks.waiting(8));
            for (const QByteArray& d : again)
                QCOMPARE(d, data);
            const QStringList words = drain();
            if (QLatin1String(how) == QLatin1String("lost")) {
                QCOMPARE(again.size(), 4);
                // Each once more than 500 ms and a poll have passed since the one before.
                QCOMPARE(again_at, (QVector<int>{50, 101, 152, 203}));
                QCOMPARE(poll, 255);
            } else if (QLatin1String(how) == QLatin1String("answered at the third")) {
                QCOMPARE(again.size(), 2);
                QVERIFY(words.isEmpty());
                QVERIFY(!settings);
                continue;
            } else if (QLatin1String(how) == QLatin1String("restart")) {
                QCOMPARE(again.size(), 1);
                QCOMPARE(poll, 61);
            } else {
                QVERIFY(again.isEmpty());
                QCOMPARE(poll, 51);
            }
            QCOMPARE(words, QStringList{"М:  нет ответа на запрос|3"});
            QVERIFY(settings);
        }
    }

    // A transfer's left write: its answer is the transfer's, with its item;
    // the owner's own answer of that code is not; once the transfer said
    // its end, or the link restarted, its loss says nothing.
    void left_writes_belong_to_their_transfer()
    {
        const QString owner = QStringLiteral("М");
        link_clock clock;
        awaited_acks acks(clock);
        const int transfer = 0, other = 0;
        acks.expect(owner, 30, ack_wait(), clock.stamp(), &transfer, 3);
        QVERIFY(!acks.take(30));
        QVERIFY(!acks.take(30, &other));
        int item = -1;
        QVERIFY(acks.take(30, &transfer, &item));
        QCOMPARE(item, 3);

        // Lost while its transfer goes on: its word.
        acks.expect(owner, 30, ack_wait(), clock.stamp(), &transfer, 4);
        QVector<int> lost;
        polls(clock, acks, 51, [&](uint8_t code) { lost.append(code); });
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
        // Not the owner's own: nothing of the owner's is told.
        QVERIFY(lost.isEmpty());

        // Two left writes of one code: each answer names its own item, the
        // older's first; the older lost, the newer's answer is still its own.
        for (bool older_lost : {false, true}) {
            acks.expect(owner, 31, ack_wait(), clock.stamp(), &transfer, 2);
            polls(clock, acks, 20);
            acks.expect(owner, 31, ack_wait(), clock.stamp(), &transfer, 3);
            if (older_lost) {
                polls(clock, acks, 32);
                QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});
            } else {
                QVERIFY(acks.take(31, &transfer, &item));
                QCOMPARE(item, 2);
            }
            QVERIFY(acks.take(31, &transfer, &item));
            QCOMPARE(item, 3);
            QVERIFY(!acks.waiting(31));
        }

        // The transfer has said its end: nothing after it.
        acks.expect(owner, 30, ack_wait(), clock.stamp(), &transfer, 5);
        acks.silence(&transfer);
        polls(clock, acks, 51);
        QVERIFY(drain().isEmpty());

        // The link restarted: no answer can come, and it says nothing.
        acks.expect(owner, 30, ack_wait(), clock.stamp(), &transfer, 6);
        acks.expect(owner, 8);
        clock.restart();
        polls(clock, acks, 51);
        QCOMPARE(drain(), QStringList{"М:  нет ответа на запрос|3"});   // the owner's own write
        QCOMPARE(acks.count(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_awaited_acks)
#include "tst_awaited_acks.moc"
