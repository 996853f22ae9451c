/*
 * Holds log entries in a fixed ring, handed out oldest first, and formats them as text lines with
 * a colour for their level.
 */
#include "framework/system_log.h"

system_log_ring system_log;

void system_log_ring::clear()
{
    head = 0;
    count = 0;
}

void system_log_ring::append(const QString& text, uint32_t level)
{
    // A full ring drops the new entry and keeps the older ones.
    if (count >= kSize)
        return;
    // The free slot lies count places after head, wrapping round: with head on the last slot and
    // one entry held, it is slot 0.
    log_entry& e = entries[(head + count) % kSize];
    e.time = QTime::currentTime();
    e.text = text;
    e.level = level;
    ++count;
}

bool system_log_ring::take(log_entry& out)
{
    if (count == 0)
        return false;
    out = entries[head];
    --count;
    head = uint8_t((head + 1) % kSize);
    return true;
}

QString log_line(const log_entry& e)
{
    // The text is filled in last, so a "%1" inside it stays as it is. 9:05:03 becomes 09:05:03.
    return QStringLiteral("%1:%2:%3\t%4\n")
        .arg(e.time.hour(), 2, 10, QLatin1Char('0'))
        .arg(e.time.minute(), 2, 10, QLatin1Char('0'))
        .arg(e.time.second(), 2, 10, QLatin1Char('0'))
        .arg(e.text);
}

QColor log_colour(uint32_t level)
{
    switch (level) {
    case LOG_QUEUED: return QColor(Qt::blue);
    case LOG_SUCCESS: return QColor(Qt::darkGreen);
    case LOG_FAILURE: return QColor(Qt::red);
    default: return QColor(Qt::black);
    }
}
