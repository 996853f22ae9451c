/*
 * Qt Test cases drive the g-code module without a device: a test makes a fresh fixture, looks at
 * the request codes that a poll queues and feeds the answers back by hand. The start-up questions
 * go out in the order 26, 27, 28, 42, one at a time, and a valid answer to 28 completes the
 * geometry and sizes the image buffer. From then on a program set can be laid out as a directory
 * in page 0 followed by the texts, with a CRC after the directory and after each text. The tests
 * compare those bytes, the state of the upload and the log lines. The log and the two poll
 * counters outlive a fixture, so they are reset before each use.
 */
#include "log_lines.h"
#include "ask_timing.h"

#include <QtTest>
#include <QtEndian>

#include <cstring>

#include "framework/device_record.h"
#include "framework/system_log.h"
#include "link/link_context.h"
#include "modules/motion/CKTQ_gmachine.h"
#include "packet_fill.h"
#include "warning_guard.h"

using __ktq_m_gmachine::CKTQ_gmachine;

namespace {

// Also the value device.current_module must hold for the module to count as shown; the fixture
// starts with 0, so status requests stay out of the polls until a test sets this index.
constexpr uint8_t gm_index = 2;

// Sizes travel low byte first whatever the host's order: 1024 becomes 00 04 00 00.
QByteArray u32(uint32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// Taking the lines also empties the log, so a test calls it once to drop what the preparation
// wrote and again to see just the lines of the step under test.
QStringList take_log() { return take_log_lines(); }

// The module without a window, driven poll by poll and reply by reply.
struct gmachine_model_fixture
{
    struct concrete : CKTQ_gmachine
    {
        explicit concrete(link_context* l) : CKTQ_gmachine(0x0A07, l, gm_index, nullptr) {}
        void refresh_view() override {}
    };

    // The declaration order matters: w takes the address of link while it is being constructed, so
    // link has to exist before it and outlive it.
    link_context link;
    device_record device;
    concrete w{&link};

    // The module is already constructed when this body runs. Clearing the log last drops lines
    // left by an earlier test as well as any written during construction.
    gmachine_model_fixture()
    {
        link.device = &device;
        device.current_module = 0;
        link.reset_tx();
        system_log.clear();
    }

    // Codes queued by one poll, in a packet of its own.
    QVector<int> poll()
    {
        // Without the reset, requests left from an earlier poll would be counted as this one's.
        link.reset_tx();
        w.poll();
        const uint8_t* tx = link.tx_buffer;
        QVector<int> codes;
        // Byte 0 holds the number of records and the first record starts at 1. A record opens with
        // its own length, which covers its three header bytes, and has its code at offset 2. With
        // a length of 3 at position 1, the code is at 3 and the next record starts at 4.
        int pos = 1;
        for (int i = 0; i < tx[0]; ++i) {
            codes << tx[pos + 2];
            pos += tx[pos];
        }
        return codes;
    }

    // Hands the record straight to the module, so a test can also deliver an answer that was never
    // asked for, or one of the wrong length.
    void reply(uint8_t code, const QByteArray& data)
    {
        w.process_reply(make_record(code, data.constData(), data.size()));
    }

    // Switched on, the geometry and the settings read as the device answers them.
    void bring_up(uint32_t memory, uint32_t page, uint8_t programs, uint8_t parameters = 4)
    {
        // The one zero byte under code 3 is what lets the start-up begin; the poll after it just
        // moves the state on, and the one after that asks the first question.
        reply(3, QByteArray(1, '\0'));
        poll();                                   // 0 -> 1
        // QCOMPARE leaves only the function it stands in. A mismatch here marks the test as
        // failed, yet the calling test goes on with a half-prepared module, so look at the first
        // failure reported.
        QCOMPARE(poll(), QVector<int>{26});
        reply(26, u32(memory));
        QCOMPARE(poll(), QVector<int>{27});
        reply(27, u32(page));
        QCOMPARE(poll(), QVector<int>{28});
        reply(28, QByteArray(1, char(programs)));
        QCOMPARE(poll(), QVector<int>{42});
        reply(42, QByteArray(1, char(parameters)));
        QCOMPARE(int(w.init_state), int(CKTQ_gmachine::INIT_SETTINGS));
        // The settings answer is taken although no poll has asked for it yet. Refusals in build
        // depend on settings_fetch.needed, so it has to reach 0 here.
        reply(7, QByteArray(32, '\0'));
        QCOMPARE(int(w.settings_fetch.needed), 0);
        take_log();
    }

    bool build(const QVector<QByteArray>& texts)
    {
        // The pointers refer to the bytes of texts, which the caller keeps alive during the call.
        // No lengths are passed, so a text ends at its first zero byte; an empty QByteArray still
        // gives a valid pointer to a terminator.
        QVector<const char*> p;
        for (const QByteArray& t : texts)
            p << t.constData();
        return w.build_program_image(p.constData(), uint8_t(texts.size()));
    }

    // Makes a deep copy, so an image taken before a build can be compared with the one after it.
    QByteArray image() const
    {
        return QByteArray(reinterpret_cast<const char*>(w.image.data()), int(w.image.size()));
    }
    // A directory entry takes 8 bytes: the text length in four, the first page in two, and two
    // that stay zero, all low byte first. Slot 1 therefore has its length at 8 and its page at 12.
    uint32_t entry_length(int slot) const { return qFromLittleEndian<quint32>(w.image.data() + 8 * slot); }
    uint16_t entry_page(int slot) const { return qFromLittleEndian<quint16>(w.image.data() + 8 * slot + 4); }
};

} // namespace

class tst_program_image : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { install_warning_guard(); }
    // The counters are static and shared by every module object. Without this reset, the status
    // code a poll picks would depend on which tests ran before.
    void init()
    {
        CKTQ_gmachine::settings_poll_counter = 0;
        CKTQ_gmachine::status_poll_counter = 0;
    }

    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once per row, so
    // both names have to change together.
    void pages_per_text_data();
    void pages_per_text();
    void texts_of_0_300_0_bytes();
    void fewer_texts_than_slots();
    void worked_image_byte_for_byte();
    void refusals_data();
    void refusals();
    void set_that_fills_memory();
    void directory_size_limit_data();
    void directory_size_limit();
    void geometry_limits_data();
    void geometry_limits();
    void bad_geometry_allocates_no_image();
    void restart_forgets_the_geometry();
    void startup_answers_only_in_their_state();
    void startup_wrong_length_asks_again_data();
    void startup_wrong_length_asks_again();
    void startup_time_out();
    void status_rotation_only_while_shown();
    void frame_text_data();
    void frame_text();
    void temporary_parameter_answer();
    void function_names();
    void settings_before_first_answer();
};

void tst_program_image::pages_per_text_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("next_page");
    // The two CRC bytes count towards the page: 126 + 2 = 128 fills page 1 exactly and the next
    // text starts at 2, while 127 + 2 = 129 spills over and moves it to 3.
    QTest::newRow("126 bytes: one page") << 126 << 2;
    QTest::newRow("127 bytes: two pages") << 127 << 3;
}

void tst_program_image::pages_per_text()
{
    QFETCH(int, length);
    QFETCH(int, next_page);
    gmachine_model_fixture f;
    f.bring_up(1024, 128, 4);
    QVERIFY(f.build({QByteArray(length, 'G'), QByteArray("M2")}));
    QCOMPARE(int(f.entry_length(0)), length);
    QCOMPARE(int(f.entry_page(0)), 1);
    QCOMPARE(int(f.entry_page(1)), next_page);
}

void tst_program_image::texts_of_0_300_0_bytes()
{
    gmachine_model_fixture f;
    // Eight pages of 256 bytes. The empty text still takes page 1 for its CRC, the 300 bytes with
    // their CRC (302) take pages 2 and 3, the second empty text takes 4, and "X" lands on 5.
    f.bring_up(256 * 8, 256, 4);
    QByteArray text(300, '\0');
    for (int i = 0; i < text.size(); ++i)
        text[i] = char('A' + i % 26);
    QVERIFY(f.build({QByteArray(), text, QByteArray(), QByteArray("X")}));
    QCOMPARE(int(f.entry_length(0)), 0);
    QCOMPARE(int(f.entry_page(0)), 1);
    QCOMPARE(int(f.entry_length(1)), 300);
    QCOMPARE(int(f.entry_page(1)), 2);
    QCOMPARE(int(f.entry_length(2)), 0);
    QCOMPARE(int(f.entry_page(2)), 4);
    // The next free page after them.
    QCOMPARE(int(f.entry_page(3)), 5);
    const QByteArray img = f.image();
    // A CRC over no bytes is its starting value, 0xFFFF.
    QCOMPARE(img.mid(256, 2), QByteArray::fromHex("ffff"));
    QCOMPARE(img.mid(512, 300), text);
    const uint16_t crc = qFromLittleEndian<quint16>(img.constData() + 512 + 300);
    // The checksum is worked out here independently of the module: CRC-16 with the reflected
    // polynomial 0xA001, starting at 0xFFFF and fed one byte at a time, lowest bit first. It
    // covers the text alone, without the padding.
    uint16_t expected = 0xFFFF;
    for (char c : text) {
        expected ^= uint8_t(c);
        for (int b = 0; b < 8; ++b)
            expected = (expected & 1) ? uint16_t((expected >> 1) ^ 0xA001) : uint16_t(expected >> 1);
    }
    QCOMPARE(crc, expected);
    // What is left of the two pages after text and CRC, 512 - 302 = 210 bytes, has to be zero.
    QCOMPARE(img.mid(512 + 302, 512 - 302), QByteArray(512 - 302, '\0'));
}

void tst_program_image::fewer_texts_than_slots()
{
    gmachine_model_fixture f;
    f.bring_up(1024, 128, 6);
    QVERIFY(f.build({QByteArray("G1")}));
    // Six slots of 8 bytes make a directory of 48; the five unused entries after the first are all
    // zero, page number included, unlike an empty text that was given, which gets a page.
    QCOMPARE(f.image().mid(8, 40), QByteArray(40, '\0'));
    QCOMPARE(int(f.entry_page(0)), 1);
    QCOMPARE(int(f.w.upload.code()), 36);
    // The transfer starts with the first text page and not with the directory in page 0.
    QCOMPARE(int(f.w.write_page), 1);
    QCOMPARE(int(f.w.write_chunk), 0);
    QCOMPARE(take_log(), QStringList{QStringLiteral(
                             "1 Процессор g-кодов:  запись кода программы в энергонезависимую память устройства...")});
}

void tst_program_image::worked_image_byte_for_byte()
{
    gmachine_model_fixture f;
    f.bring_up(1024, 128, 4);
    QVERIFY(f.build({QByteArray("G0 X10\n"), QByteArray()}));
    QByteArray expected(1024, '\0');
    // Slot 0 has length 7 and page 1, slot 1 has length 0 and page 2. Slots 2 and 3 stay zero, but
    // the directory CRC at offset 32 covers all four entries, 4 * 8 = 32 bytes.
    expected.replace(0, 16, QByteArray::fromHex("0700000001000000" "0000000002000000"));
    expected.replace(32, 2, QByteArray::fromHex("7972"));
    // Page 1 starts at 128: seven bytes of text, then the CRC with its low byte first.
    expected.replace(128, 9, QByteArray("G0 X10\n") + QByteArray::fromHex("7e9b"));
    expected.replace(256, 2, QByteArray::fromHex("ffff"));
    QCOMPARE(f.image().toHex(), expected.toHex());
}

// One row for each reason to refuse. The first row sets two reasons at once and expects the
// settings message, which fixes the order of those checks: unread settings are reported before a
// running machine.
void tst_program_image::refusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("texts");
    QTest::addColumn<QString>("text");
    QTest::newRow("settings not read, machine running") << "settings" << 2
        << "необходимо дождаться окончания получения параметров модуля";
    QTest::newRow("machine running") << "running" << 2
        << "для изменения кода программы необходимо остановить выполнение текущей";
    QTest::newRow("transfer running") << "writing" << 2
        << "необходимо дождаться окончания выполнения предыдущей записи";
    QTest::newRow("five texts for four slots") << "" << 5
        << "модуль позволяет одновременно хранить до 4 программ";
    QTest::newRow("too large") << "large" << 2 << "размер вводимых программ превышает допустимый объем";
}

void tst_program_image::refusals()
{
    QFETCH(QString, situation);
    QFETCH(int, texts);
    QFETCH(QString, text);
    gmachine_model_fixture f;
    f.bring_up(1024, 128, 4);
    // A first build that succeeds gives the refused one something to damage: the old image and the
    // upload code must both survive it.
    QVERIFY(f.build({QByteArray("G1")}));
    // Nothing sent yet: left, the transfer is idle again, the image as built.
    if (situation != "writing")
        f.w.upload.leave();
    const QByteArray before = f.image();
    take_log();

    QVector<QByteArray> set(texts, QByteArray("G0"));
    if (situation == "settings") {
        f.w.settings_fetch.needed = 1;
        // The state value 12 is one in which the module counts the machine as running and refuses
        // new programs.
        f.w.machine_state = 12;
    }
    if (situation == "running")
        f.w.machine_state = 12;
    if (situation == "large") {
        // 1024 / 128 gives eight pages, seven of them free after the directory. The first text
        // needs 638 + 2 = 640 bytes, five pages; the second needs 255 + 2 = 257, three pages.
        // Eight are wanted, so the set is refused by a single byte.
        set[0] = QByteArray(128 * 5 - 2, 'a');   // five pages of seven
        set[1] = QByteArray(128 * 2 - 1, 'b');   // three more
    }
    const int code_before = f.w.upload.code();
    QVERIFY(!f.build(set));
    QCOMPARE(take_log(), QStringList{QStringLiteral("3 Процессор g-кодов:  ") + text});
    QCOMPARE(int(f.w.upload.code()), code_before);
    QCOMPARE(f.image(), before);
}

void tst_program_image::set_that_fills_memory()
{
    // Seven free pages: five for the first text, two for the second, none left over.
    gmachine_model_fixture f;
    f.bring_up(1024, 128, 4);
    // One byte shorter than in the refused set: 254 + 2 = 256 fills two pages exactly, so the set
    // ends with the last byte of memory.
    const QByteArray second(128 * 2 - 2, 'b');
    QVERIFY(f.build({QByteArray(128 * 5 - 2, 'a'), second}));
    QCOMPARE(int(f.entry_page(1)), 6);
    QCOMPARE(f.image().mid(6 * 128, second.size()), second);
    QCOMPARE(int(f.w.upload.code()), 36);
}

// The directory has its own limit besides the geometry check. With its CRC it takes 29 * 8 + 2 =
// 234 bytes for 29 programs, which is accepted, and 242 for 30, which is not, even though the
// 256-byte page would hold it.
void tst_program_image::directory_size_limit_data()
{
    QTest::addColumn<int>("programs");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("29 programs") << 29 << true;
    QTest::newRow("30 programs") << 30 << false;
    QTest::newRow("31 programs") << 31 << false;
}

void tst_program_image::directory_size_limit()
{
    QFETCH(int, programs);
    QFETCH(bool, accepted);
    gmachine_model_fixture f;
    f.bring_up(256 * 64, 256, uint8_t(programs));
    // The geometry counts as known even for 31 programs; the refusal comes only when an image is
    // built.
    QVERIFY(f.w.geometry_known());
    QCOMPARE(f.build({QByteArray("G1")}), accepted);
    const QStringList log = take_log();
    if (accepted)
        QCOMPARE(int(f.w.upload.code()), 36);
    else
        QCOMPARE(log, QStringList{QStringLiteral(
                          "3 Процессор g-кодов:  размер структуры программ превышает размер пакета управления")});
}

void tst_program_image::geometry_limits_data()
{
    QTest::addColumn<uint32_t>("memory");
    QTest::addColumn<uint32_t>("page");
    QTest::addColumn<int>("programs");
    QTest::addColumn<bool>("fits");
    // The u suffixes are needed: a value streamed into a row must have exactly the type of its
    // column, here uint32_t.
    QTest::newRow("page 128") << 1024u << 128u << 4 << true;
    QTest::newRow("page 100") << 1000u << 100u << 4 << false;
    QTest::newRow("page 200") << 2000u << 200u << 4 << false;
    QTest::newRow("page 0") << 1024u << 0u << 4 << false;
    // A page has to be a multiple of 128 and at most 255 times that: 255 * 128 = 32640 passes and
    // 256 * 128 = 32768 does not.
    QTest::newRow("page 32640") << 32640u * 2 << 32640u << 4 << true;
    QTest::newRow("page 32768") << 32768u * 2 << 32768u << 4 << false;
    // Page 0 belongs to the directory, so one page leaves no room for a text. The upper limit is
    // 255 pages.
    QTest::newRow("one page") << 128u << 128u << 4 << false;
    QTest::newRow("two pages") << 256u << 128u << 4 << true;
    QTest::newRow("255 pages") << 255u * 128 << 128u << 4 << true;
    QTest::newRow("256 pages") << 256u * 128 << 128u << 4 << false;
    QTest::newRow("31 programs, page 256") << 2048u << 256u << 31 << true;
    QTest::newRow("31 programs, page 128") << 2048u << 128u << 31 << false;
    // The directory and its CRC have to fit in one page: 15 * 8 + 2 = 122 fits in 128, while 16 *
    // 8 + 2 = 130 does not.
    QTest::newRow("15 programs, page 128") << 2048u << 128u << 15 << true;
    QTest::newRow("16 programs, page 128: no room for the CRC") << 2048u << 128u << 16 << false;
    // Its 258 bytes would fit in a page of 512, so this row shows a separate limit on the number
    // of programs: 31 is accepted and 32 is not.
    QTest::newRow("32 programs") << 4096u << 512u << 32 << false;
}

void tst_program_image::geometry_limits()
{
    QFETCH(uint32_t, memory);
    QFETCH(uint32_t, page);
    QFETCH(int, programs);
    QFETCH(bool, fits);
    QCOMPARE(CKTQ_gmachine::geometry_fits(memory, page, uint8_t(programs)), fits);
}

void tst_program_image::bad_geometry_allocates_no_image()
{
    gmachine_model_fixture f;
    // The start-up still runs to its end with a page of 100 bytes; the geometry just stays
    // unknown, and a build is refused with the same message as when the settings are missing.
    f.bring_up(1000, 100, 4);
    QVERIFY(!f.w.geometry_known());
    QVERIFY(f.w.image.empty());
    QVERIFY(!f.build({QByteArray("G1")}));
    QCOMPARE(take_log(), QStringList{QStringLiteral(
                             "3 Процессор g-кодов:  необходимо дождаться окончания получения параметров модуля")});
    QVERIFY(!f.w.upload.active());
    QVERIFY(!f.poll().contains(36));
}

// The device may have restarted: its geometry is unknown until read again in
// full, even when "Обновить" has brought the settings first; an upload then
// fits the memory the device has now.
void tst_program_image::restart_forgets_the_geometry()
{
    gmachine_model_fixture f;
    f.bring_up(1024, 128, 4);
    f.w.settings_lost();
    QVERIFY(!f.w.geometry_known());
    QCOMPARE(f.poll(), QVector<int>());   // 0 -> 1
    QCOMPARE(f.poll(), QVector<int>{26});
    f.reply(26, u32(4096));
    f.reply(7, QByteArray(32, '\0'));
    QCOMPARE(int(f.w.settings_fetch.needed), 0);
    take_log();
    // Twelve pages: more than the memory held before.
    const QByteArray text(1500, 'G');
    QVERIFY(!f.build({text}));
    QCOMPARE(take_log(), QStringList{QStringLiteral(
                             "3 Процессор g-кодов:  необходимо дождаться окончания получения параметров модуля")});
    QVERIFY(!f.w.upload.active());

    QCOMPARE(f.poll(), QVector<int>{27});
    f.reply(27, u32(128));
    QCOMPARE(f.poll(), QVector<int>{28});
    f.reply(28, QByteArray(1, char(4)));
    // The answer to 28 is enough to make the geometry known; a build does not wait for the
    // parameter count of question 42.
    QVERIFY(f.w.geometry_known());
    // The text needs 1500 + 2 = 1502 bytes, twelve pages of 128. The old memory had seven free
    // pages, the new one has 4096 / 128 - 1 = 31.
    QVERIFY(f.build({text}));
    QCOMPARE(int(f.w.image.size()), 4096);
    QCOMPARE(f.image().mid(128, text.size()), text);
}

void tst_program_image::startup_answers_only_in_their_state()
{
    gmachine_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    f.poll();
    f.poll();   // 26 out
    // Answers for later steps before their question: nothing.
    f.reply(27, u32(128));
    f.reply(28, QByteArray(1, char(4)));
    f.reply(42, QByteArray(1, char(4)));
    QCOMPARE(int(f.w.page_size), 0);
    QCOMPARE(int(f.w.max_programs), 0);
    QCOMPARE(int(f.w.init_state), int(CKTQ_gmachine::INIT_MEMORY));
    QVERIFY(f.w.startup_request.expecting());
    f.reply(26, u32(1024));
    // A second memory size is stray: the geometry stays as first given.
    f.reply(26, u32(4096));
    QCOMPARE(int(f.w.memory_size), 1024);
    QCOMPARE(int(f.w.init_state), int(CKTQ_gmachine::INIT_PAGE));
    // A valid answer moves the state on at once, but the next question is sent only by the next
    // poll, so nothing is awaited in between.
    QVERIFY(!f.w.startup_request.expecting());
    QCOMPARE(f.poll(), QVector<int>{27});
    f.reply(27, u32(128));
    QCOMPARE(f.poll(), QVector<int>{28});
    f.reply(28, QByteArray(1, char(4)));
    QCOMPARE(int(f.w.image.size()), 1024);
    QCOMPARE(f.poll(), QVector<int>{42});
    f.reply(42, QByteArray(1, char(3)));
    QCOMPARE(int(f.w.temp_param_count), 3);
    // With the sequence past this step, a repeated answer no longer changes the count.
    f.reply(42, QByteArray(1, char(9)));
    QCOMPARE(int(f.w.temp_param_count), 3);
}

void tst_program_image::startup_wrong_length_asks_again_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("wrong");
    // The wrong answers are near misses: 1024 with its last byte cut off, 128 and 3 with a zero
    // byte too many, and nothing at all. A decoder that ignored the length could still read a
    // plausible number from several of them.
    QTest::newRow("memory size of three bytes") << 26 << QByteArray::fromHex("000400");
    QTest::newRow("page size of five bytes") << 27 << QByteArray::fromHex("8000000000");
    QTest::newRow("programs of no bytes") << 28 << QByteArray();
    QTest::newRow("parameters of two bytes") << 42 << QByteArray::fromHex("0300");
}

void tst_program_image::startup_wrong_length_asks_again()
{
    QFETCH(int, code);
    QFETCH(QByteArray, wrong);
    gmachine_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    f.poll();
    const QVector<QPair<int, QByteArray>> steps{
        {26, u32(1024)}, {27, u32(128)}, {28, QByteArray(1, char(4))}, {42, QByteArray(1, char(3))}};
    for (const auto& step : steps) {
        QCOMPARE(f.poll(), QVector<int>{step.first});
        if (step.first == code) {
            // These values are taken just before the bad answer, because they differ by step: at
            // question 42 the image already has its 1024 bytes, before that it is empty.
            const uint32_t memory = f.w.memory_size, page = f.w.page_size;
            const uint8_t programs = f.w.max_programs, parameters = f.w.temp_param_count;
            const size_t image = f.w.image.size();
            f.reply(uint8_t(code), wrong);
            QCOMPARE(f.w.memory_size, memory);
            QCOMPARE(f.w.page_size, page);
            QCOMPARE(f.w.max_programs, programs);
            QCOMPARE(f.w.temp_param_count, parameters);
            QCOMPARE(f.w.image.size(), image);
            // Asked again at the next poll.
            QCOMPARE(f.poll(), QVector<int>{code});
        }
        f.reply(uint8_t(step.first), step.second);
    }
    QCOMPARE(int(f.w.init_state), int(CKTQ_gmachine::INIT_SETTINGS));
    QCOMPARE(int(f.w.image.size()), 1024);
    QCOMPARE(int(f.w.temp_param_count), 3);
    QCOMPARE(take_log(), QStringList());
}

void tst_program_image::startup_time_out()
{
    gmachine_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    f.poll();
    QCOMPARE(f.poll(), QVector<int>{26});   // no answer
    // No line shows the loss, and nothing was measured: each ask waits until
    // its answer can no longer come, more than an answer's time and a poll
    // (52 polls here, where no receive reads the clock); four re-asks, and
    // the last wait ends it.
    const int waits[] = {52, 52, 52, 52, 52};
    // The poll that asks is not part of the wait: 51 silent polls follow it and the 52nd asks
    // again. The array needs one entry more than read_re_asks, for the wait after the last ask.
    for (int ask = 0; ask < read_re_asks; ++ask) {
        for (int i = 1; i < waits[ask]; ++i)
            QCOMPARE(f.poll(), QVector<int>());
        QCOMPARE(f.poll(), QVector<int>{26});
        QCOMPARE(int(f.w.init_state), int(CKTQ_gmachine::INIT_MEMORY));
    }
    for (int i = 1; i < waits[read_re_asks]; ++i)
        QCOMPARE(f.poll(), QVector<int>());
    QCOMPARE(take_log(), QStringList());
    // This poll ends the last wait. It sends nothing and writes the failure line, which must not
    // have appeared one poll earlier.
    QCOMPARE(f.poll(), QVector<int>());
    QVERIFY(f.w.startup_request.given_up());
    QCOMPARE(take_log(), QStringList{QStringLiteral("3 Процессор g-кодов:  не удалось получить параметры модуля")});
    // Even shown, a module that gave up sends neither its question nor a status request until
    // page_shown is called.
    f.device.current_module = gm_index;
    QCOMPARE(f.poll(), QVector<int>());
    // A late answer does not move a sequence that gave up.
    f.reply(26, u32(1024));
    QCOMPARE(int(f.w.memory_size), 0);
    QCOMPARE(f.poll(), QVector<int>());

    // The page shown again: the question goes again, and the rest follow.
    f.w.page_shown();
    QCOMPARE(f.poll(), (QVector<int>{26, 20}));
    f.reply(26, u32(1024));
    QCOMPARE(int(f.w.memory_size), 1024);
    // The earlier asks' answers may still come for 500 ms: the next
    // question waits for them, then goes.
    QVector<int> next;
    int polls = 0;
    // The bound of 50 polls makes a question that never goes out fail the comparison below instead
    // of hanging the test.
    while (!next.contains(27) && polls++ < 50)
        next = f.poll();
    QCOMPARE(next, (QVector<int>{27, 22}));
    QCOMPARE(take_log(), QStringList());
}

void tst_program_image::status_rotation_only_while_shown()
{
    gmachine_model_fixture f;
    f.reply(3, QByteArray(1, '\0'));
    QCOMPARE(f.poll(), QVector<int>());          // not shown: the start-up runs without status
    QCOMPARE(f.poll(), QVector<int>{26});
    f.reply(26, u32(1024));
    f.device.current_module = gm_index;
    // Once shown, a poll carries the start-up question first and one status request after it.
    QCOMPARE(f.poll(), (QVector<int>{27, 20}));
    f.reply(27, u32(128));
    // Question 28 has not been sent yet, so this empty answer is stray and the next poll asks as
    // usual.
    f.reply(28, QByteArray());
    QCOMPARE(f.poll(), (QVector<int>{28, 22}));
    f.reply(28, QByteArray(1, char(2)));
    QCOMPARE(f.poll(), (QVector<int>{42, 23}));
    f.reply(42, QByteArray(1, char(2)));
    f.reply(7, QByteArray(32, '\0'));
    QVector<int> status;
    for (int i = 0; i < 6; ++i)
        status += f.poll();
    // The rotation is 20, 22, 23, 25, 24, 21. The first three went out beside the start-up
    // questions, so six further polls begin at 25 and wrap round after 21.
    QCOMPARE(status, (QVector<int>{25, 24, 21, 20, 22, 23}));
}

void tst_program_image::frame_text_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The explicit size keeps the bytes after the zero, which the constructor would otherwise cut
    // off; the tenth byte is the literal's own terminator.
    QTest::newRow("zero at 4") << QByteArray("G01 \0X10Y", 10) << QByteArray("G01 ");
    // No terminator is sent with these ten bytes, so the text has to end where the received data
    // ends.
    QTest::newRow("no zero") << QByteArray("G01X10Y20Z") << QByteArray("G01X10Y20Z");
}

void tst_program_image::frame_text()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, text);
    gmachine_model_fixture f;
    // The earlier, longer answer shows up leftovers: an empty frame has to clear the text and not
    // keep "old".
    f.reply(24, QByteArray("old"));
    f.reply(24, data);
    QCOMPARE(f.w.frame_string(), text);
}

void tst_program_image::temporary_parameter_answer()
{
    gmachine_model_fixture f;
    // An answer no read waits for changes nothing and says nothing.
    f.reply(41, QByteArray::fromHex("feffffff"));
    QCOMPARE(f.w.temp_param_value, 0);
    QCOMPARE(take_log(), QStringList());
    f.w.command_read_parameter(0);
    take_log();
    f.reply(41, QByteArray::fromHex("feffffff"));
    QCOMPARE(f.w.temp_param_value, -2);
    QCOMPARE(take_log(), QStringList{QStringLiteral("2 Процессор g-кодов:  значение временного параметра обновлено")});
    // The read before was used up by its answer, so another command is needed for the next answer
    // to count.
    f.w.command_read_parameter(0);
    take_log();
    // The single byte 0xF0 in place of a four-byte value is reported as a refusal, and the last
    // value read stays.
    f.reply(41, QByteArray(1, char(0xF0)));
    QCOMPARE(f.w.temp_param_value, -2);
    QCOMPARE(take_log(), QStringList{QStringLiteral("3 Процессор g-кодов:  в обновлении временного параметра отказано")});
}

void tst_program_image::function_names()
{
    gmachine_model_fixture f;
    // The names are asked for through the base interface. Numbers beyond the named ones, up to
    // 255, give the fallback name and not an empty string.
    __ktq_module::CKTQ_module_interface* m = &f.w;
    QCOMPARE(m->get_input_function_name(0), QStringLiteral("Стоп программы"));
    QCOMPARE(m->get_input_function_name(1), QStringLiteral("Старт программы"));
    QCOMPARE(m->get_input_function_name(2), QStringLiteral("Пауза программы"));
    QCOMPARE(m->get_input_function_name(3), QStringLiteral("Неизвестный"));
    QCOMPARE(m->get_input_function_name(7), QStringLiteral("Неизвестный"));
    QCOMPARE(m->get_output_function_name(0), QStringLiteral("Ошибка выполнения программы"));
    QCOMPARE(m->get_output_function_name(1), QStringLiteral("Неизвестный"));
    QCOMPARE(m->get_output_function_name(255), QStringLiteral("Неизвестный"));
}

void tst_program_image::settings_before_first_answer()
{
    gmachine_model_fixture f;
    // No answer has arrived, so the settings sent are the module's initial ones: zero except for
    // byte 0, which is 1, and byte 28, which is 2.
    f.w.write_settings(f.w.settings, CKTQ_gmachine::settings_size);
    QByteArray expected(32, '\0');
    expected[0] = 1;
    expected[28] = 2;
    QCOMPARE(int(f.link.tx_buffer[0]), 1);
    QCOMPARE(int(f.link.tx_buffer[3]), 8);
    // The record length at byte 1 includes the three header bytes, so the data starts at byte 4
    // and is three shorter. Comparing with 32 bytes also checks that length, which must be 35.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(f.link.tx_buffer + 4), f.link.tx_buffer[1] - 3), expected);
}

// The class with Q_OBJECT is declared in this .cpp, so the moc include has to follow; without it
// the test would not link.
QTEST_MAIN(tst_program_image)
#include "tst_program_image.moc"
