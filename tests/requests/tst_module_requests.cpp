// The request helpers every module uses, over the real transports' limits.
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/link_com.h"
#include "link/link_eth.h"
#include "link/link_usb.h"
#include "link/request_queue.h"
#include "warning_guard.h"

#include <QtTest>
#include <memory>

namespace {

enum class transport_kind { usb, serial, eth_rtu, eth_mbap };

std::unique_ptr<link_base> make_transport(transport_kind kind)
{
    switch (kind) {
    case transport_kind::usb:
        return std::make_unique<link_usb>();
    case transport_kind::serial:
        return std::make_unique<link_com>();
    case transport_kind::eth_rtu:
    case transport_kind::eth_mbap: {
        auto eth = std::make_unique<link_eth>();
        ethernet_settings_record rec;
        rec.protocol = kind == transport_kind::eth_mbap ? 1 : 0;
        eth->configure(&rec, sizeof(rec));
        return eth;
    }
    }
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(transport_kind)

class tst_module_requests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { install_warning_guard(); }

    // An answer of unknown size is bounded by the link's answer packet, not
    // its outgoing one: MBAP sends 255 bytes but answers in 247.
    void largest_answer_by_the_answer_packet_data()
    {
        QTest::addColumn<transport_kind>("kind");
        QTest::addColumn<int>("packet");    // outgoing
        QTest::addColumn<int>("answers");   // answer packet
        QTest::addColumn<int>("largest");
        QTest::newRow("USB") << transport_kind::usb << 249 << 249 << 237;
        QTest::newRow("RS-485") << transport_kind::serial << 252 << 251 << 239;
        QTest::newRow("Ethernet, RTU form") << transport_kind::eth_rtu << 252 << 251 << 239;
        QTest::newRow("Ethernet, MBAP form") << transport_kind::eth_mbap << 255 << 247 << 235;
    }
    void largest_answer_by_the_answer_packet()
    {
        QFETCH(transport_kind, kind);
        QFETCH(int, packet);
        QFETCH(int, answers);
        QFETCH(int, largest);
        const auto transport = make_transport(kind);
        link_context link;
        link.transport = transport.get();
        link.reset_tx();
        QCOMPARE(int(link.tx_packet.get_capacity()), packet);
        QCOMPARE(link.answer_capacity(), answers);
        QCOMPARE(largest_answer(&link), largest);
        QCOMPARE(largest, answers - 1 - 2 * 4 - 3);

        // A request for that much goes beside the tick's state and mode
        // requests; one byte more never goes.
        QVERIFY(link.request(0, 3, nullptr, 0, 1, request_kind::read));
        QVERIFY(link.request(0, 5, nullptr, 0, 1, request_kind::read));
        QVERIFY(!link.request(4, 9, nullptr, 0, largest + 1, request_kind::read));
        QVERIFY(link.request(4, 9, nullptr, 0, largest, request_kind::read));
        QCOMPARE(int(link.tx_packet.get_length()), 1 + 3 * 3);
        QCOMPARE(link.queue.answers_queued(), answers);
    }

    // Without a link the bound is the answer packet every transport takes.
    void largest_answer_without_a_link()
    {
        QCOMPARE(largest_answer(nullptr), 235);
        QCOMPARE(largest_answer(nullptr), largest_block);
    }

    // A logged read merged with its quiet copy while that waits in the carry,
    // either way round: when the link closes before it goes, the carry still
    // knows what to log.
    void merged_read_logs_its_postponement_data()
    {
        QTest::addColumn<bool>("logged_first");
        QTest::newRow("quiet copy carried, then the logged one") << false;
        QTest::newRow("logged copy carried, then the quiet one") << true;
    }
    void merged_read_logs_its_postponement()
    {
        QFETCH(bool, logged_first);
        const auto transport = make_transport(transport_kind::eth_mbap);
        link_context link;
        link.transport = transport.get();
        link.reset_tx();
        log_entry e;
        while (system_log.take(e)) {}
        QVERIFY(queue_quiet(&link, 5, 7, nullptr, 0, 230, request_kind::read));   // fills the answers
        const auto logged = [&] {
            QVERIFY(queue_logged(&link, 6, 7, nullptr, 0, QStringLiteral("Модуль"), "обновление",
                                 "отложено", 20, request_kind::read));
        };
        const auto quiet = [&] { QVERIFY(queue_quiet(&link, 6, 7, nullptr, 0, 20, request_kind::read)); };
        if (logged_first) {
            logged();
            quiet();
        } else {
            quiet();
            logged();
        }
        QCOMPARE(link.queue.carried_count(), 1);
        QVERIFY(system_log.take(e));
        QCOMPARE(e.text, QStringLiteral("Модуль:  обновление"));
        QVERIFY(!system_log.take(e));

        const QVector<request_note> notes = link.queue.drop_carried();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].owner, QStringLiteral("Модуль"));
        QCOMPARE(QByteArray(notes[0].postponed), QByteArray("отложено"));
    }

    // A block is sized for every transport: over any of them the most is
    // n + 12 within MBAP's 247-byte answer packet.
    void block_travels_over_every_transport_data()
    {
        largest_answer_by_the_answer_packet_data();
    }
    void block_travels_over_every_transport()
    {
        QFETCH(transport_kind, kind);
        const auto transport = make_transport(kind);
        link_context link;
        link.transport = transport.get();
        link.reset_tx();
        QVERIFY(block_travels(&link, 235));
        QVERIFY(!block_travels(&link, 236));
        QVERIFY(block_travels(&link, 0));
        QVERIFY(!block_travels(&link, -1));
        QVERIFY(block_travels(&link, 200, 35));
        QVERIFY(!block_travels(&link, 200, 36));
        QVERIFY(!block_travels(&link, 200, -1));
    }
};

QTEST_GUILESS_MAIN(tst_module_requests)
#include "tst_module_requests.moc"
