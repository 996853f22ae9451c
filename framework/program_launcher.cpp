#include "framework/program_launcher.h"
#include "framework/system_log.h"

#include <QProcess>

namespace program_launcher {

namespace {
start_function& override_start()
{
    static start_function f;
    return f;
}
} // namespace

bool start(const QString& program)
{
    const start_function& f = override_start();
    const bool ok = f ? f(program) : QProcess::startDetached(program, {});
    if (!ok)
        system_log.append(QStringLiteral("Не удалось запустить программу %1").arg(program),
                          LOG_FAILURE);
    return ok;
}

void set_start_function(start_function f)
{
    override_start() = std::move(f);
}

} // namespace program_launcher
