#pragma once
// A slow line for one module: its answers of the given codes reach the tool
// a number of packets (polls) after the device gave them, in their order;
// everything else as the device answers. Chained after whatever the rig's
// rewrite already does.
#include "ack_faults.h"
#include "module_rig.h"

#include <QSet>
#include <QVector>
#include <memory>

inline void delay_answers(module_rig& r, uint8_t module, const QSet<int>& codes, int packets)
{
    struct held
    {
        int due;
        SimRequest record;
    };
    auto queue = std::make_shared<QVector<held>>();
    auto sent = std::make_shared<int>(0);
    edit_answers(r, [=](QVector<SimRequest>& records) {
        const int now = (*sent)++;
        for (int i = 0; i < records.size(); ++i)
            if (records[i].module == module && codes.contains(records[i].code)) {
                queue->append({now + packets, records[i]});
                records.remove(i--);
            }
        while (!queue->isEmpty() && queue->first().due <= now)
            records.append(queue->takeFirst().record);
    });
}
