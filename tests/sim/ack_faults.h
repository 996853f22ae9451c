#pragma once
// Faults of the line between the device and the tool, for the module tests
// of every page with write and command buttons: acknowledgements it loses
// (and brings late) or brings twice, as line faults of the simulated device;
// the device's answers edited on their way through the stub transport's
// rewrite; and a link lost and restored. With them the table of such faults
// and the press that checks what the operator reads.
#include "SimDevice.h"
#include "ask_timing.h"
#include "StubLink.h"
#include "module_rig.h"
#include "requests/awaited_acks.h"
#include "requests/bounded_request.h"

#include <QStringList>
#include <QtTest>

#include <functional>
#include <memory>

// The answers of one module and code lost (kept for a late delivery) or
// doubled in their packets, for as long as the object lives. Other line
// faults and the transport's rewrite go on beside it.
class ack_faults
{
public:
    enum mode { as_sent, lost, doubled };

    ack_faults() = default;
    ~ack_faults() { remove(); }
    ack_faults(const ack_faults&) = delete;
    ack_faults& operator=(const ack_faults&) = delete;

    // From now on the answers of this module and code are lost or doubled
    // by the device behind the transport.
    void install(StubLink& transport, uint8_t module_index, uint8_t answer_code, mode m)
    {
        remove();
        if (!transport.sim)
            qFatal("ack_faults: the transport has no simulated device");
        device = transport.sim;
        if (m != as_sent)
            id = device->faults.add_line_fault(
                {module_index, answer_code, m == lost ? line_mode::lost : line_mode::doubled});
    }
    // What was lost arrives with the next answer packet, late; nothing more is lost.
    void release()
    {
        if (device && id)
            device->faults.release_line_fault(id);
    }

    int held_count() const { return device && id ? device->faults.line_held(id) : 0; }

private:
    void remove()
    {
        if (device && id)
            device->faults.remove_line_fault(id);
        id = 0;
    }

    SimDevice* device = nullptr;
    int id = 0;
};

// Every answer packet passes through edit after whatever the test had put there.
inline void edit_answers(module_rig& r, std::function<void(QVector<SimRequest>&)> edit)
{
    r.transport.rewrite = std::move(edit);
}

// The rig's answers of this module and code lost or doubled from now on,
// beside every other line fault; what is lost is never brought.
inline void fault_answers(module_rig& r, uint8_t module, uint8_t code, ack_faults::mode m)
{
    if (m != ack_faults::as_sent)
        r.sim.faults.add_line_fault({module, code, m == ack_faults::lost ? line_mode::lost : line_mode::doubled});
}

// The device takes the module's records of this code and its answers never come.
inline void lose_answers(module_rig& r, uint8_t module, uint8_t code)
{
    fault_answers(r, module, code, ack_faults::lost);
}

// Each answer of the module of this code comes twice in its packet.
inline void double_answers(module_rig& r, uint8_t module, uint8_t code)
{
    fault_answers(r, module, code, ack_faults::doubled);
}

// One write or command button of a page: where it is, the code of its
// acknowledgement, the text an accepted one logs ("" for none) and, where it
// is not the page's module, whose name it logs under. A test that holds the
// owner's whole lines gives them, with the acknowledgement lost and twice
// (see ack_lines).
struct ack_button
{
    const char* button;
    int code;
    const char* success;
    int page = 0;
    const char* owner = "";
    QStringList lost = {};
    QStringList doubled = {};
    const char* name = "";   // the rows' name; the button's when empty
};

// A button of a test that holds the owner's whole lines.
inline ack_button ack_lines(const char* name, const char* button, int code, const QStringList& lost,
                            const QStringList& doubled)
{
    return {button, code, "", 0, "", lost, doubled, name};
}

// The rows of an acknowledgement-fault table: every button with its
// acknowledgement lost, then doubled. Columns: button, page, code, owner,
// success, mode (an ack_faults::mode) and lines (the owner's, where given).
inline void ack_fault_rows(const QVector<ack_button>& buttons)
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("success");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("lines");
    for (const ack_button& b : buttons)
        for (int mode : {int(ack_faults::lost), int(ack_faults::doubled)})
            QTest::addRow("%s, %s", *b.name ? b.name : b.button, mode == ack_faults::lost ? "lost" : "doubled")
                << QString::fromLatin1(b.button) << b.page << b.code << QString::fromUtf8(b.owner)
                << QString::fromUtf8(b.success) << mode << (mode == ack_faults::lost ? b.lost : b.doubled);
}

// The lines of `lines` ("level text") that end with this module's text.
inline int count_named(const QStringList& lines, int level, const QString& name, const QString& text)
{
    return lines.count(QStringLiteral("%1 %2:  %3").arg(level).arg(name, text));
}

// One press of a write or command button whose acknowledgement the line
// loses (and brings after the wait has ended) or brings twice: the press
// ends with exactly one text under its owner's name, "нет ответа на запрос"
// or its success text (none where success says nothing), and nothing more
// follows. Run by the tick, as the main window runs it.
inline void press_with_ack_fault(module_rig& r, uint8_t module, uint8_t code, ack_faults::mode m,
                                 const QString& owner, const QString& success,
                                 const std::function<void()>& press)
{
    const QString no_answer = QString::fromUtf8(bounded_request::no_answer);
    ack_faults faults;
    faults.install(r.transport, module, code, m);
    r.take_logs();
    press();
    // Long enough for a settings block's every send; any other write or
    // command has said its word by then.
    r.ticks(m == ack_faults::lost ? settings_write_ticks + 2 : ack_ticks + 2);
    QStringList logs = r.take_logs();
    if (m == ack_faults::lost) {
        QVERIFY2(faults.held_count() >= 1, "the acknowledgement was never sent");
        QCOMPARE(count_named(logs, 3, owner, no_answer), 1);
        if (!success.isEmpty())
            QCOMPARE(count_named(logs, 2, owner, success), 0);
        // The late answer says nothing.
        faults.release();
        r.ticks(ack_ticks + 2);
        logs = r.take_logs();
        QCOMPARE(faults.held_count(), 0);
    } else {
        QCOMPARE(count_named(logs, 2, owner, success), success.isEmpty() ? 0 : 1);
        QCOMPARE(count_named(logs, 3, owner, no_answer), 0);
        r.ticks(ack_ticks + 2);
        logs = r.take_logs();
    }
    QCOMPARE(count_named(logs, 3, owner, no_answer), 0);
    if (!success.isEmpty())
        QCOMPARE(count_named(logs, 2, owner, success), 0);
}

// The owner's log lines since the last take, "<level> <text>" without its name.
inline QStringList owner_lines(module_rig& r, const QString& owner)
{
    QStringList out;
    const QString prefix = owner + QStringLiteral(":  ");
    for (const QString& l : r.take_logs()) {
        const int cut = l.indexOf(prefix);
        if (cut >= 0)
            out << l.left(cut) + l.mid(cut + prefix.size());
    }
    return out;
}

// What the test of one write or command checks after the action: the
// owner's lines within `ticks` polls, and afterwards nothing more, even when
// the answer comes late.
struct outcome
{
    QStringList lines;       // the owner's lines from the action on
    QStringList late_lines;  // after a late acknowledgement (0xF0) of the code
};

inline outcome act_and_watch(module_rig& r, const QString& owner, uint8_t module, uint8_t code,
                             const std::function<void()>& act, int ticks = ack_ticks + 10)
{
    outcome o;
    owner_lines(r, owner);
    act();
    r.ticks(ticks);
    o.lines = owner_lines(r, owner);
    auto late = std::make_shared<bool>(true);
    edit_answers(r, [late, module, code](QVector<SimRequest>& records) {
        if (*late)
            records.append(SimRequest{module, code, QByteArray(1, char(0xF0))});
        *late = false;
    });
    r.ticks(ticks);
    o.late_lines = owner_lines(r, owner);
    return o;
}

// Packets left unanswered: more than an answer's time (50 polls) and the
// poll cycle's 30 failed receives, so the link counts as lost; the next
// answer restores it.
constexpr int silent_for_a_lost_link = 55;

// The line goes silent until the connection counts as lost, then answers
// again. True once "Соединение восстановлено" was logged after "Соединение
// потеряно"; the logs before the silence are dropped, those up to and with
// that tick are left in r.logs. tick: one poll, where the test's own
// fixture watches its ticks.
inline bool lose_and_restore_link(module_rig& r, const std::function<void()>& tick = {})
{
    r.take_logs();
    r.sim.faults.silent_packets = silent_for_a_lost_link;
    for (int n = 0; n < 90; ++n) {
        if (tick)
            tick();
        else
            r.tick();
        if (r.log_lines().contains(QStringLiteral("2 Соединение восстановлено")))
            return r.log_lines().contains(
                QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения..."));
    }
    return false;
}
