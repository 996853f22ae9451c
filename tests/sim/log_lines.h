#pragma once
#include "framework/system_log.h"

#include <QStringList>

// What the log holds, emptied: one "<level> <text>" line an entry.
inline QStringList take_log_lines()
{
    QStringList out;
    log_entry e;
    while (system_log.take(e))
        out << QStringLiteral("%1 %2").arg(e.level).arg(e.text);
    return out;
}
