/*
 * Limits how often a write is sent and matches each end to its write. Abandoned items queue in
 * left, and ends are credited to them oldest first: after abandoning item 3 and sending item 4,
 * the first end returns true with 3, the second false with 4.
 */
#include "modules/panels/write_resends.h"
#include "framework/module_requests.h"
#include "framework/system_log.h"

namespace __ktq_panels {

bool write_resends::may_go(const QString& owner)
{
    if (sends < request_rules().most_sends)
        return true;
    // Clearing due together with the log entry ends the attempts.
    due = false;
    log_named(owner, QString::fromUtf8(failure), LOG_FAILURE);
    return false;
}

void write_resends::abandon()
{
    if (on_its_way)
        left.push_back(item_on_its_way);
    on_its_way = false;
    stop();
}

bool write_resends::end_was_left(int* item)
{
    if (!left.empty()) {
        if (item)
            *item = left.front();
        left.pop_front();
        return true;
    }
    if (item)
        *item = item_on_its_way;
    on_its_way = false;
    return false;
}

} // namespace __ktq_panels
