#include "modules/motion/CKTQ_telemetry.h"

#include "widgets/device_text.h"
#include "framework/system_log.h"

#include <QtEndian>

namespace __ktq_m_telemetry {

uint32_t CKTQ_telemetry::value_poll_counter = 0;

CKTQ_telemetry::CKTQ_telemetry(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Телеметрия"), t, l, i, ud),
      fetch_state(FETCH_NOT_STARTED),
      channel_count(0),
      channel_cursor(0)
{
}

QString CKTQ_telemetry::value_text(int32_t value, uint8_t decimals)
{
    // In integers: no rounding to a float's digits, no exponent.
    const qint64 v = value;
    QString digits = QString::number(v < 0 ? -v : v);
    if (decimals > 0) {
        if (digits.size() <= int(decimals))
            digits.prepend(QString(int(decimals) + 1 - digits.size(), QLatin1Char('0')));
        digits.insert(digits.size() - int(decimals), QLatin1Char('.'));
    }
    return v < 0 ? QLatin1Char('-') + digits : digits;
}

request_rules CKTQ_telemetry::value_rules()
{
    request_rules r = request_rules::every_step();
    r.lost_asks = r.most_sends = 1 << 30;
    // One channel after the other with one code: a channel is not asked while
    // the previous one's answer may still come.
    r.items = true;
    return r;
}

void CKTQ_telemetry::ask_discovery(uint8_t code, bool with_channel)
{
    // Names and units are texts of no fixed size; the count and the decimals a byte.
    const int answer = code == CODE_NAME || code == CODE_UNIT ? largest_answer(link) : 1;
    discovery_request.send(name, [&](bool) {
        return ask(code, with_channel ? &channel_cursor : nullptr, with_channel ? 1 : 0, answer);
    });
}

bool CKTQ_telemetry::asked_yet(uint8_t code) const
{
    // Only an answer of a question asked in this discovery can close an ask.
    const bool past_first_channel = channel_cursor > 0 || fetch_state == FETCH_KNOWN;
    switch (code) {
    case CODE_COUNT: return fetch_state >= FETCH_COUNT;
    case CODE_NAME: return fetch_state >= FETCH_NAME;
    case CODE_UNIT: return fetch_state >= FETCH_UNIT || past_first_channel;
    case CODE_DECIMALS: return fetch_state >= FETCH_DECIMALS || past_first_channel;
    default: return false;
    }
}

void CKTQ_telemetry::poll_value()
{
    if (value_request.idle() || value_request.given_up())
        value_request.start();
    value_request.send(name, [this](bool) { return ask(CODE_VALUE, &channel_cursor, 1, 4, request_kind::read); });
}

void CKTQ_telemetry::next_step(fetch_step step)
{
    fetch_state = step;
    if (step == FETCH_KNOWN) {
        discovery_request.answered();
        ++discoveries;
    }
    else
        discovery_request.start();
}

void CKTQ_telemetry::poll()
{
    if (state != 0 || !link)
        return;

    if (settings_fetch.needed) {
        switch (fetch_state) {
        case FETCH_NOT_STARTED:
            next_step(FETCH_COUNT);
            return;
        case FETCH_COUNT:
            ask_discovery(CODE_COUNT, false);
            return;
        case FETCH_NAME:
            ask_discovery(CODE_NAME, true);
            return;
        case FETCH_UNIT:
            ask_discovery(CODE_UNIT, true);
            return;
        case FETCH_DECIMALS:
            ask_discovery(CODE_DECIMALS, true);
            return;
        case FETCH_KNOWN:
            settings_fetch.arrived();
            break;
        default:
            return;
        }
    }

    ++value_poll_counter;
    // Without channels there is nothing to ask for.
    if (value_poll_counter % 4 == 3 && channel_count > 0)
        poll_value();
}

void CKTQ_telemetry::page_shown()
{
    CKTQ_module_base::page_shown();
    discovery_request.restart_if_given_up();
}

void CKTQ_telemetry::settings_lost()
{
    CKTQ_module_base::settings_lost();
    discovery_request.stop();
    value_request.stop();
    fetch_state = FETCH_NOT_STARTED;
}

void CKTQ_telemetry::process_reply(const record_descriptor& reply)
{
    const bool was_on = state == 0;
    if (take_common_reply(reply)) {
        // Switched on: a discovery that gave up goes on where it stopped.
        if (!was_on && state == 0)
            discovery_request.restart_if_given_up();
        return;
    }
    // Each discovery answer closes its own ask and is taken only in the step
    // that waits for it: a late or repeated one would add a name past the
    // count, skip a channel or give one channel another's name.
    const bool awaited = asked_yet(reply.code) && discovery_request.take_answer();
    switch (reply.code) {
    case CODE_COUNT:
        // A count of another length changes nothing: it counts as lost.
        if (fetch_state != FETCH_COUNT || !awaited || reply.length != 1)
            break;
        channel_count = reply.data[0];
        channel_values = QVector<int32_t>(channel_count, 0);
        channel_names.clear();
        channel_units.clear();
        channel_decimals.clear();
        channel_cursor = 0;
        // No channels: nothing more to learn.
        next_step(channel_count > 0 ? FETCH_NAME : FETCH_KNOWN);
        break;
    case CODE_NAME:
        if (fetch_state != FETCH_NAME || !awaited)
            break;
        if (reply.length == 0) {
            discovery_request.wrong();
            break;
        }
        channel_names.append(decode_device_text(reinterpret_cast<const char*>(reply.data), reply.length));
        next_step(FETCH_UNIT);
        break;
    case CODE_UNIT:
        if (fetch_state != FETCH_UNIT || !awaited)
            break;
        if (reply.length == 0) {
            discovery_request.wrong();
            break;
        }
        channel_units.append(decode_device_text(reinterpret_cast<const char*>(reply.data), reply.length));
        next_step(FETCH_DECIMALS);
        break;
    case CODE_DECIMALS:
        if (fetch_state != FETCH_DECIMALS || !awaited)
            break;
        if (reply.length != 1) {
            discovery_request.wrong();
            break;
        }
        channel_decimals.append(char(reply.data[0]));
        if (int(channel_cursor) + 1 >= int(channel_count)) {
            channel_cursor = 0;
            next_step(FETCH_KNOWN);
        } else {
            ++channel_cursor;
            next_step(FETCH_NAME);
        }
        break;
    case CODE_VALUE:
        // Only the answer to the cursor's channel's ask; during discovery the
        // cursor names the channel being learnt.
        if (!value_request.take_answer() || fetch_state != FETCH_KNOWN || reply.length != 4
            || channel_count == 0 || channel_cursor >= channel_values.size())
            break;
        value_request.answered();
        channel_values[channel_cursor] = qFromLittleEndian<qint32>(reply.data);
        channel_cursor = uint8_t((int(channel_cursor) + 1) % int(channel_count));
        break;
    default:
        break;
    }
}

} // namespace __ktq_m_telemetry
