/*
 * Queues records for the link and judges one-byte acknowledgements, logging the outcome under the
 * object's name.
 */
#include "framework/queue_request.h"
#include "framework/system_log.h"

void log_named(const QString& name, const QString& text, uint32_t level)
{
    system_log.append(QStringLiteral("%1:  %2").arg(name, text), level);
}

bool queue_logged(link_context* link, uint8_t index, uint8_t code, const void* data, int length,
                  const QString& name, const char* queued, const char* postponed)
{
    // A null link counts as a refused record: it logs the postponed text and returns false.
    const bool ok = link && link->tx_packet.push_record(index, code, data, length);
    log_named(name, QString::fromUtf8(ok ? queued : postponed), ok ? LOG_QUEUED : LOG_FAILURE);
    return ok;
}

bool check_ack_named(const QString& name, const record_descriptor& reply,
                     const QString& accepted, const QString& refused)
{
    // False here and false for a refusal look the same to the caller; only the refusal leaves a
    // log line.
    if (reply.length != 1 || !reply.data)
        return false;
    if (reply.data[0] == ACK_ACCEPTED) {
        log_named(name, accepted, LOG_SUCCESS);
        return true;
    }
    log_named(name, refused, LOG_FAILURE);
    return false;
}

const QString& unknown_name()
{
    static const QString n = QStringLiteral("Неизвестный");
    return n;
}
