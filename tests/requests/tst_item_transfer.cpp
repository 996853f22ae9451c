#include "framework/device_record.h"
#include "requests/item_transfer.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "link/packet_buffer.h"
#include "warning_guard.h"

#include <QtTest>
#include <deque>

namespace {
constexpr uint8_t block_code = 8;
constexpr uint8_t item_code = 30;

// The owner as a module is, with nothing of its own between its waits and
// the transfer.
struct owner_of_transfer : request_owner
{
    explicit owner_of_transfer(link_context* link)
        : request_owner(settings_series::module_settings, QStringLiteral("Модуль"), 0x010D, link, 1, nullptr)
    {
    }
    item_transfer transfer{*this, "не удалось", false};
};

record_descriptor ack(uint8_t code, const uint8_t* value)
{
    record_descriptor d;
    d.code = code;
    d.length = 1;
    d.data = value;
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
} // namespace

// One transfer of a block and `items` items driven step by step, the test
// acting as its module and the device. Each character of `events` is what
// happens before one step (the owner's waits step first, then the transfer):
//   -  nothing
//   A  the device's answer to the oldest write it has not answered: accepted
//   R  the same, refused               L  the same, lost on the line
//   C  a copy of the last answer       U  the transfer is left ("Обновить")
//   B  a new transfer begins ("Применить" again)
//   X  the transfer ends with its owner's text ("конец")
// `sends` gives, per step, what went: S the block, a digit that item, E the
// transfer ended unfinished, . nothing. `taken` gives, per A/R/C, how the
// answer was taken: y the transfer's, l a left write's, n none.
class tst_item_transfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    void init() { system_log.clear(); }

    void sequences_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("sends");
        QTest::addColumn<QString>("taken");
        QTest::addColumn<QStringList>("logs");

        // An answer's time: a receive more than 500 ms after the write went.
        const QString wait50(50, '.');
        QTest::newRow("written whole") << 2 << "-AAA" << "S01." << "yyy" << QStringList();
        QTest::newRow("a lost block acknowledgement: the block again after 51 steps")
            << 2 << "-L" + QString(50, '-') + "AAA" << "S" + wait50 + "S01." << "yyy" << QStringList();
        QTest::newRow("a lost item acknowledgement: the same item again after 51 steps")
            << 3 << "-AAL" + QString(50, '-') + "AA" << "S01" + wait50 + "12." << "yyyy" << QStringList();
        QTest::newRow("a refused item goes again at once") << 2 << "-ARAA" << "S001." << "yyyy" << QStringList();
        QTest::newRow("a refused block goes again at once") << 1 << "-RAA" << "SS0." << "yyy" << QStringList();
        QTest::newRow("a copy of an answer is none") << 2 << "-ACAA" << "S0.1." << "ynyy" << QStringList();
        QTest::newRow("a stray answer while idle is none") << 1 << "-AAC-" << "S0..." << "yyn" << QStringList();
        // The left block's answer is its own: the new block waits for it.
        QTest::newRow("left while the block's answer is on its way")
            << 1 << "-UBAAA" << "S..S0." << "lyy" << QStringList();
        QTest::newRow("left while an item's answer is on its way, then a new transfer")
            << 2 << "-AUBAAAA" << "S0.S.01." << "ylyyy" << QStringList();
        QTest::newRow("a second press while the block's answer is on its way")
            << 1 << "-BAAA" << "S.S0." << "lyy" << QStringList();
        // The left item's loss ends its own wait only: the new transfer's
        // first item goes once that ask's time is over.
        QTest::newRow("a left item lost while a new transfer runs")
            << 2 << "-AUBLA" + QString(50, '-') + "AA" << "S0.S" + QString(48, '.') + "0...1." << "yyyy"
            << QStringList{"Модуль:  нет ответа на запрос|3"};
        // Its wait ends with its word at the end of its time, 51 steps after it went.
        QTest::newRow("a left write whose answer is lost")
            << 1 << "-UL" + QString(49, '-') << "S" + QString(51, '.') << ""
            << QStringList{"Модуль:  нет ответа на запрос|3"};
        // Its end said, what it left ends quietly; its answer is still its own.
        QTest::newRow("a write lost after its transfer ended with its owner's text")
            << 1 << "-XL" + QString(49, '-') << "S" + QString(51, '.') << "" << QStringList{"Модуль:  конец|3"};
        QTest::newRow("a write answered after its transfer ended with its owner's text")
            << 1 << "-X-A" << "S..." << "l" << QStringList{"Модуль:  конец|3"};
        // A new transfer's block waits for the left one's time; the left
        // write's loss moves nothing of it.
        QTest::newRow("a left write lost, then a new transfer written whole")
            << 1 << "-UBL" + QString(48, '-') + "AA" << "S" + wait50 + "S0." << "yy"
            << QStringList{"Модуль:  нет ответа на запрос|3"};
    }
    void sequences()
    {
        QFETCH(int, items);
        QFETCH(QString, events);
        QFETCH(QString, sends);
        QFETCH(QString, taken);
        QFETCH(QStringList, logs);

        // Only its clock: the test is the line.
        link_context link;
        owner_of_transfer owner(&link);
        item_transfer& t = owner.transfer;
        std::deque<uint8_t> device;   // the codes of the writes it has not answered, oldest first
        uint8_t last_code = 0, last_value = 0;
        t.begin(block_code);

        QString did, took;
        for (QChar e : events) {
            const char c = e.toLatin1();
            if ((c == 'A' || c == 'R' || c == 'L') && !device.empty()) {
                last_code = device.front();
                device.pop_front();
                last_value = c == 'A' ? ACK_ACCEPTED : 0;
            }
            if (c == 'A' || c == 'R' || c == 'C') {
                const record_descriptor reply = ack(last_code, &last_value);
                const item_transfer::answer a = t.take(reply);
                took += a.outcome == item_transfer::ack_outcome::none ? 'n' : a.left ? 'l' : 'y';
                if (a.outcome == item_transfer::ack_outcome::refused && !a.left)
                    t.refused();
                else if (a.outcome == item_transfer::ack_outcome::accepted && !a.left) {
                    const int next = reply.code == block_code ? 0 : a.item + 1;
                    if (next < items)
                        t.next(item_code, next);
                    else
                        t.finish();
                }
            } else if (c == 'U') {
                t.leave();
            } else if (c == 'X') {
                t.end_with("конец");
            } else if (c == 'B') {
                t.begin(block_code);
            }
            link.clock.advance();
            link.clock.received();
            owner.step_acks();
            QChar went = '.';
            const auto r = t.step([&](bool) {
                device.push_back(t.code());
                went = t.code() == block_code ? QChar('S') : QChar('0' + t.item());
                return true;
            });
            did += r == item_transfer::step_result::ended ? QChar('E') : went;
        }
        QCOMPARE(did, sends);
        QCOMPARE(took, taken);
        QCOMPARE(drain(), logs);
    }

    void spent_sends_end_unfinished_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("logs");
        QTest::newRow("every answer lost")
            << false << QStringList{"Модуль:  нет ответа на запрос|3", "Модуль:  не удалось|3"};
        QTest::newRow("every answer refused") << true << QStringList{"Модуль:  не удалось|3"};
    }
    // An item that the device never takes: lost, it goes as often as a lost
    // read is asked (1 + 4 sends), each once its answer can no longer come;
    // refused, 49 sends, each at once. Then the transfer ends unfinished,
    // once, and sends nothing more; its start line is its first send's only.
    void spent_sends_end_unfinished()
    {
        QFETCH(bool, refused);
        QFETCH(QStringList, logs);
        // Only its clock: the test is the line.
        link_context link;
        owner_of_transfer owner(&link);
        item_transfer& t = owner.transfer;
        t.begin(block_code);
        int sent = 0, firsts = 0, steps = 0, ended_at = 0;
        for (; steps < 5000; ++steps) {
            if (refused && sent > 0 && t.awaiting()) {
                const uint8_t no = 0;
                if (t.take(ack(block_code, &no)).outcome == item_transfer::ack_outcome::refused)
                    t.refused();
            }
            link.clock.advance();
            link.clock.received();
            owner.step_acks();
            if (t.step([&](bool first) {
                    firsts += first;
                    return ++sent > 0;
                }) == item_transfer::step_result::ended) {
                ended_at = steps;
                break;
            }
        }
        QCOMPARE(sent, refused ? 49 : 5);
        QCOMPARE(firsts, 1);
        // Lost: each send once a receive more than 500 ms after it came.
        QCOMPARE(ended_at, refused ? 49 : 5 * 51);
        QVERIFY(!t.active());
        QCOMPARE(drain(), logs);
        const int spent = sent;
        for (int i = 0; i < 200; ++i) {
            link.clock.advance();
            link.clock.received();
            owner.step_acks();
            QCOMPARE(t.step([&](bool) { return ++sent > 0; }), item_transfer::step_result::idle);
        }
        QCOMPARE(sent, spent);
        QCOMPARE(drain(), QStringList());
    }

    // A send the queue refused is not counted and goes at the next step.
    void send_that_did_not_fit_goes_next_step()
    {
        // Only its clock: the test is the line.
        link_context link;
        owner_of_transfer owner(&link);
        item_transfer& t = owner.transfer;
        t.begin(block_code);
        int tries = 0;
        QString firsts;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(t.step([&](bool first) {
                firsts += first ? 'y' : 'n';
                return ++tries == 3;
            }), i < 2 ? item_transfer::step_result::waiting : item_transfer::step_result::sent);
        QCOMPARE(firsts, QStringLiteral("yyy"));
        QVERIFY(t.awaiting());
        const uint8_t yes = ACK_ACCEPTED;
        QCOMPARE(t.take(ack(block_code, &yes)).outcome, item_transfer::ack_outcome::accepted);
        QVERIFY(!t.awaiting());
    }
};

QTEST_MAIN(tst_item_transfer)
#include "tst_item_transfer.moc"
