#include "modules/io/CKTQ_virtual_io.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "modules/io/io_shared.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_virtual_io {

uint32_t CKTQ_virtual_io::fetch_counter = 0;
uint32_t CKTQ_virtual_io::live_counter = 0;

CKTQ_virtual_io::CKTQ_virtual_io(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Виртуальные входы/выходы"), t, l, i, ud)
{
}

int CKTQ_virtual_io::blob_size() const
{
    return 44 + 8 * int(n_logic_inputs) + 8 * int(n_timers) + 4 * int(n_logic_outputs);
}

bool CKTQ_virtual_io::blob_travels() const
{
    return block_travels(link, blob_size(), live_answer_room);
}

void CKTQ_virtual_io::poll()
{
    if (state != 0 || !link)
        return;

    if (settings_fetch.needed) {
        switch (fetch_state) {
        case FETCH_NOT_STARTED:
            // Asked at the next poll.
            counts_fetch.start();
            fetch_state = FETCH_COUNTS;
            break;
        case FETCH_COUNTS: {
            // No live words while the counts are awaited or given up.
            bool due = false;
            counts_fetch.send(name, [this, &due](bool) {
                due = true;
                return ask(CODE_COUNTS, nullptr, 0, 3);
            });
            if (!due)
                return;
            break;
        }
        case FETCH_KNOWN:
            // A blob that cannot travel is never asked for; one never answered
            // is given up after its tries (a switch-on or the page shown again
            // asks again), and then leaves the shared counter to its siblings.
            // Its start is logged once a series, as its end is.
            if (check_block_travels(link, blob_size(), name, size_logged, live_answer_room)) {
                settings_fetch.answer_size = blob_size();
                settings_fetch.paced(fetch_counter);
            }
            break;
        default:
            return;
        }
    } else if (fetch_state == FETCH_KNOWN) {
        // "Обновить" on a loaded page: its fetch is asked again until answered.
        refresh.step(settings_fetch);
    }

    if (page_is_shown()) {
        const bool inputs = live_counter % 2 == 1;
        ask(inputs ? CODE_LIVE_INPUTS : CODE_LIVE_OUTPUTS, nullptr, 0, inputs ? 16 : 12, request_kind::read);
        ++live_counter;
    }
}

void CKTQ_virtual_io::process_reply(const record_descriptor& reply)
{
    // Their mode replies are not theirs.
    if (take_state_reply(reply) || take_write_reply(reply))
        return;
    switch (reply.code) {
    case CODE_SETTINGS:
        take_blob(reply);
        break;
    case CODE_COUNTS:
        take_counts(reply);
        break;
    case CODE_LIVE_INPUTS:
        if (reply.length == 16)
            for (int w = 0; w < 4; ++w)
                live_inputs[w] = qFromLittleEndian<quint32>(reply.data + 4 * w);
        break;
    case CODE_LIVE_OUTPUTS:
        if (reply.length == 12)
            for (int w = 0; w < 3; ++w)
                live_outputs[w] = qFromLittleEndian<quint32>(reply.data + 4 * w);
        break;
    default:
        break;
    }
}

void CKTQ_virtual_io::page_shown()
{
    CKTQ_module_base::page_shown();
    counts_fetch.restart_if_given_up();
}

void CKTQ_virtual_io::settings_lost()
{
    CKTQ_module_base::settings_lost();
    counts_fetch.stop();
    fetch_state = FETCH_NOT_STARTED;
    loaded = false;
}

void CKTQ_virtual_io::take_counts(const record_descriptor& reply)
{
    // Only the answer to the counts question: a copy would reset the records.
    if (!counts_fetch.take_answer() || fetch_state != FETCH_COUNTS)
        return;
    if (reply.length != 3 || !reply.data) {
        counts_fetch.wrong();
        return;
    }
    counts_fetch.answered();
    n_logic_inputs = reply.data[0];
    n_timers = reply.data[1];
    n_logic_outputs = reply.data[2];
    logic_inputs.assign(n_logic_inputs, vio_logic_input{0, 0, 0, 0, 1, 0, 0, 0});
    timers.assign(n_timers, vio_timer{});
    logic_outputs.assign(n_logic_outputs, vio_logic_output{0, 1, 0, 0});
    fetch_state = FETCH_KNOWN;
    // The records are defaults now: read the device's before anything is written.
    loaded = false;
    settings_fetch.needed = 1;
    log_message(QStringLiteral("параметры модуля получены"), LOG_SUCCESS);
}

void CKTQ_virtual_io::take_blob(const record_descriptor& reply)
{
    // Only a blob a fetch asked for: a copy would overwrite the operator's edits.
    if (!settings_fetch.take_answer() || fetch_state != FETCH_KNOWN || !settings_fetch.asked() || !blob_travels())
        return;
    if (reply.length != blob_size() || !reply.data) {
        settings_fetch.wrong();
        return;
    }
    const uint8_t* p = reply.data;
    for (int i = 0; i < 8; ++i, p += 4)
        input_masks[i] = qFromLittleEndian<quint32>(p);
    if (!logic_inputs.empty())
        std::memcpy(logic_inputs.data(), p, logic_inputs.size() * sizeof(vio_logic_input));
    p += logic_inputs.size() * sizeof(vio_logic_input);
    if (!timers.empty())
        std::memcpy(timers.data(), p, timers.size() * sizeof(vio_timer));
    p += timers.size() * sizeof(vio_timer);
    for (int i = 0; i < 3; ++i, p += 4)
        output_masks[i] = qFromLittleEndian<quint32>(p);
    if (!logic_outputs.empty())
        std::memcpy(logic_outputs.data(), p, logic_outputs.size() * sizeof(vio_logic_output));
    loaded = true;
    settings_fetch.arrived();
    log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
}

std::vector<uint8_t> CKTQ_virtual_io::build_blob() const
{
    std::vector<uint8_t> blob(static_cast<size_t>(blob_size()));
    uint8_t* p = blob.data();
    for (int i = 0; i < 8; ++i, p += 4)
        qToLittleEndian<quint32>(input_masks[i], p);
    if (!logic_inputs.empty())
        std::memcpy(p, logic_inputs.data(), logic_inputs.size() * sizeof(vio_logic_input));
    p += logic_inputs.size() * sizeof(vio_logic_input);
    if (!timers.empty())
        std::memcpy(p, timers.data(), timers.size() * sizeof(vio_timer));
    p += timers.size() * sizeof(vio_timer);
    for (int i = 0; i < 3; ++i, p += 4)
        qToLittleEndian<quint32>(output_masks[i], p);
    if (!logic_outputs.empty())
        std::memcpy(p, logic_outputs.data(), logic_outputs.size() * sizeof(vio_logic_output));
    return blob;
}

void CKTQ_virtual_io::send_settings()
{
    // Only the device's own records go back: never defaults nor a blob that cannot travel.
    if (settings_fetch.needed || !loaded || !blob_travels()) {
        log_message(QStringLiteral("необходимо дождаться получения всех параметров модуля"), LOG_FAILURE);
        return;
    }
    const std::vector<uint8_t> blob = build_blob();
    write_settings(blob.data(), uint8_t(blob.size()));
}

} // namespace __ktq_m_virtual_io
