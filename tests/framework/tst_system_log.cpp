/*
 * Tests the shared system_log queue and the helpers that turn an entry into a text line and a
 * level into a colour. The queue is one global object, so init() empties it before each test and
 * no test depends on another's messages. Messages go in through append() and come out oldest first
 * through take(), mostly by way of drain().
 */
#include "framework/system_log.h"
#include "warning_guard.h"

#include <QtTest>

class tst_system_log : public QObject
{
    Q_OBJECT

    QStringList drain()
    {
        QStringList out;
        log_entry e;
        // take() removes what it returns and gives false once the queue is empty, which ends the
        // loop.
        while (system_log.take(e))
            out << e.text;
        return out;
    }

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    void fifty_first_message_is_lost()
    {
        for (int i = 0; i < 51; ++i)
            system_log.append(QString::number(i), LOG_INFO);
        // A full queue drops the newcomer instead of overwriting the oldest: "50" is lost, "0"
        // stays.
        QCOMPARE(int(system_log.get_count()), 50);
        const QStringList got = drain();
        QCOMPARE(got.size(), 50);
        QCOMPARE(got.first(), QStringLiteral("0"));
        QCOMPARE(got.last(), QStringLiteral("49"));
    }

    void head_wraps_after_a_full_drain()
    {
        for (int i = 0; i < 7; ++i)
            system_log.append(QStringLiteral("a"), LOG_INFO);
        drain();
        // Needs clear() to have put the head back at 0.
        QCOMPARE(int(system_log.get_head()), 7);
        // Starting at slot 7, messages 0 to 42 fill slots 7 to 49 and 43 to 49 wrap into slots 0
        // to 6.
        for (int i = 0; i < 50; ++i)
            system_log.append(QString::number(i), LOG_INFO);
        const QStringList got = drain();
        QCOMPARE(got.size(), 50);
        QCOMPARE(got.first(), QStringLiteral("0"));
        QCOMPARE(got.last(), QStringLiteral("49"));
        QCOMPARE(int(system_log.get_head()), 7);   // back where it started
        system_log.append(QStringLiteral("next"), LOG_SUCCESS);
        log_entry e;
        QVERIFY(system_log.take(e));
        QCOMPARE(e.text, QStringLiteral("next"));
        QCOMPARE(int(e.level), int(LOG_SUCCESS));
        QVERIFY(e.time.isValid());
    }

    void line_format()
    {
        log_entry e;
        e.time = QTime(9, 5, 3, 250);
        e.text = QStringLiteral("Системный:  настройки успешно сохранены в память устройства");
        // The 250 ms are cut off, not rounded.
        QCOMPARE(log_line(e), QStringLiteral("09:05:03\tСистемный:  настройки успешно сохранены в память устройства\n"));
        e.time = QTime(23, 59, 59);
        e.text = QStringLiteral("x");
        QCOMPARE(log_line(e), QStringLiteral("23:59:59\tx\n"));
    }

    void colour_per_level_data()
    {
        QTest::addColumn<uint>("level");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("queued") << 0u << QColor(Qt::blue);
        QTest::newRow("information") << 1u << QColor(Qt::black);
        QTest::newRow("success") << 2u << QColor(Qt::darkGreen);
        QTest::newRow("failure") << 3u << QColor(Qt::red);
        // A level outside the known ones falls back to black.
        QTest::newRow("level 7") << 7u << QColor(Qt::black);
    }
    void colour_per_level()
    {
        QFETCH(uint, level);
        QFETCH(QColor, colour);
        QCOMPARE(log_colour(level), colour);
    }
};

QTEST_GUILESS_MAIN(tst_system_log)
#include "tst_system_log.moc"
