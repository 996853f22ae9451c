#include "modules/comm/CKTQ_sm_rs485_modbus.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_sm_rs485_modbus {

uint32_t CKTQ_sm_rs485_modbus::settings_poll_counter = 0;

namespace {
const uint8_t default_settings[CKTQ_sm_rs485_modbus::settings_size] = {
    0x00, 0xF7, 0x64, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x04, 0x00};

const char* const exchange_failed = "во время операции обмена произошла ошибка";

uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void put_be16(request_cursor& c, uint16_t v)
{
    c.bytes[c.position++] = uint8_t(v >> 8);
    c.bytes[c.position++] = uint8_t(v & 0xFF);
}

request_rules status_rules()
{
    request_rules r;
    r.most_sends = CKTQ_sm_rs485_modbus::status_most_sends;
    // "Not ready yet" is an answer, not a loss: asked again at the next poll,
    // bounded by the status asks alone.
    r.refusable = true;
    return r;
}
} // namespace

CKTQ_sm_rs485_modbus::CKTQ_sm_rs485_modbus(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_submodule_base(QStringLiteral("Modbus"), t, l, i, ud),
      status_request(clock_of(l), exchange_failed, status_rules()),
      reply_request(clock_of(l), exchange_failed)
{
    settings_fetch.answer_size = settings_size;
    std::memcpy(settings, default_settings, sizeof settings);
}

int CKTQ_sm_rs485_modbus::max_count(uint32_t function)
{
    // One record each way: a request or a reply of n data bytes travels while n <= 235.
    switch (function) {
    case FN_READ_HOLDING_REGISTERS: case FN_READ_INPUT_REGISTERS:
        return 116;   // reply: slave, function, byte count, 2 per register
    case FN_WRITE_REGISTERS:
        return 112;   // request: 10 header bytes, 2 per register
    case FN_WRITE_COIL: case FN_WRITE_REGISTER:
        return 1;
    default:
        return 255;   // the count is one byte; coils pack 8 to a byte
    }
}

bool CKTQ_sm_rs485_modbus::writes(uint32_t function)
{
    return function == FN_WRITE_COIL || function == FN_WRITE_REGISTER || function == FN_WRITE_COILS
        || function == FN_WRITE_REGISTERS;
}

QString CKTQ_sm_rs485_modbus::result_text(int32_t code)
{
    switch (code) {
    case RESULT_BAD_FUNCTION: return QStringLiteral("Результат:\nневерная функция");
    case RESULT_BAD_ADDRESS: return QStringLiteral("Результат:\nневерный адрес");
    case RESULT_BAD_REGISTER: return QStringLiteral("Результат:\nневерный регистр");
    case RESULT_DEVICE_FAILURE: return QStringLiteral("Результат:\nвнутренняя ошибка устройства");
    case RESULT_SLOW_DEVICE: return QStringLiteral("Результат:\nмедленное устройство");
    case RESULT_DEVICE_BUSY: return QStringLiteral("Результат:\nустройство занято");
    case RESULT_BAD_PROGRAM_FUNCTION: return QStringLiteral("Результат:\nневерная программная\nфункция");
    case RESULT_DEVICE_BROKEN: return QStringLiteral("Результат:\nустройство сломалось");
    case RESULT_TIMEOUT: return QStringLiteral("Результат:\nпревышен таймаут\nожидания");
    case RESULT_CRC_ERROR: return QStringLiteral("Результат:\nошибка CRC");
    case RESULT_SUCCESS: return QStringLiteral("Результат:\nуспех");
    case RESULT_LINE_ERROR: return QStringLiteral("Результат:\nошибка линии");
    case RESULT_OTHER_SLAVE: return QStringLiteral("Результат:\nневерное устройство");
    default: return QStringLiteral("Результат: неизвестен");
    }
}

void CKTQ_sm_rs485_modbus::pack_coils(int first, int count, request_cursor& c)
{
    const int bytes = (count + 7) / 8;
    put_be16(c, uint16_t(count));
    c.bytes[c.position++] = uint8_t(bytes);
    for (int b = 0; b < bytes; ++b) {
        uint8_t v = 0;
        for (int bit = 0; bit < 8; ++bit) {
            const int k = b * 8 + bit;
            if (k < count && values[first + k] != 0)
                v |= uint8_t(1u << bit);
        }
        c.bytes[c.position++] = v;
    }
}

void CKTQ_sm_rs485_modbus::pack_registers(int first, int count, request_cursor& c)
{
    put_be16(c, uint16_t(count));
    c.bytes[c.position++] = uint8_t(2 * count);
    for (int k = 0; k < count; ++k)
        put_be16(c, values[first + k]);
}

void CKTQ_sm_rs485_modbus::build_master_request(const master_request_params& p)
{
    request_slave = p.slave;
    request_function = p.function;
    request_start = p.start;
    request_count = p.count;
    auto_repeat = p.auto_repeat;
    // The area holds 122 registers; a larger count is carried as the largest
    // that fits, and request_count says so.
    if (request_function == FN_WRITE_REGISTERS && request_count > (request_area - 10) / 2)
        request_count = (request_area - 10) / 2;

    request_cursor c{request_bytes, 0};
    request_bytes[c.position++] = uint8_t(request_slave & 0xFF);
    for (int shift = 24; shift >= 0; shift -= 8)
        request_bytes[c.position++] = uint8_t(request_function >> shift);
    put_be16(c, request_start);
    switch (request_function) {
    case FN_READ_COILS: case FN_READ_DISCRETE_INPUTS:
    case FN_READ_HOLDING_REGISTERS: case FN_READ_INPUT_REGISTERS:
        request_bytes[c.position++] = request_count;
        break;
    case FN_WRITE_COIL:
        put_be16(c, values[0] != 0 ? 0xFF00 : 0x0000);
        break;
    case FN_WRITE_REGISTER:
        put_be16(c, values[0]);
        break;
    case FN_WRITE_COILS:
        pack_coils(0, request_count, c);
        break;
    case FN_WRITE_REGISTERS:
        pack_registers(0, request_count, c);
        break;
    default:
        break;
    }
    request_length = uint8_t(c.position);
    // A new transaction: the answers the one it replaces still waits for are
    // not its own. A submission of that one still unanswered ends with its
    // word all the same.
    status_request.stop();
    reply_request.stop();
    submissions_replaced = submissions_awaited;
    release_acks(CODE_MASTER_SUBMIT);
    master_request_state = MASTER_SUBMIT;
}

bool CKTQ_sm_rs485_modbus::parse_master_reply(const uint8_t* reply, int length)
{
    auto wrong_count = [this] {
        result_code = RESULT_BAD_REGISTER;
        return false;
    };
    if (!reply || length < 2)
        return wrong_count();
    const uint32_t function = reply[1];
    if (function != request_function) {
        if (function == (request_function | 0x80u)) {
            if (length < 3)
                return wrong_count();
            const uint8_t exception = reply[2];
            // Only the eight standard exceptions have a text; another code is no success.
            result_code = exception >= RESULT_BAD_FUNCTION && exception <= RESULT_DEVICE_BROKEN
                ? int32_t(exception) : int32_t(RESULT_UNKNOWN);
        } else {
            result_code = RESULT_BAD_FUNCTION;
        }
        return false;
    }
    switch (function) {
    case FN_READ_COILS: case FN_READ_DISCRETE_INPUTS: {
        if (length < 3)
            return wrong_count();
        const int bytes = reply[2];
        if (bytes != (request_count + 7) / 8 || length < 3 + bytes)
            return wrong_count();
        for (int k = 0; k < request_count; ++k)
            values[k] = (reply[3 + k / 8] >> (k % 8)) & 1;
        values_updated = 1;
        return true;
    }
    case FN_READ_HOLDING_REGISTERS: case FN_READ_INPUT_REGISTERS:
        if (length < 3 || reply[2] / 2 != request_count || length < 3 + 2 * request_count)
            return wrong_count();
        for (int k = 0; k < request_count; ++k)
            values[k] = be16(reply + 3 + 2 * k);
        values_updated = 1;
        return true;
    case FN_WRITE_COIL: case FN_WRITE_REGISTER:
        if (length < 4)
            return wrong_count();
        if (be16(reply + 2) != request_start) {
            result_code = RESULT_BAD_ADDRESS;
            return false;
        }
        return true;
    case FN_WRITE_COILS: case FN_WRITE_REGISTERS:
        if (length < 6)
            return wrong_count();
        if (be16(reply + 2) != request_start) {
            result_code = RESULT_BAD_ADDRESS;
            return false;
        }
        if (be16(reply + 4) != request_count)
            return wrong_count();
        return true;
    default:
        return true;
    }
}

void CKTQ_sm_rs485_modbus::end_transaction_failed()
{
    master_request_state = MASTER_IDLE;
    log_message(QString::fromUtf8(exchange_failed), LOG_FAILURE);
}

void CKTQ_sm_rs485_modbus::end_unknown()
{
    // Nothing of this transaction is known: the page shows no result of the one before.
    result_code = RESULT_UNKNOWN;
    stop_auto_repeat();
    master_request_state = MASTER_IDLE;
}

void CKTQ_sm_rs485_modbus::step_request(bounded_request& r, master_state waiting, uint8_t code,
                                        int answer)
{
    if (r.send(name, [&](bool) { return ask(code, nullptr, 0, answer); }))
        master_request_state = waiting;
    else if (r.given_up())
        end_unknown();
}

bool CKTQ_sm_rs485_modbus::submission_ended()
{
    // The line keeps their order, and every one waits as long: the oldest
    // answer or loss is the oldest submission's.
    --submissions_awaited;
    if (submissions_replaced > 0) {
        --submissions_replaced;
        return false;
    }
    return master_request_state == MASTER_AWAIT_ACCEPT;
}

void CKTQ_sm_rs485_modbus::write_lost(uint8_t code)
{
    if (code == CODE_MASTER_SUBMIT && submission_ended())
        end_unknown();
}

void CKTQ_sm_rs485_modbus::poll()
{
    settings_fetch.paced(settings_poll_counter);
    error_read.poll(*this);
    switch (master_request_state) {
    case MASTER_SUBMIT:
        // One that found no room goes at the next poll.
        if (ask(CODE_MASTER_SUBMIT, request_bytes, request_length, 1)) {
            expect_ack(CODE_MASTER_SUBMIT, ack_wait{exchange_failed});
            ++submissions_awaited;
            master_request_state = MASTER_AWAIT_ACCEPT;
        }
        break;
    case MASTER_POLL_STATUS:
    case MASTER_AWAIT_STATUS:
        // A result not ready yet is asked again, not for ever.
        step_request(status_request, MASTER_AWAIT_STATUS, CODE_MASTER_STATUS, 4);
        break;
    case MASTER_FETCH_REPLY:
    case MASTER_AWAIT_REPLY:
        // The slave's reply, as long as the request made it: room for the largest.
        step_request(reply_request, MASTER_AWAIT_REPLY, CODE_MASTER_REPLY, largest_answer(link));
        break;
    default:
        break;
    }
}

void CKTQ_sm_rs485_modbus::process_reply(const record_descriptor& r)
{
    if (take_settings_reply(r, settings, settings_size))
        return;
    switch (r.code) {
    case CODE_ERROR_COUNTER:
        // Only the answer of a read the page asked for and still waits for.
        if (error_read.take(r) == operator_read::answer::value) {
            error_counter = qFromLittleEndian<quint32>(r.data);
            log_message(QStringLiteral("значение счетчика ошибок обновлено"), LOG_SUCCESS);
        }
        break;
    case CODE_RESET_ERRORS:
        if (check_ack(r, QStringLiteral("значение счетчика ошибок сброшено"),
                      QStringLiteral("в сбросе счетчика ошибок отказано")))
            error_counter = 0;
        break;
    // Master replies count only while their step waits for them: a late
    // answer of a transaction the operator replaced must not end the new one,
    // nor a copy move a step twice.
    case CODE_MASTER_SUBMIT: {
        const ack_outcome outcome = take_ack(r);
        if (outcome == ack_outcome::none || !submission_ended())
            break;
        if (outcome == ack_outcome::refused) {
            // Refused: nothing ran on the line, and the status still holds the
            // transaction before it, so nothing is asked after the refusal. A
            // repeating request stops too, and says why, as a lost wait does.
            end_unknown();
            log_message(QStringLiteral("запрос отклонен"), LOG_FAILURE);
            break;
        }
        if (!auto_repeat)
            log_message(QStringLiteral("запрос одобрен"), LOG_SUCCESS);
        // The line keeps the answers' order: whatever was asked before the
        // submission has been answered or lost by now.
        status_request.overtaken();
        reply_request.overtaken();
        status_request.start();
        master_request_state = MASTER_POLL_STATUS;
        break;
    }
    case CODE_MASTER_STATUS:
        if (!status_request.take_answer())
            break;
        if (r.length != 4) {
            // Not ready yet: asked again, counted against the status tries.
            status_request.wrong();
            master_request_state = MASTER_POLL_STATUS;
            break;
        }
        status_request.answered();
        result_code = qFromLittleEndian<qint32>(r.data);
        if (result_code == RESULT_SUCCESS) {
            reply_request.start();
            master_request_state = MASTER_FETCH_REPLY;
        } else if (auto_repeat) {
            master_request_state = MASTER_SUBMIT;
        } else {
            end_transaction_failed();
        }
        break;
    case CODE_MASTER_REPLY: {
        if (!reply_request.take_answer())
            break;
        reply_request.answered();
        bool accepted = false;
        if (r.length == 0)
            result_code = RESULT_BAD_REGISTER;
        else if (r.data[0] != uint8_t(request_slave & 0xFF))
            result_code = RESULT_OTHER_SLAVE;
        else
            accepted = parse_master_reply(r.data, r.length);
        if (accepted && !auto_repeat)
            log_message(QStringLiteral("операция обмена завершилась успешно"), LOG_SUCCESS);
        master_request_state = auto_repeat ? MASTER_SUBMIT : MASTER_IDLE;
        break;
    }
    default:
        break;
    }
}

} // namespace __ktq_sm_rs485_modbus
