/*
 * Runs a BiSS register write or read as a chain of requests, one stage at a time. start() checks
 * and stores the request, step() sends what the current state calls for, and take_reply() moves
 * the state on when the answer fits. A write loads the registers into the device, starts the
 * operation, waits out the busy bits and asks for the result; a read starts, waits, asks for the
 * result and then fetches the registers. finish() ends either kind, whether done, refused or given
 * up. Register values pass through register_image.
 */
#include "modules/sensor/biss_transfer.h"

#include "framework/system_log.h"

#include <cstring>

request_rules biss_transfer::command_rules()
{
    return request_rules::command(answer_ticks);
}

request_rules biss_transfer::read_rules()
{
    request_rules r;
    r.wait = 22;
    return r;
}

request_rules biss_transfer::busy_rules()
{
    return request_rules::command(200);
}

biss_transfer::biss_transfer(link_clock& c) : clock(c), transfer_state(IDLE), image_updated(0)
{
    std::memset(register_request, 0, sizeof(register_request));
    std::memset(register_image, 0, sizeof(register_image));
}

// The bytes are slave, operation, address and count. Address 120 with count 8 reaches 128 and
// passes, with count 9 it does not; count 0 passes.
bool biss_transfer::start(const uint8_t request[4])
{
    const int slave = request[0], op = request[1], address = request[2], count = request[3];
    // The refusal comes before the copy, so the request of a running transfer stays intact.
    if (slave > 7 || op > 3 || running())
        return false;
    // The image holds 128 registers; nothing beyond it is sent or filled.
    if (address > 127 || count > 128 || address + count > 128)
        return false;
    std::memcpy(register_request, request, sizeof(register_request));
    switch (op) {
    case OPERATION_WRITE:
        transfer_state = WRITE_LOAD;
        break;
    case OPERATION_READ:
        transfer_state = READ_START;
        break;
    default:
        // Another operation value starts nothing: the state stays as it was, though start() still
        // returns true.
        register_request[1] = 0;
        break;
    }
    return true;
}

void biss_transfer::ask_step(__ktq_submodule::CKTQ_submodule_base& s, bounded_request& r, uint8_t code,
                             const void* data, int length, const char* text)
{
    // A failed ask() returns before the log line, so the text appears only for a request that went
    // out, and only for its first sending.
    r.send(s.name, [&](bool first) {
        // A register read answers its registers; every other step a byte or
        // the 10-byte position.
        if (!s.ask(code, data, length, code == CODE_FETCH_REGISTERS ? count() : 10))
            return false;
        if (first)
            s.log_message(QString::fromUtf8(text), LOG_INFO);
        return true;
    });
    if (r.given_up())
        finish();
}

// Leaves address, count, the image and image_updated alone. Messages that depend on the state have
// to come before this call.
void biss_transfer::finish()
{
    transfer_state = IDLE;
    register_request[1] = 0;
    // The transfer may end at any stage, so the four requests and the busy wait are all stopped; a
    // late answer then fails the state checks in take_reply().
    load_request.stop();
    start_request.stop();
    result_request.stop();
    fetch_request.stop();
    busy_wait.stop();
}

void biss_transfer::fail(__ktq_submodule::CKTQ_submodule_base& s)
{
    s.log_message(QStringLiteral("операция завершилась неудачно"), LOG_FAILURE);
    finish();
}

// Each step that sends starts its request and goes on in its wait state,
// which sends it, asks again or ends the transfer.
void biss_transfer::step(__ktq_submodule::CKTQ_submodule_base& s)
{
    switch (transfer_state) {
    case WRITE_LOAD:
        // The request is started on entry only; later calls land in the wait state and continue
        // it. The fallthrough lets the first sending happen in this same call.
        load_request.start();
        transfer_state = WRITE_LOAD_WAIT;
        [[fallthrough]];
    case WRITE_LOAD_WAIT: {
        uint8_t data[130];
        data[0] = address();
        data[1] = count();
        // Rebuilt from the image at each call. Address 16 with count 4 gives the bytes 16, 4 and
        // registers 16 to 19, six in all.
        std::memcpy(data + 2, register_image + address(), count());
        ask_step(s, load_request, CODE_LOAD_REGISTERS, data, count() + 2,
            "загрузка значений регистров датчика в память устройства...");
        break;
    }
    case WRITE_START:
        start_request.start();
        transfer_state = WRITE_START_WAIT;
        [[fallthrough]];
    case WRITE_START_WAIT:
        // All four request bytes go out, so the operation in byte 1 must stay set through the load
        // stage.
        ask_step(s, start_request, CODE_START_OPERATION, register_request, 4,
            "запрос на выполнение команды записи значений регистров в память датчика...");
        break;
    case WRITE_RESULT:
        result_request.start();
        transfer_state = WRITE_RESULT_WAIT;
        [[fallthrough]];
    case WRITE_RESULT_WAIT:
        ask_step(s, result_request, CODE_OPERATION_RESULT, nullptr, 0,
            "запрос результата выполнения команды записи значений регистров в память датчика...");
        break;
    case READ_START:
        start_request.start();
        transfer_state = READ_START_WAIT;
        [[fallthrough]];
    case READ_START_WAIT:
        ask_step(s, start_request, CODE_START_OPERATION, register_request, 4,
            "запрос на выполнение команды чтения значений регистров датчика в память устройства...");
        break;
    case READ_RESULT:
        result_request.start();
        transfer_state = READ_RESULT_WAIT;
        [[fallthrough]];
    case READ_RESULT_WAIT:
        ask_step(s, result_request, CODE_OPERATION_RESULT, nullptr, 0,
            "запрос результата выполнения команды чтения значений регистров датчика в память устройства...");
        break;
    case READ_FETCH:
        fetch_request.start();
        transfer_state = READ_FETCH_WAIT;
        [[fallthrough]];
    case READ_FETCH_WAIT: {
        const uint8_t data[2] = {address(), count()};
        ask_step(s, fetch_request, CODE_FETCH_REGISTERS, data, 2, "загрузка значений регистров датчика на ПК...");
        break;
    }
    case WRITE_BUSY:
    case READ_BUSY:
        // No request is passed along here: the state moves on when take_reply() sees a position
        // with clear busy bits, or the transfer ends when the wait gives up.
        busy_wait.step(s.name);
        if (busy_wait.given_up())
            finish();
        break;
    default:
        break;
    }
}

// True means the code is one the transfer handles, even when the answer is ignored; false leaves
// it to the caller.
bool biss_transfer::take_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply)
{
    const bool one_byte = reply.length == 1 && reply.data;
    switch (reply.code) {
    case CODE_POSITION:
        // Busy bits 13 to 15 of the status word clear: the device is done.
        if (reply.length != 10 || !reply.data || (reply.data[9] & 0xE0) || !busy_wait.expecting())
            return true;
        // Byte 9 is the high byte of the status word: 0x20 there still means busy, 0x1F does not.
        if (transfer_state == WRITE_BUSY) {
            busy_wait.answered();
            // Clear busy bits say that the device has stopped, not that it succeeded, so the
            // result is asked for next.
            transfer_state = WRITE_RESULT;
            s.log_message(QStringLiteral("запись значений регистров в память датчика завершена"),
                          LOG_SUCCESS);
        } else if (transfer_state == READ_BUSY) {
            busy_wait.answered();
            transfer_state = READ_RESULT;
            s.log_message(QStringLiteral("чтение значений регистров датчика в память устройства завершено"),
                          LOG_SUCCESS);
        }
        return true;
    case CODE_LOAD_REGISTERS:
        // A command's answer of another length is not taken: the command ends
        // when its wait is over, it is never sent again unasked.
        if (!load_request.take_answer() || !one_byte || transfer_state != WRITE_LOAD_WAIT)
            return true;
        load_request.answered();
        if (reply.data[0] == ACK_ACCEPTED) {
            s.log_message(QStringLiteral("значения регистров записаны в память устройства"), LOG_SUCCESS);
            transfer_state = WRITE_START;
        } else {
            s.log_message(QStringLiteral("попытка записи значений регистров в память устройства отвергнута"),
                          LOG_FAILURE);
            finish();
        }
        return true;
    case CODE_START_OPERATION:
        if (!start_request.take_answer() || !one_byte
            || (transfer_state != WRITE_START_WAIT && transfer_state != READ_START_WAIT))
            return true;
        start_request.answered();
        if (reply.data[0] == ACK_ACCEPTED) {
            // The busy wait begins at acceptance; positions that came earlier change nothing, as
            // the state was not yet a busy one.
            busy_wait.start_sent(clock.stamp());
            if (transfer_state == WRITE_START_WAIT) {
                transfer_state = WRITE_BUSY;
                s.log_message(QStringLiteral("запрос на выполнение команды записи значений регистров в память датчика принят"),
                              LOG_SUCCESS);
                s.log_message(QStringLiteral("ожидание завершения операции записи значений регистров в память датчика..."),
                              LOG_INFO);
            } else {
                transfer_state = READ_BUSY;
                s.log_message(QStringLiteral("запрос на выполнение команды чтения значений регистров датчика в память устройства принят"),
                              LOG_SUCCESS);
                s.log_message(QStringLiteral("ожидание завершения операции чтения значений регистров датчика в память устройства..."),
                              LOG_INFO);
            }
        } else {
            if (transfer_state == READ_START_WAIT)
                s.log_message(QStringLiteral("запрос на выполнение команды чтения значений регистров датчика в память устройства отклонен"),
                              LOG_FAILURE);
            else
                s.log_message(QStringLiteral("запрос на выполнение команды записи значений регистров в память датчика отклонен"),
                              LOG_FAILURE);
            finish();
        }
        return true;
    case CODE_OPERATION_RESULT:
        if (!result_request.take_answer()
            || (transfer_state != WRITE_RESULT_WAIT && transfer_state != READ_RESULT_WAIT))
            return true;
        if (!one_byte) {
            // Unlike the commands above, an answer of the wrong length is reported to the request;
            // the state stays, so step() carries on with it.
            result_request.wrong();
            return true;
        }
        result_request.answered();
        if (reply.data[0] == RESULT_DONE) {
            s.log_message(QStringLiteral("операция завершилась успешно"), LOG_SUCCESS);
            // After a successful read the registers are still only in the device; a write has
            // nothing left to do.
            if (transfer_state == READ_RESULT_WAIT)
                transfer_state = READ_FETCH;
            else
                finish();
        } else {
            fail(s);
        }
        return true;
    case CODE_FETCH_REGISTERS:
        if (!fetch_request.take_answer() || transfer_state != READ_FETCH_WAIT)
            return true;
        if (reply.length != count() || (reply.length && !reply.data)
            || address() + reply.length > int(sizeof(register_image))) {
            fetch_request.wrong();
            return true;
        }
        // An empty answer is valid for count 0 and may come without a data pointer.
        if (reply.length)
            std::memcpy(register_image + address(), reply.data, reply.length);
        s.log_message(QStringLiteral("значение регистров датчика загружены на ПК"), LOG_SUCCESS);
        // Set only after the copy; finish() does not clear it, so it outlasts the transfer.
        image_updated = 1;
        finish();
        return true;
    default:
        return false;
    }
}

// Settings go to the caller's block and acknowledgement check, other codes to the transfer. The
// result of take_reply() is dropped, so an unknown code is ignored.
void biss_transfer::take_encoder_reply(__ktq_submodule::CKTQ_submodule_base& s,
                                       const record_descriptor& reply, uint8_t* block, int size)
{
    switch (reply.code) {
    case request_codes::CODE_SUBMODULE_SETTINGS:
        s.settings_fetch.take_block(reply, block, size);
        break;
    case request_codes::CODE_WRITE_SUBMODULE_SETTINGS:
        s.check_ack(reply, QStringLiteral("настройка установлены"),
                    QStringLiteral("в изменении настроек отказано"));
        break;
    default:
        take_reply(s, reply);
        break;
    }
}
