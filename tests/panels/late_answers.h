#pragma once
// A slow line for the panel tests: the answers of one module and some codes
// reach the tool a fixed number of answer packets later than the device sent
// them (20 for 200 ms at the 10 ms poll), in their order, after whatever the
// rig's rewrite already does.
#include "ack_faults.h"
#include "module_rig.h"

#include <QSet>
#include <QVector>

#include <memory>

struct late_answers
{
    struct held
    {
        int due;
        SimRequest record;
    };
    int packets = 0;
    QVector<held> on_the_line;
    // Records that reached the tool, by code.
    QMap<int, int> delivered;
};

// codes empty: every answer of the module.
inline std::shared_ptr<late_answers> delay_answers(module_rig& r, uint8_t module, const QSet<int>& codes,
                                                   int by_packets)
{
    auto line = std::make_shared<late_answers>();
    edit_answers(r, [line, module, codes, by_packets](QVector<SimRequest>& records) {
        const int now = line->packets++;
        for (int i = 0; i < records.size();) {
            if (records[i].module == module && (codes.isEmpty() || codes.contains(records[i].code))) {
                line->on_the_line.append({now + by_packets, records[i]});
                records.remove(i);
            } else {
                ++i;
            }
        }
        while (!line->on_the_line.isEmpty() && line->on_the_line.first().due <= now) {
            records.append(line->on_the_line.first().record);
            ++line->delivered[line->on_the_line.first().record.code];
            line->on_the_line.removeFirst();
        }
    });
    return line;
}
