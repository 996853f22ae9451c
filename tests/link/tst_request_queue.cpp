// What the modules of one tick share: the outgoing packet and the answer packet.
#include "link/request_queue.h"
#include "SimDevice.h"
#include "warning_guard.h"

#include <QtTest>

namespace {
// One tick's packet over a transport with these limits.
struct tick
{
    uint8_t buf[255] = {};
    packet_buffer tx;
    request_queue q;
    int answer_capacity;

    tick(int out, int answers) : answer_capacity(answers)
    {
        tx.init(buf, uint16_t(out), true);
        q.start(tx, answers, false);
    }
    bool ask(uint8_t module, uint8_t code, int length, int answer,
             request_kind kind = request_kind::read)
    {
        const QByteArray data(length, char(code));
        return q.queue(tx, module, code, data.constData(), length, answer, kind);
    }
    // "module:code" of every record in the packet.
    QStringList records() const
    {
        QStringList out;
        for (const auto& r : parse_packet(QByteArray(reinterpret_cast<const char*>(buf), tx.get_length())))
            out << QStringLiteral("%1:%2").arg(r.module).arg(r.code);
        return out;
    }
    void next() { q.start(tx, answer_capacity, true); }
};
} // namespace

class tst_request_queue : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    // A large answer beside the live ones: what does not fit leads the next packet.
    void answer_budget_data()
    {
        QTest::addColumn<int>("answers");   // the transport's answer limit
        QTest::newRow("USB") << 249;
        QTest::newRow("RTU") << 251;
        QTest::newRow("MBAP") << 247;
    }
    void answer_budget()
    {
        QFETCH(int, answers);
        tick t(249, answers);
        QVERIFY(t.ask(0, 3, 0, 1));          // the tick's state and mode
        QVERIFY(t.ask(0, 5, 0, 1));
        QVERIFY(t.ask(1, 21, 1, 10));        // a live position
        QVERIFY(t.ask(12, 7, 0, 232));       // a math block: no room beside it
        QVERIFY(t.ask(13, 30, 0, 24));       // another module goes on
        QCOMPARE(t.records(), QStringList({"0:3", "0:5", "1:21", "13:30"}));
        QVERIFY(t.q.answers_queued() <= answers);

        t.next();
        QVERIFY(t.ask(0, 3, 0, 1));
        QVERIFY(t.ask(0, 5, 0, 1));
        QVERIFY(t.ask(1, 21, 1, 10));        // waits one tick behind the block
        QCOMPARE(t.records(), QStringList({"12:7", "0:3", "0:5"}));
        QVERIFY(t.q.answers_queued() <= answers);

        t.next();
        QCOMPARE(t.records(), QStringList({"1:21"}));
    }

    // A module's order is kept; the system module waits behind anything that waits.
    void order_kept()
    {
        tick t(249, 249);
        QVERIFY(t.ask(14, 10, 52, 200));    // takes most of the answer room
        QVERIFY(t.ask(14, 11, 0, 60));      // does not fit: waits
        QVERIFY(t.ask(14, 12, 0, 1));       // would fit, but comes after 14:11
        QVERIFY(t.ask(3, 21, 0, 1));        // another module goes on
        QVERIFY(t.ask(0, 25, 0, 1));        // saving everything comes after what waits
        QCOMPARE(t.records(), QStringList({"14:10", "3:21"}));
        t.next();
        QCOMPARE(t.records(), QStringList({"14:11", "14:12", "0:25"}));
    }

    // A live request asked again while its carried copy leads the packet goes once.
    void repeated_request_goes_once()
    {
        tick t(249, 249);
        QVERIFY(t.ask(5, 7, 0, 230));
        QVERIFY(t.ask(1, 21, 1, 10));       // carried
        t.next();
        QVERIFY(t.ask(1, 21, 1, 10));
        QCOMPARE(t.records(), QStringList({"1:21"}));
    }

    // A command given twice goes twice, whether its first copy waits in the
    // carry or already leads the packet; a read asked again goes once.
    void commands_are_never_merged_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("sent");
        QTest::newRow("command") << int(request_kind::command) << QStringList({"2:25", "2:25", "2:25"});
        QTest::newRow("read") << int(request_kind::read) << QStringList({"2:25"});
    }
    void commands_are_never_merged()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, sent);
        tick t(249, 249);
        QVERIFY(t.ask(5, 7, 0, 230));
        QVERIFY(t.ask(2, 25, 1, 20, request_kind(kind)));   // carried
        QVERIFY(t.ask(2, 25, 1, 20, request_kind(kind)));   // given again while it waits
        t.next();
        QVERIFY(t.ask(2, 25, 1, 20, request_kind(kind)));   // and again while it leads the packet
        QCOMPARE(t.records(), sent);
        t.next();
        QCOMPARE(t.records(), QStringList());
    }

    // The carry keeps room for the tick's own state and mode requests, by
    // record and by answer: what would take it is refused, and the next
    // packet holds both requests beside everything carried.
    void carry_leaves_room_for_state_and_mode_data()
    {
        QTest::addColumn<int>("length");   // of the second carried request
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("carried");
        // 1 + 6 + (120 + 3) + (length + 3) <= 249
        QTest::newRow("records: the most that leaves the room") << 116 << 20 << true;
        QTest::newRow("records: one byte more") << 117 << 20 << false;
        // 1 + 8 + (20 + 3) + ... with the first one's answer of 120: 1 + 8 + 123 + (answer + 3) <= 249
        QTest::newRow("answers: the most that leaves the room") << 0 << 114 << true;
        QTest::newRow("answers: one byte more") << 0 << 115 << false;
    }
    void carry_leaves_room_for_state_and_mode()
    {
        QFETCH(int, length);
        QFETCH(int, answer);
        QFETCH(bool, carried);
        tick t(249, 249);
        QVERIFY(t.ask(1, 7, 0, 230));                                   // fills this packet's answers
        QVERIFY(t.ask(2, 8, length == 0 ? 0 : 120, length == 0 ? 120 : 20, request_kind::command));
        QCOMPARE(t.ask(3, 8, length, answer, request_kind::command), carried);
        t.next();
        QVERIFY(t.ask(4, 3, 0, 1));
        QVERIFY(t.ask(4, 5, 0, 1));
        const QStringList head = carried ? QStringList({"2:8", "3:8"}) : QStringList({"2:8"});
        QCOMPARE(t.records(), head + QStringList({"4:3", "4:5"}));
        QVERIFY(t.q.answers_queued() <= 249);
    }

    // Over MBAP and RTU the answer packet is smaller than the outgoing one:
    // the carry is held to the answer packet, so the next packet still has
    // answer room for the tick's own state and mode requests.
    void carry_held_to_the_answer_packet_data()
    {
        QTest::addColumn<int>("answers");   // the transport's answer limit
        QTest::addColumn<int>("answer");    // of the second carried request
        QTest::addColumn<bool>("carried");
        // 1 + 8 + (120 + 3) + (answer + 3) <= answers
        QTest::newRow("MBAP: the most that leaves the room") << 247 << 112 << true;
        QTest::newRow("MBAP: one byte more") << 247 << 113 << false;
        QTest::newRow("MBAP: as much as a 255-byte packet would leave") << 247 << 120 << false;
        QTest::newRow("RTU: the most that leaves the room") << 251 << 116 << true;
        QTest::newRow("RTU: one byte more") << 251 << 117 << false;
        QTest::newRow("RTU: as much as a 255-byte packet would leave") << 251 << 120 << false;
    }
    void carry_held_to_the_answer_packet()
    {
        QFETCH(int, answers);
        QFETCH(int, answer);
        QFETCH(bool, carried);
        tick t(255, answers);
        QVERIFY(t.ask(1, 7, 0, 230));    // fills this packet's answers
        QVERIFY(t.ask(2, 8, 0, 120));    // carried
        QCOMPARE(t.ask(3, 8, 0, answer), carried);
        QCOMPARE(t.q.carried_count(), carried ? 2 : 1);

        t.next();
        QVERIFY(t.ask(0, 3, 0, 1));      // the tick's state and mode go in this packet
        QVERIFY(t.ask(0, 5, 0, 1));
        const QStringList head = carried ? QStringList({"2:8", "3:8"}) : QStringList({"2:8"});
        QCOMPARE(t.records(), head + QStringList({"0:3", "0:5"}));
        QCOMPARE(t.q.carried_count(), 0);
        QVERIFY(t.q.answers_queued() <= answers);
        t.next();
        QCOMPARE(t.records(), QStringList());
    }

    // A read merged with its copy while carried keeps the postponement text
    // whichever of the two was logged: should the link close first, it is
    // logged once.
    void merged_read_keeps_its_note_data()
    {
        QTest::addColumn<QString>("first");    // the owner of the first copy's note, empty: quiet
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("kept");     // the note dropping the carry gives back, empty: none
        QTest::newRow("quiet, then logged") << QString() << "Второй" << "Второй";
        QTest::newRow("logged, then quiet") << "Первый" << QString() << "Первый";
        QTest::newRow("logged twice") << "Первый" << "Первый" << "Первый";
        QTest::newRow("quiet twice") << QString() << QString() << QString();
    }
    void merged_read_keeps_its_note()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, kept);
        const auto note = [](const QString& owner) {
            return owner.isEmpty() ? request_note{} : request_note{owner, "later"};
        };
        tick t(255, 247);
        QVERIFY(t.ask(5, 7, 0, 230));    // fills the answers
        QVERIFY(t.q.queue(t.tx, 6, 7, nullptr, 0, 20, request_kind::read, note(first)));
        QVERIFY(t.q.queue(t.tx, 6, 7, nullptr, 0, 20, request_kind::read, note(second)));
        QCOMPARE(t.q.carried_count(), 1);
        const QVector<request_note> notes = t.q.drop_carried();
        QCOMPARE(notes.size(), kept.isEmpty() ? 0 : 1);
        if (!kept.isEmpty()) {
            QCOMPARE(notes[0].owner, kept);
            QCOMPARE(QByteArray(notes[0].postponed), QByteArray("later"));
        }
        t.next();
        QCOMPARE(t.records(), QStringList());
    }

    // What can never travel, and a full carry, are refused with nothing written.
    void refusals_data()
    {
        QTest::addColumn<int>("out");
        QTest::addColumn<int>("answers");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("travels");
        // Beside the state and mode requests: 1 + 6 + 3 + length <= out, 1 + 8 + 3 + answer <= answers.
        QTest::newRow("largest answer, USB") << 249 << 249 << 0 << 237 << true;
        QTest::newRow("one byte more") << 249 << 249 << 0 << 238 << false;
        QTest::newRow("largest answer, MBAP") << 255 << 247 << 0 << 235 << true;
        QTest::newRow("one byte more, MBAP") << 255 << 247 << 0 << 236 << false;
        QTest::newRow("largest record, USB") << 249 << 249 << 239 << 1 << true;
        QTest::newRow("record one byte more") << 249 << 249 << 240 << 1 << false;
        QTest::newRow("a negative answer") << 249 << 249 << 0 << -1 << false;
        QTest::newRow("an answer without data") << 249 << 249 << 0 << 0 << true;
        QTest::newRow("a negative record") << 249 << 249 << -1 << 1 << false;
    }
    void refusals()
    {
        QFETCH(int, out);
        QFETCH(int, answers);
        QFETCH(int, length);
        QFETCH(int, answer);
        QFETCH(bool, travels);
        tick t(out, answers);
        QCOMPARE(t.ask(1, 8, length, answer), travels);
        QCOMPARE(int(t.tx.get_length()), travels ? length + 4 : 1);

        // The carry holds at most one empty packet's worth.
        tick full(out, answers);
        QVERIFY(full.ask(1, 7, 0, 200));
        QVERIFY(full.ask(2, 7, 0, 200));    // carried
        QVERIFY(!full.ask(3, 7, 0, 200));   // neither fits: refused
        QCOMPARE(full.q.carried_count(), 1);
        full.q.close_carry();
        QVERIFY(!full.ask(4, 7, 0, 50));
    }

    // A new connection drops what waited.
    void new_connection_drops_the_carry()
    {
        tick t(249, 249);
        QVERIFY(t.ask(5, 7, 0, 230));
        QVERIFY(t.ask(6, 7, 0, 230));
        t.q.start(t.tx, 249, false);
        QCOMPARE(t.records(), QStringList());
        QCOMPARE(t.q.carried_count(), 0);
    }

    // When the link closes with requests carried, those the framework logged
    // as queued come back with their postponement text, in order; a logged
    // read merged into a quiet copy counts as logged. Nothing of it goes after.
    void dropped_carry_tells_what_was_logged()
    {
        tick t(249, 249);
        QVERIFY(t.ask(5, 7, 0, 230));                          // fills the answers
        QVERIFY(t.ask(6, 7, 0, 20));                           // quiet
        QVERIFY(t.q.queue(t.tx, 0, 25, nullptr, 0, 1, request_kind::command, {"Системный", "cmd later"}));
        QVERIFY(t.q.queue(t.tx, 8, 7, nullptr, 0, 20, request_kind::read));   // quiet, stays so
        QVERIFY(t.q.queue(t.tx, 6, 7, nullptr, 0, 20, request_kind::read, {"Шесть", "read later"}));
        QCOMPARE(t.q.carried_count(), 3);
        const QVector<request_note> notes = t.q.drop_carried();
        QCOMPARE(notes.size(), 2);
        QCOMPARE(notes[0].owner, QStringLiteral("Шесть"));
        QCOMPARE(QByteArray(notes[0].postponed), QByteArray("read later"));
        QCOMPARE(notes[1].owner, QStringLiteral("Системный"));
        QCOMPARE(QByteArray(notes[1].postponed), QByteArray("cmd later"));
        QCOMPARE(t.q.carried_count(), 0);
        t.next();
        QCOMPARE(t.records(), QStringList());
    }
};

QTEST_MAIN(tst_request_queue)
#include "tst_request_queue.moc"
