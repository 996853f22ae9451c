#include "framework/program_launcher.h"
#include "framework/system_log.h"

#include <QProcess>
#include <QStandardPaths>
#ifdef Q_OS_WIN
#include <QCoreApplication>
#include <QDir>
#endif

namespace program_launcher {

namespace {
start_function& override_start()
{
    static start_function f;
    return f;
}

find_function& override_find()
{
    static find_function f;
    return f;
}

void log_not_started(const QString& program)
{
    system_log.append(QStringLiteral("Не удалось запустить программу %1").arg(program), LOG_FAILURE);
}

// Where a start by the bare name looks. Everywhere the search path; on
// Windows also beside the program and in the working directory, which the
// system's start looks in first. Elsewhere the start does not look in the
// working directory, so neither does this.
bool found(const QString& program)
{
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return true;
#ifdef Q_OS_WIN
    return !QStandardPaths::findExecutable(program, {QCoreApplication::applicationDirPath(),
                                                     QDir::currentPath()})
                .isEmpty();
#else
    return false;
#endif
}
} // namespace

bool start(const QString& program)
{
    const start_function& f = override_start();
    const bool ok = f ? f(program) : QProcess::startDetached(program, {});
    if (!ok)
        log_not_started(program);
    return ok;
}

bool can_start(const QString& program)
{
    const find_function& f = override_find();
    const bool ok = f ? f(program) : found(program);
    if (!ok)
        log_not_started(program);
    return ok;
}

void set_start_function(start_function f)
{
    override_start() = std::move(f);
}

void set_find_function(find_function f)
{
    override_find() = std::move(f);
}

} // namespace program_launcher
