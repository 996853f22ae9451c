#include "modules/io/CKTQ_func_remap.h"

#include "framework/queue_request.h"
#include "framework/system_log.h"

#include <cstring>

namespace __ktq_m_func_remap {

uint32_t CKTQ_func_remap::fetch_counter = 0;

namespace {
enum group { INPUTS = 0, OUTPUTS = 1, BYPASSES = 2 };

uint32_t read_state(int g) { return CKTQ_func_remap::ST_READ_INPUT + 2 * uint32_t(g); }
uint32_t write_state(int g) { return CKTQ_func_remap::ST_WRITE_INPUT + 2 * uint32_t(g); }

const QString record_by_record_read = QStringLiteral(
    "размер настроек модуля превышает размер пакета управления. Настройки будут считаны посигнально");
const QString record_by_record_write = QStringLiteral(
    "размер настроек превышает размер пакета управления. Настройки будут записаны посигнально");
} // namespace

CKTQ_func_remap::CKTQ_func_remap(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Функциональные сигналы"), t, l, i, ud)
{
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
    if (!settings_needed) {
        wait_ticks = 0;
        return;
    }

    // A request that did not fit is caught by the wait limit.
    const auto ask = [this](uint8_t code, const void* data, int length, int answer) {
        return link->request(index, code, data, length, answer);
    };
    static const int record_answers[] = {1 + int(sizeof(remap_input_record)),
                                         1 + int(sizeof(remap_output_record)),
                                         1 + int(sizeof(remap_bypass_record))};
    // A step answered with the wrong length, or a refused record, is sent
    // again, not for ever: the tries count until the step's answer is taken.
    const bool sending = transfer_state % 2 == 1 && transfer_state < ST_LOADED;
    if (sending && !next_try(settings_tries, name, "не удалось получить всех параметров модуля")) {
        gave_up_in = transfer_state;   // no answer is awaited
        transfer_state = ST_GAVE_UP;
        return;
    }
    switch (transfer_state) {
    case ST_START:
        transfer_state = ST_ASK_N_INPUTS;
        break;
    case ST_ASK_N_INPUTS:
    case ST_ASK_N_OUTPUTS:
    case ST_ASK_N_BYPASSES:
    case ST_ASK_INPUT_LIST:
    case ST_ASK_OUTPUT_LIST: {
        static const uint8_t codes[] = {0, CODE_N_INPUTS, 0, CODE_N_OUTPUTS, 0, CODE_N_BYPASSES,
                                        0, CODE_INPUT_LIST, 0, CODE_OUTPUT_LIST};
        // Counts are a byte; the function lists two bytes per function.
        const uint8_t code = codes[transfer_state];
        const int answer = code == CODE_INPUT_LIST    ? 2 * int(n_input_functions)
                           : code == CODE_OUTPUT_LIST ? 2 * int(n_output_functions)
                                                      : 1;
        ask(code, nullptr, 0, answer);
        ++transfer_state;
        break;
    }
    case ST_READ_INPUT:
        ask(CODE_READ_INPUT, &transfer_index, 1, record_answers[INPUTS]);
        ++transfer_state;
        break;
    case ST_READ_OUTPUT:
        ask(CODE_READ_OUTPUT, &transfer_index, 1, record_answers[OUTPUTS]);
        ++transfer_state;
        break;
    case ST_READ_BYPASS:
        ask(CODE_READ_BYPASS, &transfer_index, 1, record_answers[BYPASSES]);
        ++transfer_state;
        break;
    case ST_WRITE_INPUT:
        if (transfer_index < input_records.size()) {
            uint8_t data[1 + sizeof(remap_input_record)] = {transfer_index};
            std::memcpy(data + 1, &input_records[transfer_index], sizeof(remap_input_record));
            ask(CODE_WRITE_INPUT, data, sizeof(data), 1);
        }
        ++transfer_state;
        break;
    case ST_WRITE_OUTPUT:
        if (transfer_index < output_records.size()) {
            uint8_t data[1 + sizeof(remap_output_record)] = {transfer_index};
            std::memcpy(data + 1, &output_records[transfer_index], sizeof(remap_output_record));
            ask(CODE_WRITE_OUTPUT, data, sizeof(data), 1);
        }
        ++transfer_state;
        break;
    case ST_WRITE_BYPASS:
        if (transfer_index < bypass_records.size()) {
            uint8_t data[1 + sizeof(remap_bypass_record)] = {transfer_index};
            std::memcpy(data + 1, &bypass_records[transfer_index], sizeof(remap_bypass_record));
            ask(CODE_WRITE_BYPASS, data, sizeof(data), 1);
        }
        ++transfer_state;
        break;
    case ST_LOADED:
        if (blob_travels()) {
            // Given up after settings_retry_limit tries (a switch-on asks again);
            // from then on the shared counter is left to the siblings.
            if (settings_given_up())
                break;
            if (fetch_counter % 2 == 1
                && next_try(settings_tries, name, "не удалось получить всех параметров модуля")
                && ask(7, nullptr, 0, settings_size()))
                blob_awaited = true;
            ++fetch_counter;
        } else {
            // Tables that cannot come as one blob are read again record by record.
            start_record_read();
            log_message(record_by_record_read, LOG_INFO);
        }
        break;
    case ST_GAVE_UP:
        return;
    default:
        if (++wait_ticks >= wait_limit) {
            gave_up_in = transfer_state;
            transfer_state = ST_GAVE_UP;
            log_message(QStringLiteral("не удалось получить всех параметров модуля"), LOG_FAILURE);
        }
        return;
    }
    wait_ticks = 0;
}

void CKTQ_func_remap::process_reply(const record_descriptor& reply)
{
    if (take_state_reply(reply))
        return;
    switch (reply.code) {
    case 7:
        take_blob(reply);
        break;
    case 8:
        check_ack(reply, QStringLiteral("настройки изменены"), QStringLiteral("в изменении настроек отказано"));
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
        take_ack(reply);
        break;
    default:
        break;
    }
}

void CKTQ_func_remap::take_structure(const record_descriptor& reply)
{
    const bool count = reply.code == CODE_N_INPUTS || reply.code == CODE_N_OUTPUTS
                       || reply.code == CODE_N_BYPASSES;
    if (count && transfer_state == ST_LOADED && !settings_needed) {
        // The structure may have changed: until it is all read again nothing is
        // written or read by the old counts, also after a switch-off.
        if (reply.length == 1) {
            transfer_state = ST_ASK_N_INPUTS;
            settings_needed = 1;
            settings_tries = 0;
            wait_ticks = 0;
            loaded = false;
            structure_known = false;
            blob_awaited = false;
        }
        return;
    }

    uint32_t waiting = 0;
    switch (reply.code) {
    case CODE_N_INPUTS: waiting = ST_WAIT_N_INPUTS; break;
    case CODE_N_OUTPUTS: waiting = ST_WAIT_N_OUTPUTS; break;
    case CODE_N_BYPASSES: waiting = ST_WAIT_N_BYPASSES; break;
    case CODE_INPUT_LIST: waiting = ST_WAIT_INPUT_LIST; break;
    default: waiting = ST_WAIT_OUTPUT_LIST; break;
    }
    if (awaiting() != waiting)
        return;

    switch (reply.code) {
    case CODE_N_INPUTS:
        if (reply.length != 1) {
            transfer_state = ST_ASK_N_INPUTS;
            return;
        }
        n_input_functions = reply.data[0];
        input_records.assign(n_input_functions, remap_input_record{});
        input_functions.assign(n_input_functions, remap_function_ref{});
        loaded = false;
        structure_known = false;
        settings_tries = 0;
        log_message(QStringLiteral("получено количество входных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_INPUT_LIST;
        return;
    case CODE_INPUT_LIST:
        if (reply.length != 2 * int(n_input_functions)) {
            transfer_state = ST_ASK_INPUT_LIST;
            return;
        }
        if (reply.length)
            std::memcpy(input_functions.data(), reply.data, reply.length);
        settings_tries = 0;
        log_message(QStringLiteral("получен список входных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_N_OUTPUTS;
        return;
    case CODE_N_OUTPUTS:
        if (reply.length != 1) {
            transfer_state = ST_ASK_N_OUTPUTS;
            return;
        }
        n_output_functions = reply.data[0];
        output_records.assign(n_output_functions, remap_output_record{});
        output_functions.assign(n_output_functions, remap_function_ref{});
        loaded = false;
        settings_tries = 0;
        log_message(QStringLiteral("получено количество выходных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_OUTPUT_LIST;
        return;
    case CODE_OUTPUT_LIST:
        if (reply.length != 2 * int(n_output_functions)) {
            transfer_state = ST_ASK_OUTPUT_LIST;
            return;
        }
        if (reply.length)
            std::memcpy(output_functions.data(), reply.data, reply.length);
        settings_tries = 0;
        log_message(QStringLiteral("получен список выходных функций"), LOG_SUCCESS);
        transfer_state = ST_ASK_N_BYPASSES;
        return;
    default:
        if (reply.length != 1) {
            transfer_state = ST_ASK_N_BYPASSES;
            return;
        }
        n_bypasses = reply.data[0];
        bypass_records.assign(n_bypasses, remap_bypass_record{});
        loaded = false;
        structure_known = true;
        settings_tries = 0;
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
    const int size = settings_size();
    if (awaiting() != ST_LOADED || !blob_awaited || !structure_known || reply.length != size
        || !blob_travels())
        return;
    const uint8_t* p = reply.data;
    if (!input_records.empty())
        std::memcpy(input_records.data(), p, input_records.size() * sizeof(remap_input_record));
    p += input_records.size() * sizeof(remap_input_record);
    if (!output_records.empty())
        std::memcpy(output_records.data(), p, output_records.size() * sizeof(remap_output_record));
    p += output_records.size() * sizeof(remap_output_record);
    if (!bypass_records.empty())
        std::memcpy(bypass_records.data(), p, bypass_records.size() * sizeof(remap_bypass_record));
    blob_awaited = false;
    loaded = true;
    settings_arrived();
    settings_tries = 0;
    log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
}

void CKTQ_func_remap::take_record(const record_descriptor& reply)
{
    const int g = reply.code - CODE_READ_INPUT;
    if (awaiting() != read_state(g) + 1)
        return;
    static const int lengths[] = {1 + sizeof(remap_input_record), 1 + sizeof(remap_output_record),
                                  1 + sizeof(remap_bypass_record)};
    const int count = g == INPUTS ? n_input_functions : g == OUTPUTS ? n_output_functions : n_bypasses;
    if (reply.length != lengths[g] || reply.data[0] != transfer_index || transfer_index >= count) {
        transfer_state = read_state(g);
        return;
    }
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

void CKTQ_func_remap::take_ack(const record_descriptor& reply)
{
    const int g = reply.code - CODE_WRITE_INPUT;
    if (awaiting() != write_state(g) + 1)
        return;
    static const char* const accepted[] = {"настройки входного сигнала %1 записаны",
                                           "настройки выходного сигнала %1 записаны",
                                           "настройки сигнала байпаса %1 записаны"};
    static const char* const refused[] = {"ошибка записи настроек входного сигнала %1",
                                          "ошибка записи настроек выходного сигнала %1",
                                          "ошибка записи настроек сигнала байпаса %1"};
    const QString n = QString::number(transfer_index);
    if (check_ack(reply, QString::fromUtf8(accepted[g]).arg(n), QString::fromUtf8(refused[g]).arg(n)))
        next_record(true);
    else
        transfer_state = write_state(g);   // the same record again
}

void CKTQ_func_remap::next_record(bool writing)
{
    const uint32_t first = writing ? ST_WRITE_INPUT : ST_READ_INPUT;
    const int g = int(awaiting() - 1 - first) / 2;
    const int counts[] = {n_input_functions, n_output_functions, n_bypasses};
    settings_tries = 0;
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
    settings_arrived();
    if (writing) {
        log_message(QStringLiteral("настройки модуля изменены"), LOG_SUCCESS);
    } else {
        loaded = true;
        log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
    }
}

void CKTQ_func_remap::start_record_read()
{
    transfer_index = 0;
    settings_tries = 0;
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
    settings_tries = 0;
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
    if (settings_needed || !structure_known)
        return;
    if (blob_travels()) {
        transfer_state = ST_LOADED;
        // A postponed request gets no answer: a blob arriving then is not ours.
        blob_awaited = queue_logged(link, index, 7, nullptr, 0, name, "обновление настроек модуля...",
                                    "обновление настроек отложено, т.к. буфер связи переполнен",
                                    settings_size());
        return;
    }
    settings_needed = 1;
    log_message(QStringLiteral("обновление настроек модуля..."), LOG_QUEUED);
    log_message(record_by_record_read, LOG_INFO);
    start_record_read();
}

void CKTQ_func_remap::send_settings()
{
    if (settings_needed || !loaded) {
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
    settings_needed = 1;
    log_message(record_by_record_write, LOG_INFO);
    start_record_write();
}

} // namespace __ktq_m_func_remap
