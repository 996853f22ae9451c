#include "modules/panels/write_resends.h"
#include "framework/module_requests.h"
#include "framework/system_log.h"

namespace __ktq_panels {

bool write_resends::may_go(const QString& owner)
{
    if (sends < request_rules().most_sends)
        return true;
    due = false;
    log_named(owner, QString::fromUtf8(failure), LOG_FAILURE);
    return false;
}

} // namespace __ktq_panels
