// The 740M panel module: the fetch of geometry, layout, settings and user
// strings, the write of settings and strings, the keys, and the replies it
// takes only in the state that waits for them.
#include "module_rig.h"
#include "panel_test_support.h"
#include "warning_guard.h"

#include "framework/device_text.h"
#include "modules/panels/dav740_front_panel.h"
#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/module_gui_dav740m_wnd.h"

#include <QPushButton>
#include <QtTest>

using namespace __ktq_m_gui;
using M = CKTQ_gui_dav740m;

namespace {

constexpr uint8_t panel_index = 1;
const QString prefix = QStringLiteral("Графический интерфейс:  ");

QByteArray layout(int n, int m, int r, int size, int b)
{
    QByteArray l(8, '\0');
    l[0] = char(n);
    l[1] = char(m);
    l[2] = char(0x33);
    l[3] = char(r);
    qToLittleEndian<quint16>(quint16(size), l.data() + 4);
    l[6] = char(b);
    return l;
}

int block_length(int n, int m, int r, int b)
{
    return 15 + 13 * n + 2 * m + 11 * r + b;
}

// The default layout's block (n 2, m 1, r 0, b 6): element 0 a text at
// offset 1, the message at offset 3.
QByteArray default_block()
{
    QByteArray b(block_length(2, 1, 0, 6), '\0');
    for (int i = 0; i < 15; ++i)
        b[i] = char(i % 2);
    const int e0 = 15, e1 = 28;
    b[e0] = 1;
    b[e0 + 1] = char(M::ELEMENT_TEXT);
    b[e0 + 7] = 1;
    b[e1] = 1;
    b[e1 + 1] = char(M::ELEMENT_LINE);
    b[e1 + 6] = 100;
    b[41] = 3;   // message offset
    for (int k = 0; k < 6; ++k)
        b[43 + k] = char(k + 4);
    return b;
}

QByteArray default_strings(int size = 384)
{
    QByteArray s = QByteArray(1, '\0') + "A" + QByteArray(1, '\0') + encode_device_text(QStringLiteral("Сигнал"));
    s.append(QByteArray(size - s.size(), '\0'));
    for (int i = 200; i < size; ++i)
        s[i] = char(i & 0x7F);
    return s;
}

struct rig740 : module_rig
{
    module_gui_dav740m_wnd* wnd = nullptr;
    QVector<QVector<uint8_t>> packets;   // the panel's codes, per tick

    explicit rig740(const QByteArray& layout_reply = QByteArray(), int strings_size = 384)
    {
        sim.device_type = 740;
        sim.add_system_module();
        sim.add_module(0x010B);
        SimModule& m = sim.modules[panel_index];
        if (!layout_reply.isEmpty())
            m.blobs[QStringLiteral("layout")] = layout_reply;
        m.settings = default_block();
        m.blobs[QStringLiteral("strings")] = default_strings(strings_size);
        add<__ktq_module::CKTQ_module_interface>(nullptr);
        wnd = add(new module_gui_dav740m_wnd(nullptr, 0x010B, &link, panel_index, device.user_data));
        show(panel_index);
    }

    void run(int n)
    {
        for (int i = 0; i < n; ++i) {
            tick();
            QVector<uint8_t> codes;
            for (const auto& rec : parse_packet(transport.sent.last()))
                if (rec.module == panel_index)
                    codes << rec.code;
            packets << codes;
        }
    }

    // The requests of these codes, in order.
    QVector<int> order(std::initializer_list<int> codes) const
    {
        QVector<int> out;
        for (const auto& r : sim.requests)
            if (r.module == panel_index && std::find(codes.begin(), codes.end(), int(r.code)) != codes.end())
                out << r.code;
        return out;
    }

    // The tick numbers (1-based) whose packet carried the code.
    QVector<int> ticks_with(uint8_t code) const
    {
        QVector<int> out;
        for (int i = 0; i < packets.size(); ++i)
            if (packets[i].contains(code))
                out << i + 1;
        return out;
    }

    QVector<int> chunks(uint8_t code) const
    {
        QVector<int> out;
        for (const QByteArray& d : sent(panel_index, code))
            out << (d.isEmpty() ? -1 : uint8_t(d[0]));
        return out;
    }

    // Up and everything read.
    void bring_up()
    {
        run(16);
        QCOMPARE(int(wnd->settings_needed), 0);
        QCOMPARE(int(wnd->strings_state), int(M::STRINGS_IDLE));
    }

    QStringList failures() const { return log_lines().filter(QRegularExpression(QStringLiteral("^3 "))); }
};

QByteArray bytes(const std::vector<uint8_t>& v, int from = 0, int n = -1)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size())).mid(from, n);
}

} // namespace

class tst_gui_dav740m : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        install_warning_guard();
        Q_INIT_RESOURCE(resources);
    }
    void init()
    {
        M::frame_counter = 0;
    }

    void fetch_order();
    void block_length_by_layout_data();
    void block_length_by_layout();
    void strings_by_chunk_data();
    void strings_by_chunk();
    void write_sequence_with_a_refused_chunk();
    void write_refused();
    void block_that_cannot_travel_data();
    void block_that_cannot_travel();
    void area_without_a_whole_chunk();
    void area_of_more_than_256_chunks();
    void no_frame_chunk_beside_a_large_answer();
    void set_waits_for_the_settings();
    void set_waits_for_the_strings_data();
    void set_waits_for_the_strings();
    void packing_in_windows_1251();
    void packing_keeps_disabled_texts_and_clears_empty_messages();
    void texts_that_do_not_fit_are_refused();
    void replies_only_in_their_state_data();
    void replies_only_in_their_state();
    void stray_chunk_reply_during_a_write();
    void lost_read_asked_again_data();
    void lost_read_asked_again();
    void silent_read_gives_up_data();
    void silent_read_gives_up();
    void given_up_read_loads_when_shown_again_data();
    void given_up_read_loads_when_shown_again();
    void copy_of_an_answer_changes_nothing_data();
    void copy_of_an_answer_changes_nothing();
    void lost_write_answer_ends_data();
    void lost_write_answer_ends();
    void answer_never_taken_ends_data();
    void answer_never_taken_ends();
    void keys_queue_at_once();
    void function_names();
    void state_reply_of_one_byte_only();
};

void tst_gui_dav740m::fetch_order()
{
    rig740 r(layout(2, 1, 0, 384, 6));
    r.run(16);
    QCOMPARE(r.order({20, 23, 7, 31}), (QVector<int>{20, 23, 7, 31, 31, 31}));
    QCOMPARE(r.chunks(31), (QVector<int>{0, 1, 2}));
    // Switched on at tick 2; geometry asked at 3, layout at 4, settings at 5.
    QVERIFY(r.packets[1].isEmpty() || !r.packets[1].contains(20));
    QVERIFY(r.packets[2].contains(20));
    QVERIFY(r.packets[3].contains(23));
    QVERIFY(r.packets[4].contains(7));
    QCOMPARE(int(r.wnd->settings_needed), 0);
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    QCOMPARE(bytes(r.wnd->user_strings), default_strings());
    QCOMPARE(r.wnd->assemble_settings(), default_block());
    QCOMPARE(int(r.wnd->layout_byte2), 0x33);
    const QStringList logs = r.log_lines();
    QVERIFY(logs.contains("0 " + prefix + "обновление настроек модуля..."));
    QVERIFY(logs.contains("2 " + prefix + "настройки обновлены"));
    QVERIFY(logs.contains("2 " + prefix + "пользовательские строки обновлены"));
    QVERIFY(r.failures().isEmpty());
    // The page decoded the texts.
    QCOMPARE(r.wnd->element_texts, (QStringList{QStringLiteral("A"), QString()}));
    QCOMPARE(r.wnd->message_texts, QStringList{QStringLiteral("Сигнал")});
    QCOMPARE(int(r.wnd->strings_ready), 0);
}

void tst_gui_dav740m::block_length_by_layout_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("length");
    QTest::addRow("2 1 0 6") << 2 << 1 << 0 << 6 << 49;
    QTest::addRow("nothing") << 0 << 0 << 0 << 0 << 15;
    QTest::addRow("10 5 3 6") << 10 << 5 << 3 << 6 << 194;
    QTest::addRow("16 0 0 12, the largest that travels") << 16 << 0 << 0 << 12 << 235;
}

void tst_gui_dav740m::block_length_by_layout()
{
    QFETCH(int, n);
    QFETCH(int, m);
    QFETCH(int, r);
    QFETCH(int, b);
    QFETCH(int, length);
    rig740 rig(layout(n, m, r, 384, b));
    QByteArray block(length, '\0');
    block[0] = 1;
    rig.sim.modules[panel_index].settings = block;
    rig.run(5);
    QCOMPARE(rig.wnd->settings_length(), length);
    QCOMPARE(int(rig.wnd->fetch_state), int(M::FETCH_SETTINGS));
    // Parameter records start as the device's defaults would.
    for (int i = 0; i < r; ++i)
        QCOMPARE(bytes(rig.wnd->parameter_records, i * 11, 11), QByteArray::fromHex("0000000100000001000000"));

    // Blocks one byte short or long are not the settings.
    for (int delta : {-1, 1}) {
        panel_test::reply wrong(7, QByteArray(length + delta, char(0x5A)));
        rig.wnd->process_reply(wrong);
        QCOMPARE(int(rig.wnd->screen_header[0]), 0);
        QCOMPARE(int(rig.wnd->strings_state), int(M::STRINGS_WAIT_SETTINGS));
    }
    rig.run(1);
    QCOMPARE(int(rig.wnd->screen_header[0]), 1);
    QCOMPARE(rig.wnd->assemble_settings(), block);
}

void tst_gui_dav740m::strings_by_chunk_data()
{
    QTest::addColumn<int>("size");
    QTest::addRow("384 bytes") << 384;
    QTest::addRow("400 bytes, the last 16 never move") << 400;
}

void tst_gui_dav740m::strings_by_chunk()
{
    QFETCH(int, size);
    rig740 r(layout(2, 1, 0, size, 6), size);
    r.bring_up();
    QCOMPARE(r.chunks(31), (QVector<int>{0, 1, 2}));
    QCOMPARE(int(r.wnd->user_strings.size()), size);
    QCOMPARE(bytes(r.wnd->user_strings, 0, 384), default_strings(size).left(384));
    QCOMPARE(bytes(r.wnd->user_strings, 384), QByteArray(size - 384, '\0'));
    QCOMPARE(r.log_lines().filter("пользовательские строки обновлены").size(), 1);

    // Written back in the same three chunks.
    r.sim.modules[panel_index].blobs[QStringLiteral("strings")].clear();
    r.wnd->send_settings();
    r.run(10);
    QCOMPARE(r.chunks(30), (QVector<int>{0, 1, 2}));
    QCOMPARE(r.sim.modules[panel_index].blobs[QStringLiteral("strings")], bytes(r.wnd->user_strings, 0, 384));
}

void tst_gui_dav740m::write_sequence_with_a_refused_chunk()
{
    rig740 r;
    r.bring_up();
    r.take_logs();
    r.sim.modules[panel_index].blobs[QStringLiteral("refuse_chunks")] = QByteArray(1, 1);
    r.wnd->screen_header[3] = 1;
    r.wnd->send_settings();
    r.run(12);
    QCOMPARE(r.order({8, 30}), (QVector<int>{8, 30, 30, 30, 30}));
    QCOMPARE(r.chunks(30), (QVector<int>{0, 1, 1, 2}));
    for (const QByteArray& d : r.sent(panel_index, 30))
        QCOMPARE(d.size(), 129);
    QCOMPARE(r.sent(panel_index, 8).last(), r.wnd->assemble_settings());
    QCOMPARE(int(r.sim.modules[panel_index].settings[3]), 1);
    QCOMPARE(r.take_logs(), (QStringList{"0 " + prefix + "изменение настроек модуля...",
                                        "2 " + prefix + "настройки модуля изменены",
                                        "2 " + prefix + "пользовательские строки записаны"}));
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
}

void tst_gui_dav740m::write_refused()
{
    rig740 r;
    r.bring_up();
    r.take_logs();
    r.sim.faults.refuse_codes << 8;
    r.wnd->send_settings();
    r.run(5);
    QVERIFY(r.sent(panel_index, 30).isEmpty());
    QCOMPARE(r.take_logs().last(), "3 " + prefix + "в изменении настроек модуля отказано");
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
}

void tst_gui_dav740m::block_that_cannot_travel_data()
{
    QTest::addColumn<QByteArray>("layout_reply");
    QTest::addRow("L 236") << layout(17, 0, 0, 384, 0);
    QTest::addRow("L 252") << layout(16, 0, 0, 384, 29);
    QTest::addRow("L above 255 (8-bit 4)") << layout(0, 0, 0, 384, 245);
    QTest::addRow("L of 255 counts") << layout(255, 255, 255, 65535, 255);
}

void tst_gui_dav740m::block_that_cannot_travel()
{
    QFETCH(QByteArray, layout_reply);
    rig740 r(layout_reply);
    r.run(30);
    QCOMPARE(int(r.wnd->fetch_state), int(M::FETCH_TOO_LARGE));
    QCOMPARE(int(r.wnd->settings_needed), 1);
    QVERIFY(r.sent(panel_index, 7).isEmpty());
    QVERIFY(r.sent(panel_index, 31).isEmpty());
    QCOMPARE(r.failures(), QStringList{"3 " + prefix + "размер настроек модуля превышает размер пакета управления"});
    QVERIFY(r.wnd->elements.empty());
    QVERIFY(r.wnd->user_strings.empty());
    QCOMPARE(int(r.wnd->element_count), 0);
    r.wnd->send_settings();
    QVERIFY(r.take_logs().last().endsWith("необходимо дождаться получения всех параметров модуля"));
}

void tst_gui_dav740m::area_without_a_whole_chunk()
{
    rig740 r(layout(2, 1, 0, 100, 6), 100);
    r.run(10);
    QCOMPARE(int(r.wnd->settings_needed), 0);
    QVERIFY(r.sent(panel_index, 31).isEmpty());
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    QVERIFY(r.log_lines().filter("пользовательские строки").isEmpty());

    // Written: the block only; a text could not travel, so none is packed.
    r.wnd->element_texts = QStringList{QString(), QString()};
    r.wnd->message_texts = QStringList{QString()};
    QVERIFY(r.wnd->pack_texts(r.wnd->element_texts, r.wnd->message_texts));
    r.wnd->send_settings();
    r.run(6);
    QCOMPARE(r.sent(panel_index, 8).size(), 1);
    QVERIFY(r.sent(panel_index, 30).isEmpty());
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    QVERIFY(!r.wnd->pack_texts(QStringList{QStringLiteral("x"), QString()}, r.wnd->message_texts));
}

void tst_gui_dav740m::area_of_more_than_256_chunks()
{
    rig740 r(layout(0, 0, 0, 40000, 0), 40000);
    r.sim.modules[panel_index].settings = QByteArray(15, '\0');
    r.run(530);
    QCOMPARE(r.wnd->strings_chunk_count(), 256);
    const QVector<int> asked = r.chunks(31);
    QCOMPARE(asked.size(), 256);
    QCOMPARE(asked.last(), 255);
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    QCOMPARE(bytes(r.wnd->user_strings, 0, 256 * 128), default_strings(40000).left(256 * 128));
    QCOMPARE(bytes(r.wnd->user_strings, 256 * 128), QByteArray(40000 - 256 * 128, '\0'));
}

void tst_gui_dav740m::no_frame_chunk_beside_a_large_answer()
{
    rig740 r;
    r.wnd->on_PanelView_Btn_clicked();
    r.run(30);
    QVERIFY(!r.sent(panel_index, 21).isEmpty());
    for (const auto& codes : r.packets)
        QVERIFY(!(codes.contains(21) && (codes.contains(7) || codes.contains(31))));
    // "Обновить" between ticks: its tick asks for no frame chunk either.
    M::frame_counter = 1;
    QTest::mouseClick(module_rig::child<QPushButton>(r.wnd, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    r.run(1);
    QVERIFY(r.packets.last().contains(7));
    QVERIFY(!r.packets.last().contains(21));
    r.run(8);
    for (const auto& codes : r.packets)
        QVERIFY(!(codes.contains(21) && (codes.contains(7) || codes.contains(31))));
    r.wnd->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav740m::set_waits_for_the_settings()
{
    rig740 r;
    r.sim.faults.no_reply_codes << 7;
    r.run(6);
    // Between the settings request and its reply: refused.
    QCOMPARE(int(r.wnd->settings_needed), 0);
    r.take_logs();
    r.wnd->send_settings();
    QCOMPARE(r.take_logs(), QStringList{"3 " + prefix + "необходимо дождаться получения всех параметров модуля"});
    r.run(1);
    QVERIFY(r.sent(panel_index, 8).isEmpty());

    r.sim.faults.no_reply_codes.clear();
    r.wnd->request_settings();
    r.run(10);
    r.take_logs();
    r.wnd->send_settings();
    r.run(1);
    QCOMPARE(r.sent(panel_index, 8).size(), 1);
    r.run(10);

    // Switched off and on: the block is read again before it may be written.
    r.wnd->set_state(1);
    r.run(3);
    r.sim.faults.no_reply_codes << 7;
    r.wnd->set_state(0);
    r.run(4);
    QCOMPARE(int(r.wnd->state), 0);
    r.take_logs();
    r.wnd->send_settings();
    QCOMPARE(r.take_logs(), QStringList{"3 " + prefix + "необходимо дождаться получения всех параметров модуля"});
}

void tst_gui_dav740m::set_waits_for_the_strings_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("switched_on_again");
    QTest::addRow("strings still read") << 6 << false << false;
    QTest::addRow("strings never answered") << 70 << true << false;
    QTest::addRow("strings of the last switch-on") << 70 << true << true;
}

void tst_gui_dav740m::set_waits_for_the_strings()
{
    QFETCH(int, ticks);
    QFETCH(bool, silent);
    QFETCH(bool, switched_on_again);
    rig740 r;
    auto* set = module_rig::child<QPushButton>(r.wnd, "GUI_Settings_Set_Btn");
    if (switched_on_again) {
        r.bring_up();
        r.wnd->set_state(1);
        r.run(3);
        r.wnd->set_state(0);
    }
    if (silent)
        r.sim.faults.no_reply_codes << 31;
    r.run(ticks);
    QCOMPARE(int(r.wnd->settings_received), 1);
    QVERIFY(r.wnd->strings_state != M::STRINGS_IDLE);
    QCOMPARE(r.wnd->strings_read.given_up(), silent);
    r.take_logs();
    // Packing now would write the page's texts over the device's.
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(r.take_logs(), QStringList{"3 " + prefix + "необходимо дождаться получения всех параметров модуля"});
    r.run(3);
    QVERIFY(r.sent(panel_index, 8).isEmpty());
    QVERIFY(r.sent(panel_index, 30).isEmpty());

    // Once they are read, the device's texts go back as they were.
    r.sim.faults.no_reply_codes.clear();
    r.run(12);
    QTest::mouseClick(module_rig::child<QPushButton>(r.wnd, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    r.run(8);
    QTest::mouseClick(set, Qt::LeftButton);
    r.run(12);
    QCOMPARE(r.sent(panel_index, 8).size(), 1);
    QCOMPARE(r.sim.modules[panel_index].blobs[QStringLiteral("strings")].left(10), default_strings().left(10));
}

void tst_gui_dav740m::packing_in_windows_1251()
{
    rig740 r;
    r.bring_up();
    r.wnd->element_texts = QStringList{QStringLiteral("Ж"), QString()};
    r.wnd->message_texts = QStringList{QStringLiteral("Сигнал")};
    QVERIFY(r.wnd->pack_texts(r.wnd->element_texts, r.wnd->message_texts));
    QCOMPARE(int(qFromLittleEndian<quint16>(r.wnd->element(0) + 7)), 1);
    QCOMPARE(int(r.wnd->message_offsets[0]), 3);
    QCOMPARE(bytes(r.wnd->user_strings, 0, 10), QByteArray::fromHex("00c600d1e8e3ede0eb00"));
    QCOMPARE(bytes(r.wnd->user_strings, 10), QByteArray(384 - 10, '\0'));
    // The line element keeps its bytes.
    QCOMPARE(int(r.wnd->element(1)[6]), 100);

    r.wnd->send_settings();
    r.run(12);
    QCOMPARE(r.sim.modules[panel_index].blobs[QStringLiteral("strings")].left(10),
             QByteArray::fromHex("00c600d1e8e3ede0eb00"));
    QStringList e, m;
    r.wnd->unpack_texts(e, m);
    QCOMPARE(e, (QStringList{QStringLiteral("Ж"), QString()}));
    QCOMPARE(m, QStringList{QStringLiteral("Сигнал")});
}

void tst_gui_dav740m::packing_keeps_disabled_texts_and_clears_empty_messages()
{
    rig740 r;
    r.bring_up();
    // A disabled text element still has its text after reading...
    r.wnd->element(0)[0] = 0;
    QStringList e, m;
    r.wnd->unpack_texts(e, m);
    QCOMPARE(e.first(), QStringLiteral("A"));
    // ...so writing it does not delete it; an empty message gets offset 0.
    QVERIFY(r.wnd->pack_texts(e, QStringList{QString()}));
    QCOMPARE(int(qFromLittleEndian<quint16>(r.wnd->element(0) + 7)), 1);
    QCOMPARE(int(r.wnd->message_offsets[0]), 0);
    QCOMPARE(bytes(r.wnd->user_strings, 0, 4), QByteArray("\0A\0\0", 4));
    // Offsets beyond the area and offset 0 read as empty texts.
    r.wnd->message_offsets[0] = 5000;
    r.wnd->unpack_texts(e, m);
    QCOMPARE(m, QStringList{QString()});
}

void tst_gui_dav740m::texts_that_do_not_fit_are_refused()
{
    rig740 r;
    r.bring_up();
    const QByteArray before = bytes(r.wnd->user_strings);
    const QByteArray block = r.wnd->assemble_settings();
    r.wnd->element_texts = QStringList{QString(300, 'x'), QString()};
    r.wnd->message_texts = QStringList{QString(100, 'y')};
    r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(r.wnd, "GUI_Settings_Set_Btn"), Qt::LeftButton);
    QCOMPARE(r.take_logs(), QStringList{"3 " + prefix + "тексты не помещаются в память пользовательских строк модуля"});
    r.run(3);
    QVERIFY(r.sent(panel_index, 8).isEmpty());
    QCOMPARE(bytes(r.wnd->user_strings), before);
    QCOMPARE(r.wnd->assemble_settings(), block);

    // 384 bytes travel: offset 0, then 382 letters and their NUL fit exactly.
    QVERIFY(r.wnd->pack_texts(QStringList{QString(382, 'x'), QString()}, QStringList{QString()}));
    QCOMPARE(int(r.wnd->user_strings[383]), 0);
    QCOMPARE(int(r.wnd->user_strings[382]), int('x'));
    QVERIFY(!r.wnd->pack_texts(QStringList{QString(383, 'x'), QString()}, QStringList{QString()}));
}

void tst_gui_dav740m::replies_only_in_their_state_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("data");
    QTest::addRow("settings") << 7 << default_block();
    QTest::addRow("settings written") << 8 << QByteArray(1, char(0xF0));
    QTest::addRow("geometry") << 20 << panel_test::geometry(128, 64);
    QTest::addRow("layout") << 23 << layout(3, 0, 0, 128, 0);
    QTest::addRow("chunk written") << 30 << QByteArray(1, char(0xF0));
    QTest::addRow("chunk") << 31 << QByteArray(128, char(0x7E));
}

void tst_gui_dav740m::replies_only_in_their_state()
{
    QFETCH(int, code);
    QFETCH(QByteArray, data);
    rig740 r;
    r.bring_up();
    // A chunk read in progress, waiting for chunk 1.
    r.wnd->strings_state = M::STRINGS_WAIT_CHUNK;
    r.wnd->strings_chunk = 1;
    if (code == 31)
        r.wnd->strings_state = M::STRINGS_WAIT_WRITE;
    const QByteArray block = r.wnd->assemble_settings();
    const QByteArray strings = bytes(r.wnd->user_strings);
    const QByteArray frame = r.wnd->frame_buffer;
    const uint32_t strings_state = r.wnd->strings_state;
    r.take_logs();
    panel_test::reply stray(uint8_t(code), data);
    r.wnd->process_reply(stray);
    QCOMPARE(r.wnd->assemble_settings(), block);
    QCOMPARE(bytes(r.wnd->user_strings), strings);
    QCOMPARE(r.wnd->frame_buffer, frame);
    QCOMPARE(r.wnd->strings_state, strings_state);
    QCOMPARE(int(r.wnd->strings_chunk), 1);
    QCOMPARE(int(r.wnd->fetch_state), int(M::FETCH_SETTINGS));
    QCOMPARE(int(r.wnd->element_count), 2);
    QVERIFY(r.take_logs().isEmpty());
}

void tst_gui_dav740m::stray_chunk_reply_during_a_write()
{
    rig740 r;
    r.bring_up();
    r.wnd->element_texts = QStringList{QStringLiteral("Z"), QString()};
    r.wnd->message_texts = QStringList{QStringLiteral("Сигнал")};
    QVERIFY(r.wnd->pack_texts(r.wnd->element_texts, r.wnd->message_texts));
    const QByteArray packed = bytes(r.wnd->user_strings);
    // Every answer packet of the write carries a late chunk-read answer as well.
    r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append(SimRequest{panel_index, 31, QByteArray(128, char(0x66))});
    };
    r.wnd->send_settings();
    r.run(12);
    QCOMPARE(bytes(r.wnd->user_strings), packed);
    QCOMPARE(r.chunks(30), (QVector<int>{0, 1, 2}));
    QVERIFY(r.sent(panel_index, 31).size() == 3);   // those of the first read only
    QCOMPARE(r.sim.modules[panel_index].blobs[QStringLiteral("strings")], packed);
}

namespace {
const QString parameters_failure = QStringLiteral("не удалось получить параметры модуля");
const QString strings_failure = QStringLiteral("не удалось синхронизовать пользовательские строки");

// The reads of a load, in order, each with the tick of its first ask.
void add_read_rows()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_ask");
    QTest::addColumn<QString>("failure");
    QTest::addRow("geometry") << 20 << 3 << parameters_failure;
    QTest::addRow("layout") << 23 << 4 << parameters_failure;
    QTest::addRow("settings") << 7 << 5 << strings_failure;
    QTest::addRow("strings chunk") << 31 << 6 << strings_failure;
}

// The device's answer to a read of the load.
QByteArray answer_of(int code)
{
    switch (code) {
    case 20: return panel_test::geometry(128, 32);
    case 23: return layout(2, 1, 0, 384, 6);
    case 7: return default_block();
    default: return default_strings().left(128);
    }
}

// Loaded as from a healthy device.
void verify_loaded(const rig740& r)
{
    QCOMPARE(int(r.wnd->settings_needed), 0);
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    QCOMPARE(r.wnd->frame_buffer.size(), 512);
    QCOMPARE(r.wnd->assemble_settings(), default_block());
    QCOMPARE(bytes(r.wnd->user_strings), default_strings());
    QCOMPARE(r.wnd->message_texts, QStringList{QStringLiteral("Сигнал")});
}
} // namespace

void tst_gui_dav740m::lost_read_asked_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_ask");
    QTest::addColumn<int>("lost");
    const struct { const char* name; int code, first_ask; } reads[] = {
        {"geometry", 20, 3}, {"layout", 23, 4}, {"settings", 7, 5}, {"strings chunk", 31, 6}};
    for (const auto& r : reads)
        for (int lost : {1, 4})
            QTest::addRow("%s, %d lost", r.name, lost) << r.code << r.first_ask << lost;
}

// Lost answers: the read is asked again after ten polls, and the page loads.
void tst_gui_dav740m::lost_read_asked_again()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(int, lost);
    rig740 r(layout(2, 1, 0, 384, 6));
    r.sim.faults.reply_on_attempt[uint8_t(code)] = lost + 1;
    r.run(16 + 10 * lost);
    verify_loaded(r);
    QVector<int> asked;
    for (int i = 0; i <= lost; ++i)
        asked << first_ask + 10 * i;
    QCOMPARE(r.ticks_with(uint8_t(code)).mid(0, lost + 1), asked);
    if (code == 31)
        QCOMPARE(r.chunks(31), (QVector<int>(lost + 1, 0) + QVector<int>{1, 2}));
    else
        QCOMPARE(r.sent(panel_index, uint8_t(code)).size(), lost + 1);
    // Logged once, as on a healthy line.
    QCOMPARE(r.log_lines().filter("обновление настроек модуля...").size(), 1);
    QVERIFY(r.failures().isEmpty());
    r.run(20);
    QCOMPARE(r.sent(panel_index, 7).size(), code == 7 ? lost + 1 : 1);
}

void tst_gui_dav740m::silent_read_gives_up_data()
{
    add_read_rows();
}

// Never answered: asked four times more, one failure text ten polls after the
// last ask, then nothing more; "Обновить" reads the block and texts again.
void tst_gui_dav740m::silent_read_gives_up()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(QString, failure);
    rig740 r;
    r.sim.faults.no_reply_codes << uint8_t(code);
    int failed_at = 0;
    for (int i = 0; i < 100; ++i) {
        r.run(1);
        if (!failed_at && !r.failures().isEmpty())
            failed_at = r.ticks_run;
    }
    QCOMPARE(r.ticks_with(uint8_t(code)),
             (QVector<int>{first_ask, first_ask + 10, first_ask + 20, first_ask + 30, first_ask + 40}));
    QCOMPARE(failed_at, first_ask + 50);
    QCOMPARE(r.failures(), QStringList{"3 " + prefix + failure});
    // The load stops there.
    const int next = code == 20 ? 23 : code == 23 ? 7 : code == 7 ? 31 : 0;
    if (next)
        QVERIFY(r.sent(panel_index, uint8_t(next)).isEmpty());
    if (code == 31)
        QCOMPARE(r.chunks(31), QVector<int>(5, 0));
    QCOMPARE(int(r.wnd->strings_received), 0);

    if (code == 20 || code == 23) {
        QCOMPARE(int(r.wnd->settings_needed), 1);
        return;
    }
    r.sim.faults.no_reply_codes.clear();
    r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(r.wnd, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    r.run(5);
    verify_loaded(r);
    QVERIFY(r.failures().isEmpty());
}

void tst_gui_dav740m::given_up_read_loads_when_shown_again_data()
{
    add_read_rows();
}

// Given up: a late answer changes nothing; the page shown again after
// another asks again and loads.
void tst_gui_dav740m::given_up_read_loads_when_shown_again()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    rig740 r;
    r.sim.faults.no_reply_codes << uint8_t(code);
    r.run(first_ask + 51);
    QCOMPARE(r.failures().size(), 1);
    r.take_logs();
    const uint32_t fetch = r.wnd->fetch_state;
    const uint32_t strings = r.wnd->strings_state;
    const QByteArray block = r.wnd->assemble_settings();
    const QByteArray texts = bytes(r.wnd->user_strings);
    bool late = true;
    r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (late)
            records.append(SimRequest{panel_index, uint8_t(code), answer_of(code)});
        late = false;
    };
    r.run(3);
    QVERIFY(!late);
    QCOMPARE(r.wnd->fetch_state, fetch);
    QCOMPARE(r.wnd->strings_state, strings);
    QCOMPARE(r.wnd->assemble_settings(), block);
    QCOMPARE(bytes(r.wnd->user_strings), texts);
    QCOMPARE(int(r.wnd->strings_chunk), 0);
    QVERIFY(code == 23 || r.wnd->frame_buffer.isEmpty() == (code == 20));
    QVERIFY(r.take_logs().isEmpty());

    r.sim.faults.no_reply_codes.clear();
    const int asked = r.ticks_with(uint8_t(code)).size();
    r.show(0);
    r.run(3);
    QCOMPARE(r.ticks_with(uint8_t(code)).size(), asked);
    r.show(panel_index);
    r.run(8);
    QCOMPARE(r.ticks_with(uint8_t(code)).value(asked), r.ticks_run - 7);
    verify_loaded(r);
    QVERIFY(r.failures().isEmpty());
    // Shown again once loaded: nothing asked again.
    const int loads = r.sent(panel_index, 7).size();
    r.show(0);
    r.run(2);
    r.show(panel_index);
    r.run(4);
    QCOMPARE(r.sent(panel_index, 7).size(), loads);
}

void tst_gui_dav740m::copy_of_an_answer_changes_nothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addRow("geometry") << 20;
    QTest::addRow("layout") << 23;
    QTest::addRow("settings") << 7;
    QTest::addRow("strings chunk") << 31;
    QTest::addRow("settings written") << 8;
    QTest::addRow("chunk written") << 30;
}

// Every answer of the code comes twice in its packet (two strings chunks do
// not fit one), and once more in the next packet without one: no copy is taken.
void tst_gui_dav740m::copy_of_an_answer_changes_nothing()
{
    QFETCH(int, code);
    rig740 r;
    const bool write = code == 8 || code == 30;
    QVector<SimRequest> held;
    auto twice = [code, &held](QVector<SimRequest>& records) {
        QVector<SimRequest> answers;
        for (int i = records.size() - 1; i >= 0; --i) {
            if (records[i].module != panel_index || records[i].code != code)
                continue;
            answers.prepend(records[i]);
            if (code != 31)
                records.insert(i + 1, records[i]);
        }
        if (answers.isEmpty()) {
            records += held;
            held.clear();
        } else {
            held = answers;
        }
    };
    if (!write)
        r.transport.rewrite = twice;
    r.run(16);
    verify_loaded(r);
    QCOMPARE(r.order({20, 23, 7, 31}), (QVector<int>{20, 23, 7, 31, 31, 31}));
    QCOMPARE(r.chunks(31), (QVector<int>{0, 1, 2}));
    QCOMPARE(r.log_lines().filter("настройки обновлены").size(), 1);
    QCOMPARE(r.log_lines().filter("пользовательские строки обновлены").size(), 1);
    QVERIFY(r.failures().isEmpty());
    if (!write)
        return;

    r.transport.rewrite = twice;
    r.wnd->element_texts = QStringList{QStringLiteral("Z"), QString()};
    r.wnd->message_texts = QStringList{QStringLiteral("Сигнал")};
    QVERIFY(r.wnd->pack_texts(r.wnd->element_texts, r.wnd->message_texts));
    r.take_logs();
    r.wnd->send_settings();
    r.run(12);
    QCOMPARE(r.chunks(30), (QVector<int>{0, 1, 2}));
    QCOMPARE(r.sim.modules[panel_index].blobs[QStringLiteral("strings")], bytes(r.wnd->user_strings));
    QCOMPARE(r.take_logs(), (QStringList{"0 " + prefix + "изменение настроек модуля...",
                                        "2 " + prefix + "настройки модуля изменены",
                                        "2 " + prefix + "пользовательские строки записаны"}));
}

void tst_gui_dav740m::lost_write_answer_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("failure_after");   // polls from the one that sent it
    QTest::addRow("settings written") << 8 << 9;
    QTest::addRow("chunk written") << 30 << 10;
}

// A write whose answer is lost is not sent again: it ends with the failure
// text once, a late answer changes nothing, nor does the page shown again.
void tst_gui_dav740m::lost_write_answer_ends()
{
    QFETCH(int, code);
    QFETCH(int, failure_after);
    rig740 r;
    r.bring_up();
    r.take_logs();
    r.sim.faults.no_reply_codes << uint8_t(code);
    r.wnd->send_settings();
    int failed_at = 0;
    for (int i = 0; i < 40; ++i) {
        r.run(1);
        if (!failed_at && !r.failures().isEmpty())
            failed_at = r.ticks_run;
    }
    QCOMPARE(r.sent(panel_index, uint8_t(code)).size(), 1);
    QCOMPARE(failed_at, r.ticks_with(uint8_t(code)).first() + failure_after);
    QCOMPARE(r.failures(), QStringList{"3 " + prefix + strings_failure});
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    if (code == 8)
        QVERIFY(r.sent(panel_index, 30).isEmpty());
    r.take_logs();
    // The answer coming after all is no longer taken.
    bool late = true;
    r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (late)
            records.append(SimRequest{panel_index, uint8_t(code), QByteArray(1, char(0xF0))});
        late = false;
    };
    r.run(2);
    QVERIFY(!late);
    QCOMPARE(int(r.wnd->strings_state), int(M::STRINGS_IDLE));
    QVERIFY(r.take_logs().isEmpty());
    r.show(0);
    r.run(2);
    r.show(panel_index);
    r.run(30);
    QCOMPARE(r.sent(panel_index, 8).size(), 1);
    QCOMPARE(r.sent(panel_index, 30).size(), code == 8 ? 0 : 1);
    QVERIFY(r.take_logs().isEmpty());
}

void tst_gui_dav740m::answer_never_taken_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("logged");   // the texts before the failure
    const QString parameters = QStringLiteral("не удалось получить параметры модуля");
    const QString strings = QStringLiteral("не удалось синхронизовать пользовательские строки");
    QTest::newRow("geometry of another length") << 20 << parameters << QStringList();
    QTest::newRow("layout of another length") << 23 << parameters << QStringList();
    QTest::newRow("chunk read of another length")
        << 31 << strings
        << QStringList{"0 " + prefix + "обновление настроек модуля...", "2 " + prefix + "настройки обновлены"};
    // After a load, "Установить": every write of chunk 0 refused.
    QTest::newRow("chunk write refused")
        << 30 << strings
        << QStringList{"0 " + prefix + "изменение настроек модуля...", "2 " + prefix + "настройки модуля изменены"};
}

// An answer the module never takes: asked (or written) again until the tries
// are spent, the failure text once, then that request is never sent again.
void tst_gui_dav740m::answer_never_taken_ends()
{
    QFETCH(int, code);
    QFETCH(QString, failure);
    QFETCH(QStringList, logged);
    rig740 r;
    if (code == 30) {
        r.bring_up();
        r.take_logs();
        r.sim.faults.refuse_codes << uint8_t(code);
        r.wnd->send_settings();
    } else {
        r.sim.faults.wrong_length_codes << uint8_t(code);
    }
    r.run(150);
    QCOMPARE(r.take_logs(), logged + QStringList{"3 " + prefix + failure});
    QCOMPARE(r.sent(panel_index, uint8_t(code)).size(), settings_retry_limit - 1);
    // The same chunk every time.
    if (code == 30 || code == 31)
        QCOMPARE(r.chunks(uint8_t(code)), QVector<int>(settings_retry_limit - 1, 0));
    else
        QVERIFY(r.wnd->parameters_fetch.given_up());
    // A write that ended is idle; a read that gave up stays at its step.
    QCOMPARE(int(r.wnd->strings_state), code == 31 ? int(M::STRINGS_WAIT_CHUNK) : int(M::STRINGS_IDLE));
    if (code == 31)
        QVERIFY(r.wnd->strings_read.given_up());
    r.run(200);
    QCOMPARE(r.sent(panel_index, uint8_t(code)).size(), settings_retry_limit - 1);
    QCOMPARE(r.take_logs(), QStringList());
}

void tst_gui_dav740m::keys_queue_at_once()
{
    rig740 r;
    r.sim.modules[panel_index].state = 1;
    r.run(3);
    QCOMPARE(int(r.wnd->state), 1);
    r.wnd->on_PanelView_Btn_clicked();
    r.take_logs();
    const char* keys[] = {"Zero_Btn", "ABS_Btn", "Delta_Btn", "Menu_Btn", "Down_Btn", "Up_Btn"};
    for (int code = 0; code < 6; ++code) {
        const int before = r.link.tx_packet.get_length();
        QTest::mouseClick(module_rig::child<QPushButton>(r.wnd->panel, keys[code]), Qt::LeftButton);
        QCOMPARE(int(r.link.tx_packet.get_length()), before + 4);
        const QByteArray record(reinterpret_cast<const char*>(r.link.tx_buffer) + before, 4);
        QCOMPARE(record, QByteArray::fromHex("040116") + QByteArray(1, char(code)));
    }
    r.run(1);
    QCOMPARE(r.sent(panel_index, 22).size(), 6);
    for (int code = 0; code < 6; ++code)
        QCOMPARE(r.sent(panel_index, 22)[code], QByteArray(1, char(code)));
    QVERIFY(r.take_logs().isEmpty());
    r.wnd->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav740m::function_names()
{
    rig740 r;
    QCOMPARE(r.wnd->get_name(), QStringLiteral("Графический интерфейс"));
    QCOMPARE(r.wnd->get_input_function_name(0), QStringLiteral("GUI сигнал 1"));
    QCOMPARE(r.wnd->get_input_function_name(1), QStringLiteral("Неизвестный"));
    QCOMPARE(r.wnd->get_input_function_name(200), QStringLiteral("Неизвестный"));
    QCOMPARE(r.wnd->get_output_function_name(0), QStringLiteral("Неизвестный"));
}

void tst_gui_dav740m::state_reply_of_one_byte_only()
{
    rig740 r;
    r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == panel_index && rec.code == 3)
                rec.data.append('\0');
    };
    r.run(6);
    QCOMPARE(int(r.wnd->get_state()), 1);
    QCOMPARE(r.order({20, 23, 7}), QVector<int>());
    r.transport.rewrite = nullptr;
    r.bring_up();
    // Switched on: a two-byte "off" does not switch it off.
    r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == panel_index && rec.code == 3)
                rec.data = QByteArray::fromHex("0100");
    };
    r.run(4);
    QCOMPARE(int(r.wnd->get_state()), 0);
    QCOMPARE(int(r.wnd->settings_needed), 0);
}

QTEST_MAIN(tst_gui_dav740m)
#include "tst_gui_dav740m.moc"
