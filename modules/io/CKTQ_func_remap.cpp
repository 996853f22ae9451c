#include "modules/io/CKTQ_func_remap.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "modules/io/io_shared.h"

#include <cstring>

namespace __ktq_m_func_remap {

uint32_t CKTQ_func_remap::fetch_counter = 0;

namespace {
enum group { INPUTS = 0, OUTPUTS = 1, BYPASSES = 2 };

// Record sizes by group.
const int record_sizes[] = {int(sizeof(remap_input_record)), int(sizeof(remap_output_record)),
                            int(sizeof(remap_bypass_record))};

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
      reads(clock_of(l), transfer_failure),
      // A write that ended unfinished leaves the tables as the page shows them.
      writes(*this, transfer_failure, false)
{
}

bool CKTQ_func_remap::transfer_given_up() const
{
    return reads.given_up() || settings_fetch.given_up();
}

int CKTQ_func_remap::count_of(int g) const
{
    return g == INPUTS ? n_input_functions : g == OUTPUTS ? n_output_functions : n_bypasses;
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
    // A write goes on to its end first.
    if (writes.active()) {
        write_step();
        return;
    }
    if (!settings_fetch.needed) {
        // "Обновить" on loaded tables: its fetch is asked again until answered.
        if (reads.code() == 0)
            refresh.step(settings_fetch);
        return;
    }
    if (reads.code() == 0) {
        // The structure first, asked from the next poll on.
        if (!structure_known)
            reads.begin(CODE_N_INPUTS);
        else
            poll_blob();
        return;
    }
    read_step();
}

void CKTQ_func_remap::read_step()
{
    const uint8_t code = reads.code();
    const uint8_t item = uint8_t(reads.item());
    reads.send(name, [&](bool) {
        switch (code) {
        // The function lists: two bytes per function.
        case CODE_INPUT_LIST:
            return ask(code, nullptr, 0, 2 * int(n_input_functions));
        case CODE_OUTPUT_LIST:
            return ask(code, nullptr, 0, 2 * int(n_output_functions));
        // A record names its index, and its answer too.
        case CODE_READ_INPUT: case CODE_READ_OUTPUT: case CODE_READ_BYPASS:
            return ask(code, &item, 1, 1 + record_sizes[code - CODE_READ_INPUT]);
        default:
            return ask(code, nullptr, 0, 1);
        }
    });
}

void CKTQ_func_remap::write_step()
{
    const auto result = writes.step([this](bool) {
        const int g = writes.code() - CODE_WRITE_INPUT;
        const int item = writes.item();
        const uint8_t* records[] = {reinterpret_cast<const uint8_t*>(input_records.data()),
                                    reinterpret_cast<const uint8_t*>(output_records.data()),
                                    reinterpret_cast<const uint8_t*>(bypass_records.data())};
        uint8_t data[1 + sizeof(remap_bypass_record)] = {uint8_t(item)};
        std::memcpy(data + 1, records[g] + item * record_sizes[g], size_t(record_sizes[g]));
        // No room: it goes at the next poll.
        return ask(writes.code(), data, 1 + record_sizes[g], 1);
    });
    if (result == item_transfer::step_result::ended)
        end_write();
}

void CKTQ_func_remap::end_write()
{
    // The operator may write or read again; after "Загрузить" the tables are read.
    settings_fetch.needed = read_after ? 1 : 0;
    read_after = false;
}

void CKTQ_func_remap::poll_blob()
{
    if (!blob_travels()) {
        // Tables that cannot come as one blob are read again record by record.
        start_record_read();
        return;
    }
    // Given up after its tries (a switch-on or the page shown again asks
    // again); from then on the shared counter is left to the siblings. Its
    // start is logged once a series, as its end is.
    settings_fetch.answer_size = settings_size();
    settings_fetch.paced(fetch_counter);
}

void CKTQ_func_remap::page_shown()
{
    CKTQ_module_base::page_shown();
    reads.restart_if_given_up();
}

void CKTQ_func_remap::settings_lost()
{
    CKTQ_module_base::settings_lost();
    // A write paused by a switch-off does not go on into a device that may
    // have restarted: it ends with its failure text. A record still on its
    // way can no longer be answered.
    if (writes.active()) {
        log_message(QString::fromUtf8(transfer_failure), LOG_FAILURE);
        writes.leave();
    }
    reads.stop();
    read_after = false;
    structure_known = false;
    loaded = false;
}

void CKTQ_func_remap::settings_reloaded()
{
    CKTQ_module_base::settings_reloaded();
    // Records read or written before the load may no longer be the device's.
    if (writes.active() || reads.code() >= CODE_READ_INPUT)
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
    // Only the answer the step waits for: a copy or a late one changes nothing.
    if (!reads.take(reply.code))
        return;
    const int length = reply.code == CODE_INPUT_LIST    ? 2 * int(n_input_functions)
                       : reply.code == CODE_OUTPUT_LIST ? 2 * int(n_output_functions)
                                                        : 1;
    if (reply.length != length || (length && !reply.data)) {
        reads.wrong();
        return;
    }

    switch (reply.code) {
    case CODE_N_INPUTS:
        n_input_functions = reply.data[0];
        input_records.assign(n_input_functions, remap_input_record{});
        input_functions.assign(n_input_functions, remap_function_ref{});
        loaded = false;
        structure_known = false;
        log_message(QStringLiteral("получено количество входных функций"), LOG_SUCCESS);
        reads.next(CODE_INPUT_LIST, 0);
        return;
    case CODE_INPUT_LIST:
        if (reply.length)
            std::memcpy(input_functions.data(), reply.data, reply.length);
        log_message(QStringLiteral("получен список входных функций"), LOG_SUCCESS);
        reads.next(CODE_N_OUTPUTS, 0);
        return;
    case CODE_N_OUTPUTS:
        n_output_functions = reply.data[0];
        output_records.assign(n_output_functions, remap_output_record{});
        output_functions.assign(n_output_functions, remap_function_ref{});
        loaded = false;
        log_message(QStringLiteral("получено количество выходных функций"), LOG_SUCCESS);
        reads.next(CODE_OUTPUT_LIST, 0);
        return;
    case CODE_OUTPUT_LIST:
        if (reply.length)
            std::memcpy(output_functions.data(), reply.data, reply.length);
        log_message(QStringLiteral("получен список выходных функций"), LOG_SUCCESS);
        reads.next(CODE_N_BYPASSES, 0);
        return;
    default:
        n_bypasses = reply.data[0];
        bypass_records.assign(n_bypasses, remap_bypass_record{});
        loaded = false;
        structure_known = true;
        ++structure_reads;
        log_message(QStringLiteral("получено количество функций байпаса"), LOG_SUCCESS);
        // The blob at the next paced poll, or record by record.
        reads.finish();
        if (!blob_travels())
            start_record_read();
        return;
    }
}

void CKTQ_func_remap::take_blob(const record_descriptor& reply)
{
    // Only a blob a fetch asked for: one nobody asked for would replace the
    // tables and the operator's unsent edits.
    if (!settings_fetch.take_answer() || !transfer_idle() || !structure_known || !settings_fetch.asked()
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
    // A late answer of an earlier record's ask, or a copy, is not taken.
    if (!reads.take(reply.code))
        return;
    const int g = reply.code - CODE_READ_INPUT;
    const int item = reads.item();
    // An answer names its record: one for another record is asked again.
    if (reply.length != 1 + record_sizes[g] || !reply.data || reply.data[0] != item || item >= count_of(g)) {
        reads.wrong();
        return;
    }
    const uint8_t* fields = reply.data + 1;
    switch (g) {
    case INPUTS:
        std::memcpy(&input_records[size_t(item)], fields, sizeof(remap_input_record));
        log_message(QStringLiteral("получены настройки входного сигнала %1").arg(item), LOG_SUCCESS);
        break;
    case OUTPUTS:
        std::memcpy(&output_records[size_t(item)], fields, sizeof(remap_output_record));
        log_message(QStringLiteral("получены настройки выходного сигнала %1").arg(item), LOG_SUCCESS);
        break;
    default:
        std::memcpy(&bypass_records[size_t(item)], fields, sizeof(remap_bypass_record));
        log_message(QStringLiteral("получены настройки сигнала байпаса %1").arg(item), LOG_SUCCESS);
        break;
    }
    int next_group = 0, next_item = 0;
    if (record_after(g, item, next_group, next_item)) {
        reads.next(uint8_t(CODE_READ_INPUT + next_group), next_item);
        return;
    }
    reads.finish();
    finish_transfer(false);
}

void CKTQ_func_remap::take_record_ack(const record_descriptor& reply)
{
    // Only a record write that waits takes an acknowledgement, so a copy or
    // an answer after its wait logs nothing; its own record's text also when
    // the transfer has left the write since.
    const item_transfer::answer a = writes.take(reply);
    if (a.outcome == ack_outcome::none)
        return;
    const int g = reply.code - CODE_WRITE_INPUT;
    static const char* const accepted[] = {"настройки входного сигнала %1 записаны",
                                           "настройки выходного сигнала %1 записаны",
                                           "настройки сигнала байпаса %1 записаны"};
    static const char* const refused[] = {"ошибка записи настроек входного сигнала %1",
                                          "ошибка записи настроек выходного сигнала %1",
                                          "ошибка записи настроек сигнала байпаса %1"};
    const QString n = QString::number(a.item);
    const bool ok = a.outcome == ack_outcome::accepted;
    log_message(QString::fromUtf8(ok ? accepted[g] : refused[g]).arg(n), ok ? LOG_SUCCESS : LOG_FAILURE);
    if (a.left)
        return;
    if (!ok) {
        writes.refused();   // the same record again
        return;
    }
    int next_group = 0, next_item = 0;
    if (record_after(g, a.item, next_group, next_item)) {
        writes.next(uint8_t(CODE_WRITE_INPUT + next_group), next_item);
        return;
    }
    writes.finish();
    finish_transfer(true);
}

bool CKTQ_func_remap::record_after(int g, int item, int& next_group, int& next_item) const
{
    if (item + 1 < count_of(g)) {
        next_group = g;
        next_item = item + 1;
        return true;
    }
    for (int next = g + 1; next <= BYPASSES; ++next)
        if (count_of(next) != 0) {
            next_group = next;
            next_item = 0;
            return true;
        }
    return false;
}

void CKTQ_func_remap::finish_transfer(bool writing)
{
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
    // Its start, as its end, once a read.
    log_message(QString::fromUtf8(settings_fetch.kind().queued), LOG_QUEUED);
    log_message(record_by_record_read, LOG_INFO);
    for (int g = INPUTS; g <= BYPASSES; ++g)
        if (count_of(g) != 0) {
            reads.begin(uint8_t(CODE_READ_INPUT + g), 0);
            return;
        }
    reads.stop();
    finish_transfer(false);   // nothing to read
}

void CKTQ_func_remap::start_record_write()
{
    reads.stop();
    for (int g = INPUTS; g <= BYPASSES; ++g)
        if (count_of(g) != 0) {
            writes.begin(uint8_t(CODE_WRITE_INPUT + g));
            return;
        }
    finish_transfer(true);
}

void CKTQ_func_remap::update_settings()
{
    // Nothing to read before the structure is known, nor during a transfer.
    if (settings_fetch.needed || !structure_known)
        return;
    if (blob_travels()) {
        settings_fetch.answer_size = settings_size();
        request_settings();
        return;
    }
    settings_fetch.needed = 1;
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
