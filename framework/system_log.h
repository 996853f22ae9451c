#pragma once
#include <QString>
#include <QTime>
#include <cstdint>

struct log_entry
{
    QTime time;          // time of day when written; invalid in an unused slot
    QString text;
    uint32_t level = 0;  // 0 queued, 1 information, 2 success, 3 failure
};

enum log_level : uint32_t {
    LOG_QUEUED = 0,
    LOG_INFO = 1,
    LOG_SUCCESS = 2,
    LOG_FAILURE = 3,
};

// Ring of 50 entries without overwrite: a message is dropped while it is full.
class system_log_ring
{
public:
    static constexpr int kSize = 50;

    void clear();
    void append(const QString& text, uint32_t level);
    // Takes the oldest entry not yet shown; false when there is none.
    bool take(log_entry& out);

    uint8_t get_count() const { return count; }
    uint8_t get_head() const { return head; }

private:
    log_entry entries[kSize];
    uint8_t count = 0;
    uint8_t head = 0;
};

extern system_log_ring system_log;

// "HH:MM:SS\t<text>\n"
QString log_line(const log_entry& e);

#include <QColor>
// Colour of a log line by level: blue, black, dark green, red; black otherwise.
QColor log_colour(uint32_t level);
