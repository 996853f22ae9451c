// The 740M panel module: the fetch of geometry, layout, settings and user
// strings, the write of settings and strings, the keys, and the replies it
// takes only in the state that waits for them.
#include "ack_faults.h"
#include "ask_timing.h"
#include "late_answers.h"
#include "panel_fixture.h"
#include "warning_guard.h"

#include "widgets/device_text.h"
#include "modules/panels/dav740_front_panel.h"
#include "modules/panels/front_panel_mirror.h"
#include "modules/panels/module_gui_dav740m_wnd.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace __ktq_m_gui;
using M = CKTQ_gui_dav740m;

namespace {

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

struct gui_dav740m_fixture : panel_fixture<module_gui_dav740m_wnd>
{
    QVector<QVector<uint8_t>> packets;   // the panel's codes, per tick

    explicit gui_dav740m_fixture(const QByteArray& layout_reply = QByteArray(), int strings_size = 384)
        : panel_fixture(740)
    {
        SimModule& m = r.sim.modules[panel_index];
        if (!layout_reply.isEmpty())
            m.blobs[QStringLiteral("layout")] = layout_reply;
        m.settings = default_block();
        m.blobs[QStringLiteral("strings")] = default_strings(strings_size);
    }

    void run(int n)
    {
        for (int i = 0; i < n; ++i) {
            r.tick();
            QVector<uint8_t> codes;
            for (const auto& rec : parse_packet(r.transport.sent.last()))
                if (rec.module == panel_index)
                    codes << rec.code;
            packets << codes;
        }
    }

    // The requests of these codes, in order.
    QVector<int> order(std::initializer_list<int> codes) const
    {
        QVector<int> out;
        for (const auto& q : r.sim.requests)
            if (q.module == panel_index && std::find(codes.begin(), codes.end(), int(q.code)) != codes.end())
                out << q.code;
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
        for (const QByteArray& d : r.sent(panel_index, code))
            out << (d.isEmpty() ? -1 : uint8_t(d[0]));
        return out;
    }

    // Up and everything read.
    void bring_up()
    {
        run(16);
        QCOMPARE(int(w->settings_fetch.needed), 0);
        QVERIFY(w->transfer_idle());
    }

    QStringList failures() const { return r.log_lines().filter(QRegularExpression(QStringLiteral("^3 "))); }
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
    void button_acknowledgements_data();
    void button_acknowledgements();
    void update_reads_every_chunk_again_data();
    void update_reads_every_chunk_again();
    void restored_link_fetches_everything_again();
    void restored_link_during_a_chunk_read();
    void settings_asked_again_beside_no_frame_chunk_data();
    void settings_asked_again_beside_no_frame_chunk();
    void layout_wait_asks_no_frame_chunk();
    void acknowledgement_of_another_length_data();
    void acknowledgement_of_another_length();
    void late_answers_land_in_their_chunk_data();
    void late_answers_land_in_their_chunk();
    void late_acknowledgements_end_the_write_written_data();
    void late_acknowledgements_end_the_write_written();
    void reload_marks_the_settings_only_data();
    void reload_marks_the_settings_only();
    void area_of_more_than_49_chunks_written_whole();
    void write_left_by_update_ends_with_no_answer_data();
    void write_left_by_update_ends_with_no_answer();
    void second_transfer_written_like_the_first_data();
    void second_transfer_written_like_the_first();
    void left_chunk_write_answered_late_moves_nothing();
};

void tst_gui_dav740m::fetch_order()
{
    gui_dav740m_fixture f(layout(2, 1, 0, 384, 6));
    f.run(16);
    QCOMPARE(f.order({20, 23, 7, 31}), (QVector<int>{20, 23, 7, 31, 31, 31}));
    QCOMPARE(f.chunks(31), (QVector<int>{0, 1, 2}));
    // Geometry, layout and block are asked without data, a chunk by its number alone.
    QCOMPARE(f.r.sent(panel_index, 20), QVector<QByteArray>{QByteArray()});
    QCOMPARE(f.r.sent(panel_index, 23), QVector<QByteArray>{QByteArray()});
    QCOMPARE(f.r.sent(panel_index, 7), QVector<QByteArray>{QByteArray()});
    for (const QByteArray& d : f.r.sent(panel_index, 31))
        QCOMPARE(d.size(), 1);
    // Switched on at tick 2; geometry asked at 3, layout at 4, settings at 5.
    QVERIFY(f.packets[1].isEmpty() || !f.packets[1].contains(20));
    QVERIFY(f.packets[2].contains(20));
    QVERIFY(f.packets[3].contains(23));
    QVERIFY(f.packets[4].contains(7));
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QVERIFY(f.w->transfer_idle());
    QCOMPARE(bytes(f.w->user_strings), default_strings());
    QCOMPARE(f.w->assemble_settings(), default_block());
    QCOMPARE(int(f.w->layout_byte2), 0x33);
    const QStringList logs = f.r.log_lines();
    QVERIFY(logs.contains("0 " + prefix + "обновление настроек модуля..."));
    QVERIFY(logs.contains("2 " + prefix + "настройки обновлены"));
    QVERIFY(logs.contains("2 " + prefix + "пользовательские строки обновлены"));
    QVERIFY(f.failures().isEmpty());
    // The page decoded the texts.
    QCOMPARE(f.w->element_texts, (QStringList{QStringLiteral("A"), QString()}));
    QCOMPARE(f.w->message_texts, QStringList{QStringLiteral("Сигнал")});
    QCOMPARE(int(f.w->strings_ready), 0);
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
    gui_dav740m_fixture f(layout(n, m, r, 384, b));
    QByteArray block(length, '\0');
    block[0] = 1;
    f.r.sim.modules[panel_index].settings = block;
    f.run(5);
    QCOMPARE(f.w->settings_length(), length);
    QCOMPARE(int(f.w->fetch_state), int(M::FETCH_SETTINGS));
    // Parameter records start as the device's defaults would.
    for (int i = 0; i < r; ++i)
        QCOMPARE(bytes(f.w->parameter_records, i * 11, 11), QByteArray::fromHex("0000000100000001000000"));

    // Blocks one byte short or long are not the settings. The first stands
    // for the answer of the ask on its way, whose own answer is then a copy:
    // the block is asked again, spaced from the unusable answer.
    for (int delta : {-1, 1}) {
        panel_test::reply wrong(7, QByteArray(length + delta, char(0x5A)));
        f.w->process_reply(wrong);
        QCOMPARE(int(f.w->screen_header[0]), 0);
        QCOMPARE(int(f.w->reads.code()), 7);
    }
    const int asked = f.r.sent(panel_index, 7).size();
    f.run(2);
    QCOMPARE(f.r.sent(panel_index, 7).size(), asked + 1);
    QCOMPARE(int(f.w->screen_header[0]), 0);
    f.run(1);
    QCOMPARE(int(f.w->screen_header[0]), 1);
    QCOMPARE(f.w->assemble_settings(), block);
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
    gui_dav740m_fixture f(layout(2, 1, 0, size, 6), size);
    f.bring_up();
    QCOMPARE(f.chunks(31), (QVector<int>{0, 1, 2}));
    QCOMPARE(int(f.w->user_strings.size()), size);
    QCOMPARE(bytes(f.w->user_strings, 0, 384), default_strings(size).left(384));
    QCOMPARE(bytes(f.w->user_strings, 384), QByteArray(size - 384, '\0'));
    QCOMPARE(f.r.log_lines().filter("пользовательские строки обновлены").size(), 1);

    // Written back in the same three chunks.
    f.r.sim.modules[panel_index].blobs[QStringLiteral("strings")].clear();
    f.w->send_settings();
    f.run(10);
    QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 2}));
    QCOMPARE(f.r.sim.modules[panel_index].blobs[QStringLiteral("strings")], bytes(f.w->user_strings, 0, 384));
}

void tst_gui_dav740m::write_sequence_with_a_refused_chunk()
{
    gui_dav740m_fixture f;
    f.bring_up();
    f.r.take_logs();
    f.r.sim.faults.panel.set(panel_index, panel_fault::refuse_chunk, 1);
    f.w->screen_header[3] = 1;
    f.w->send_settings();
    f.run(12);
    QCOMPARE(f.order({8, 30}), (QVector<int>{8, 30, 30, 30, 30}));
    QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 1, 2}));
    for (const QByteArray& d : f.r.sent(panel_index, 30))
        QCOMPARE(d.size(), 129);
    QCOMPARE(f.r.sent(panel_index, 8).last(), f.w->assemble_settings());
    QCOMPARE(int(f.r.sim.modules[panel_index].settings[3]), 1);
    QCOMPARE(f.r.take_logs(), (QStringList{"0 " + prefix + "изменение настроек модуля...",
                                           "2 " + prefix + "настройки модуля изменены",
                                           "2 " + prefix + "пользовательские строки записаны"}));
    QVERIFY(f.w->transfer_idle());
}

void tst_gui_dav740m::write_refused()
{
    gui_dav740m_fixture f;
    f.bring_up();
    f.r.take_logs();
    f.r.sim.faults.refuse_codes << 8;
    const int reads = f.r.sent(panel_index, 7).size();
    f.w->screen_header[4] = 7;
    f.w->send_settings();
    f.run(10);
    QVERIFY(f.r.sent(panel_index, 30).isEmpty());
    // The refusal once, then the block and its strings read again.
    QCOMPARE(f.r.take_logs(), (QStringList{"0 " + prefix + "изменение настроек модуля...",
                                           "3 " + prefix + "в изменении настроек модуля отказано",
                                           "0 " + prefix + "обновление настроек модуля...",
                                           "2 " + prefix + "настройки обновлены",
                                           "2 " + prefix + "пользовательские строки обновлены"}));
    QCOMPARE(f.r.sent(panel_index, 7).size(), reads + 1);
    QCOMPARE(f.r.sent(panel_index, 8).size(), 1);
    QVERIFY(f.w->transfer_idle());
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    // The page shows what the device kept.
    QCOMPARE(int(f.w->screen_header[4]), 0);
    QCOMPARE(f.w->assemble_settings(), default_block());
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
    gui_dav740m_fixture f(layout_reply);
    f.run(30);
    QCOMPARE(int(f.w->fetch_state), int(M::FETCH_TOO_LARGE));
    QCOMPARE(int(f.w->settings_fetch.needed), 1);
    QVERIFY(f.r.sent(panel_index, 7).isEmpty());
    QVERIFY(f.r.sent(panel_index, 31).isEmpty());
    QCOMPARE(f.failures(), QStringList{"3 " + prefix + "размер настроек модуля превышает размер пакета управления"});
    QVERIFY(f.w->elements.empty());
    QVERIFY(f.w->user_strings.empty());
    QCOMPARE(int(f.w->element_count), 0);
    f.w->send_settings();
    QVERIFY(f.r.take_logs().last().endsWith("необходимо дождаться получения всех параметров модуля"));
}

void tst_gui_dav740m::area_without_a_whole_chunk()
{
    gui_dav740m_fixture f(layout(2, 1, 0, 100, 6), 100);
    f.run(10);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QVERIFY(f.r.sent(panel_index, 31).isEmpty());
    QVERIFY(f.w->transfer_idle());
    QVERIFY(f.r.log_lines().filter("пользовательские строки").isEmpty());

    // Written: the block only; a text could not travel, so none is packed.
    f.w->element_texts = QStringList{QString(), QString()};
    f.w->message_texts = QStringList{QString()};
    QVERIFY(f.w->pack_texts(f.w->element_texts, f.w->message_texts));
    f.w->send_settings();
    f.run(6);
    QCOMPARE(f.r.sent(panel_index, 8).size(), 1);
    QVERIFY(f.r.sent(panel_index, 30).isEmpty());
    QVERIFY(f.w->transfer_idle());
    QVERIFY(!f.w->pack_texts(QStringList{QStringLiteral("x"), QString()}, f.w->message_texts));
}

void tst_gui_dav740m::area_of_more_than_256_chunks()
{
    gui_dav740m_fixture f(layout(0, 0, 0, 40000, 0), 40000);
    f.r.sim.modules[panel_index].settings = QByteArray(15, '\0');
    f.run(530);
    QCOMPARE(f.w->strings_chunk_count(), 256);
    const QVector<int> asked = f.chunks(31);
    QCOMPARE(asked.size(), 256);
    QCOMPARE(asked.last(), 255);
    QVERIFY(f.w->transfer_idle());
    QCOMPARE(bytes(f.w->user_strings, 0, 256 * 128), default_strings(40000).left(256 * 128));
    QCOMPARE(bytes(f.w->user_strings, 256 * 128), QByteArray(40000 - 256 * 128, '\0'));
}

void tst_gui_dav740m::no_frame_chunk_beside_a_large_answer()
{
    gui_dav740m_fixture f;
    f.w->on_PanelView_Btn_clicked();
    f.run(30);
    QVERIFY(!f.r.sent(panel_index, 21).isEmpty());
    for (const auto& codes : f.packets)
        QVERIFY(!(codes.contains(21) && (codes.contains(7) || codes.contains(31))));
    // "Обновить" between ticks: its tick asks for no frame chunk either.
    M::frame_counter = 1;
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    f.run(1);
    QVERIFY(f.packets.last().contains(7));
    QVERIFY(!f.packets.last().contains(21));
    f.run(8);
    for (const auto& codes : f.packets)
        QVERIFY(!(codes.contains(21) && (codes.contains(7) || codes.contains(31))));
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav740m::set_waits_for_the_settings()
{
    gui_dav740m_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.run(6);
    // Between the settings request and its reply: refused.
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    f.r.take_logs();
    f.w->send_settings();
    QCOMPARE(f.r.take_logs(), QStringList{"3 " + prefix + "необходимо дождаться получения всех параметров модуля"});
    f.run(1);
    QVERIFY(f.r.sent(panel_index, 8).isEmpty());

    f.r.sim.faults.remove_line_fault(unheard);
    f.w->request_settings();
    // The unanswered ask may still be answered for 500 ms: the block is asked
    // again after that, and taken.
    f.run(25 + 50);
    f.r.take_logs();
    f.w->send_settings();
    f.run(1);
    QCOMPARE(f.r.sent(panel_index, 8).size(), 1);
    f.run(10);

    // Switched off and on: the block is read again before it may be written.
    f.w->set_state(1);
    f.run(3);
    unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({7}));
    f.w->set_state(0);
    f.run(4);
    QCOMPARE(int(f.w->state), 0);
    f.r.take_logs();
    f.w->send_settings();
    QCOMPARE(f.r.take_logs(), QStringList{"3 " + prefix + "необходимо дождаться получения всех параметров модуля"});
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
    gui_dav740m_fixture f;
    auto* set = module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn");
    if (switched_on_again) {
        f.bring_up();
        f.w->set_state(1);
        f.run(3);
        f.w->set_state(0);
    }
    int unheard = 0;
    if (silent)
        unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({31}));
    f.run(ticks);
    QCOMPARE(int(f.w->settings_received), 1);
    QVERIFY(!f.w->transfer_idle());
    QCOMPARE(int(f.w->reads.code()), 31);
    QCOMPARE(f.w->reads.given_up(), silent);
    f.r.take_logs();
    // Packing now would write the page's texts over the device's.
    QTest::mouseClick(set, Qt::LeftButton);
    QCOMPARE(f.r.take_logs(), QStringList{"3 " + prefix + "необходимо дождаться получения всех параметров модуля"});
    f.run(3);
    QVERIFY(f.r.sent(panel_index, 8).isEmpty());
    QVERIFY(f.r.sent(panel_index, 30).isEmpty());

    // Once they are read, the device's texts go back as they were. The
    // chunk asks that went unanswered are given their answers' time first,
    // so that none may still come for the chunks read now.
    f.r.sim.faults.remove_line_fault(unheard);
    f.run(50);
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    f.run(8);
    QTest::mouseClick(set, Qt::LeftButton);
    f.run(12);
    QCOMPARE(f.r.sent(panel_index, 8).size(), 1);
    QCOMPARE(f.r.sim.modules[panel_index].blobs[QStringLiteral("strings")].left(10), default_strings().left(10));
}

void tst_gui_dav740m::packing_in_windows_1251()
{
    gui_dav740m_fixture f;
    f.bring_up();
    f.w->element_texts = QStringList{QStringLiteral("Ж"), QString()};
    f.w->message_texts = QStringList{QStringLiteral("Сигнал")};
    QVERIFY(f.w->pack_texts(f.w->element_texts, f.w->message_texts));
    QCOMPARE(int(qFromLittleEndian<quint16>(f.w->element(0) + 7)), 1);
    QCOMPARE(int(f.w->message_offsets[0]), 3);
    QCOMPARE(bytes(f.w->user_strings, 0, 10), QByteArray::fromHex("00c600d1e8e3ede0eb00"));
    QCOMPARE(bytes(f.w->user_strings, 10), QByteArray(384 - 10, '\0'));
    // The line element keeps its bytes.
    QCOMPARE(int(f.w->element(1)[6]), 100);

    f.w->send_settings();
    f.run(12);
    QCOMPARE(f.r.sim.modules[panel_index].blobs[QStringLiteral("strings")].left(10),
             QByteArray::fromHex("00c600d1e8e3ede0eb00"));
    QStringList e, m;
    f.w->unpack_texts(e, m);
    QCOMPARE(e, (QStringList{QStringLiteral("Ж"), QString()}));
    QCOMPARE(m, QStringList{QStringLiteral("Сигнал")});
}

void tst_gui_dav740m::packing_keeps_disabled_texts_and_clears_empty_messages()
{
    gui_dav740m_fixture f;
    f.bring_up();
    // A disabled text element still has its text after reading...
    f.w->element(0)[0] = 0;
    QStringList e, m;
    f.w->unpack_texts(e, m);
    QCOMPARE(e.first(), QStringLiteral("A"));
    // ...so writing it does not delete it; an empty message gets offset 0.
    QVERIFY(f.w->pack_texts(e, QStringList{QString()}));
    QCOMPARE(int(qFromLittleEndian<quint16>(f.w->element(0) + 7)), 1);
    QCOMPARE(int(f.w->message_offsets[0]), 0);
    QCOMPARE(bytes(f.w->user_strings, 0, 4), QByteArray("\0A\0\0", 4));
    // Offsets beyond the area and offset 0 read as empty texts.
    f.w->message_offsets[0] = 5000;
    f.w->unpack_texts(e, m);
    QCOMPARE(m, QStringList{QString()});
}

void tst_gui_dav740m::texts_that_do_not_fit_are_refused()
{
    gui_dav740m_fixture f;
    f.bring_up();
    const QByteArray before = bytes(f.w->user_strings);
    const QByteArray block = f.w->assemble_settings();
    f.w->element_texts = QStringList{QString(300, 'x'), QString()};
    f.w->message_texts = QStringList{QString(100, 'y')};
    f.r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn"), Qt::LeftButton);
    QCOMPARE(f.r.take_logs(), QStringList{"3 " + prefix + "тексты не помещаются в память пользовательских строк модуля"});
    f.run(3);
    QVERIFY(f.r.sent(panel_index, 8).isEmpty());
    QCOMPARE(bytes(f.w->user_strings), before);
    QCOMPARE(f.w->assemble_settings(), block);

    // 384 bytes travel: offset 0, then 382 letters and their NUL fit exactly.
    QVERIFY(f.w->pack_texts(QStringList{QString(382, 'x'), QString()}, QStringList{QString()}));
    QCOMPARE(int(f.w->user_strings[383]), 0);
    QCOMPARE(int(f.w->user_strings[382]), int('x'));
    QVERIFY(!f.w->pack_texts(QStringList{QString(383, 'x'), QString()}, QStringList{QString()}));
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
    gui_dav740m_fixture f;
    f.bring_up();
    if (code == 31) {
        // A write under way, its block on its way.
        f.r.sim.faults.add_line_fault(line_fault::unheard({8}));
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn"), Qt::LeftButton);
        f.run(2);
        QVERIFY(f.w->writes.awaiting());
        QCOMPARE(int(f.w->writes.code()), 8);
    } else {
        // A chunk read in progress, waiting for chunk 1.
        int chunk_answers = 0;
        f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
            for (int i = records.size() - 1; i >= 0; --i)
                if (records[i].code == 31 && ++chunk_answers > 1)
                    records.remove(i);
        };
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
        f.run(4);
        QCOMPARE(int(f.w->reads.code()), 31);
        QCOMPARE(f.w->reads.item(), 1);
        QCOMPARE(f.chunks(31).mid(3), (QVector<int>{0, 1}));
    }
    const QByteArray block = f.w->assemble_settings();
    const QByteArray strings = bytes(f.w->user_strings);
    const QByteArray frame = f.w->frame_buffer;
    const auto where = [&f] {
        return QVector<int>{f.w->reads.code(), f.w->reads.item(), f.w->writes.code(), f.w->writes.item(),
                            int(f.w->writes.awaiting())};
    };
    const QVector<int> was = where();
    f.r.take_logs();
    panel_test::reply stray(uint8_t(code), data);
    f.w->process_reply(stray);
    QCOMPARE(f.w->assemble_settings(), block);
    QCOMPARE(bytes(f.w->user_strings), strings);
    QCOMPARE(f.w->frame_buffer, frame);
    QCOMPARE(where(), was);
    QCOMPARE(int(f.w->fetch_state), int(M::FETCH_SETTINGS));
    QCOMPARE(int(f.w->element_count), 2);
    QVERIFY(f.r.take_logs().isEmpty());
}

void tst_gui_dav740m::stray_chunk_reply_during_a_write()
{
    gui_dav740m_fixture f;
    f.bring_up();
    f.w->element_texts = QStringList{QStringLiteral("Z"), QString()};
    f.w->message_texts = QStringList{QStringLiteral("Сигнал")};
    QVERIFY(f.w->pack_texts(f.w->element_texts, f.w->message_texts));
    const QByteArray packed = bytes(f.w->user_strings);
    // Every answer packet of the write carries a late chunk-read answer as well.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        records.append(SimRequest{panel_index, 31, QByteArray(128, char(0x66))});
    };
    f.w->send_settings();
    f.run(12);
    QCOMPARE(bytes(f.w->user_strings), packed);
    QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 2}));
    QVERIFY(f.r.sent(panel_index, 31).size() == 3);   // those of the first read only
    QCOMPARE(f.r.sim.modules[panel_index].blobs[QStringLiteral("strings")], packed);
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
    QTest::addColumn<int>("wait");
    QTest::addRow("geometry") << 20 << 3 << parameters_failure << start_up_read_wait;
    QTest::addRow("layout") << 23 << 4 << parameters_failure << start_up_read_wait;
    QTest::addRow("settings") << 7 << 5 << strings_failure << read_wait;
    QTest::addRow("strings chunk") << 31 << 6 << strings_failure << read_wait;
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
void verify_loaded(const gui_dav740m_fixture& f)
{
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QVERIFY(f.w->transfer_idle());
    QCOMPARE(f.w->frame_buffer.size(), 512);
    QCOMPARE(f.w->assemble_settings(), default_block());
    QCOMPARE(bytes(f.w->user_strings), default_strings());
    QCOMPARE(f.w->message_texts, QStringList{QStringLiteral("Сигнал")});
}
} // namespace

void tst_gui_dav740m::lost_read_asked_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("first_ask");
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("lost");
    const struct { const char* name; int code, first_ask, wait; } reads[] = {
        {"geometry", 20, 3, start_up_read_wait}, {"layout", 23, 4, start_up_read_wait},
        {"settings", 7, 5, read_wait}, {"strings chunk", 31, 6, read_wait}};
    for (const auto& r : reads)
        for (int lost : {1, 4})
            QTest::addRow("%s, %d lost", r.name, lost) << r.code << r.first_ask << r.wait << lost;
}

// Lost answers: the read is asked again when its wait is over, and the page loads.
void tst_gui_dav740m::lost_read_asked_again()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(int, wait);
    QFETCH(int, lost);
    gui_dav740m_fixture f(layout(2, 1, 0, 384, 6));
    f.r.sim.faults.reply_on_attempt[uint8_t(code)] = lost + 1;
    // A chunk's asks left unanswered may still be answered for 500 ms: the
    // next chunks wait for answers that cannot be theirs (at most one a lost
    // ask) and load after them.
    f.run(16 + ask_tick(0, wait, lost) + (code == 31 ? 2 * ask_tick(0, wait, lost + 1) : 0));
    verify_loaded(f);
    QVector<int> asked;
    for (int i = 0; i <= lost; ++i)
        asked << ask_tick(first_ask, wait, i);
    QCOMPARE(f.ticks_with(uint8_t(code)).mid(0, lost + 1), asked);
    if (code == 31) {
        const QVector<int> chunks = f.chunks(31);
        QCOMPARE(chunks.mid(0, lost + 1), QVector<int>(lost + 1, 0));
        for (int chunk : {1, 2})
            QVERIFY(chunks.count(chunk) >= 1 && chunks.count(chunk) <= lost + 1);
        QVERIFY(std::is_sorted(chunks.begin(), chunks.end()));
    } else {
        QCOMPARE(f.r.sent(panel_index, uint8_t(code)).size(), lost + 1);
    }
    // Logged once, as on a healthy line.
    QCOMPARE(f.r.log_lines().filter("обновление настроек модуля...").size(), 1);
    QVERIFY(f.failures().isEmpty());
    f.run(20);
    QCOMPARE(f.r.sent(panel_index, 7).size(), code == 7 ? lost + 1 : 1);
}

void tst_gui_dav740m::silent_read_gives_up_data()
{
    add_read_rows();
}

// Never answered: asked four times more, each re-ask a poll later than the
// one before (the first at the eleventh poll for a parameter, the tenth for
// the transfer); one failure text at the end of the wait after the last ask,
// four polls longer than the first, not a poll sooner; then nothing more;
// "Обновить" reads the block and texts again.
void tst_gui_dav740m::silent_read_gives_up()
{
    QFETCH(int, code);
    QFETCH(int, first_ask);
    QFETCH(QString, failure);
    QFETCH(int, wait);
    gui_dav740m_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    int failed_at = 0;
    for (int i = 0; i < 100; ++i) {
        f.run(1);
        if (!failed_at && !f.failures().isEmpty())
            failed_at = f.r.ticks_run;
    }
    QVector<int> asked;
    for (int i = 0; i < 5; ++i)
        asked << ask_tick(first_ask, wait, i);
    QCOMPARE(f.ticks_with(uint8_t(code)), asked);
    QCOMPARE(failed_at, asked.last() + wait + 4);
    QCOMPARE(f.failures(), QStringList{"3 " + prefix + failure});
    // The load stops there.
    const int next = code == 20 ? 23 : code == 23 ? 7 : code == 7 ? 31 : 0;
    if (next)
        QVERIFY(f.r.sent(panel_index, uint8_t(next)).isEmpty());
    if (code == 31)
        QCOMPARE(f.chunks(31), QVector<int>(5, 0));
    QCOMPARE(int(f.w->strings_received), 0);

    if (code == 20 || code == 23) {
        QCOMPARE(int(f.w->settings_fetch.needed), 1);
        return;
    }
    // Once the last ask's answer can no longer come, "Обновить" loads at once.
    f.r.sim.faults.remove_line_fault(unheard);
    f.run(50 - (f.r.ticks_run - asked.last()));
    f.r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    f.run(5);
    verify_loaded(f);
    QVERIFY(f.failures().isEmpty());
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
    QFETCH(int, wait);
    gui_dav740m_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({uint8_t(code)}));
    f.run(ask_tick(first_ask, wait, 5) + 1);
    QCOMPARE(f.failures().size(), 1);
    f.r.take_logs();
    const uint32_t fetch = f.w->fetch_state;
    const int read_code = f.w->reads.code();
    const QByteArray block = f.w->assemble_settings();
    const QByteArray texts = bytes(f.w->user_strings);
    bool late = true;
    f.r.transport.rewrite = [&](QVector<SimRequest>& records) {
        if (late)
            records.append(SimRequest{panel_index, uint8_t(code), answer_of(code)});
        late = false;
    };
    f.run(3);
    QVERIFY(!late);
    QCOMPARE(f.w->fetch_state, fetch);
    QCOMPARE(int(f.w->reads.code()), read_code);
    QVERIFY(f.w->reads.given_up() == (read_code != 0));
    QCOMPARE(f.w->assemble_settings(), block);
    QCOMPARE(bytes(f.w->user_strings), texts);
    QCOMPARE(f.w->reads.item(), 0);
    QVERIFY(code == 23 || f.w->frame_buffer.isEmpty() == (code == 20));
    QVERIFY(f.r.take_logs().isEmpty());

    f.r.sim.faults.remove_line_fault(unheard);
    const int asked = f.ticks_with(uint8_t(code)).size();
    f.r.show(0);
    f.run(3);
    QCOMPARE(f.ticks_with(uint8_t(code)).size(), asked);
    f.r.show(panel_index);
    f.run(8);
    QCOMPARE(f.ticks_with(uint8_t(code)).value(asked), f.r.ticks_run - 7);
    // The chunk's own asks left unanswered may still be answered for 500 ms:
    // the chunks after it take no answer that could be one of them.
    if (code == 31)
        f.run(100);
    verify_loaded(f);
    QVERIFY(f.failures().isEmpty());
    // Shown again once loaded: nothing asked again.
    const int loads = f.r.sent(panel_index, 7).size();
    f.r.show(0);
    f.run(2);
    f.r.show(panel_index);
    f.run(4);
    QCOMPARE(f.r.sent(panel_index, 7).size(), loads);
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
    gui_dav740m_fixture f;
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
        f.r.transport.rewrite = twice;
    f.run(16);
    verify_loaded(f);
    QCOMPARE(f.order({20, 23, 7, 31}), (QVector<int>{20, 23, 7, 31, 31, 31}));
    QCOMPARE(f.chunks(31), (QVector<int>{0, 1, 2}));
    QCOMPARE(f.r.log_lines().filter("настройки обновлены").size(), 1);
    QCOMPARE(f.r.log_lines().filter("пользовательские строки обновлены").size(), 1);
    QVERIFY(f.failures().isEmpty());
    if (!write)
        return;

    f.r.transport.rewrite = twice;
    f.w->element_texts = QStringList{QStringLiteral("Z"), QString()};
    f.w->message_texts = QStringList{QStringLiteral("Сигнал")};
    QVERIFY(f.w->pack_texts(f.w->element_texts, f.w->message_texts));
    f.r.take_logs();
    f.w->send_settings();
    f.run(12);
    QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 2}));
    QCOMPARE(f.r.sim.modules[panel_index].blobs[QStringLiteral("strings")], bytes(f.w->user_strings));
    QCOMPARE(f.r.take_logs(), (QStringList{"0 " + prefix + "изменение настроек модуля...",
                                           "2 " + prefix + "настройки модуля изменены",
                                           "2 " + prefix + "пользовательские строки записаны"}));
}

void tst_gui_dav740m::lost_write_answer_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::addRow("settings written") << 8;
    QTest::addRow("chunk written") << 30;
}

// A write whose every answer the line loses is sent again as a lost read is
// asked again, 1 + 4 sends in all: then "нет ответа на запрос" and the
// transfer's own text, once, and what the device holds is read again and
// shown; the answers coming after all change nothing, nor does the page shown
// again.
void tst_gui_dav740m::lost_write_answer_ends()
{
    QFETCH(int, code);
    gui_dav740m_fixture f;
    f.bring_up();
    f.r.take_logs();
    line_fault lost;
    lost.module = panel_index;
    lost.code = code;
    const int fault = f.r.sim.faults.add_line_fault(lost);
    QCOMPARE(int(f.w->screen_header[3]), 1);
    f.w->screen_header[3] = 0;
    f.w->send_settings();
    for (int i = 0; i < 5000 && f.failures().isEmpty(); ++i)
        f.run(1);
    // Each loss is known two polls after its send (the line answered the
    // packets after it), each send then waits a poll longer: 1 + 4 sends,
    // and the end 200 ms after the first.
    const QVector<int> sent_at = f.ticks_with(uint8_t(code));
    QCOMPARE(sent_at.size(), 5);
    const int first = sent_at.value(0);
    QCOMPARE(sent_at, (QVector<int>{first, first + 2, first + 5, first + 9, first + 14}));
    QCOMPARE(f.r.ticks_run, first + 20);
    // The same record every time: chunk 0.
    for (const QByteArray& d : f.r.sent(panel_index, uint8_t(code)))
        QCOMPARE(d, f.r.sent(panel_index, uint8_t(code)).first());
    f.run(10);
    QCOMPARE(f.failures(), (QStringList{"3 " + prefix + "нет ответа на запрос", "3 " + prefix + strings_failure}));
    QCOMPARE(f.r.log_lines().count("0 " + prefix + "изменение настроек модуля..."), 1);
    QVERIFY(f.w->transfer_idle());
    if (code == 8)
        QVERIFY(f.r.sent(panel_index, 30).isEmpty());
    const QStringList logs = f.r.take_logs();
    QCOMPARE(logs.mid(logs.indexOf("3 " + prefix + strings_failure) + 1),
             (QStringList{"0 " + prefix + "обновление настроек модуля...", "2 " + prefix + "настройки обновлены",
                          "2 " + prefix + "пользовательские строки обновлены"}));
    // The device took the block it got: the page shows what it holds.
    const SimModule& device = f.r.sim.modules[panel_index];
    QCOMPARE(int(f.w->screen_header[3]), 0);
    QCOMPARE(f.w->assemble_settings(), device.settings);
    QCOMPARE(bytes(f.w->user_strings), device.blobs.value(QStringLiteral("strings")));
    // The answers coming after all are no longer taken.
    f.r.sim.faults.release_line_fault(fault);
    f.run(2);
    QVERIFY(f.w->transfer_idle());
    QVERIFY(f.r.take_logs().isEmpty());
    f.r.sim.clear_log();
    f.r.show(0);
    f.run(2);
    f.r.show(panel_index);
    f.run(30);
    QVERIFY(f.r.sent(panel_index, 8).isEmpty());
    QVERIFY(f.r.sent(panel_index, 30).isEmpty());
    QVERIFY(f.r.take_logs().isEmpty());
}

void tst_gui_dav740m::answer_never_taken_ends_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("logged");   // the texts before the failure
    QTest::addColumn<int>("sends");
    const QString parameters = QStringLiteral("не удалось получить параметры модуля");
    const QString strings = QStringLiteral("не удалось синхронизовать пользовательские строки");
    // A read answered with another length: within a lost read's bound.
    QTest::newRow("geometry of another length") << 20 << parameters << QStringList() << 5;
    QTest::newRow("layout of another length") << 23 << parameters << QStringList() << 5;
    QTest::newRow("chunk read of another length")
        << 31 << strings
        << QStringList{"0 " + prefix + "обновление настроек модуля...", "2 " + prefix + "настройки обновлены"} << 5;
    // After a load, "Установить": every write of chunk 0 refused, 49 sends.
    QTest::newRow("chunk write refused")
        << 30 << strings
        << QStringList{"0 " + prefix + "изменение настроек модуля...", "2 " + prefix + "настройки модуля изменены"}
        << 49;
}

namespace {
// A write that ended unfinished is followed by a read of what the device holds.
QStringList read_after(int code)
{
    if (code != 30)
        return {};
    return {"0 " + prefix + "обновление настроек модуля...", "2 " + prefix + "настройки обновлены",
            "2 " + prefix + "пользовательские строки обновлены"};
}
} // namespace

// An answer the module never takes: asked (or written) again until the tries
// are spent, the failure text once (never "нет ответа на запрос": answers
// came), then that request is never sent again (a write's, and then the block
// and its strings are read).
void tst_gui_dav740m::answer_never_taken_ends()
{
    QFETCH(int, code);
    QFETCH(QString, failure);
    QFETCH(QStringList, logged);
    QFETCH(int, sends);
    gui_dav740m_fixture f;
    if (code == 30) {
        f.bring_up();
        f.r.take_logs();
        f.r.sim.faults.refuse_codes << uint8_t(code);
        f.w->send_settings();
    } else {
        f.r.sim.faults.wrong_length_codes << uint8_t(code);
    }
    f.run(150);
    QCOMPARE(f.r.take_logs(), logged + QStringList{"3 " + prefix + failure} + read_after(code));
    QCOMPARE(f.r.sent(panel_index, uint8_t(code)).size(), sends);
    // The same chunk every time.
    if (code == 30 || code == 31)
        QCOMPARE(f.chunks(uint8_t(code)), QVector<int>(sends, 0));
    else
        QVERIFY((code == 20 ? f.w->geometry_fetch : f.w->layout_fetch).given_up());
    // A write that ended is idle; a read that gave up stays at its step.
    QVERIFY(!f.w->writes.active());
    QCOMPARE(int(f.w->reads.code()), code == 31 ? 31 : 0);
    if (code == 31)
        QVERIFY(f.w->reads.given_up());
    f.run(200);
    QCOMPARE(f.r.sent(panel_index, uint8_t(code)).size(), sends);
    QCOMPARE(f.r.take_logs(), QStringList());
}

void tst_gui_dav740m::keys_queue_at_once()
{
    gui_dav740m_fixture f;
    f.r.sim.modules[panel_index].state = 1;
    f.run(3);
    QCOMPARE(int(f.w->state), 1);
    f.w->on_PanelView_Btn_clicked();
    f.r.take_logs();
    const char* keys[] = {"Zero_Btn", "ABS_Btn", "Delta_Btn", "Menu_Btn", "Down_Btn", "Up_Btn"};
    for (int code = 0; code < 6; ++code) {
        const int before = f.r.link.tx_packet.get_length();
        QTest::mouseClick(module_rig::child<QPushButton>(f.w->panel, keys[code]), Qt::LeftButton);
        QCOMPARE(int(f.r.link.tx_packet.get_length()), before + 4);
        const QByteArray record(reinterpret_cast<const char*>(f.r.link.tx_buffer) + before, 4);
        QCOMPARE(record, QByteArray::fromHex("040116") + QByteArray(1, char(code)));
    }
    f.run(1);
    QCOMPARE(f.r.sent(panel_index, 22).size(), 6);
    for (int code = 0; code < 6; ++code)
        QCOMPARE(f.r.sent(panel_index, 22)[code], QByteArray(1, char(code)));
    QVERIFY(f.r.take_logs().isEmpty());
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav740m::function_names()
{
    gui_dav740m_fixture f;
    QCOMPARE(f.w->get_name(), QStringLiteral("Графический интерфейс"));
    QCOMPARE(f.w->get_input_function_name(0), QStringLiteral("GUI сигнал 1"));
    QCOMPARE(f.w->get_input_function_name(1), QStringLiteral("Неизвестный"));
    QCOMPARE(f.w->get_input_function_name(200), QStringLiteral("Неизвестный"));
    QCOMPARE(f.w->get_output_function_name(0), QStringLiteral("Неизвестный"));
}

void tst_gui_dav740m::state_reply_of_one_byte_only()
{
    gui_dav740m_fixture f;
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == panel_index && rec.code == 3)
                rec.data.append('\0');
    };
    f.run(6);
    QCOMPARE(int(f.w->get_state()), 1);
    QCOMPARE(f.order({20, 23, 7}), QVector<int>());
    f.r.transport.rewrite = nullptr;
    f.bring_up();
    // Switched on: a two-byte "off" does not switch it off.
    f.r.transport.rewrite = [](QVector<SimRequest>& records) {
        for (auto& rec : records)
            if (rec.module == panel_index && rec.code == 3)
                rec.data = QByteArray::fromHex("0100");
    };
    f.run(4);
    QCOMPARE(int(f.w->get_state()), 0);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
}

void tst_gui_dav740m::button_acknowledgements_data()
{
    const struct
    {
        const char* name;
        const char* button;
        int code;
        QStringList lost, twice;
    } buttons[] = {
        {"switch", "GUI_StateChange_Btn", 4,
         {"0 изменение состояния модуля...", "3 нет ответа на запрос"},
         {"0 изменение состояния модуля...", "2 состояние изменено"}},
        {"mode", "GUI_ModeChange_Btn", 6,
         {"0 изменение режима модуля...", "3 нет ответа на запрос"},
         {"0 изменение режима модуля...", "2 режим изменен"}},
        // A lost block's acknowledgement (once) sends the block again; its
        // start line is said once.
        {"set", "GUI_Settings_Set_Btn", 8,
         {"0 изменение настроек модуля...", "2 настройки модуля изменены", "2 пользовательские строки записаны"},
         {"0 изменение настроек модуля...", "2 настройки модуля изменены",
          "2 пользовательские строки записаны"}},
        // A lost chunk's acknowledgement (once) sends that chunk again.
        {"set, a chunk", "GUI_Settings_Set_Btn", 30,
         {"0 изменение настроек модуля...", "2 настройки модуля изменены", "2 пользовательские строки записаны"},
         {"0 изменение настроек модуля...", "2 настройки модуля изменены",
          "2 пользовательские строки записаны"}},
    };
    QVector<ack_button> rows;
    for (const auto& b : buttons)
        rows << ack_lines(b.name, b.button, b.code, b.lost, b.twice);
    ack_fault_rows(rows);
}

// Each command button with its acknowledgement lost: one failure text under
// the module's name, no success text, nothing when the answer comes late;
// the transfer's with one acknowledgement lost: its write goes again and the
// transfer ends written. With it twice: one success text.
void tst_gui_dav740m::button_acknowledgements()
{
    QFETCH(QString, button);
    QFETCH(int, code);
    QFETCH(int, mode);
    QFETCH(QStringList, lines);
    gui_dav740m_fixture f;
    f.bring_up();
    const bool transfer = code == 8 || code == 30;
    const bool lost_once = transfer && mode == ack_faults::lost;
    if (lost_once) {
        line_fault once;
        once.module = panel_index;
        once.code = code;
        once.count = 1;
        f.r.sim.faults.add_line_fault(once);
    } else {
        fault_answers(f.r, panel_index, uint8_t(code), ack_faults::mode(mode));
    }
    auto* b = module_rig::child<QPushButton>(f.w, button.toLatin1().constData());
    const outcome o = act_and_watch(f.r, f.w->get_name(), panel_index, uint8_t(code),
                                    [&] { QTest::mouseClick(b, Qt::LeftButton); }, 100);
    QCOMPARE(o.lines, lines);
    QVERIFY(o.late_lines.isEmpty());
    // Three chunks; the one whose answer was lost, chunk 0, twice.
    QCOMPARE(f.r.sent(panel_index, uint8_t(code)).size(), (code == 30 ? 3 : 1) + (lost_once ? 1 : 0));
    if (code == 30)
        QCOMPARE(f.chunks(30), lost_once ? (QVector<int>{0, 0, 1, 2}) : (QVector<int>{0, 1, 2}));
}

void tst_gui_dav740m::update_reads_every_chunk_again_data()
{
    QTest::addColumn<QString>("before");
    QTest::addRow("after a read") << "read";
    QTest::addRow("after a write") << "write";
    QTest::addRow("after a read that gave up at chunk 1") << "gave up";
}

// "Обновить": the block read afresh reads every chunk again from chunk 0,
// whatever chunk the transfer stopped at; the texts the device holds now are
// shown, and the strings count as read only after the last chunk.
void tst_gui_dav740m::update_reads_every_chunk_again()
{
    QFETCH(QString, before);
    bool lose_chunk_1 = before == "gave up";
    gui_dav740m_fixture f;
    if (lose_chunk_1) {
        edit_answers(f.r, [&](QVector<SimRequest>& records) {
            for (int i = records.size() - 1; i >= 0; --i)
                if (records[i].code == 31 && lose_chunk_1 && f.w->reads.item() == 1)
                    records.remove(i);
        });
        f.run(70);
        QVERIFY(f.w->reads.given_up());
        QCOMPARE(int(f.w->reads.code()), 31);
        QCOMPARE(f.w->reads.item(), 1);
        QCOMPARE(f.chunks(31), (QVector<int>{0, 1, 1, 1, 1, 1}));
        lose_chunk_1 = false;
        // Until its last ask's answer can no longer come, an answer could be
        // one of them.
        f.run(50);
    } else {
        f.bring_up();
        if (before == "write") {
            f.w->send_settings();
            f.run(10);
            QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 2}));
        }
        // Stopped at the last chunk.
        QCOMPARE(before == "write" ? f.w->writes.item() : f.w->reads.item(), 2);
    }
    // Texts changed on the device, in the first and in the last chunk.
    SimModule& device = f.r.sim.modules[panel_index];
    QByteArray strings = default_strings();
    strings.replace(1, 1, "B");
    strings.replace(3, 6, encode_device_text(QStringLiteral("Выход!")));
    strings[300] = char(0x55);
    device.blobs[QStringLiteral("strings")] = strings;
    f.r.sim.clear_log();
    f.r.take_logs();

    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    int updated_at = 0, last_chunk_at = 0;
    for (int i = 0; i < 12; ++i) {
        const int asked = f.r.sim.count_requests(panel_index, 31);
        f.run(1);
        if (!last_chunk_at && asked == 3)
            last_chunk_at = f.r.ticks_run;   // the answer to the third chunk comes in this tick
        if (!updated_at && !f.r.log_lines().filter(QStringLiteral("пользовательские строки обновлены")).isEmpty())
            updated_at = f.r.ticks_run;
    }
    QCOMPARE(f.chunks(31), (QVector<int>{0, 1, 2}));
    QVERIFY(last_chunk_at > 0);
    QCOMPARE(updated_at, last_chunk_at);
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("пользовательские строки обновлены")).size(), 1);
    QCOMPARE(bytes(f.w->user_strings), strings);
    QCOMPARE(f.w->element_texts, (QStringList{QStringLiteral("B"), QString()}));
    QCOMPARE(f.w->message_texts, QStringList{QStringLiteral("Выход!")});
    // The message page shows the new text.
    auto* next_page = module_rig::child<QPushButton>(f.w, "GUI_SettingsFieldSelect_Btn");
    QTest::mouseClick(next_page, Qt::LeftButton);
    QTest::mouseClick(next_page, Qt::LeftButton);
    f.run(1);
    QCOMPARE(module_rig::child<QLineEdit>(f.w, "GUI_SignalMsg_LnEdt")->text(), QStringLiteral("Выход!"));
}

// After "Соединение восстановлено" the device may have restarted: geometry,
// layout, block and strings are fetched again, logged once; nothing is written.
void tst_gui_dav740m::restored_link_fetches_everything_again()
{
    gui_dav740m_fixture f;
    f.bring_up();
    f.r.sim.modules[panel_index].blobs[QStringLiteral("layout")] = layout(2, 1, 0, 256, 6);
    f.r.sim.clear_log();
    QVERIFY(lose_and_restore_link(f.r, [&] { f.run(1); }));
    f.run(16);
    QCOMPARE(f.order({20, 23, 7, 8, 30, 31}), (QVector<int>{20, 23, 7, 31, 31}));
    QCOMPARE(f.w->strings_chunk_count(), 2);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QVERIFY(f.w->transfer_idle());
    QCOMPARE(owner_lines(f.r, f.w->get_name()),
             (QStringList{"0 обновление настроек модуля...", "2 настройки обновлены",
                          "2 пользовательские строки обновлены"}));
    QCOMPARE(f.w->assemble_settings(), default_block());
}

// The link lost while a chunk is read: once it is back the load starts
// again from the geometry; the read that was on its way takes no late
// answer, asks nothing more and ends with no failure text.
void tst_gui_dav740m::restored_link_during_a_chunk_read()
{
    gui_dav740m_fixture f;
    int unheard = f.r.sim.faults.add_line_fault(line_fault::unheard({31}));
    f.run(7);
    QCOMPARE(f.chunks(31), QVector<int>{0});
    QVERIFY(f.failures().filter(prefix).isEmpty());
    QVERIFY(lose_and_restore_link(f.r, [&] { f.run(1); }));
    QCOMPARE(f.r.log_lines().filter(QStringLiteral("Соединение восстановлено")).size(), 1);
    f.r.sim.faults.remove_line_fault(unheard);
    f.r.sim.clear_log();
    // The answer to the old read comes late.
    auto late = std::make_shared<bool>(true);
    edit_answers(f.r, [late](QVector<SimRequest>& records) {
        if (*late)
            records.append(SimRequest{panel_index, 31, default_strings().left(128)});
        *late = false;
    });
    f.run(40);
    QVERIFY(!*late);
    QCOMPARE(f.order({20, 23, 7, 31}), (QVector<int>{20, 23, 7, 31, 31, 31}));
    QCOMPARE(f.chunks(31), (QVector<int>{0, 1, 2}));
    verify_loaded(f);
    QVERIFY(f.failures().filter(prefix).isEmpty());
}

void tst_gui_dav740m::settings_asked_again_beside_no_frame_chunk_data()
{
    QTest::addColumn<int>("counter");
    QTest::addRow("even counter") << 0;
    QTest::addRow("odd counter") << 1;
}

// The block asked again after a lost answer, with the dialog open: its tick
// asks no frame chunk, whose answer would not fit beside the block's.
void tst_gui_dav740m::settings_asked_again_beside_no_frame_chunk()
{
    QFETCH(int, counter);
    gui_dav740m_fixture f;
    f.w->on_PanelView_Btn_clicked();
    f.r.sim.faults.reply_on_attempt[7] = 3;
    f.run(4);
    M::frame_counter = uint32_t(counter);
    f.run(40);
    verify_loaded(f);
    QCOMPARE(f.ticks_with(7).size(), 3);
    QVERIFY(!f.ticks_with(21).isEmpty());
    for (int t : f.ticks_with(7) + f.ticks_with(31))
        QVERIFY2(!f.packets[t - 1].contains(21), qPrintable(QString::number(t)));
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

// While the layout's answer is awaited nothing else is asked: frame chunks
// go only in the polls that ask for the layout.
void tst_gui_dav740m::layout_wait_asks_no_frame_chunk()
{
    gui_dav740m_fixture f;
    f.w->on_PanelView_Btn_clicked();
    f.r.sim.faults.add_line_fault(line_fault::unheard({23}));
    f.run(70);
    QCOMPARE(f.ticks_with(23).size(), 5);
    QVERIFY(!f.ticks_with(21).isEmpty());
    for (int t : f.ticks_with(21))
        QVERIFY2(f.ticks_with(23).contains(t), qPrintable(QString::number(t)));
    f.w->panel->close();
    panel_test::run_deferred_deletes();
}

void tst_gui_dav740m::acknowledgement_of_another_length_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("answered");        // the poll whose packet brings the first answer
    QTest::addColumn<QStringList>("before");  // the write's lines once that answer came
    QTest::addRow("settings written") << 8 << 2 << QStringList{"0 изменение настроек модуля..."};
    QTest::addRow("chunk written") << 30 << 3
                                   << QStringList{"0 изменение настроек модуля...", "2 настройки модуля изменены"};
}

// An acknowledgement of two bytes is none: nothing is logged for it, and the
// write goes again as one whose answer was lost, the same record, 1 + 4
// sends; then "нет ответа на запрос", the transfer's own text, and what the
// device holds is read again.
void tst_gui_dav740m::acknowledgement_of_another_length()
{
    QFETCH(int, code);
    QFETCH(int, answered);
    QFETCH(QStringList, before);
    gui_dav740m_fixture f;
    f.bring_up();
    f.r.sim.faults.wrong_length_codes << uint8_t(code);
    f.r.take_logs();
    f.w->send_settings();
    f.run(answered);
    QCOMPARE(owner_lines(f.r, f.w->get_name()), before);
    QCOMPARE(f.r.sent(panel_index, uint8_t(code)).size(), 1);
    f.run(60);
    QCOMPARE(owner_lines(f.r, f.w->get_name()),
             (QStringList{"3 нет ответа на запрос", "3 " + strings_failure, "0 обновление настроек модуля...",
                          "2 настройки обновлены", "2 пользовательские строки обновлены"}));
    const QVector<QByteArray> sent = f.r.sent(panel_index, uint8_t(code));
    QCOMPARE(sent.size(), 5);
    for (const QByteArray& d : sent)
        QCOMPARE(d, sent.first());
}

namespace {
// The text at an offset of a device's strings area: up to its zero byte.
QString text_in(const QByteArray& area, int offset)
{
    if (offset <= 0 || offset >= area.size())
        return QString();
    const int end = area.indexOf('\0', offset);
    return decode_device_text(area.constData() + offset, (end < 0 ? area.size() : end) - offset);
}

// What the device shows: element 0's text and the message's, by the offsets
// its block holds.
QStringList device_texts(const SimModule& device)
{
    const QByteArray& block = device.settings;
    const QByteArray area = device.blobs.value(QStringLiteral("strings"));
    return {text_in(area, qFromLittleEndian<quint16>(block.constData() + 15 + M::OFF_TEXT_OFFSET)),
            text_in(area, qFromLittleEndian<quint16>(block.constData() + 41))};
}

// The message text in the second chunk, so that a chunk taken for another
// would lose it.
void texts_across_chunks(SimModule& device)
{
    QByteArray strings = default_strings();
    strings.replace(3, 7, QByteArray(7, '\0'));
    strings.replace(129, 7, encode_device_text(QStringLiteral("Сигнал")) + QByteArray(1, '\0'));
    device.blobs[QStringLiteral("strings")] = strings;
    device.settings[41] = char(129);
}

// Runs until the page holds the block and all its strings, at most `most` polls.
bool run_until_loaded(gui_dav740m_fixture& f, int most)
{
    auto loaded = [&f] {
        return !f.w->settings_fetch.needed && f.w->transfer_idle() && f.w->strings_received;
    };
    return tick_until([&f] { f.run(1); }, loaded, most);
}

// Runs until the module logs this text, at most `most` polls.
bool run_until_logged(gui_dav740m_fixture& f, const QString& text, int most)
{
    return tick_until([&f] { f.run(1); }, [&] { return f.r.log_lines().contains("2 " + prefix + text); }, most);
}
} // namespace

void tst_gui_dav740m::late_answers_land_in_their_chunk_data()
{
    QTest::addColumn<QSet<int>>("late");   // empty: every answer of the page
    QTest::addRow("chunks 200 ms late") << QSet<int>{31};
    QTest::addRow("every answer of the page 200 ms late") << QSet<int>();
}

// A line 200 ms slow: each chunk is asked again before its answer comes, and
// each answer lands in its own chunk; "Установить" on the unchanged page then
// leaves the device showing the texts it showed.
void tst_gui_dav740m::late_answers_land_in_their_chunk()
{
    QFETCH(QSet<int>, late);
    gui_dav740m_fixture f;
    SimModule& device = f.r.sim.modules[panel_index];
    texts_across_chunks(device);
    const QByteArray strings = device.blobs.value(QStringLiteral("strings"));
    delay_answers(f.r, panel_index, late, 20);
    QVERIFY(run_until_loaded(f, 400));
    QCOMPARE(bytes(f.w->user_strings), strings);
    QCOMPARE(f.w->message_texts, QStringList{QStringLiteral("Сигнал")});
    const QVector<int> asked = f.chunks(31);
    QVERIFY(std::is_sorted(asked.begin(), asked.end()));
    for (int chunk : {0, 1, 2})
        QVERIFY2(asked.count(chunk) >= 1 && asked.count(chunk) <= 2, qPrintable(QString::number(chunk)));
    QVERIFY(f.failures().isEmpty());

    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn"), Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("пользовательские строки записаны"), 400));
    QCOMPARE(device_texts(device), (QStringList{QStringLiteral("A"), QStringLiteral("Сигнал")}));
    QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 2}));
    QVERIFY(f.failures().isEmpty());
}

void tst_gui_dav740m::late_acknowledgements_end_the_write_written_data()
{
    QTest::addColumn<int>("late_by");   // answer packets
    QTest::addRow("300 ms late") << 30;
    QTest::addRow("at the last poll of the wait") << 48;
}

// Every acknowledgement of the write comes late but within 500 ms: the block
// and every chunk are written, and the write ends with its success text.
void tst_gui_dav740m::late_acknowledgements_end_the_write_written()
{
    QFETCH(int, late_by);
    gui_dav740m_fixture f;
    f.bring_up();
    delay_answers(f.r, panel_index, {8, 30}, late_by);
    f.w->element_texts = QStringList{QStringLiteral("Z"), QString()};
    f.w->message_texts = QStringList{QStringLiteral("Выход")};
    f.r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn"), Qt::LeftButton);
    f.run(4 * (late_by + 1) + 10);
    QCOMPARE(owner_lines(f.r, f.w->get_name()),
             (QStringList{"0 изменение настроек модуля...", "2 настройки модуля изменены",
                          "2 пользовательские строки записаны"}));
    QCOMPARE(f.chunks(30), (QVector<int>{0, 1, 2}));
    QCOMPARE(device_texts(f.r.sim.modules[panel_index]), (QStringList{QStringLiteral("Z"), QStringLiteral("Выход")}));
    QVERIFY(f.w->transfer_idle());
}

void tst_gui_dav740m::reload_marks_the_settings_only_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<QVector<int>>("after");    // the requests of codes 7, 8, 30 and 31 from the reload on
    QTest::addColumn<QStringList>("written");   // the write's lines from the reload on
    QTest::addRow("nothing") << "idle" << QVector<int>{7, 31, 31, 31} << QStringList();
    QTest::addRow("a chunk read") << "read" << QVector<int>{7, 31, 31, 31} << QStringList();
    QTest::addRow("the block's write")
        << "block" << QVector<int>{30, 30, 30, 7, 31, 31, 31}
        << QStringList{"2 настройки модуля изменены", "2 пользовательские строки записаны"};
    QTest::addRow("the chunks' write") << "chunks" << QVector<int>{30, 30, 7, 31, 31, 31}
                                       << QStringList{"2 пользовательские строки записаны"};
}

// "Загрузить" marks the settings only: a write under way goes on to its end,
// then the block and its strings are read; a read under way starts again from
// the block; geometry and layout are not read again.
void tst_gui_dav740m::reload_marks_the_settings_only()
{
    QFETCH(QString, during);
    QFETCH(QVector<int>, after);
    QFETCH(QStringList, written);
    gui_dav740m_fixture f;
    f.bring_up();
    SimModule& device = f.r.sim.modules[panel_index];
    const bool writing = during == "block" || during == "chunks";
    if (writing) {
        f.w->element_texts = QStringList{QStringLiteral("Z"), QString()};
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn"), Qt::LeftButton);
        // The block on its way, or written and chunk 0 on its way.
        f.run(during == "chunks" ? 2 : 1);
    } else if (during == "read") {
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
        f.run(2);   // the block read, chunk 0 on its way
        QCOMPARE(int(f.w->reads.code()), 31);
    }
    f.r.take_logs();
    f.r.sim.clear_log();
    if (writing)
        device.settings[0] = char(0x77);   // what the device holds once the stored block is loaded
    f.r.device.settings_reloaded_all();
    f.run(30);
    QCOMPARE(f.order({7, 8, 30, 31}), after);
    QVERIFY(f.r.sent(panel_index, 20).isEmpty());
    QVERIFY(f.r.sent(panel_index, 23).isEmpty());
    const QStringList lines = owner_lines(f.r, f.w->get_name());
    QStringList read{"0 обновление настроек модуля...", "2 настройки обновлены", "2 пользовательские строки обновлены"};
    QCOMPARE(lines, written + read);
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
    QVERIFY(f.w->transfer_idle());
    // The page shows what the device holds now.
    QCOMPARE(f.w->assemble_settings(), device.settings);
    QCOMPARE(bytes(f.w->user_strings), device.blobs.value(QStringLiteral("strings")));
    QCOMPARE(f.w->element_texts.value(0), writing ? QStringLiteral("Z") : QStringLiteral("A"));
}

// More chunks than a write's sends: every chunk goes, each with its own count.
void tst_gui_dav740m::area_of_more_than_49_chunks_written_whole()
{
    const int size = 60 * 128;
    gui_dav740m_fixture f(layout(0, 0, 0, size, 0), size);
    SimModule& device = f.r.sim.modules[panel_index];
    device.settings = QByteArray(15, '\0');
    QVERIFY(run_until_loaded(f, 200));
    QCOMPARE(bytes(f.w->user_strings), device.blobs.value(QStringLiteral("strings")));
    device.blobs[QStringLiteral("strings")].clear();
    f.r.take_logs();
    f.w->send_settings();
    QVERIFY(run_until_logged(f, QStringLiteral("пользовательские строки записаны"), 300));
    QCOMPARE(f.chunks(30).size(), 60);
    QCOMPARE(device.blobs.value(QStringLiteral("strings")), bytes(f.w->user_strings));
    QVERIFY(f.failures().isEmpty());
}

void tst_gui_dav740m::write_left_by_update_ends_with_no_answer_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("ticks");   // polls from "Установить" to "Обновить"
    QTest::addRow("the block's write") << 8 << 1;
    QTest::addRow("a chunk's write") << 30 << 2;
}

// "Обновить" leaves a write on its way: when its acknowledgement is lost it
// ends with "нет ответа на запрос", no longer the transfer's text.
void tst_gui_dav740m::write_left_by_update_ends_with_no_answer()
{
    QFETCH(int, code);
    QFETCH(int, ticks);
    gui_dav740m_fixture f;
    f.bring_up();
    lose_answers(f.r, panel_index, uint8_t(code));
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn"), Qt::LeftButton);
    f.run(ticks);
    QCOMPARE(f.r.sent(panel_index, uint8_t(code)).size(), 1);
    f.r.take_logs();
    QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
    f.run(80);
    const QStringList lines = owner_lines(f.r, f.w->get_name());
    QCOMPARE(lines.count("3 нет ответа на запрос"), 1);
    QCOMPARE(lines.count("3 " + strings_failure), 0);
    QCOMPARE(lines.first(), QStringLiteral("0 обновление настроек модуля..."));
    QVERIFY(f.w->transfer_idle());
    QCOMPARE(int(f.w->settings_fetch.needed), 0);
}

QTEST_MAIN(tst_gui_dav740m)
#include "tst_gui_dav740m.moc"

void tst_gui_dav740m::second_transfer_written_like_the_first_data()
{
    QTest::addColumn<bool>("updated");   // "Обновить" pressed between the two
    QTest::addRow("one after the other") << false;
    QTest::addRow("Обновить between them") << true;
}

// A transfer that ended leaves no write on its way: the next "Установить"
// is written whole and ends with its own text, also after "Обновить".
void tst_gui_dav740m::second_transfer_written_like_the_first()
{
    QFETCH(bool, updated);
    gui_dav740m_fixture f;
    f.bring_up();
    auto* set = module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn");
    f.w->element_texts = QStringList{QStringLiteral("Z"), QString()};
    f.w->message_texts = QStringList{QStringLiteral("Выход")};
    QTest::mouseClick(set, Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("пользовательские строки записаны"), 100));
    if (updated) {
        QTest::mouseClick(module_rig::child<QPushButton>(f.w, "GUI_Settings_Upd_Btn"), Qt::LeftButton);
        f.run(1);
        QVERIFY(run_until_loaded(f, 100));
    }
    f.r.take_logs();
    f.w->element_texts = QStringList{QStringLiteral("Y"), QString()};
    f.w->message_texts = QStringList{QStringLiteral("Вход")};
    QTest::mouseClick(set, Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("пользовательские строки записаны"), 100));
    QCOMPARE(owner_lines(f.r, f.w->get_name()),
             (QStringList{"0 изменение настроек модуля...", "2 настройки модуля изменены",
                          "2 пользовательские строки записаны"}));
    QCOMPARE(device_texts(f.r.sim.modules[panel_index]), (QStringList{QStringLiteral("Y"), QStringLiteral("Вход")}));
    QVERIFY(f.w->transfer_idle());
}

// "Установить" again while chunk 0 of the first transfer is on its way and
// its answer is late: the left write's acknowledgement moves nothing in the
// new transfer, which writes its block and every chunk, so the device holds
// the new texts when the log says they were written.
void tst_gui_dav740m::left_chunk_write_answered_late_moves_nothing()
{
    gui_dav740m_fixture f;
    f.bring_up();
    const SimModule& device = f.r.sim.modules[panel_index];
    auto* set = module_rig::child<QPushButton>(f.w, "GUI_Settings_Set_Btn");
    // The answer packet of chunk 0's write comes 20 polls late, those after
    // it behind it.
    f.r.sim.faults.add_line_fault({panel_index, 30, line_mode::late, 20, 1});
    f.w->element_texts = QStringList{QStringLiteral("Один"), QString()};
    f.r.take_logs();
    QTest::mouseClick(set, Qt::LeftButton);
    f.run(2);   // the block written, chunk 0 on its way
    QCOMPARE(f.chunks(30), QVector<int>{0});
    QVERIFY(f.w->writes.awaiting());
    QCOMPARE(int(f.w->writes.code()), 30);
    f.w->element_texts = QStringList{QStringLiteral("Два"), QString()};
    QTest::mouseClick(set, Qt::LeftButton);
    QVERIFY(run_until_logged(f, QStringLiteral("пользовательские строки записаны"), 200));
    f.run(60);
    QCOMPARE(device_texts(device), (QStringList{QStringLiteral("Два"), QStringLiteral("Сигнал")}));
    // Chunk 0 of the first transfer, then the second's three.
    QCOMPARE(f.chunks(30), (QVector<int>{0, 0, 1, 2}));
    QCOMPARE(f.r.sent(panel_index, 8).size(), 2);
    QCOMPARE(device.settings, f.w->assemble_settings());
    QCOMPARE(device.blobs.value(QStringLiteral("strings")), bytes(f.w->user_strings));
    QCOMPARE(owner_lines(f.r, f.w->get_name()),
             (QStringList{"0 изменение настроек модуля...", "2 настройки модуля изменены",
                          "0 изменение настроек модуля...", "2 настройки модуля изменены",
                          "2 пользовательские строки записаны"}));
    QVERIFY(f.w->transfer_idle());
}
