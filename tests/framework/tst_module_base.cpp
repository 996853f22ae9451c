/*
 * Checks how modules and submodules queue requests, take replies, await acknowledgements and fetch
 * their settings again. Requests land in the link's outgoing packet, which queued() reads back as
 * bytes; replies are built as records and handed straight to the object, so no device takes part.
 * What the operator would read goes to the global system_log, which drain_log() empties so that
 * each comparison sees new entries alone. Time passes only when a case moves the link's clock, and
 * the waits and paced fetches must be stepped after that. init() resets the shared link, log and
 * journal between cases.
 */
#include "framework/CKTQ_dummy.h"
#include "ask_timing.h"
#include "requests/awaited_acks.h"
#include "requests/bounded_request.h"
#include "framework/CKTQ_module_base.h"
#include "framework/CKTQ_submodule_base.h"
#include "framework/device_record.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "line_order.h"
#include "packet_fill.h"
#include "StubLink.h"
#include "SimDevice.h"
#include "warning_guard.h"

#include <QtTest>
#include <functional>

namespace {

// The smallest concrete module: the pure parts do nothing, so what a case sees comes from the base
// class. The 4 given to the base is the index found in its records. For example 01 03 04 07 is a
// packet of one record, three bytes long with the length byte itself, for index 4, code 7.
class test_module : public __ktq_module::CKTQ_module_base
{
public:
    test_module(link_context* l) : CKTQ_module_base(QStringLiteral("Тестовый"), 0x0A01, l, 4, nullptr) {}
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
};

// Takes the common replies and acknowledges its own command 30.
class acking_module : public test_module
{
public:
    using test_module::test_module;
    void process_reply(const record_descriptor& d) override
    {
        // The base gets the reply first, so codes such as 4, 6 and 8 are dealt with there. Code 30
        // is left for this class, and a reply with a further code is dropped without a word.
        if (take_common_reply(d))
            return;
        if (d.code == 30)
            check_ack(d, QStringLiteral("выполнено"), QStringLiteral("отказано"));
    }
};

// Records which submodules were switched, in order.
class spy_submodule : public __ktq_submodule::CKTQ_submodule_base
{
public:
    // The type is 0x0100 with the id in its low bits, so id 1 gives 0x0101 and the name ends in 1.
    // The journal belongs to the test and has to outlive the submodule.
    spy_submodule(link_context* l, int id, QStringList* journal)
        : CKTQ_submodule_base(QStringLiteral("Подмодуль%1").arg(id), uint16_t(0x0100 | id), l, 4, nullptr),
          id(id), journal(journal) {}
    // The base runs first, so the journal adds to the real switching and does not replace it. "+1"
    // means submodule 1 was activated, "-1" that it was deactivated.
    void activate() override { CKTQ_submodule_base::activate(); *journal << QStringLiteral("+%1").arg(id); }
    void deactivate() override { CKTQ_submodule_base::deactivate(); *journal << QStringLiteral("-%1").arg(id); }
    void process_reply(const record_descriptor&) override {}
    void poll() override {}
    void refresh_view() override {}
    int id;
    QStringList* journal;
};

// Counts its own destruction, to see who deletes which submodule.
class counted_placeholder : public __ktq_sm_dummy::CKTQ_submodule_dummy
{
public:
    counted_placeholder(link_context* l, int* deleted)
        : CKTQ_submodule_dummy(0x0207, l, 3, nullptr), deleted(deleted) {}
    // Counts through a pointer, because the object is gone when the test looks; the counter must
    // therefore outlive it.
    ~counted_placeholder() override { ++*deleted; }
    int* deleted;
};

class counted_submodule : public spy_submodule
{
public:
    // The id is fixed at 5, and the journal still records any switching. Unlike
    // counted_placeholder this is an ordinary submodule, which its module must leave alone.
    counted_submodule(link_context* l, QStringList* journal, int* deleted)
        : spy_submodule(l, 5, journal), deleted(deleted) {}
    ~counted_submodule() override { ++*deleted; }
    int* deleted;
};

using submodule_op = std::function<void(__ktq_submodule::CKTQ_submodule_base&)>;

struct logged
{
    QString text;
    // As the cases expect it: 0 for an operation started, 2 for one that succeeded, 3 for one
    // refused, postponed or left without an answer.
    uint level;
};

// Taking an entry removes it from the log, so a second call straight after returns an empty list.
// Cases use this both to read the entries and to throw away the texts of their own setup.
QVector<logged> drain_log()
{
    QVector<logged> out;
    log_entry e;
    while (system_log.take(e))
        out.append({e.text, e.level});
    return out;
}

} // namespace

// QTest columns and QFETCH carry values as QVariant, which needs these function types declared as
// metatypes. The macro specialises a Qt template and so has to stand at global scope, outside the
// namespace above.
Q_DECLARE_METATYPE(std::function<void(test_module&)>)
Q_DECLARE_METATYPE(submodule_op)

class tst_module_base : public QObject
{
    Q_OBJECT

    link_context link;
    // Shared by the spies of all cases, which hold a pointer to it; init() empties it but it lives
    // as long as the test object.
    QStringList journal;

    // Copies just the used part of the buffer. An empty packet is the single byte 00, the record
    // count, which is why "nothing was asked" is compared with hex("00").
    QByteArray queued() const
    {
        return QByteArray(reinterpret_cast<const char*>(link.tx_buffer), link.tx_packet.get_length());
    }

private slots:
    void initTestCase() { install_warning_guard(); }
    // Qt Test runs this before each case and before each row of a data-driven one, so a row cannot
    // see the packet, clock or log of the row before it.
    void init()
    {
        // A link of its own for every case: nothing measured, nothing asked.
        link.clock = link_clock();
        link.reset_tx();
        system_log.clear();
        journal.clear();
    }

    // A new module is in state 1, which is off, with its mode unknown and its settings still to be
    // fetched. Asking for a submodule that does not exist gives type 0 and an empty name, and
    // construction by itself puts nothing in the packet.
    void new_module_defaults()
    {
        test_module m(&link);
        QCOMPARE(int(m.state), 1);
        QCOMPARE(int(m.mode), 0);
        QCOMPARE(int(m.settings_fetch.needed), 1);
        QCOMPARE(int(m.mode_known), 0);
        QCOMPARE(m.get_submodule_count(), 0);
        QCOMPARE(int(m.get_submodule_type(0)), 0);
        QCOMPARE(m.get_submodule_name(0), QString());
        QCOMPARE(m.get_input_function_name(3), QStringLiteral("Неизвестный"));
        QCOMPARE(m.get_output_function_name(0), QStringLiteral("Неизвестный"));
        QCOMPARE(queued(), hex("00"));
    }

    // Walks one module through its states and modes. The mode is the index of the submodule to
    // activate, so with two submodules 0 and 1 select one and 3 selects none.
    void apply_state_and_mode()
    {
        // The submodules outlive the module, as submodule windows outlive the module part.
        spy_submodule s0(&link, 0, &journal), s1(&link, 1, &journal);
        test_module m(&link);
        m.add_submodule(&s0);
        m.add_submodule(&s1);
        QCOMPARE(int(m.get_submodule_type(1)), 0x0101);
        QCOMPARE(m.get_submodule_name(1), QStringLiteral("Подмодуль1"));
        QCOMPARE(int(m.get_submodule_type(2)), 0);
        QCOMPARE(m.get_submodule_name(2), QString());

        // Both flags are set against what switching on should leave, so the comparisons below can
        // fail if apply_state(0) does not touch them.
        m.settings_fetch.needed = 0;
        m.mode_known = 1;
        m.apply_state(0);   // switched on: no submodule touched
        QCOMPARE(int(m.state), 0);
        QCOMPARE(int(m.settings_fetch.needed), 1);
        QCOMPARE(int(m.mode_known), 0);
        QVERIFY(journal.isEmpty());
        // Cleared again: were the repeated state treated as a change, the flag would come back to
        // 1.
        m.settings_fetch.needed = 0;
        m.apply_state(0);   // same state: nothing
        QCOMPARE(int(m.settings_fetch.needed), 0);

        m.apply_mode(1);    // first mode: activate only
        QCOMPARE(journal, QStringList{"+1"});
        m.apply_mode(1);    // same: nothing
        QCOMPARE(journal, QStringList{"+1"});
        m.apply_mode(0);
        // The old submodule is left before the new one is entered, so two are not active at once.
        QCOMPARE(journal, (QStringList{"+1", "-1", "+0"}));
        journal.clear();

        // A mode without a submodule is still stored and counts as known; the active one is merely
        // switched off.
        m.apply_mode(3);    // selects nothing
        QCOMPARE(journal, QStringList{"-0"});
        QCOMPARE(int(m.mode), 3);
        QCOMPARE(int(m.mode_known), 1);
        QVERIFY(!m.active_submodule());
        journal.clear();
        // Switching off keeps what is known: the fetch flag and mode_known stay as they were.
        // Switching on is what discards them, as seen at the top of this case.
        m.apply_state(1);   // nothing to deactivate
        QVERIFY(journal.isEmpty());
        QCOMPARE(int(m.state), 1);
        QCOMPARE(int(m.settings_fetch.needed), 0);
        QCOMPARE(int(m.mode_known), 1);
    }

    // Submodule 0 was not active, so it must not appear in the journal. The one switched off must
    // also be left without a pending fetch, as it no longer has a page to fill.
    void switching_off_deactivates_the_active_one_only()
    {
        // The submodules outlive the module, as submodule windows outlive the module part.
        spy_submodule s0(&link, 0, &journal), s1(&link, 1, &journal);
        test_module m(&link);
        m.add_submodule(&s0);
        m.add_submodule(&s1);
        m.apply_state(0);
        m.apply_mode(1);
        journal.clear();
        m.apply_state(1);
        QCOMPARE(journal, QStringList{"-1"});
        QCOMPARE(int(s1.settings_fetch.needed), 0);
    }

    // One byte F0 is an acceptance and another single byte a refusal. An answer of another length
    // is neither: nothing is logged, which the level -1 stands for.
    void check_ack_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::newRow("accepted") << hex("F0") << true << "Тестовый:  принято" << 2;
        QTest::newRow("refused") << hex("00") << false << "Тестовый:  отказано" << 3;
        QTest::newRow("two bytes") << hex("F0 F0") << false << "" << -1;
        QTest::newRow("no data") << QByteArray() << false << "" << -1;
    }
    void check_ack()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        QFETCH(QString, text);
        QFETCH(int, level);
        test_module m(&link);
        record_descriptor d;
        d.code = 8;
        d.length = uint8_t(data.size());
        // An empty answer is given as a null pointer with length 0, so check_ack has to look at
        // the length before it reads the data.
        d.data = data.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(data.constData());
        // An acknowledgement counts only against a request that awaits one; without this line even
        // a well-formed F0 would be dropped in silence.
        m.expect_ack(8);
        QCOMPARE(m.check_ack(d, QStringLiteral("принято"), QStringLiteral("отказано")), accepted);
        const auto log = drain_log();
        if (level < 0) {
            QVERIFY(log.isEmpty());
        } else {
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0].text, text);
            QCOMPARE(int(log[0].level), level);
        }
        // The submodule form gives the same texts under its own name.
        spy_submodule s(&link, 0, &journal);
        // Waits are kept per object, so the module's expect_ack above does not serve the submodule
        // and it needs its own.
        s.expect_ack(8);
        s.check_ack(d, QStringLiteral("принято"), QStringLiteral("отказано"));
        QCOMPARE(drain_log().size(), level < 0 ? 0 : 1);
    }

    // "taken" tells whether the code is one the base handles, not whether the data was good. Code
    // 3 with two bytes is taken, yet the state stays 1. Code 7 is not taken here, because the
    // settings block goes to the fetch, which knows its size.
    void common_replies_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("mode");
        QTest::newRow("state") << 3 << hex("00") << true << "" << 0 << 0;
        QTest::newRow("state, two bytes") << 3 << hex("00 00") << true << "" << 1 << 0;
        QTest::newRow("state ack") << 4 << hex("F0") << true << "Тестовый:  состояние изменено" << 1 << 0;
        QTest::newRow("state refused") << 4 << hex("01") << true
                                       << "Тестовый:  в изменении состояния отказано" << 1 << 0;
        QTest::newRow("mode") << 5 << hex("02") << true << "" << 1 << 2;
        QTest::newRow("mode, empty") << 5 << QByteArray() << true << "" << 1 << 0;
        QTest::newRow("mode ack") << 6 << hex("F0") << true << "Тестовый:  режим изменен" << 1 << 0;
        QTest::newRow("mode refused") << 6 << hex("00") << true
                                      << "Тестовый:  в изменении режима отказано" << 1 << 0;
        QTest::newRow("settings ack") << 8 << hex("F0") << true << "Тестовый:  настройки изменены" << 1 << 0;
        QTest::newRow("settings refused") << 8 << hex("00") << true
                                          << "Тестовый:  в изменении настроек отказано" << 1 << 0;
        QTest::newRow("settings block") << 7 << hex("F0") << false << "" << 1 << 0;
        QTest::newRow("other") << 21 << hex("F0") << false << "" << 1 << 0;
    }
    void common_replies()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(bool, taken);
        QFETCH(QString, text);
        QFETCH(int, state);
        QFETCH(int, mode);
        test_module m(&link);
        record_descriptor d;
        d.code = uint8_t(code);
        d.length = uint8_t(data.size());
        d.data = data.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(data.constData());
        // Announced for whichever code the row holds, so that the acknowledgement rows find a wait
        // to end and give their text.
        m.expect_ack(uint8_t(code));
        QCOMPARE(m.take_common_reply(d), taken);
        QCOMPARE(int(m.state), state);
        QCOMPARE(int(m.mode), mode);
        const auto log = drain_log();
        QCOMPARE(log.size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty())
            QCOMPARE(log[0].text, text);
        // Taking a reply must not itself put a request into the packet.
        QCOMPARE(queued(), hex("00"));
    }

    // The block has to match the expected 3 bytes exactly. One byte less or more leaves the old
    // settings untouched and the fetch still needed, so a partial copy cannot appear on the page.
    void settings_block_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("block");
        QTest::newRow("block") << 7 << hex("11 22 33") << true << hex("11 22 33");
        QTest::newRow("too short") << 7 << hex("11 22") << false << hex("00 00 00");
        QTest::newRow("too long") << 7 << hex("11 22 33 44") << false << hex("00 00 00");
        QTest::newRow("empty") << 7 << QByteArray() << false << hex("00 00 00");
        QTest::newRow("other code") << 9 << hex("11 22 33") << false << hex("00 00 00");
    }
    void settings_block()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(bool, taken);
        QFETCH(QByteArray, block);
        test_module m(&link);
        uint8_t settings[3] = {0, 0, 0};
        record_descriptor d;
        d.code = uint8_t(code);
        d.length = uint8_t(data.size());
        d.data = data.isEmpty() ? nullptr : reinterpret_cast<const uint8_t*>(data.constData());
        // A block is accepted as the answer to an ask, so one is made first. The start text it
        // logs is thrown away, leaving the log to show what take_block says.
        m.request_settings();
        drain_log();
        QCOMPARE(m.settings_fetch.take_block(d, settings, 3), taken);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(settings), 3), block);
        QCOMPARE(int(m.settings_fetch.needed), taken ? 0 : 1);
        const auto log = drain_log();
        QCOMPARE(log.size(), taken ? 1 : 0);
        if (taken) {
            QCOMPARE(log[0].text, QStringLiteral("Тестовый:  настройки модуля обновлены"));
            QCOMPARE(int(log[0].level), 2);
        }
    }

    // The packet is not emptied between the polls, so an ask too many would show as a second
    // record and a count byte of 02.
    void settings_fetch_every_second_poll()
    {
        test_module m(&link);
        uint32_t counter = 0;
        // Three polls into one packet, the link's clock moving with each:
        // the first is no turn, the second asks, and at the third that ask
        // may still be answered, so the fetch takes no turn of the counter.
        m.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("00"));
        clock_tick(link);
        m.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("01 03 04 07"));
        clock_tick(link);
        m.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("01 03 04 07"));
        // The first poll takes the counter from 0 to 1, the second from 1 to 2 and asks; the third
        // leaves it at 2 because an answer may be on its way.
        QCOMPARE(int(counter), 2);
        // With nothing needed, paced() neither asks nor moves the counter, which leaves the turns
        // to others that share it.
        m.settings_fetch.needed = 0;
        m.settings_fetch.paced(counter);
        m.settings_fetch.paced(counter);
        QCOMPARE(int(counter), 2);
        QCOMPARE(queued(), hex("01 03 04 07"));
    }

    // "Обновить" on a loaded page: a lost answer is asked again on every
    // second poll, quietly, without moving the shared counter; the answer
    // ends it and a copy after it changes nothing; silence ends with the
    // failure text once.
    void refresh_of_a_loaded_block_data()
    {
        QTest::addColumn<int>("answer_at");   // poll at which the answer comes; -1 never
        QTest::newRow("answered at once") << 0;
        QTest::newRow("first answer lost") << 3;
        QTest::newRow("never answered") << -1;
    }
    void refresh_of_a_loaded_block()
    {
        QFETCH(int, answer_at);
        test_module m(&link);
        // Marks the page as loaded. The request below is then the operator's refresh and not the
        // first fetch, which would use up turns of the shared counter.
        m.settings_fetch.needed = 0;
        uint8_t block[2] = {1, 2};
        const QByteArray fresh = hex("07 09");
        record_descriptor d;
        d.code = 7;
        d.length = 2;
        d.data = reinterpret_cast<const uint8_t*>(fresh.constData());

        m.request_settings();
        QCOMPARE(queued(), hex("01 03 04 07"));
        QCOMPARE(drain_log().size(), 1);
        uint32_t counter = 0;
        // Starts at 1 for the ask that request_settings() has already put into the packet.
        int asks = 1;
        for (int poll = 0; poll < 400; ++poll) {
            // The answer comes before this poll's tick, so answer_at polls have run by then: none
            // for 0, and polls 0, 1 and 2 for 3.
            if (poll == answer_at) {
                QVERIFY(m.settings_fetch.take_block(d, block, 2));
                QCOMPARE(QByteArray(reinterpret_cast<const char*>(block), 2), fresh);
                QCOMPARE(drain_log().size(), 1);
                // A copy of it: nothing asked for it any more.
                QVERIFY(!m.settings_fetch.take_block(d, block, 2));
            }
            ordered_tick(link);
            m.settings_fetch.paced(counter);
            // Counts an ask when the packet holds exactly that one record, so each poll has to
            // begin with an empty packet or an old ask would be counted again.
            asks += queued() == hex("01 03 04 07") ? 1 : 0;
        }
        QCOMPARE(int(counter), 0);
        const auto log = drain_log();
        if (answer_at < 0) {
            QCOMPARE(asks, most_sends);
            QCOMPARE(log.size(), 1);
            QCOMPARE(log[0].text, QStringLiteral("Тестовый:  не удалось получить параметры модуля"));
            // A block that turns up after the series has given up is not taken, as nothing awaits
            // it any more.
            QVERIFY(!m.settings_fetch.take_block(d, block, 2));
        } else {
            // The click is one ask and each second poll before the answer adds another: answer_at
            // 0 gives 1 + 0 = 1, answer_at 3 gives 1 + 3 / 2 = 2.
            QCOMPARE(asks, 1 + answer_at / 2);
            QVERIFY(log.isEmpty());
        }
    }

    // "Обновить" clicked again after an answer: the click asks once and the
    // poll of the same packet does not ask a second time, whatever phase
    // the last refresh ended in.
    void refresh_clicked_again_asks_once()
    {
        test_module m(&link);
        m.settings_fetch.needed = 0;
        uint8_t block[2] = {};
        const QByteArray fresh = hex("07 09");
        record_descriptor d;
        d.code = 7;
        d.length = 2;
        d.data = reinterpret_cast<const uint8_t*>(fresh.constData());
        uint32_t counter = 0;
        // The answers of earlier re-asks come first and are not the series'
        // own; then its answer is taken.
        auto take_after_copies = [&] {
            // Bounded at 8 tries, so a series whose answer is refused each time fails the case
            // instead of looping without end.
            for (int copies = 0; copies < 8; ++copies)
                if (m.settings_fetch.take_block(d, block, 2))
                    return true;
            return false;
        };
        // Zero to three polls leave the last refresh at different points of the every-second-poll
        // pace; the click after it must behave the same in each.
        for (int polls_before_answer = 0; polls_before_answer < 4; ++polls_before_answer) {
            link.reset_tx();
            m.request_settings();
            for (int poll = 0; poll < polls_before_answer; ++poll) {
                link.reset_tx();
                m.settings_fetch.paced(counter);
            }
            QVERIFY(take_after_copies());
            // Emptied so the packet shows the second click and the poll after it alone. If both
            // asked, the comparison would meet two records and a count of 02.
            link.reset_tx();
            m.request_settings();
            m.settings_fetch.paced(counter);
            QCOMPARE(queued(), hex("01 03 04 07"));
            QVERIFY(take_after_copies());
        }
        drain_log();
    }

    // Each row holds an operation, the record it should queue without the packet's count byte, and
    // the texts for a packet with room and for a full one. The record's first byte is its whole
    // length: three settings bytes give 3 + 3 = 06.
    void queued_operations_data()
    {
        using op = std::function<void(test_module&)>;
        QTest::addColumn<op>("call");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("queued_text");
        QTest::addColumn<QString>("postponed_text");
        // Static because the lambdas use these arrays without a capture and run after this
        // function has returned.
        static const uint8_t block[] = {0x34, 0x12, 0x00};
        static const uint8_t cmd[] = {0xAB};
        QTest::newRow("request_settings") << op([](test_module& m) { m.request_settings(); })
            << hex("03 04 07") << "обновление настроек модуля..."
            << "обновление настроек отложено, т.к. буфер связи переполнен";
        QTest::newRow("load_settings_from_nv") << op([](test_module& m) { m.load_settings_from_nv(); })
            << hex("03 04 0C") << "загрузка настроек модуля из энергонезависимой памяти..."
            << "загрузка настроек модуля отложена, т.к. буфер связи переполнен";
        QTest::newRow("save_settings_to_nv") << op([](test_module& m) { m.save_settings_to_nv(); })
            << hex("03 04 0B") << "сохранение настроек модуля в энергонезависимую память..."
            << "сохранение настроек модуля отложено, т.к. буфер связи переполнен";
        QTest::newRow("set_state") << op([](test_module& m) { m.set_state(0); })
            << hex("04 04 04 00") << "изменение состояния модуля..."
            << "изменение состояние модуля отложено, т.к. буфер связи переполнен";
        QTest::newRow("set_mode") << op([](test_module& m) { m.set_mode(2); })
            << hex("04 04 06 02") << "изменение режима модуля..."
            << "изменение режима модуля отложено, т.к. буфер связи переполнен";
        QTest::newRow("write_settings") << op([](test_module& m) { m.write_settings(block, 3); })
            << hex("06 04 08 34 12 00") << "изменение настроек модуля..."
            << "изменение настроек модуля отложено, т.к. буфер связи переполнен";
        QTest::newRow("send_command") << op([](test_module& m) {
            record_descriptor d;
            d.code = 25;
            d.marker = RECORD_MARKER;
            d.length = 1;
            d.data = cmd;
            m.send_command(d);
        }) << hex("04 04 19 AB") << "запрос выполнения команды..."
           << "запрос выполнения команды отложен, т.к. буфер связи переполнен";
    }
    void queued_operations()
    {
        QFETCH(std::function<void(test_module&)>, call);
        QFETCH(QByteArray, record);
        QFETCH(QString, queued_text);
        QFETCH(QString, postponed_text);
        test_module m(&link);

        call(m);
        // QByteArray(1, 1) is one byte of value 1, the record count that stands before the first
        // record.
        QCOMPARE(queued(), QByteArray(1, 1) + record);
        auto log = drain_log();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text, QStringLiteral("Тестовый:  ") + queued_text);
        QCOMPARE(int(log[0].level), 0);

        // Fill the packet so the record no longer fits.
        fill_after_own_requests(link, 0, record.size() - 1);
        const QByteArray before = queued();
        call(m);
        // A record that does not fit must leave no trace: neither the count nor a part of its
        // bytes may change, or the rest of the packet could not be read.
        QCOMPARE(queued(), before);
        log = drain_log();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text, QStringLiteral("Тестовый:  ") + postponed_text);
        QCOMPARE(int(log[0].level), 3);
    }

    // Three requests share one packet: the count 03, then codes 9, 10 and 60. They carry index 4
    // like a module's own, but use 9 and 10 where a module uses 7 and 8 for its settings.
    void submodule_operations()
    {
        spy_submodule s(&link, 2, &journal);
        s.request_settings();
        static const uint8_t block[] = {1, 2};
        s.write_settings(block, 2);
        // The length is left at its default, so the command carries no data and takes three bytes,
        // 03 04 3C.
        record_descriptor d;
        d.code = 60;
        d.marker = RECORD_MARKER;
        s.send_command(d);
        QCOMPARE(queued(), hex("03 03 04 09 05 04 0A 01 02 03 04 3C"));
        const auto log = drain_log();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0].text, QStringLiteral("Подмодуль2:  обновление настроек подмодуля..."));
        QCOMPARE(log[1].text, QStringLiteral("Подмодуль2:  изменение настроек подмодуля..."));
        QCOMPARE(log[2].text, QStringLiteral("Подмодуль2:  запрос выполнения команды..."));

        // No byte is left free, so even the shortest request has to be postponed with a text of
        // its own.
        fill_after_own_requests(link, 0, 0);
        s.request_settings();
        s.write_settings(block, 2);
        const auto full = drain_log();
        QCOMPARE(full[0].text, QStringLiteral("Подмодуль2:  обновление настроек подмодуля отложено, т.к. буфер связи переполнен"));
        QCOMPARE(full[1].text, QStringLiteral("Подмодуль2:  изменение настроек подмодуля отложено, т.к. буфер связи переполнен"));
        QCOMPARE(int(full[1].level), 3);
    }

    void submodule_queued_operations_data()
    {
        QTest::addColumn<submodule_op>("call");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("queued_text");
        QTest::addColumn<QString>("postponed_text");
        static const uint8_t block[] = {0x01, 0x02};
        static const uint8_t cmd[] = {0xCD, 0xEF};
        // The generic lambda is turned into a submodule_op here, which fixes its argument to the
        // submodule base, so the row tests what every submodule inherits.
        QTest::newRow("request_settings") << submodule_op([](auto& s) { s.request_settings(); })
            << hex("03 04 09") << "обновление настроек подмодуля..."
            << "обновление настроек подмодуля отложено, т.к. буфер связи переполнен";
        QTest::newRow("write_settings") << submodule_op([](auto& s) { s.write_settings(block, 2); })
            << hex("05 04 0A 01 02") << "изменение настроек подмодуля..."
            << "изменение настроек подмодуля отложено, т.к. буфер связи переполнен";
        QTest::newRow("send_command") << submodule_op([](auto& s) {
            record_descriptor d;
            d.code = 61;
            d.marker = RECORD_MARKER;
            d.length = 2;
            d.data = cmd;
            s.send_command(d);
        }) << hex("05 04 3D CD EF") << "запрос выполнения команды..."
           << "запрос выполнения команды отложен, т.к. буфер связи переполнен";
    }
    void submodule_queued_operations()
    {
        QFETCH(submodule_op, call);
        QFETCH(QByteArray, record);
        QFETCH(QString, queued_text);
        QFETCH(QString, postponed_text);
        spy_submodule s(&link, 2, &journal);

        call(s);
        QCOMPARE(queued(), QByteArray(1, 1) + record);   // addressed to the parent, index 4
        auto log = drain_log();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text, QStringLiteral("Подмодуль2:  ") + queued_text);
        QCOMPARE(int(log[0].level), 0);

        // One byte short of room for the record.
        fill_after_own_requests(link, 0, record.size() - 1);
        const QByteArray before = queued();
        call(s);
        // The postponed request is not queued in part either, for a submodule as for a module.
        QCOMPARE(queued(), before);
        log = drain_log();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].text, QStringLiteral("Подмодуль2:  ") + postponed_text);
        QCOMPARE(int(log[0].level), 3);
    }

    // Unlike the module's take_block, a block of the wrong length is reported as taken here,
    // because the code is the submodule's own; the settings stay zero and no text appears. Code 60
    // is left for the caller.
    void submodule_settings_replies_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("text");
        QTest::newRow("block") << 9 << hex("11 22 33") << true << hex("11 22 33")
                               << "Подмодуль1:  настройки подмодуля обновлены";
        QTest::newRow("block too short") << 9 << hex("11 22") << true << hex("00 00 00") << "";
        QTest::newRow("block too long") << 9 << hex("11 22 33 44") << true << hex("00 00 00") << "";
        QTest::newRow("settings ack") << 10 << hex("F0") << true << hex("00 00 00")
                                      << "Подмодуль1:  настройки установлены";
        QTest::newRow("settings refused") << 10 << hex("00") << true << hex("00 00 00")
                                          << "Подмодуль1:  в изменении настроек отказано";
        QTest::newRow("other") << 60 << hex("11 22 33") << false << hex("00 00 00") << "";
    }
    void submodule_settings_replies()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, data);
        QFETCH(bool, taken);
        QFETCH(QByteArray, block);
        QFETCH(QString, text);
        spy_submodule s(&link, 1, &journal);
        uint8_t settings[3] = {0, 0, 0};
        record_descriptor d;
        d.code = uint8_t(code);
        d.length = uint8_t(data.size());
        d.data = reinterpret_cast<const uint8_t*>(data.constData());
        // Each reply answers what was asked: the fetch, or a write.
        if (code == 9)
            s.request_settings();
        if (code == 10)
            s.expect_ack(10);
        // Removes the start text of the request, so the log shows what the reply alone caused.
        drain_log();
        QCOMPARE(s.take_settings_reply(d, settings, 3), taken);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(settings), 3), block);
        // Only a whole block ends the fetch.
        QCOMPARE(int(s.settings_fetch.needed), text.endsWith("обновлены") ? 0 : 1);
        const auto log = drain_log();
        QCOMPARE(log.size(), text.isEmpty() ? 0 : 1);
        if (!text.isEmpty())
            QCOMPARE(log[0].text, text);
    }

    // The same pacing as for a module, with the submodule's settings code 9 in the request.
    void submodule_settings_fetch_every_second_poll()
    {
        spy_submodule s(&link, 1, &journal);
        uint32_t counter = 0;
        // Three polls into one packet, the link's clock moving with each:
        // the first is no turn, the second asks, and at the third that ask
        // may still be answered, so the fetch takes no turn of the counter.
        s.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("00"));
        clock_tick(link);
        s.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("01 03 04 09"));
        clock_tick(link);
        s.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("01 03 04 09"));
        QCOMPARE(int(counter), 2);
        s.settings_fetch.needed = 0;
        s.settings_fetch.paced(counter);
        // A finished fetch leaves the counter at 2, as it does in a module.
        QCOMPARE(int(counter), 2);
        s.settings_fetch.paced(counter);
        QCOMPARE(queued(), hex("01 03 04 09"));
    }

    void submodule_check_ack_texts()
    {
        spy_submodule s(&link, 1, &journal);
        const uint8_t yes[] = {ACK_ACCEPTED};
        const uint8_t no[] = {0x01};
        record_descriptor d;
        d.code = 10;
        d.length = 1;
        d.data = yes;
        // Called twice because each acknowledgement ends one wait. With a single call the refusal
        // below would find nothing awaited and would not be logged.
        s.expect_ack(10);
        s.expect_ack(10);
        s.check_ack(d, QStringLiteral("принято"), QStringLiteral("отказано"));
        d.data = no;
        s.check_ack(d, QStringLiteral("принято"), QStringLiteral("отказано"));
        const auto log = drain_log();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0].text, QStringLiteral("Подмодуль1:  принято"));
        QCOMPARE(int(log[0].level), 2);
        QCOMPARE(log[1].text, QStringLiteral("Подмодуль1:  отказано"));
        QCOMPARE(int(log[1].level), 3);
    }

    // A command's life, step by step: the operator's clicks, the ticks (each
    // ends the waits that ran out and sends the packet) and the device's
    // acknowledgements; what went out and what the log said.
    void command_sequences_data()
    {
        // A step is a word with an optional argument: "tick 50" runs 50 ticks, "ack F0F0" answers
        // the command with these bytes, and "ack 8" answers the settings write. An expected line
        // is the log level and the text. The last column counts sent commands of code 30 alone, so
        // rows with nothing but a write have 0.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("sent");
        const QString queued = QStringLiteral("0 Тестовый:  запрос выполнения команды...");
        const QString done = QStringLiteral("2 Тестовый:  выполнено");
        const QString refused = QStringLiteral("3 Тестовый:  отказано");
        const QString lost = QStringLiteral("3 Тестовый:  нет ответа на запрос");
        const QString write = QStringLiteral("0 Тестовый:  изменение настроек модуля...");
        const QString fetch = QStringLiteral("0 Тестовый:  обновление настроек модуля...");
        QTest::newRow("acknowledged in time")
            << QStringList{"click", "tick", "ack", "tick 60"} << QStringList{queued, done} << 1;
        // A tick stands for 10 ms, so 50 ticks are just the 500 ms and the answer still counts;
        // the next row takes one tick more and loses it.
        QTest::newRow("acknowledged at the last step of its 500 ms")
            << QStringList{"click", "tick 50", "ack", "tick 60"} << QStringList{queued, done} << 1;
        QTest::newRow("lost: one word, not sent again")
            << QStringList{"click", "tick 51", "tick 60"} << QStringList{queued, lost} << 1;
        // The wait ended at tick 51, so both later acknowledgements find nothing to end and the
        // log stays as it was.
        QTest::newRow("late: a copy")
            << QStringList{"click", "tick 51", "ack", "tick 5", "ack"} << QStringList{queued, lost} << 1;
        QTest::newRow("refused")
            << QStringList{"click", "tick", "refuse", "tick 60"} << QStringList{queued, refused} << 1;
        QTest::newRow("acknowledgement twice")
            << QStringList{"click", "tick", "ack", "ack", "tick 60"} << QStringList{queued, done} << 1;
        // Two bytes are no valid answer and do not end the wait. It has used 1 + 49 = 50 ticks
        // when "tick 60" begins, and runs out on the first of these.
        QTest::newRow("malformed acknowledgement: still waiting, then lost")
            << QStringList{"click", "tick", "ack F0F0", "tick 49", "tick 60"} << QStringList{queued, lost} << 1;
        // One acknowledgement ends one of the two waits and the other runs out, which gives one
        // success and one loss for two commands sent.
        QTest::newRow("clicked twice, one acknowledgement lost")
            << QStringList{"click", "tick", "click", "tick", "ack", "tick 60"}
            << QStringList{queued, queued, done, lost} << 2;
        QTest::newRow("unasked acknowledgement")
            << QStringList{"ack", "refuse", "tick 60"} << QStringList{} << 0;
        QTest::newRow("settings write acknowledged, then a stray copy")
            << QStringList{"write", "tick", "ack 8", "ack 8", "tick 60"}
            << QStringList{write, "2 Тестовый:  настройки изменены"} << 0;
        QTest::newRow("settings write refused: what the device kept is fetched")
            << QStringList{"write", "tick", "refuse 8", "fetch"}
            << QStringList{write, "3 Тестовый:  в изменении настроек отказано", fetch} << 0;
        // A settings write is sent again while unanswered, so it takes settings_write_ticks, the
        // waits of all its sends, before the one text of its loss appears.
        QTest::newRow("settings write lost: fetched again")
            << QStringList{"write", QStringLiteral("tick %1").arg(settings_write_ticks), "fetch"}
            << QStringList{write, lost, fetch} << 0;
        QTest::newRow("settings write acknowledged: nothing fetched")
            << QStringList{"write", "tick", "ack 8", "fetch"}
            << QStringList{write, "2 Тестовый:  настройки изменены"} << 0;
        // Waits are told apart by code: the answer for code 30 must not end the wait for code 8,
        // which is answered three ticks later.
        QTest::newRow("a settings write and a command awaited at once")
            << QStringList{"write", "click", "tick", "ack", "tick 3", "ack 8", "tick 60"}
            << QStringList{write, queued, done, "2 Тестовый:  настройки изменены"} << 1;
    }
    void command_sequences()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        QFETCH(int, sent);
        acking_module m(&link);
        int went = 0;
        QStringList log;
        auto reply = [&](const QByteArray& data) {
            record_descriptor d = make_record(30, data.constData(), data.size());
            m.process_reply(d);
        };
        for (const QString& step : steps) {
            const QStringList w = step.split(' ');
            if (w[0] == "click") {
                m.send_code(30);
            } else if (w[0] == "write") {
                // Marks the settings as fetched before the write. A later "fetch" step then asks
                // only if the outcome of the write has made them needed again.
                m.settings_fetch.arrived();
                const uint8_t block[2] = {1, 2};
                m.write_settings(block, 2);
            } else if ((w[0] == "ack" || w[0] == "refuse") && w.size() > 1 && w[1] == "8") {
                // This branch has to stand before the general one at the end, which would read the
                // 8 as data bytes for code 30.
                const uint8_t answer = w[0] == "ack" ? ACK_ACCEPTED : 0;
                m.process_reply(make_record(8, &answer, 1));
            } else if (w[0] == "fetch") {
                // The module's paced fetch, given its turns.
                uint32_t turns = 1;
                // The counter starts at 1, so the first poll is already a turn to ask. Four polls
                // give a needed fetch time to ask, while one not needed leaves no text.
                for (int i = 0; i < 4; ++i) {
                    m.settings_fetch.paced(turns);
                    link.next_tx();
                    clock_tick(link);
                }
            } else if (w[0] == "tick") {
                for (int n = w.size() > 1 ? w[1].toInt() : 1; n > 0; --n) {
                    // As a tick runs: the clock moves, then the waits step.
                    clock_tick(link);
                    m.step_waits();
                    // Reads the outgoing packet back record by record, as a receiver would, to
                    // count the commands that really left and not just the clicks.
                    packet_buffer sent_packet;
                    sent_packet.init(link.tx_buffer, link.tx_packet.get_length(), false);
                    sent_packet.set_received_length(link.tx_packet.get_length());
                    record_descriptor d;
                    while (sent_packet.has_records()) {
                        sent_packet.next_record(d);
                        // The comparison adds 1 for a command and 0 for another record, such as a
                        // settings write.
                        went += d.code == 30;
                    }
                    // Comes after the count, because it starts the next packet and the records of
                    // this one are gone from then on.
                    link.next_tx();
                }
            } else {
                reply(w[0] == "ack" ? hex(w.size() > 1 ? qPrintable(w[1]) : "F0") : hex("00"));
            }
            for (const auto& e : drain_log())
                log << QStringLiteral("%1 %2").arg(e.level).arg(e.text);
        }
        QCOMPARE(log, expected);
        QCOMPARE(went, sent);
    }

    // A settings write whose acknowledgement never came: the block counts as
    // not fetched, so the page fetches it again; an acknowledged one does not.
    void lost_settings_write_fetches_again()
    {
        // Runs the same write twice, once acknowledged and once lost, so the two outcomes differ
        // in nothing but the answer.
        for (bool lost : {false, true}) {
            // Every send's whole wait; each tick moves the link's clock
            // first, as a tick does.
            const int wait = settings_write_ticks;
            test_module m(&link);
            m.settings_fetch.arrived();
            const uint8_t block[2] = {77, 0};
            // The sends of the block, each the same bytes.
            int sends = 0;
            // Counts the sends of the write in the outgoing packet and then starts a new one. A
            // failing QCOMPARE returns from the lambda only, so the case goes on and the packet is
            // not renewed in that round.
            const auto went = [&] {
                packet_buffer sent_packet;
                sent_packet.init(link.tx_buffer, link.tx_packet.get_length(), false);
                sent_packet.set_received_length(link.tx_packet.get_length());
                record_descriptor d;
                while (sent_packet.has_records()) {
                    sent_packet.next_record(d);
                    if (d.code == 8) {
                        // 77 is 4D in hex, so a repeated send has to carry the block as first
                        // written.
                        QCOMPARE(QByteArray(reinterpret_cast<const char*>(d.data), d.length), hex("4D 00"));
                        ++sends;
                    }
                }
                link.next_tx();
            };
            m.write_settings(block, 2);
            // The first send is counted before the clock moves, so that the ticks below add the
            // repeated ones alone.
            went();
            clock_tick(link);
            m.step_waits();
            if (!lost) {
                const uint8_t ok = ACK_ACCEPTED;
                QVERIFY(m.take_common_reply(make_record(8, &ok, 1)));
            }
            for (int i = 0; i < wait; ++i) {
                clock_tick(link);
                m.step_waits();
                went();
            }
            // Unanswered, the block goes out write_sends times; once acknowledged, the first send
            // stays the only one.
            QCOMPARE(sends, lost ? write_sends : 1);
            QCOMPARE(int(m.settings_fetch.needed), lost ? 1 : 0);
            // Losing the write is not a failure of the fetch, which has to remain free to start
            // and read back what the device holds.
            QVERIFY(!m.settings_fetch.given_up());
            drain_log();
            // A submodule's write (code 10) the same.
            spy_submodule s(&link, 0, &journal);
            s.settings_fetch.arrived();
            s.write_settings(block, 2);
            if (!lost) {
                const uint8_t ok = ACK_ACCEPTED;
                // An acknowledgement brings no block, so there is no buffer to fill: null and size
                // 0 are enough.
                QVERIFY(s.take_settings_reply(make_record(10, &ok, 1), nullptr, 0));
            }
            for (int i = 0; i < wait; ++i) {
                clock_tick(link);
                s.step_waits(true);
            }
            QCOMPARE(int(s.settings_fetch.needed), lost ? 1 : 0);
            drain_log();
        }
    }

    // A fetch that gave up while the link was down asks again once the
    // device may have restarted: the restored link's settings_lost() starts a
    // new series on the page that is shown.
    void given_up_fetch_asks_again_after_a_restored_link()
    {
        test_module m(&link);
        uint32_t counter = 0;
        int asks = 0;
        // One poll of the page: 1 if its packet holds exactly one settings request, otherwise 0.
        // It serves as a count in the first loop and as a yes or no in the second.
        auto poll = [&] {
            ordered_tick(link);
            m.settings_fetch.paced(counter);
            return queued() == hex("01 03 04 07") ? 1 : 0;
        };
        // 49 sends, each re-ask spaced a poll more than the one before.
        for (int i = 0; i < 300; ++i)
            asks += poll();
        QVERIFY(m.settings_fetch.given_up());
        QCOMPARE(asks, 49);
        drain_log();

        // The restored link closes what was asked before, then the modules hear of it.
        link.clock.restart();
        m.settings_lost();
        QVERIFY(!m.settings_fetch.given_up());
        QVector<int> at;
        // Notes the polls that asked. The expected 1, 4, 7, 11 have gaps of 3, 3 and 4, so the new
        // series starts with short gaps again instead of going on with the long ones of the old.
        for (int i = 0; i < 16; ++i)
            if (poll())
                at << i;
        // At once on its turn; each re-ask once the line shows the ask
        // before it lost (two polls), on its turn, a poll longer each time.
        QCOMPARE(at, (QVector<int>{1, 4, 7, 11}));
        drain_log();
    }

    // A fetch paced every fourth poll: each re-ask waits a poll longer than
    // the one before, over a cycle of five, and the pace counts on from
    // there, so a loss of every fourth answer cannot take every ask.
    void paced_re_asks_spaced()
    {
        test_module m(&link);
        uint32_t counter = 0;
        QVector<int> at;
        // The nine gaps compared below add up to 54 polls, so 60 are enough as long as the first
        // ask comes by t = 5.
        for (int t = 0; t < 60; ++t) {
            ordered_tick(link);
            m.settings_fetch.paced(counter, settings_series::every_fourth);
            if (queued() == hex("01 03 04 07"))
                at << t;
        }
        QVector<int> gaps;
        for (int i = 1; i < at.size(); ++i)
            gaps << at[i] - at[i - 1];
        // A loss is known two polls after its ask, then the pace's turn.
        QCOMPARE(gaps.mid(0, 9), (QVector<int>{5, 5, 6, 7, 8, 5, 5, 6, 7}));
        drain_log();
    }

    // After the stored settings were loaded, the late answer of an ask made
    // before is the old block: it is not taken; the new series' own is.
    void late_answers_of_an_earlier_fetch_are_not_taken()
    {
        test_module m(&link);
        uint32_t counter = 0;
        // An ask whose answer may still come (the line shows nothing yet).
        for (int t = 0; t < 4 && queued() != hex("01 03 04 07"); ++t) {
            link.reset_tx();
            m.settings_fetch.paced(counter);
        }
        QCOMPARE(queued(), hex("01 03 04 07"));
        // The two blocks differ in the first byte so that the case can tell which one was stored;
        // the fetch itself goes by the order of the answers.
        const uint8_t before[2] = {1, 0};
        const uint8_t stored[2] = {2, 0};
        uint8_t shown[2] = {};
        // Starts a new series while the first ask is still open, so two answers are now on their
        // way.
        m.settings_reloaded();
        for (int t = 0; t < 4; ++t) {
            link.reset_tx();
            m.settings_fetch.paced(counter);
            if (queued() == hex("01 03 04 07"))
                break;
        }
        QCOMPARE(queued(), hex("01 03 04 07"));
        // The earlier ask's answer comes first.
        QVERIFY(!m.settings_fetch.take_block(make_record(7, before, 2, 2), shown, 2));
        QCOMPARE(int(shown[0]), 0);
        QVERIFY(m.settings_fetch.take_block(make_record(7, stored, 2, 2), shown, 2));
        QCOMPARE(int(shown[0]), 2);
        drain_log();
    }

    // The system module and the shown one hear of a restart or a load at
    // once, the others when shown; a restart not yet taken stays a restart.
    void restart_and_load_reach_every_module()
    {
        // Overrides both notices with a record of what was heard and does not call the base, so no
        // fetch starts and the order of the notices is all that is tested.
        struct spy : test_module
        {
            using test_module::test_module;
            void settings_lost() override { heard << "lost"; }
            void settings_reloaded() override { heard << "reloaded"; }
            QStringList heard;
        };
        device_record d;
        spy a(&link), b(&link), c(&link), e(&link);
        d.modules = {&a, &b, &c, &e};
        // Index 0 is the system module and 1 the shown one, so a and b hear at once while c and e
        // have to wait until they are shown.
        d.current_module = 1;
        d.settings_lost_all();
        d.settings_reloaded_all();
        QCOMPARE(a.heard, (QStringList{"lost", "reloaded"}));
        QCOMPARE(b.heard, (QStringList{"lost", "reloaded"}));
        QVERIFY(c.heard.isEmpty());
        d.take_lost_settings(2);
        // Both notices were pending for c, yet it hears just the restart, which the later load
        // must not replace.
        QCOMPARE(c.heard, QStringList{"lost"});
        // The notice was used up by the first call, so showing the module again brings nothing
        // new.
        d.take_lost_settings(2);
        QCOMPARE(c.heard, QStringList{"lost"});
        d.settings_reloaded_all();
        d.take_lost_settings(3);
        QCOMPARE(e.heard, QStringList{"lost"});
        // Locals are destroyed in reverse order, so the modules go before the record. Clearing the
        // list keeps it from holding pointers to objects that no longer exist.
        d.modules.clear();
    }

    // A fetch under way when the link comes back (the device may have
    // restarted) starts over without saying its start again: one start text
    // and one end text for the whole outage.
    void fetch_across_an_outage_says_its_start_once()
    {
        test_module m(&link);
        uint32_t counter = 0;
        auto poll = [&] {
            link.reset_tx();
            m.settings_fetch.paced(counter);
        };
        // Twenty polls without an answer: the fetch asks several times but has logged its start
        // once and is still under way when the link comes back.
        for (int i = 0; i < 20; ++i)
            poll();
        link.clock.restart();
        m.settings_lost();
        for (int i = 0; i < 6; ++i)
            poll();
        QVERIFY(m.settings_fetch.asked());
        const uint8_t block[2] = {5, 0};
        uint8_t shown[2] = {};
        // The first block offered is taken. The restart of the clock closed the earlier asks, so
        // no old answer has to be passed over as in the late-answer case.
        QVERIFY(m.settings_fetch.take_block(make_record(7, block, 2, 2), shown, 2));
        QStringList texts;
        for (const auto& e : drain_log())
            texts << e.text;
        QCOMPARE(texts, (QStringList{QStringLiteral("Тестовый:  обновление настроек модуля..."),
                                     QStringLiteral("Тестовый:  настройки модуля обновлены")}));
        // A fetch that had ended says its start again.
        link.clock.restart();
        m.settings_lost();
        // Two polls make sure that one of them is a turn to ask, on a pace of every second poll.
        poll();
        poll();
        QCOMPARE(drain_log().size(), 1);
    }

    // A module owns the placeholders added to it and nothing else. One ordinary submodule stands
    // between two placeholders, so deleting the first or the last alone, or the whole list, would
    // give a wrong count.
    void module_deletes_only_its_placeholders()
    {
        int placeholders_deleted = 0;
        int others_deleted = 0;
        auto* other = new counted_submodule(&link, &journal, &others_deleted);
        auto* m = new test_module(&link);
        m->add_submodule(new counted_placeholder(&link, &placeholders_deleted));
        m->add_submodule(other);
        m->add_submodule(new counted_placeholder(&link, &placeholders_deleted));
        // Deletes through the interface, the way an owner that knows no concrete type would; this
        // relies on the virtual destructor to reach the module's own clean-up.
        delete static_cast<__ktq_module::CKTQ_module_interface*>(m);
        QCOMPARE(placeholders_deleted, 2);
        // A submodule window belongs to its module window, not to the module part.
        QCOMPARE(others_deleted, 0);
        // Still owned by the test, which has to delete it here; the count of 1 shows it had not
        // been deleted before.
        delete other;
        QCOMPARE(others_deleted, 1);
    }

    void placeholders()
    {
        // A placeholder module owns its placeholder submodules (checked under ASan).
        auto* m = new __ktq_m_dummy::CKTQ_dummy(0x0114, &link, 3, nullptr);
        QCOMPARE(m->get_name(), QStringLiteral("Неизвестный"));
        m->add_submodule(new __ktq_sm_dummy::CKTQ_submodule_dummy(0x0207, &link, 3, nullptr));
        m->add_submodule(new __ktq_sm_dummy::CKTQ_submodule_dummy(0x0308, &link, 3, nullptr));
        QCOMPARE(m->get_submodule_name(1), QStringLiteral("Неизвестный"));
        QCOMPARE(int(m->get_submodule_type(1)), 0x0308);
        // Polling a placeholder must stay silent: it has no settings to fetch, so the packet
        // remains empty.
        m->poll();
        m->refresh_view();
        QCOMPARE(queued(), hex("00"));
        __ktq_module::CKTQ_module_interface* as_interface = m;
        delete as_interface;
    }
    // A block travels in one record only when its request and its answer fit:
    // the outgoing packet and the largest answer one receive takes (247).
    void block_travels_at_the_transport_limits_data()
    {
        QTest::addColumn<int>("max_packet");
        QTest::newRow("USB 249") << 249;
        QTest::newRow("RTU 252") << 252;
        QTest::newRow("MBAP 255") << 255;
    }
    void block_travels_at_the_transport_limits()
    {
        QFETCH(int, max_packet);
        StubLink transport(0, max_packet);
        // A link of its own, so that the packet size of the row does not reach the shared one. The
        // transport is declared before it and so outlives it.
        link_context l;
        l.transport = &transport;
        l.reset_tx();
        // The limit is 235 bytes for packets of 249, 252 and 255 alike, so the larger packets gain
        // nothing: the 247 bytes of an answer decide.
        QVERIFY(block_travels(&l, 235));
        QVERIFY(!block_travels(&l, 236));
        // Cut to 8 bits, 300 would become 44 and seem to fit, so the size has to be compared at
        // full width.
        QVERIFY(!block_travels(&l, 300));   // never cut to 8 bits
        // The third argument is room used up besides the block: 216 + 19 = 235 just fits, 217 + 19
        // = 236 does not.
        QVERIFY(block_travels(&l, 216, 19));
        QVERIFY(!block_travels(&l, 217, 19));

        // The caller keeps this flag between calls. A block that fits leaves it false; the first
        // that does not sets it, so a check repeated on each poll fills the log with one entry and
        // not with hundreds.
        bool logged = false;
        QVERIFY(check_block_travels(&l, 235, QStringLiteral("Модуль"), logged));
        QVERIFY(!logged);
        QVERIFY(!check_block_travels(&l, 236, QStringLiteral("Модуль"), logged));
        QVERIFY(!check_block_travels(&l, 249, QStringLiteral("Модуль"), logged));
        log_entry e;
        QVERIFY(system_log.take(e));
        QCOMPARE(e.text, QStringLiteral("Модуль:  размер настроек модуля превышает размер пакета управления"));
        QCOMPARE(int(e.level), 3);
        // The second failing call, with 249, must have returned false without another entry.
        QVERIFY(!system_log.take(e));
    }
};

// Runs the cases under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_module_base)
#include "tst_module_base.moc"
