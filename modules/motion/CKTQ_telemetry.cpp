#include "modules/motion/CKTQ_telemetry.h"

#include "widgets/device_text.h"
#include "framework/system_log.h"

#include <QtEndian>

namespace __ktq_m_telemetry {

uint32_t CKTQ_telemetry::value_poll_counter = 0;

CKTQ_telemetry::CKTQ_telemetry(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Телеметрия"), t, l, i, ud),
      channel_count(0),
      channel_cursor(0)
{
    discovery.begin(CODE_COUNT);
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

void CKTQ_telemetry::ask_discovery()
{
    const uint8_t code = discovery.code();
    const uint8_t channel = uint8_t(discovery.item());
    const bool counting = code == CODE_COUNT;
    // Names and units are texts of no fixed size; the count and the decimals a byte.
    const int answer = code == CODE_NAME || code == CODE_UNIT ? largest_answer(link) : 1;
    discovery.send(name, [&](bool) {
        return ask(code, counting ? nullptr : &channel, counting ? 0 : 1, answer);
    });
}

void CKTQ_telemetry::poll_value()
{
    if (value_request.idle() || value_request.given_up())
        value_request.start();
    value_request.send(name, [this](bool) { return ask(CODE_VALUE, &channel_cursor, 1, 4, request_kind::read); });
}

void CKTQ_telemetry::channels_known()
{
    discovery.finish();
    channel_cursor = 0;
    ++discoveries;
}

void CKTQ_telemetry::poll()
{
    if (state != 0 || !link)
        return;

    if (settings_fetch.needed) {
        // Learnt once a connection: a switch-on or "Загрузить" finds them known.
        if (discovery.code() != 0) {
            ask_discovery();
            return;
        }
        settings_fetch.arrived();
    }

    ++value_poll_counter;
    // Without channels there is nothing to ask for.
    if (value_poll_counter % 4 == 3 && channel_count > 0)
        poll_value();
}

void CKTQ_telemetry::page_shown()
{
    CKTQ_module_base::page_shown();
    discovery.restart_if_given_up();
}

void CKTQ_telemetry::settings_lost()
{
    CKTQ_module_base::settings_lost();
    value_request.stop();
    discovery.begin(CODE_COUNT);
}

void CKTQ_telemetry::process_reply(const record_descriptor& reply)
{
    const bool was_on = state == 0;
    if (take_common_reply(reply)) {
        // Switched on: a discovery that gave up goes on where it stopped.
        if (!was_on && state == 0)
            discovery.restart_if_given_up();
        return;
    }
    switch (reply.code) {
    case CODE_COUNT:
    case CODE_NAME:
    case CODE_UNIT:
    case CODE_DECIMALS:
        take_discovery(reply);
        break;
    case CODE_VALUE:
        // Only the answer to the cursor's channel's ask, and none while the
        // channels are learnt again.
        if (!value_request.take_answer() || discovery.code() != 0 || reply.length != 4
            || channel_cursor >= channel_values.size())
            break;
        value_request.answered();
        channel_values[channel_cursor] = qFromLittleEndian<qint32>(reply.data);
        channel_cursor = uint8_t((int(channel_cursor) + 1) % int(channel_count));
        break;
    default:
        break;
    }
}

void CKTQ_telemetry::take_discovery(const record_descriptor& reply)
{
    // Each answer closes its own code's ask and is taken only by the step
    // that waits for it: a late or repeated one would add a name past the
    // count, skip a channel or give one channel another's name. One of
    // another length (an empty text) is asked again.
    if (!discovery.take(reply.code))
        return;
    const int channel = discovery.item();
    const bool text = reply.code == CODE_NAME || reply.code == CODE_UNIT;
    if (text ? reply.length == 0 : reply.length != 1) {
        discovery.wrong();
        return;
    }
    switch (reply.code) {
    case CODE_COUNT:
        channel_count = reply.data[0];
        channel_values = QVector<int32_t>(channel_count, 0);
        channel_names.clear();
        channel_units.clear();
        channel_decimals.clear();
        // No channels: nothing more to learn.
        if (channel_count > 0)
            discovery.next(CODE_NAME, 0);
        else
            channels_known();
        break;
    case CODE_NAME:
        channel_names.append(decode_device_text(reinterpret_cast<const char*>(reply.data), reply.length));
        discovery.next(CODE_UNIT, channel);
        break;
    case CODE_UNIT:
        channel_units.append(decode_device_text(reinterpret_cast<const char*>(reply.data), reply.length));
        discovery.next(CODE_DECIMALS, channel);
        break;
    default:
        channel_decimals.append(char(reply.data[0]));
        if (channel + 1 < int(channel_count))
            discovery.next(CODE_NAME, channel + 1);
        else
            channels_known();
        break;
    }
}

} // namespace __ktq_m_telemetry
