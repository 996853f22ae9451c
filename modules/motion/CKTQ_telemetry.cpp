#include "modules/motion/CKTQ_telemetry.h"

#include "framework/device_text.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cmath>

namespace __ktq_m_telemetry {

uint32_t CKTQ_telemetry::value_poll_counter = 0;

CKTQ_telemetry::CKTQ_telemetry(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Телеметрия"), t, l, i, ud),
      fetch_state(FETCH_NOT_STARTED),
      wait_ticks(0),
      channel_count(0),
      channel_cursor(0)
{
}

QString CKTQ_telemetry::value_text(int32_t value, uint8_t decimals)
{
    const float v = float(double(value) / std::pow(10.0, double(decimals)));
    if (decimals != 0)
        return QStringLiteral("%1").arg(double(v), 0, 'f', decimals);
    return QStringLiteral("%1").arg(double(v), 0, 'g', 6);
}

void CKTQ_telemetry::ask(uint8_t code, bool with_channel, uint32_t next)
{
    // Periodic question: a refused push is caught by the wait limit. One
    // answered empty or with the wrong length is asked again, not for ever:
    // the tries count until an answer is taken.
    if (!next_try(settings_tries, name, "не удалось получить параметры модуля")) {
        fetch_state = FETCH_GAVE_UP;
        return;
    }
    // Names and units are texts of no fixed size; the count and the decimals a byte.
    const int answer = code == CODE_NAME || code == CODE_UNIT ? largest_answer(link) : 1;
    link->request(index, code, with_channel ? &channel_cursor : nullptr, with_channel ? 1 : 0, answer);
    fetch_state = next;
    wait_ticks = 0;
}

void CKTQ_telemetry::poll()
{
    if (state != 0 || !link)
        return;

    if (settings_needed) {
        switch (fetch_state) {
        case FETCH_NOT_STARTED:
            fetch_state = FETCH_ASK_COUNT;
            wait_ticks = 0;
            return;
        case FETCH_ASK_COUNT:
            ask(CODE_COUNT, false, FETCH_WAIT_COUNT);
            return;
        case FETCH_ASK_NAME:
            ask(CODE_NAME, true, FETCH_WAIT_NAME);
            return;
        case FETCH_ASK_UNIT:
            ask(CODE_UNIT, true, FETCH_WAIT_UNIT);
            return;
        case FETCH_ASK_DECIMALS:
            ask(CODE_DECIMALS, true, FETCH_WAIT_DECIMALS);
            return;
        case FETCH_WAIT_COUNT:
        case FETCH_WAIT_NAME:
        case FETCH_WAIT_UNIT:
        case FETCH_WAIT_DECIMALS:
            ++wait_ticks;
            if (wait_ticks >= parameter_wait_limit) {
                fetch_state = FETCH_GAVE_UP;
                log_message(QStringLiteral("не удалось получить параметры модуля"), LOG_FAILURE);
            }
            return;
        case FETCH_KNOWN:
            settings_arrived();
            wait_ticks = 0;
            break;
        default:
            return;
        }
    }

    wait_ticks = 0;
    ++value_poll_counter;
    // Without channels there is nothing to ask for.
    if (value_poll_counter % 4 == 3 && channel_count > 0)
        link->request(index, CODE_VALUE, &channel_cursor, 1, 4, request_kind::read);
}

void CKTQ_telemetry::process_reply(const record_descriptor& reply)
{
    if (take_common_reply(reply))
        return;
    // The discovery answers are taken only in the state that waits for them:
    // a late or repeated one would add a name past the count or skip a channel.
    switch (reply.code) {
    case CODE_COUNT:
        if (fetch_state != FETCH_WAIT_COUNT || reply.length != 1)
            break;
        channel_count = reply.data[0];
        channel_values = QVector<int32_t>(channel_count, 0);
        channel_names.clear();
        channel_units.clear();
        channel_decimals.clear();
        channel_cursor = 0;
        // No channels: nothing more to learn.
        fetch_state = channel_count > 0 ? FETCH_ASK_NAME : FETCH_KNOWN;
        settings_tries = 0;
        break;
    case CODE_NAME:
        if (fetch_state != FETCH_WAIT_NAME)
            break;
        if (reply.length == 0) {
            fetch_state = FETCH_ASK_NAME;
            break;
        }
        channel_names.append(decode_device_text(reinterpret_cast<const char*>(reply.data), reply.length));
        fetch_state = FETCH_ASK_UNIT;
        settings_tries = 0;
        break;
    case CODE_UNIT:
        if (fetch_state != FETCH_WAIT_UNIT)
            break;
        if (reply.length == 0) {
            fetch_state = FETCH_ASK_UNIT;
            break;
        }
        channel_units.append(decode_device_text(reinterpret_cast<const char*>(reply.data), reply.length));
        fetch_state = FETCH_ASK_DECIMALS;
        settings_tries = 0;
        break;
    case CODE_DECIMALS:
        if (fetch_state != FETCH_WAIT_DECIMALS)
            break;
        if (reply.length != 1) {
            fetch_state = FETCH_ASK_DECIMALS;
            break;
        }
        channel_decimals.append(char(reply.data[0]));
        settings_tries = 0;
        if (int(channel_cursor) + 1 >= int(channel_count)) {
            fetch_state = FETCH_KNOWN;
            channel_cursor = 0;
        } else {
            fetch_state = FETCH_ASK_NAME;
            ++channel_cursor;
        }
        break;
    case CODE_VALUE:
        // During discovery the cursor names the channel being learnt.
        if (fetch_state != FETCH_KNOWN || reply.length != 4 || channel_count == 0
            || channel_cursor >= channel_values.size())
            break;
        channel_values[channel_cursor] = qFromLittleEndian<qint32>(reply.data);
        channel_cursor = uint8_t((int(channel_cursor) + 1) % int(channel_count));
        break;
    default:
        break;
    }
}

} // namespace __ktq_m_telemetry
