#include "comm_fixture.h"
#include "warning_guard.h"

#include "modules/comm/CKTQ_sm_ethernet_modbus.h"
#include "modules/comm/CKTQ_sm_radio_sync.h"
#include "modules/comm/CKTQ_sm_radio_vke_link.h"
#include "modules/comm/CKTQ_sm_rs485_233_2.h"
#include "modules/comm/CKTQ_sm_rs485_kvro.h"
#include "modules/comm/CKTQ_sm_rs485_modbus.h"

using __ktq_submodule::CKTQ_submodule_base;

// The fetches of every communication submodule behind its container, through
// the real tick: a lost answer, a silent device, a copy of an answer, and the
// page shown again after a give-up.
namespace {

// What a submodule took from its fetches.
QByteArray data_of(CKTQ_submodule_base* s)
{
    if (auto* m = dynamic_cast<__ktq_sm_rs485_modbus::CKTQ_sm_rs485_modbus*>(s))
        return bytes_of(m->settings, sizeof m->settings);
    if (auto* m = dynamic_cast<__ktq_sm_rs485_kvro::CKTQ_sm_rs485_kvro*>(s))
        return bytes_of(m->settings, sizeof m->settings);
    if (auto* m = dynamic_cast<__ktq_sm_rs485_233_2::CKTQ_sm_rs485_233_2*>(s))
        return bytes_of(m->settings, sizeof m->settings);
    if (auto* m = dynamic_cast<__ktq_sm_ethernet_modbus::CKTQ_sm_ethernet_modbus*>(s))
        return bytes_of(m->settings, sizeof m->settings);
    if (auto* m = dynamic_cast<__ktq_sm_radio_sync::CKTQ_sm_radio_sync*>(s))
        return bytes_of(m->settings, sizeof m->settings) + char(m->axis_limit);
    if (auto* m = dynamic_cast<__ktq_sm_radio_vke_link::CKTQ_sm_radio_vke_link*>(s))
        return bytes_of(m->settings, sizeof m->settings);
    return QByteArray();
}

struct waits_fixture : comm_fixture
{
    waits_fixture(uint16_t type, const QVector<uint16_t>& subs, int mode, const QByteArray& block)
        : comm_fixture(type, subs, blocks(subs.size(), mode, block), uint8_t(mode))
    {
    }
    static QVector<QByteArray> blocks(int n, int mode, const QByteArray& block)
    {
        QVector<QByteArray> out(n);
        out[mode] = block;
        return out;
    }
    CKTQ_submodule_base* active() const
    {
        auto* m = container();
        return m ? dynamic_cast<CKTQ_submodule_base*>(m->active_submodule()) : nullptr;
    }
    bool loaded() const
    {
        auto* s = active();
        auto* sync = dynamic_cast<__ktq_sm_radio_sync::CKTQ_sm_radio_sync*>(s);
        return s && !s->settings_fetch.needed && (!sync || sync->axis_limit == 4);
    }
    bool run_until_loaded(int max_ticks)
    {
        for (int t = 0; t < max_ticks && !loaded(); ++t)
            r.tick();
        return loaded();
    }
    int count(const QString& line) const { return r.log_lines().count(line); }
};

} // namespace

class tst_comm_waits : public QObject
{
    Q_OBJECT

    // Every row: the container and its submodules, the active one and its block,
    // the request whose answers the device keeps back, and how many times a
    // series sends it before its failure text.
    static void rows()
    {
        QTest::addColumn<uint16_t>("type");
        QTest::addColumn<QVector<uint16_t>>("subs");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("sends");
        const QVector<uint16_t> rs485{0x0100, 0x0101, 0x0102}, two{0x0100, 0x0101};
        const QByteArray sync = hex("03 02 01 01 02 04 0A 01 C8 00 01") + QByteArray(41, '\x01');
        // Paced fetches ask on each of their turns: 49 sends, the failure on the 50th turn.
        QTest::newRow("RS-485 Modbus") << uint16_t(0x0102) << rs485 << 0 << hex("01 05 E8 03 80 25 00 00 01 02")
                                       << "Modbus" << 9 << 49;
        QTest::newRow("RS-485 Kvro") << uint16_t(0x0102) << rs485 << 1 << hex("01 03 01 10 05 01")
                                     << "Квро" << 9 << 49;
        QTest::newRow("RS-485 233/2") << uint16_t(0x0102) << rs485 << 2
                                      << hex("00 C2 01 00 E8 03 00 05 01 00 01 00 01") << "233/2" << 9 << 49;
        QTest::newRow("Ethernet RTU") << uint16_t(0x010A) << two << 0 << QByteArray(22, '\x03')
                                      << "Modbus RTU over TCP/IP" << 9 << 49;
        QTest::newRow("Ethernet TCP") << uint16_t(0x010A) << two << 1 << QByteArray(22, '\x04')
                                      << "Modbus TCP/IP" << 9 << 49;
        QTest::newRow("radio sync block") << uint16_t(0x010E) << two << 0 << sync << "Синхро" << 9 << 49;
        // Reads that wait ten ticks for their answer: asked again four times.
        QTest::newRow("radio sync axis question") << uint16_t(0x010E) << two << 0 << sync << "Синхро"
                                                  << 65 << 5;
        QTest::newRow("radio VKE link") << uint16_t(0x010E) << two << 1 << hex("01 AA BB 02 14 00 01 CC")
                                        << "ВКЭ Линк" << 9 << 5;
    }

private slots:
    void initTestCase() { install_warning_guard(); }

    void one_lost_answer_data() { rows(); }
    void one_lost_answer();
    void silence_then_shown_again_data() { rows(); }
    void silence_then_shown_again();
    void copy_changes_nothing_data() { rows(); }
    void copy_changes_nothing();
    void fetch_states_its_size_data() { rows(); }
    void fetch_states_its_size();
};

// The first answer lost: asked again, and the page loads without a failure text.
void tst_comm_waits::one_lost_answer()
{
    QFETCH(uint16_t, type);
    QFETCH(QVector<uint16_t>, subs);
    QFETCH(int, mode);
    QFETCH(QByteArray, block);
    QFETCH(QString, name);
    QFETCH(int, code);
    waits_fixture f(type, subs, mode, block);
    int unheard = f.r.sim.faults.add_line_fault({comm_index, uint8_t(code), line_mode::unheard});
    QVERIFY(f.start());
    for (int t = 0; t < 100 && f.sent(uint8_t(code)).isEmpty(); ++t)
        f.r.tick();
    QCOMPARE(f.sent(uint8_t(code)).size(), 1);
    f.r.sim.faults.remove_line_fault(unheard);
    QVERIFY(f.run_until_loaded(100));
    QCOMPARE(f.sent(uint8_t(code)).size(), 2);
    QVERIFY(data_of(f.active()).startsWith(block));
    QCOMPARE(f.count(QStringLiteral("2 %1:  настройки подмодуля обновлены").arg(name)), 1);
    QCOMPARE(f.count(QStringLiteral("3 %1:  не удалось получить параметры подмодуля").arg(name)), 0);
}

// No answer at all: the failure text once, after the series' sends, then
// nothing more asked; shown again after another page, the page loads.
void tst_comm_waits::silence_then_shown_again()
{
    QFETCH(uint16_t, type);
    QFETCH(QVector<uint16_t>, subs);
    QFETCH(int, mode);
    QFETCH(QByteArray, block);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(int, sends);
    waits_fixture f(type, subs, mode, block);
    int unheard = f.r.sim.faults.add_line_fault({comm_index, uint8_t(code), line_mode::unheard});
    QVERIFY(f.start());
    QVERIFY(!f.run_until_loaded(400));
    const QString failed = QStringLiteral("3 %1:  не удалось получить параметры подмодуля").arg(name);
    QCOMPARE(f.count(failed), 1);
    QCOMPARE(f.sent(uint8_t(code)).size(), sends);
    f.r.ticks(100);
    QCOMPARE(f.sent(uint8_t(code)).size(), sends);
    QCOMPARE(f.count(failed), 1);

    f.r.sim.faults.remove_line_fault(unheard);
    f.r.show(0);
    f.r.ticks(2);
    QVERIFY(!f.loaded());
    f.r.show(comm_index);
    QVERIFY(f.run_until_loaded(100));
    QVERIFY(f.sent(uint8_t(code)).size() > sends);
    QVERIFY(data_of(f.active()).startsWith(block));
    QCOMPARE(f.count(failed), 1);
}

// A copy of the answer after it was taken: nothing changes, nothing logged.
void tst_comm_waits::copy_changes_nothing()
{
    QFETCH(uint16_t, type);
    QFETCH(QVector<uint16_t>, subs);
    QFETCH(int, mode);
    QFETCH(QByteArray, block);
    QFETCH(int, code);
    waits_fixture f(type, subs, mode, block);
    QVERIFY(f.start());
    QVERIFY(f.run_until_loaded(100));
    f.r.ticks(2);
    const QByteArray before = data_of(f.active());
    f.r.take_logs();
    const QByteArray copy = code == 9 ? QByteArray(block.size(), '\x09') : hex("09");
    int sent = 0;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (sent++ == 0)
            records.append({comm_index, uint8_t(code), copy});
    };
    f.r.ticks(3);
    QCOMPARE(sent, 3);
    QCOMPARE(data_of(f.active()), before);
    for (const QString& line : f.r.take_logs())
        QVERIFY2(!line.contains(QStringLiteral("подмодул")), qPrintable(line));
}

// A fetch claims in the answer packet the room of its block, no more: the
// tick's other answers keep theirs.
void tst_comm_waits::fetch_states_its_size()
{
    QFETCH(uint16_t, type);
    QFETCH(QVector<uint16_t>, subs);
    QFETCH(int, mode);
    QFETCH(QByteArray, block);
    QFETCH(int, code);
    if (code != 9)
        QSKIP("not a block fetch");
    waits_fixture f(type, subs, mode, block);
    QVERIFY(f.start());
    for (int t = 0; t < 100 && f.sent(9).isEmpty(); ++t)
        f.r.tick();
    QVERIFY(!f.sent(9).isEmpty());
    int stated = -1;
    for (const auto& a : f.r.link.queue.stated_before())
        if (a.module == comm_index && a.code == 9)
            stated = a.answer;
    QCOMPARE(stated, int(block.size()));
}

QTEST_MAIN(tst_comm_waits)
#include "tst_comm_waits.moc"
