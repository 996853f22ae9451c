/*
 * Checks a simulated answer against the sizes its requests stated, taking the largest where
 * several match.
 */
#include "module_rig.h"
#include "link/request_queue.h"

void hold_answers_to_stated(const link_context& link, const QByteArray& answer)
{
    if (answer.isEmpty())
        return;
    const auto& stated = link.queue.stated_before();
    for (const SimRequest& a : parse_packet(answer)) {
        // Starts below zero so that even an empty answer to an unstated request (0 > -1) warns.
        int most = -1;
        for (const auto& s : stated)
            if (s.module == a.module && s.code == a.code)
                most = qMax(most, s.answer);
        if (a.data.size() > most)
            qWarning("module_rig: the answer to module %d code %d takes %d bytes, its request said %d",
                     int(a.module), int(a.code), int(a.data.size()), most);
    }
}
