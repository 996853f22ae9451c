#pragma once
// Shared by the panel and customer-module tests: an operator's write or
// command whose acknowledgement is lost, comes late, or comes twice; and a
// link that is lost and restored.
#include "module_rig.h"

#include <QStringList>
#include <QtTest>
#include <functional>
#include <memory>

namespace ack_test {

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

// Every answer packet passes through edit after whatever the test had put there.
inline void edit_answers(module_rig& r, std::function<void(QVector<SimRequest>&)> edit)
{
    auto before = r.transport.rewrite;
    r.transport.rewrite = [before, edit](QVector<SimRequest>& records) {
        if (before)
            before(records);
        edit(records);
    };
}

// The device takes the module's records of this code and never answers them.
inline void lose_answers(module_rig& r, uint8_t module, uint8_t code)
{
    edit_answers(r, [module, code](QVector<SimRequest>& records) {
        for (int i = records.size() - 1; i >= 0; --i)
            if (records[i].module == module && records[i].code == code)
                records.remove(i);
    });
}

// Each answer of the module of this code comes twice in its packet.
inline void double_answers(module_rig& r, uint8_t module, uint8_t code)
{
    edit_answers(r, [module, code](QVector<SimRequest>& records) {
        for (int i = records.size() - 1; i >= 0; --i)
            if (records[i].module == module && records[i].code == code)
                records.insert(i + 1, records[i]);
    });
}

// Packets left unanswered: more than the poll cycle's 30 failed receives,
// so the link counts as lost; the next answer restores it.
constexpr int silent_for_a_lost_link = 32;

// "Соединение потеряно", then "Соединение восстановлено".
inline void lose_and_restore_link(module_rig& r)
{
    r.sim.faults.silent_packets = silent_for_a_lost_link;
    r.ticks(silent_for_a_lost_link + 1);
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
                             const std::function<void()>& act, int ticks = 30)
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

} // namespace ack_test
