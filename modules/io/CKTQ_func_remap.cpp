#include "modules/io/CKTQ_func_remap.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "modules/io/io_shared.h"

#include <cstring>

namespace __ktq_m_func_remap {

uint32_t CKTQ_func_remap::fetch_counter = 0;

namespace {
enum group { INPUTS = 0, OUTPUTS = 1, BYPASSES = 2 };

uint32_t read_state(int g) { return CKTQ_func_remap::ST_READ_INPUT + 2 * uint32_t(g); }
uint32_t write_state(int g) { return CKTQ_func_remap::ST_WRITE_INPUT + 2 * uint32_t(g); }

// What every step of the transfer ends with when it gets nowhere.
const char* const transfer_failure = "не удалось получить всех параметров модуля";

const QString record_by_record_read = QStringLiteral(
    "размер настроек модуля превышает размер пакета управления. Настройки будут считаны посигнально");
const QString record_by_record_write = QStringLiteral(
    "размер настроек превышает размер пакета управления. Настройки будут записаны посигнально");
} // namespace

CKTQ_func_remap::CKTQ_func_remap(uint16_t t, link_context* l, uint8_t i, void* ud)
    // The blob is one part of all the parameters: its failure says so too.
    : CKTQ_module_base(QStringLiteral("Функциональные сигналы"), t, l, i, ud, settings_config{transfer_failure}),
      reads(size_t(CODE_READ_BYPASS - CODE_N_INPUTS + 1), bounded_request(clock_of(link), transfer_failure))
{
}

bool CKTQ_func_remap::transfer_given_up() const
{
    for (const bounded_request& r : reads)
        if (r.given_up())
            return true;
    return settings_fetch.given_up();
}

uint8_t CKTQ_func_remap::read_code() const
{
    switch (transfer_state) {
    case ST_ASK_N_INPUTS: case ST_WAIT_N_INPUTS: return CODE_N_INPUTS;
    case ST_ASK_N_OUTPUTS: case ST_WAIT_N_OUTPUTS: return CODE_N_OUTPUTS;
    case ST_ASK_N_BYPASSES: case ST_WAIT_N_BYPASSES: return CODE_N_BYPASSES;
    case ST_ASK_INPUT_LIST: case ST_WAIT_INPUT_LIST: return CODE_INPUT_LIST;
    case ST_ASK_OUTPUT_LIST: case ST_WAIT_OUTPUT_LIST: return CODE_OUTPUT_LIST;
    case ST_READ_INPUT: case ST_WAIT_READ_INPUT: return CODE_READ_INPUT;
    case ST_READ_OUTPUT: case ST_WAIT_READ_OUTPUT: return CODE_READ_OUTPUT;
    case ST_READ_BYPASS: case ST_WAIT_READ_BYPASS: return CODE_READ_BYPASS;
    default: return 0;
    }
}

int CKTQ_func_remap::settings_size() const
{
    return 4 * int(n_input_functions) + 3 * int(n_output_functions) + 6 * int(n_bypasses);
}

bool CKTQ_func_remap::blob_travels() const
{
    return block_travels(link, settings_size());
}

void CKTQ_func_remap::poll()
{
    if (state != 0 || !link)
        return;
    if (!settings_fetch.needed) {
        // "Обновить" on loaded tables: its fetch is asked again until answered.
        if (transfer_state == ST_LOADED)
            refresh.step(settings_fetch);
        return;
    }
    switch (transfer_state) {
    case ST_START:
        transfer_state = ST_ASK_N_INPUTS;
        return;
    case ST_LOADED:
        poll_blob();
        return;
    default:
        break;
    }
    if (writing())
        poll_write();
    else
        poll_read();
}

void CKTQ_func_remap::poll_read()
{
    bounded_request& request = read_of(read_code());
    if (transfer_state % 2 == 1) {
        // A new step: its own series of tries.
        request.start();
        ++transfer_state;
    }
    request.send(name, [this](bool) { return send_step(); });
}

void CKTQ_func_remap::poll_write()
{
    // An even state waits for its record's acknowledgement.
    if (transfer_state % 2 == 0)
        return;
    const int g = int(transfer_state - ST_WRITE_INPUT) / 2;
    const uint8_t code = uint8_t(CODE_WRITE_INPUT + g);
    const size_t sizes[] = {sizeof(remap_input_record), sizeof(remap_output_record), sizeof(remap_bypass_record)};
    const size_t counts[] = {input_records.size(), output_records.size(), bypass_records.size()};
    const void* records[] = {input_records.data(), output_records.data(), bypass_records.data()};
    if (transfer_index >= counts[g]) {
        // No such record: nothing goes, and the write ends.
        log_message(QString::fromUtf8(transfer_failure), LOG_FAILURE);
        end_write();
        return;
    }
    uint8_t data[1 + sizeof(remap_bypass_record)] = {transfer_index};
    std::memcpy(data + 1, static_cast<const uint8_t*>(records[g]) + transfer_index * sizes[g], sizes[g]);
    // No room: it goes at the next poll.
    if (!ask(code, data, 1 + int(sizes[g]), 1))
        return;
    ack_wait how;
    how.failure = transfer_failure;
    expect_ack(code, how);
    records_sent.push_back(record_sent{code, transfer_index, false});
    ++record_sends;
    ++transfer_state;
}

void CKTQ_func_remap::end_write()
{
    // The operator may write or read again; after "Загрузить" the tables are read.
    transfer_state = ST_LOADED;
    record_sends = 0;
    settings_fetch.needed = read_after ? 1 : 0;
    read_after = false;
}

CKTQ_func_remap::record_sent CKTQ_func_remap::take_sent(uint8_t code)
{
    for (auto it = records_sent.begin(); it != records_sent.end(); ++it)
        if (it->code == code) {
            const record_sent taken = *it;
            records_sent.erase(it);
            return taken;
        }
    return record_sent{code, 0, true};
}

void CKTQ_func_remap::write_lost(uint8_t code)
{
    if (code < CODE_WRITE_INPUT || code > CODE_WRITE_BYPASS)
        return;
    const record_sent lost = take_sent(code);
    // Its failure text is logged; a write still under way ends with it.
    if (!lost.abandoned && transfer_state == write_state(code - CODE_WRITE_INPUT) + 1)
        end_write();
}

bool CKTQ_func_remap::send_step()
{
    switch (transfer_state) {
    case ST_WAIT_N_INPUTS:
        return ask(CODE_N_INPUTS, nullptr, 0, 1);
    case ST_WAIT_N_OUTPUTS:
        return ask(CODE_N_OUTPUTS, nullptr, 0, 1);
    case ST_WAIT_N_BYPASSES:
        return ask(CODE_N_BYPASSES, nullptr, 0, 1);
    // The function lists: two bytes per function.
    case ST_WAIT_INPUT_LIST:
        return ask(CODE_INPUT_LIST, nullptr, 0, 2 * int(n_input_functions));
    case ST_WAIT_OUTPUT_LIST:
        return ask(CODE_OUTPUT_LIST, nullptr, 0, 2 * int(n_output_functions));
    case ST_WAIT_READ_INPUT:
        return ask(CODE_READ_INPUT, &transfer_index, 1, 1 + int(sizeof(remap_input_record)));
    case ST_WAIT_READ_OUTPUT:
        return ask(CODE_READ_OUTPUT, &transfer_index, 1, 1 + int(sizeof(remap_output_record)));
    case ST_WAIT_READ_BYPASS:
        return ask(CODE_READ_BYPASS, &transfer_index, 1, 1 + int(sizeof(remap_bypass_record)));
    default:
        return true;
    }
}

void CKTQ_func_remap::poll_blob()
{
    if (!blob_travels()) {
        // Tables that cannot come as one blob are read again record by record.
        start_record_read();
        log_message(record_by_record_read, LOG_INFO);
        return;
    }
    // Given up after its tries (a switch-on or the page shown again asks
    // again); from then on the shared counter is left to the siblings.
    settings_fetch.answer_size = settings_size();
    settings_fetch.paced(fetch_counter, [this](bool) { return settings_fetch.send_request(false); });
}

void CKTQ_func_remap::page_shown()
{
    CKTQ_module_base::page_shown();
    for (bounded_request& r : reads)
        r.restart_if_given_up();
}

void CKTQ_func_remap::settings_lost()
{
    CKTQ_module_base::settings_lost();
    // A write paused by a switch-off does not go on into a device that may
    // have restarted: it ends with its failure text. A record still on its
    // way ends with its own word.
    if (writing())
        log_message(QString::fromUtf8(transfer_failure), LOG_FAILURE);
    for (record_sent& r : records_sent)
        if (!r.abandoned) {
            r.abandoned = true;
            release_acks(r.code);
        }
    for (bounded_request& r : reads)
        r.stop();
    record_sends = 0;
    read_after = false;
    transfer_state = ST_START;
    transfer_index = 0;
    structure_known = false;
    loaded = false;
}

void CKTQ_func_remap::settings_reloaded()
{
    CKTQ_module_base::settings_reloaded();
    // Records read or written before the load may no longer be the device's.
    if (transfer_state >= ST_READ_INPUT && transfer_state < ST_LOADED)
        read_after = true;
}

void CKTQ_func_remap::process_reply(const record_descriptor& reply)
{
    // Their mode replies are not theirs.
    if (take_state_reply(reply) || take_write_reply(reply))
        return;
    switch (reply.code) {
    case CODE_SETTINGS:
        take_blob(reply);
        break;
    case CODE_N_INPUTS:
    case CODE_N_OUTPUTS:
    case CODE_N_BYPASSES:
    case CODE_INPUT_LIST:
    case CODE_OUTPUT_LIST:
        take_structure(reply);
        break;
    case CODE_READ_INPUT:
    case CODE_READ_OUTPUT:
    case CODE_READ_BYPASS:
        take_record(reply);
        break;
    case CODE_WRITE_INPUT:
    case CODE_WRITE_OUTPUT:
    case CODE_WRITE_BYPASS:
        take_record_ack(reply);
        break;
    default:
        break;
    }
}

void CKTQ_func_remap::take_structure(const record_descriptor& reply)
{
    uint32_t waiting = 0;
    switch (reply.code) {
    case CODE_N_INPUTS: waiting = ST_WAIT_N_INPUTS; break;
    case CODE_N_OUTPUTS: waiting = ST_WAIT_N_OUTPUTS; break;
    case CODE_N_BYPASSES: waiting = ST_WAIT_N_BYPASSES; break;
    case CODE_INPUT_LIST: waiting = ST_WAIT_INPUT_LIST; break;
    default: waiting = ST_WAIT_OUTPUT_LIST; break;
    }
    // Only the answer the step waits for: a copy or a late one changes nothing.
    bounded_request& request = read_of(reply.code);
    if (!request.take_answer() || transfer_state != waiting)
        return;
    const int length = reply.code == CODE_INPUT_LIST    ? 2 * int(n_input_functions)
                       : reply.code == CODE_OUTPUT_LIST ? 2 * int(n_output_functions)
                                                        : 1;
    if (reply.length != length || (length && !reply.data)) {
        request.wrong();
        return;
    }
    request.answered();

    switch (reply.code) {
    case CODE_N_INPUTS:
        n_input_functions = reply.data[0];
        input_records.assign(n_input_functions, remap_input_record{});
        input_functions.assign(n_input_functions, remap_function_ref{});
        loaded = false;
        structure_known = false;
        log_message(QStringLiteral("получено количество входных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_INPUT_LIST;
        return;
    case CODE_INPUT_LIST:
        if (reply.length)
            std::memcpy(input_functions.data(), reply.data, reply.length);
        log_message(QStringLiteral("получен список входных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_N_OUTPUTS;
        return;
    case CODE_N_OUTPUTS:
        n_output_functions = reply.data[0];
        output_records.assign(n_output_functions, remap_output_record{});
        output_functions.assign(n_output_functions, remap_function_ref{});
        loaded = false;
        log_message(QStringLiteral("получено количество выходных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_OUTPUT_LIST;
        return;
    case CODE_OUTPUT_LIST:
        if (reply.length)
            std::memcpy(output_functions.data(), reply.data, reply.length);
        log_message(QStringLiteral("получен список выходных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_N_BYPASSES;
        return;
    default:
        n_bypasses = reply.data[0];
        bypass_records.assign(n_bypasses, remap_bypass_record{});
        loaded = false;
        structure_known = true;
        ++structure_reads;
        log_message(QStringLiteral("получено количество функций байпаса"), LOG_SUCCESS);
        if (blob_travels()) {
            transfer_state = ST_LOADED;
            update_settings();
        } else {
            start_record_read();
            log_message(record_by_record_read, LOG_INFO);
        }
        return;
    }
}

void CKTQ_func_remap::take_blob(const record_descriptor& reply)
{
    // Only a blob a fetch asked for: one nobody asked for would replace the
    // tables and the operator's unsent edits.
    if (!settings_fetch.take_answer() || transfer_state != ST_LOADED || !structure_known || !settings_fetch.asked()
        || !blob_travels())
        return;
    const int size = settings_size();
    if (reply.length != size || (size && !reply.data)) {
        settings_fetch.wrong();
        return;
    }
    const uint8_t* p = reply.data;
    if (!input_records.empty())
        std::memcpy(input_records.data(), p, input_records.size() * sizeof(remap_input_record));
    p += input_records.size() * sizeof(remap_input_record);
    if (!output_records.empty())
        std::memcpy(output_records.data(), p, output_records.size() * sizeof(remap_output_record));
    p += output_records.size() * sizeof(remap_output_record);
    if (!bypass_records.empty())
        std::memcpy(bypass_records.data(), p, bypass_records.size() * sizeof(remap_bypass_record));
    loaded = true;
    settings_fetch.arrived();
    log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
}

void CKTQ_func_remap::take_record(const record_descriptor& reply)
{
    const int g = reply.code - CODE_READ_INPUT;
    bounded_request& request = read_of(reply.code);
    const bool own = request.take_answer();
    if (transfer_state != read_state(g) + 1 || !request.expecting())
        return;
    static const int lengths[] = {1 + sizeof(remap_input_record), 1 + sizeof(remap_output_record),
                                  1 + sizeof(remap_bypass_record)};
    const int count = g == INPUTS ? n_input_functions : g == OUTPUTS ? n_output_functions : n_bypasses;
    const bool this_record =
        reply.length == lengths[g] && reply.data && reply.data[0] == transfer_index && transfer_index < count;
    // An answer names its record: a late one of an earlier record's ask is
    // dropped, and one of this record is taken also where it closed an ask
    // that an earlier loss left open.
    if (!own && !this_record)
        return;
    if (!this_record) {
        // The same record asked again.
        request.wrong();
        return;
    }
    request.answered();
    const uint8_t* fields = reply.data + 1;
    switch (g) {
    case INPUTS:
        std::memcpy(&input_records[transfer_index], fields, sizeof(remap_input_record));
        log_message(QStringLiteral("получены настройки входного сигнала %1").arg(transfer_index), LOG_SUCCESS);
        break;
    case OUTPUTS:
        std::memcpy(&output_records[transfer_index], fields, sizeof(remap_output_record));
        log_message(QStringLiteral("получены настройки выходного сигнала %1").arg(transfer_index), LOG_SUCCESS);
        break;
    default:
        std::memcpy(&bypass_records[transfer_index], fields, sizeof(remap_bypass_record));
        log_message(QStringLiteral("получены настройки сигнала байпаса %1").arg(transfer_index), LOG_SUCCESS);
        break;
    }
    next_record(false);
}

void CKTQ_func_remap::take_record_ack(const record_descriptor& reply)
{
    // Only a record write that waits takes an acknowledgement, so a copy or
    // an answer after its wait logs nothing; one that is lost ends with the
    // transfer's own failure text (write_lost).
    const ack_outcome outcome = take_ack(reply);
    if (outcome == ack_outcome::none)
        return;
    const record_sent sent = take_sent(reply.code);
    const int g = reply.code - CODE_WRITE_INPUT;
    static const char* const accepted[] = {"настройки входного сигнала %1 записаны",
                                           "настройки выходного сигнала %1 записаны",
                                           "настройки сигнала байпаса %1 записаны"};
    static const char* const refused[] = {"ошибка записи настроек входного сигнала %1",
                                          "ошибка записи настроек выходного сигнала %1",
                                          "ошибка записи настроек сигнала байпаса %1"};
    const QString n = QString::number(sent.index);
    const bool ok = outcome == ack_outcome::accepted;
    log_message(QString::fromUtf8(ok ? accepted[g] : refused[g]).arg(n), ok ? LOG_SUCCESS : LOG_FAILURE);
    // The answer of a write whose transfer ended says its word only.
    if (sent.abandoned || transfer_state != write_state(g) + 1)
        return;
    if (ok) {
        record_sends = 0;
        next_record(true);
    } else if (record_sends >= settings_most_sends) {
        log_message(QString::fromUtf8(transfer_failure), LOG_FAILURE);
        end_write();
    } else {
        --transfer_state;   // the same record again
    }
}

void CKTQ_func_remap::next_record(bool writing)
{
    const uint32_t first = writing ? ST_WRITE_INPUT : ST_READ_INPUT;
    const int g = int(transfer_state - 1 - first) / 2;
    const int counts[] = {n_input_functions, n_output_functions, n_bypasses};
    ++transfer_index;
    if (transfer_index < counts[g]) {
        transfer_state = first + 2 * uint32_t(g);
        return;
    }
    transfer_index = 0;
    for (int next = g + 1; next <= BYPASSES; ++next)
        if (counts[next] != 0) {
            transfer_state = first + 2 * uint32_t(next);
            return;
        }
    finish_transfer(writing);
}

void CKTQ_func_remap::finish_transfer(bool writing)
{
    transfer_state = ST_LOADED;
    if (writing) {
        log_message(QStringLiteral("настройки модуля изменены"), LOG_SUCCESS);
    } else {
        loaded = true;
        log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
    }
    // After "Загрузить" during the transfer the device's tables are read now.
    if (read_after) {
        read_after = false;
        settings_fetch.needed = 1;
        return;
    }
    settings_fetch.arrived();
}

void CKTQ_func_remap::start_record_read()
{
    transfer_index = 0;
    for (bounded_request& r : reads)
        r.stop();
    if (n_input_functions)
        transfer_state = ST_READ_INPUT;
    else if (n_output_functions)
        transfer_state = ST_READ_OUTPUT;
    else if (n_bypasses)
        transfer_state = ST_READ_BYPASS;
    else
        finish_transfer(false);   // nothing to read
}

void CKTQ_func_remap::start_record_write()
{
    transfer_index = 0;
    record_sends = 0;
    for (bounded_request& r : reads)
        r.stop();
    if (n_input_functions)
        transfer_state = ST_WRITE_INPUT;
    else if (n_output_functions)
        transfer_state = ST_WRITE_OUTPUT;
    else if (n_bypasses)
        transfer_state = ST_WRITE_BYPASS;
    else
        finish_transfer(true);
}

void CKTQ_func_remap::update_settings()
{
    // Nothing to read before the structure is known, nor during a transfer.
    if (settings_fetch.needed || !structure_known)
        return;
    if (blob_travels()) {
        transfer_state = ST_LOADED;
        settings_fetch.answer_size = settings_size();
        request_settings();
        return;
    }
    settings_fetch.needed = 1;
    log_message(QStringLiteral("обновление настроек модуля..."), LOG_QUEUED);
    log_message(record_by_record_read, LOG_INFO);
    start_record_read();
}

void CKTQ_func_remap::send_settings()
{
    if (settings_fetch.needed || !loaded) {
        log_message(QStringLiteral("необходимо дождаться получения всех параметров модуля"), LOG_FAILURE);
        return;
    }
    if (blob_travels()) {
        std::vector<uint8_t> blob(static_cast<size_t>(settings_size()));
        uint8_t* p = blob.data();
        const size_t ni = input_records.size() * sizeof(remap_input_record);
        const size_t no = output_records.size() * sizeof(remap_output_record);
        const size_t nb = bypass_records.size() * sizeof(remap_bypass_record);
        if (ni) std::memcpy(p, input_records.data(), ni);
        if (no) std::memcpy(p + ni, output_records.data(), no);
        if (nb) std::memcpy(p + ni + no, bypass_records.data(), nb);
        write_settings(blob.data(), uint8_t(blob.size()));
        return;
    }
    settings_fetch.needed = 1;
    log_message(record_by_record_write, LOG_INFO);
    start_record_write();
}

} // namespace __ktq_m_func_remap
