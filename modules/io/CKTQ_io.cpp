#include "modules/io/CKTQ_io.h"

#include "framework/system_log.h"

namespace __ktq_m_io {

uint32_t CKTQ_io::fetch_counter = 0;

CKTQ_io::CKTQ_io(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Входы/Выходы"), t, l, i, ud)
{
}

int CKTQ_io::bitmap_length(int count) const
{
    const int version = type >> 8;
    return version <= 11 ? 2 : (count + 7) / 8;
}

bool CKTQ_io::bit_of(const QByteArray& bitmap, int i)
{
    return has_bit(bitmap, i) && (uint8_t(bitmap[i / 8]) >> (i % 8)) & 1;
}

void CKTQ_io::poll()
{
    if (state != 0 || !link)
        return;

    if (settings_fetch.needed) {
        // The counts are the module's settings: asked on every second poll,
        // logged once per series, given up after their tries (a switch-on or
        // the page shown again starts a new series); once given up they leave
        // the shared counter to the siblings.
        settings_fetch.paced(fetch_counter, [this](bool first) {
            if (!ask(CODE_COUNTS, nullptr, 0, 2))
                return false;
            if (first)
                log_message(QStringLiteral("запрос количества входов/выходов устройства"), LOG_QUEUED);
            return true;
        });
        return;
    }

    if (page_is_shown()) {
        ask(CODE_INPUT_STATES, nullptr, 0, input_states.size(), request_kind::read);
        ask(CODE_OUTPUT_STATES, nullptr, 0, output_states.size(), request_kind::read);
    }
}

void CKTQ_io::process_reply(const record_descriptor& reply)
{
    if (take_state_reply(reply))
        return;
    switch (reply.code) {
    case CODE_COUNTS:
        // Only counts a fetch waits for: a copy would rebuild the boxes.
        if (!settings_fetch.answer_fits(reply, 2))
            break;
        settings_fetch.arrived();
        n_inputs = reply.data[0];
        n_outputs = reply.data[1];
        input_states = QByteArray(bitmap_length(n_inputs), '\0');
        output_states = QByteArray(bitmap_length(n_outputs), '\0');
        bitmaps_made = true;
        log_message(QStringLiteral("число входов/выходов установлено"), LOG_SUCCESS);
        break;
    case CODE_INPUT_STATES:
        if (bitmaps_made && reply.length == input_states.size())
            input_states = QByteArray(reinterpret_cast<const char*>(reply.data), reply.length);
        break;
    case CODE_OUTPUT_STATES:
        if (bitmaps_made && reply.length == output_states.size())
            output_states = QByteArray(reinterpret_cast<const char*>(reply.data), reply.length);
        break;
    case CODE_SWITCH_OUTPUT:
        check_ack(reply, QStringLiteral("выходной сигнал установлен"),
                  QStringLiteral("в установке выходного сигнала отказано"));
        break;
    default:
        break;
    }
}

} // namespace __ktq_m_io
