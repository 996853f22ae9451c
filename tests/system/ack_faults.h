#pragma once
// Acknowledgements the line loses (and brings late) or brings twice: the
// device's answers edited on their way to the tool, through the stub
// transport's rewrite. Shared by the module tests of every page with write
// and command buttons.
#include "SimDevice.h"
#include "StubLink.h"
#include "module_rig.h"
#include "framework/bounded_request.h"

#include <QStringList>
#include <QtTest>

#include <functional>
#include <initializer_list>

struct ack_faults
{
    enum mode { as_sent, lost, doubled };

    // From now on the answers of this module and code are lost (kept for a
    // late delivery) or doubled; the transport's rewrite is taken over.
    void install(StubLink& transport, uint8_t module_index, uint8_t answer_code, mode m)
    {
        module = module_index;
        code = answer_code;
        how = m;
        transport.rewrite = [this](QVector<SimRequest>& records) { edit(records); };
    }
    // What was lost arrives with the next answer packet, late.
    void release() { releasing = true; }

    int held_count() const { return held.size(); }

private:
    void edit(QVector<SimRequest>& records)
    {
        if (releasing) {
            records += held;
            held.clear();
            releasing = false;
            how = as_sent;
            return;
        }
        for (int i = 0; i < records.size(); ++i) {
            if (records[i].module != module || records[i].code != code)
                continue;
            if (how == lost) {
                held.append(records[i]);
                records.remove(i--);
            } else if (how == doubled) {
                records.insert(i + 1, records[i]);
                ++i;
            }
        }
    }

    uint8_t module = 0;
    uint8_t code = 0;
    mode how = as_sent;
    bool releasing = false;
    QVector<SimRequest> held;
};

// One write or command button of a page: where it is, the code of its
// acknowledgement, the text an accepted one logs ("" for none) and, where it
// is not the page's module, whose name it logs under.
struct ack_button
{
    const char* button;
    int code;
    const char* success;
    int page = 0;
    const char* owner = "";
};

// The rows of an acknowledgement-fault table: every button with its
// acknowledgement lost, then doubled. Columns: button, page, code, owner,
// success, mode.
inline void ack_fault_rows(std::initializer_list<ack_button> buttons)
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("success");
    QTest::addColumn<int>("mode");
    for (const ack_button& b : buttons)
        for (int mode : {int(ack_faults::lost), int(ack_faults::doubled)})
            QTest::addRow("%s, %s", b.button, mode == ack_faults::lost ? "lost" : "doubled")
                << QString::fromLatin1(b.button) << b.page << b.code << QString::fromUtf8(b.owner)
                << QString::fromUtf8(b.success) << mode;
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
    r.ticks(12);
    QStringList logs = r.take_logs();
    if (m == ack_faults::lost) {
        QVERIFY2(faults.held_count() >= 1, "the acknowledgement was never sent");
        QCOMPARE(count_named(logs, 3, owner, no_answer), 1);
        if (!success.isEmpty())
            QCOMPARE(count_named(logs, 2, owner, success), 0);
        // The late answer says nothing.
        faults.release();
        r.ticks(12);
        logs = r.take_logs();
        QCOMPARE(faults.held_count(), 0);
    } else {
        QCOMPARE(count_named(logs, 2, owner, success), success.isEmpty() ? 0 : 1);
        QCOMPARE(count_named(logs, 3, owner, no_answer), 0);
        r.ticks(12);
        logs = r.take_logs();
    }
    QCOMPARE(count_named(logs, 3, owner, no_answer), 0);
    if (!success.isEmpty())
        QCOMPARE(count_named(logs, 2, owner, success), 0);
    r.transport.rewrite = nullptr;
}

// The line goes silent until the connection counts as lost, then answers
// again. True once "Соединение восстановлено" was logged; the logs before the
// silence are dropped, those up to and with that tick are left in r.logs.
inline bool lose_and_restore_link(module_rig& r)
{
    r.take_logs();
    r.sim.faults.silent_packets = 32;
    for (int tick = 0; tick < 60; ++tick) {
        r.tick();
        if (r.log_lines().contains(QStringLiteral("2 Соединение восстановлено")))
            return r.log_lines().contains(
                QStringLiteral("3 Соединение потеряно. Попытка восстановления соединения..."));
    }
    return false;
}
