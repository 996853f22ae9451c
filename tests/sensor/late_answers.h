#pragma once
// A slow line for the sensor tests: the answers of one module and some codes
// reach the tool `ticks` polls after the device sent them, in their order;
// every other answer comes at once.
#include "ack_faults.h"
#include "module_rig.h"

#include <QSet>
#include <memory>

inline void late_answers(module_rig& r, uint8_t module, const QSet<int>& codes, int ticks)
{
    struct held
    {
        int due;
        SimRequest record;
    };
    struct line
    {
        int packets = 0;
        QVector<held> on_the_way;
    };
    auto s = std::make_shared<line>();
    edit_answers(r, [s, module, codes, ticks](QVector<SimRequest>& records) {
        ++s->packets;
        for (int i = 0; i < records.size(); ++i)
            if (records[i].module == module && codes.contains(records[i].code)) {
                s->on_the_way.append({s->packets + ticks, records[i]});
                records.remove(i--);
            }
        while (!s->on_the_way.isEmpty() && s->on_the_way.first().due <= s->packets)
            records.append(s->on_the_way.takeFirst().record);
    });
}
