/*
 * Shared helpers that queue, log and size requests. Queuing goes through the link's request() and
 * gives false for a null link, so callers need no check of their own; the logged form also writes
 * one line telling how it went. The size helpers leave the decision to packet_room and supply the
 * capacities it compares.
 */
#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/link_base.h"

void log_named(const QString& name, const QString& text, uint32_t level)
{
    system_log.append(QStringLiteral("%1:  %2").arg(name, text), level);
}

bool queue_quiet(link_context* link, uint8_t index, uint8_t code, const void* data, int length,
                 int answer, request_kind kind)
{
    return link && link->request(index, code, data, length, answer, kind);
}

int largest_answer(const link_context* link)
{
    return packet_room::for_answer(link ? link->answer_capacity() : largest_answer_packet);
}

bool queue_logged(link_context* link, uint8_t index, uint8_t code, const void* data, int length,
                  const QString& name, const char* queued, const char* postponed, int answer,
                  request_kind kind)
{
    // Should it be carried and never go, the carry logs it as postponed.
    const bool ok = link && link->request(index, code, data, length, answer, kind, {name, postponed});
    // A line is written either way; a null link counts as not queued and logs the postponed text.
    log_named(name, QString::fromUtf8(ok ? queued : postponed), ok ? LOG_QUEUED : LOG_FAILURE);
    return ok;
}

record_descriptor make_record(uint8_t code, const void* data, int length, int answer)
{
    record_descriptor d;
    d.code = code;
    d.marker = RECORD_MARKER;
    // Clamped before the narrowing: 300 becomes 255, where a bare cast would give 44, and -1
    // becomes 0.
    d.length = uint8_t(qBound(0, length, 255));
    d.data = static_cast<const uint8_t*>(data);
    d.answer = uint8_t(qBound(0, answer, 255));
    return d;
}

const QString& unknown_name()
{
    static const QString n = QStringLiteral("Неизвестный");
    return n;
}

bool block_travels(const link_context* link, int n, int other_answers)
{
    if (!link || other_answers < 0)
        return false;
    // The narrowest limit wins. With n 100 and other_answers 10, 100 is checked as the record and
    // 110 as the answer, both against this room.
    int room = qMin(int(link->tx_packet.get_capacity()), largest_answer_packet);
    if (link->transport)
        room = qMin(room, link->transport->max_packet());
    // Written as a record, or fetched as an answer beside the module's other
    // answers of the tick: one room for both.
    return packet_room::travels(n, n + other_answers, room, room);
}

bool check_block_travels(const link_context* link, int n, const QString& name, bool& logged,
                         int other_answers)
{
    if (block_travels(link, n, other_answers))
        return true;
    // The flag is only set here, so the text stays silent until the caller clears it.
    if (!logged) {
        logged = true;
        log_named(name, QStringLiteral("размер настроек модуля превышает размер пакета управления"),
                  LOG_FAILURE);
    }
    return false;
}
