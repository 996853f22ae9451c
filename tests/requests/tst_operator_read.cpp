// A value the operator reads with "Обновить": asked once a press, asked
// again when its answer is lost, an answer of another size asked again
// within the same bound and ended with a text that does not say "no
// answer", a press for another item never shown the earlier item's value.
#include "requests/operator_read.h"
#include "framework/system_log.h"
#include "link/link_clock.h"
#include "link/link_context.h"
#include "module_rig.h"
#include "warning_guard.h"

#include <QtTest>

namespace {
constexpr uint8_t code = 41;

struct reader : request_owner
{
    explicit reader(link_context* link)
        : request_owner(settings_series::module_settings, QStringLiteral("Модуль"), 0x010D, link, 1, nullptr)
    {
    }
    operator_read value{clock_of(link), code, 4, true};
};

record_descriptor answer_of(const QByteArray& data)
{
    record_descriptor d;
    d.code = code;
    d.length = uint8_t(data.size());
    d.data = reinterpret_cast<const uint8_t*>(data.constData());
    return d;
}

QStringList drain()
{
    QStringList out;
    log_entry e;
    while (system_log.take(e))
        out << QStringLiteral("%1|%2").arg(e.text).arg(e.level);
    return out;
}

// A device that answers every request of the code with `answer(item)`,
// the item byte it was asked for, at the next poll; what it was asked, in
// order, and what the owner took.
struct bench
{
    bench() { link.reset_tx(); }
    link_context link;
    reader owner{&link};
    QVector<int> asked;                 // item bytes, -1 without one
    QVector<QByteArray> on_line;        // answers of the last packet
    std::function<QByteArray(int)> answer = [](int item) { return QByteArray(4, char(item)); };
    std::function<bool(int)> lose = [](int) { return false; };   // by send
    QVector<operator_read::answer> took;
    QVector<QByteArray> values;

    void poll()
    {
        link.clock.advance();
        const QVector<QByteArray> arrived = on_line;
        on_line.clear();
        for (const QByteArray& a : arrived) {
            const operator_read::answer got = owner.value.take(answer_of(a));
            if (got != operator_read::answer::none) {
                took << got;
                values << a;
            }
        }
        link.clock.received();
        owner.value.poll(owner);
        packet_buffer sent;
        sent.init(link.tx_buffer, link.tx_packet.get_length(), false);
        sent.set_received_length(link.tx_packet.get_length());
        record_descriptor d;
        while (sent.has_records()) {
            sent.next_record(d);
            if (d.code != code)
                continue;
            const int item = d.length ? d.data[0] : -1;
            if (!lose(asked.size()))
                on_line << answer(item);
            asked << item;
        }
        link.clock.sent();
        link.next_tx();
    }
    void polls(int n)
    {
        for (int i = 0; i < n; ++i)
            poll();
    }
};
} // namespace

class tst_operator_read : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    // One press, one ask, logged once, its value taken.
    void press_reads_the_value()
    {
        bench b;
        b.owner.value.press();
        b.polls(3);
        QCOMPARE(b.asked, QVector<int>{-1});
        QCOMPARE(b.took, QVector<operator_read::answer>{operator_read::answer::value});
        QCOMPARE(drain(), QStringList{"Модуль:  запрос выполнения команды...|0"});
        // A second press while nothing is on its way reads again.
        b.owner.value.press();
        b.polls(3);
        QCOMPARE(b.asked.size(), 2);
    }

    // A lost answer is asked again; when every ask is lost the read ends
    // with "нет ответа на запрос", once.
    void lost_answers_asked_again_then_no_answer()
    {
        bench b;
        b.lose = [](int) { return true; };
        b.owner.value.press();
        b.polls(400);
        QCOMPARE(b.asked.size(), 5);
        QCOMPARE(drain(), (QStringList{"Модуль:  запрос выполнения команды...|0", "Модуль:  нет ответа на запрос|3"}));
        b.lose = [](int) { return false; };
        b.owner.value.press();
        b.polls(3);
        QCOMPARE(b.took.size(), 1);
    }

    // Answers of another size: asked again a poll, two polls … apart, never
    // in a burst, five asks at most, then a failure that is not "no answer".
    void wrong_sizes_asked_again_spaced_then_its_own_failure()
    {
        bench b;
        b.answer = [](int) { return QByteArray(3, '\x01'); };
        b.owner.value.press();
        b.polls(100);
        QCOMPARE(b.asked.size(), 5);
        QVERIFY(b.took.isEmpty());
        QCOMPARE(drain(), (QStringList{"Модуль:  запрос выполнения команды...|0",
                                       "Модуль:  не удалось выполнить команду|3"}));
    }

    // A refusal (one byte) ends the read as refused.
    void one_byte_is_a_refusal()
    {
        bench b;
        b.answer = [](int) { return QByteArray(1, '\0'); };
        b.owner.value.press(7);
        b.polls(3);
        QCOMPARE(b.took, QVector<operator_read::answer>{operator_read::answer::refused});
    }

    // Item A asked, then item B before A's answer came: A's answer is not
    // B's value, and B is asked with its own number.
    void another_item_never_takes_the_earlier_answer()
    {
        bench b;
        b.owner.value.press(1);
        b.poll();                    // A asked
        b.owner.value.press(2);      // B pressed while A's answer is on its way
        b.polls(4);
        QCOMPARE(b.asked, (QVector<int>{1, 2}));
        QCOMPARE(b.values, QVector<QByteArray>{QByteArray(4, '\x02')});
    }
};

QTEST_MAIN(tst_operator_read)
#include "tst_operator_read.moc"
