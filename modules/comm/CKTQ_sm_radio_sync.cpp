#include "modules/comm/CKTQ_sm_radio_sync.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_sm_radio_sync {

uint32_t CKTQ_sm_radio_sync::fetch_divider = 0;
uint32_t CKTQ_sm_radio_sync::stats_phase = 0;

namespace {
// The result is asked once per measurement turn, again at a turn once its
// answer is due.
request_rules result_rules()
{
    request_rules r;
    r.wait = 1;
    return r;
}

} // namespace

CKTQ_sm_radio_sync::CKTQ_sm_radio_sync(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Синхро"), t, l, i, ud),
      axis_request(clock_of(l), "не удалось получить параметры подмодуля"),
      result_request(clock_of(l), nullptr, result_rules())
{
    settings_fetch.answer_size = settings_size;
    std::memset(settings, 0, sizeof settings);
    settings[OFF_SYNC_MODE] = 1;
    settings[OFF_SYNC_ADDRESS] = 1;
    settings[OFF_SYNC_AXIS_NUM] = 1;
    settings[OFF_COORDINATE_SIZE] = 4;
    settings[OFF_CRITICAL_SERIES] = 10;
    qToLittleEndian<quint16>(200, settings + OFF_TIMEOUT);
}

void CKTQ_sm_radio_sync::set_default_cells(int address)
{
    uint8_t* cells = settings + OFF_CELLS;
    for (int k = 0; k < max_devices; ++k) {
        cells[2 * k] = uint8_t(k);
        cells[2 * k + 1] = 1;
    }
    cells[0] = uint8_t(address);
    // Pair 19 is the last; the byte after the table is not a cell.
    if (address >= 0 && address < max_devices)
        cells[2 * address] = 0;
}

int CKTQ_sm_radio_sync::device_count() const
{
    const int n = settings[OFF_SYNC_AXIS_NUM];
    return n <= max_devices ? n : -1;
}

void CKTQ_sm_radio_sync::clear_error_counters()
{
    queue_command(CODE_RESET_ERRORS, nullptr, 0, "запрос обнуления счетчиков ошибок",
                 "запрос выполнения команды отложен, т.к. буфер связи переполнен");
}

void CKTQ_sm_radio_sync::page_shown()
{
    CKTQ_submodule_base::page_shown();
    axis_request.restart_if_given_up();
}

void CKTQ_sm_radio_sync::settings_lost()
{
    CKTQ_submodule_base::settings_lost();
    // The axis limit may have changed with the device: asked again, anew,
    // before the block.
    fetch_state = FETCH_START;
}

void CKTQ_sm_radio_sync::poll()
{
    switch (fetch_state) {
    case FETCH_START:
        if (!settings_fetch.needed)
            break;
        axis_request.start();
        fetch_state = FETCH_ASK;
        break;
    case FETCH_ASK:
    case FETCH_WAIT:
        // The question goes on when the block came by the operator's update
        // meanwhile; while the block is still to come, nothing else is asked.
        if (!axis_request.send(name, [this](bool) { return ask(CODE_AXIS_LIMIT, nullptr, 0, 1); })) {
            if (settings_fetch.needed)
                return;
            break;
        }
        fetch_state = FETCH_WAIT;
        break;
    case FETCH_KNOWN:
        settings_fetch.paced(fetch_divider, settings_series::every_fourth);
        break;
    default:
        break;
    }
    poll_statistics();
}

void CKTQ_sm_radio_sync::poll_statistics()
{
    if (!debug_enabled)
        return;
    // A word per device for the counters, two more for a measurement.
    const int devices = device_count() < 0 ? max_devices : device_count();
    switch (stats_phase % STATS_TURNS) {
    case STATS_TOTAL_ERRORS:
        ask(CODE_TOTAL_ERRORS, nullptr, 0, 2 * devices, request_kind::read);
        ++stats_phase;
        break;
    case STATS_SERIES_ERRORS:
        ask(CODE_SERIES_ERRORS, nullptr, 0, 2 * devices, request_kind::read);
        ++stats_phase;
        break;
    case STATS_MEASURE:
    default:
        switch (measure_state) {
        case MEASURE_IDLE:
            measure_selector = uint8_t(1 - measure_selector);
            measure_state = MEASURE_DUE;
            send_measure();
            ++stats_phase;
            break;
        case MEASURE_DUE:
            // A request the packet had no room for goes now.
            send_measure();
            break;
        case MEASURE_AWAIT_ACK:
            // Held until its acknowledgement comes or its wait ends.
            break;
        case MEASURE_ACKED:
        default:
            if (result_request.send(name, [this, devices](bool) {
                    return ask(CODE_MEASURE_RESULT, nullptr, 0, 2 * devices + 4, request_kind::read);
                }))
                ++stats_phase;
            else if (result_request.given_up())
                measure_state = MEASURE_IDLE;
            break;
        }
        break;
    }
}

void CKTQ_sm_radio_sync::send_measure()
{
    if (!ask(CODE_MEASURE, &measure_selector, 1, 1))
        return;
    // A background poll: an unanswered measurement ends quietly and the
    // cycle measures again.
    ack_wait how;
    how.quiet = true;
    expect_ack(CODE_MEASURE, how);
    measure_state = MEASURE_AWAIT_ACK;
}

void CKTQ_sm_radio_sync::write_lost(uint8_t code)
{
    if (code == CODE_MEASURE && measure_state == MEASURE_AWAIT_ACK)
        measure_state = MEASURE_IDLE;
}

void CKTQ_sm_radio_sync::process_reply(const record_descriptor& r)
{
    if (take_settings_reply(r, settings, settings_size))
        return;
    const int n = device_count();
    switch (r.code) {
    case CODE_TOTAL_ERRORS:
    case CODE_SERIES_ERRORS:
        if (n >= 0 && r.length == 2 * n) {
            uint16_t* to = r.code == CODE_TOTAL_ERRORS ? total_errors : series_errors;
            for (int k = 0; k < n; ++k)
                to[k] = qFromLittleEndian<quint16>(r.data + 2 * k);
        }
        break;
    case CODE_RESET_ERRORS:
        check_ack(r, QStringLiteral("счетчики ошибок сброшены"),
                  QStringLiteral("в сбросе счетчиков ошибок отказано"));
        break;
    case CODE_MEASURE: {
        const ack_outcome outcome = take_ack(r);
        if (outcome == ack_outcome::none || measure_state != MEASURE_AWAIT_ACK)
            break;
        if (outcome == ack_outcome::accepted) {
            measure_state = MEASURE_ACKED;
            // The line keeps the answers' order: every result asked before
            // this measurement has been answered or lost by now.
            result_request.overtaken();
            result_request.start();
        } else {
            measure_state = MEASURE_IDLE;
        }
        break;
    }
    case CODE_MEASURE_RESULT:
        if (!result_request.take_answer())
            break;
        if (n < 0 || r.length != 2 * n + 4) {
            result_request.wrong();
            break;
        }
        result_request.answered();
        measure_kind = r.data[0];
        std::memcpy(answered_mask, r.data + 1, 3);
        for (int k = 0; k < n; ++k)
            measure_values[k] = qFromLittleEndian<qint16>(r.data + 4 + 2 * k);
        if (measure_kind > 1)
            std::memset(answered_mask, 0, sizeof answered_mask);
        measure_state = MEASURE_IDLE;
        break;
    case CODE_AXIS_LIMIT:
        if (!axis_request.take_answer())
            break;
        if (r.length != 1) {
            axis_request.wrong();
            break;
        }
        axis_request.answered();
        axis_limit = r.data[0];
        fetch_state = FETCH_KNOWN;
        break;
    default:
        break;
    }
}

} // namespace __ktq_sm_radio_sync
