#include "modules/sensor/biss_transfer.h"

#include "framework/system_log.h"

#include <cstring>

biss_transfer::biss_transfer()
    : transfer_state(IDLE), wait_polls(0), repeats(0), image_updated(0)
{
    std::memset(register_request, 0, sizeof(register_request));
    std::memset(register_image, 0, sizeof(register_image));
}

bool biss_transfer::start(const uint8_t request[4])
{
    const int slave = request[0], op = request[1], address = request[2], count = request[3];
    if (slave > 7 || op > 3 || running())
        return false;
    // The image holds 128 registers; nothing beyond it is sent or filled.
    if (address > 127 || count > 128 || address + count > 128)
        return false;
    std::memcpy(register_request, request, sizeof(register_request));
    wait_polls = 0;
    repeats = 0;
    switch (op) {
    case 1:
        transfer_state = WRITE_LOAD;
        break;
    case 2:
        transfer_state = READ_START;
        break;
    default:
        register_request[1] = 0;
        break;
    }
    return true;
}

void biss_transfer::send(__ktq_submodule::CKTQ_submodule_base& s, uint8_t code, const void* data,
                         int length, const char* text, uint32_t next)
{
    // A request that did not fit is sent again after the answer wait.
    if (s.link)
        // A register read answers its registers; every other step a byte or
        // the 10-byte position.
        s.link->request(s.index, code, data, length, code == 63 ? count() : 10);
    s.log_message(QString::fromUtf8(text), LOG_INFO);
    wait_polls = 0;
    transfer_state = next;
}

void biss_transfer::finish()
{
    transfer_state = IDLE;
    register_request[1] = 0;
    wait_polls = 0;
    repeats = 0;
}

void biss_transfer::fail(__ktq_submodule::CKTQ_submodule_base& s)
{
    s.log_message(QStringLiteral("операция завершилась неудачно"), LOG_FAILURE);
    finish();
}

void biss_transfer::wait(__ktq_submodule::CKTQ_submodule_base& s, uint32_t resend)
{
    if (wait_polls < answer_wait) {
        ++wait_polls;
        return;
    }
    wait_polls = 0;
    if (repeats >= repeat_limit) {
        fail(s);
        return;
    }
    ++repeats;
    transfer_state = resend;
}

void biss_transfer::busy(__ktq_submodule::CKTQ_submodule_base& s)
{
    if (++wait_polls >= busy_limit)
        fail(s);
}

void biss_transfer::step(__ktq_submodule::CKTQ_submodule_base& s)
{
    switch (transfer_state) {
    case WRITE_LOAD: {
        uint8_t data[130];
        data[0] = address();
        data[1] = count();
        std::memcpy(data + 2, register_image + address(), count());
        send(s, 62, data, count() + 2, "загрузка значений регистров датчика в память устройства...",
             WRITE_LOAD_WAIT);
        break;
    }
    case WRITE_START:
        send(s, 64, register_request, 4,
             "запрос на выполнение команды записи значений регистров в память датчика...",
             WRITE_START_WAIT);
        break;
    case WRITE_RESULT:
        send(s, 65, nullptr, 0,
             "запрос результата выполнения команды записи значений регистров в память датчика...",
             WRITE_RESULT_WAIT);
        break;
    case READ_START:
        send(s, 64, register_request, 4,
             "запрос на выполнение команды чтения значений регистров датчика в память устройства...",
             READ_START_WAIT);
        break;
    case READ_RESULT:
        send(s, 65, nullptr, 0,
             "запрос результата выполнения команды чтения значений регистров датчика в память устройства...",
             READ_RESULT_WAIT);
        break;
    case READ_FETCH: {
        const uint8_t data[2] = {address(), count()};
        send(s, 63, data, 2, "загрузка значений регистров датчика на ПК...", READ_FETCH_WAIT);
        break;
    }
    case WRITE_LOAD_WAIT: wait(s, WRITE_LOAD); break;
    case WRITE_START_WAIT: wait(s, WRITE_START); break;
    case WRITE_RESULT_WAIT: wait(s, WRITE_RESULT); break;
    case READ_START_WAIT: wait(s, READ_START); break;
    case READ_RESULT_WAIT: wait(s, READ_RESULT); break;
    case READ_FETCH_WAIT: wait(s, READ_FETCH); break;
    case WRITE_BUSY:
    case READ_BUSY:
        busy(s);
        break;
    default:
        break;
    }
}

bool biss_transfer::take_reply(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply)
{
    const bool one_byte = reply.length == 1 && reply.data;
    switch (reply.code) {
    case 21:
        // Busy bits 13 to 15 of the status word clear: the device is done.
        if (reply.length != 10 || !reply.data || (reply.data[9] & 0xE0))
            return true;
        if (transfer_state == WRITE_BUSY) {
            transfer_state = WRITE_RESULT;
            repeats = 0;
            s.log_message(QStringLiteral("запись значений регистров в память датчика завершена"),
                          LOG_SUCCESS);
        } else if (transfer_state == READ_BUSY) {
            transfer_state = READ_RESULT;
            repeats = 0;
            s.log_message(QStringLiteral("чтение значений регистров датчика в память устройства завершено"),
                          LOG_SUCCESS);
        }
        return true;
    case 62:
        if (!one_byte || transfer_state != WRITE_LOAD_WAIT)
            return true;
        if (reply.data[0] == ACK_ACCEPTED) {
            s.log_message(QStringLiteral("значения регистров записаны в память устройства"), LOG_SUCCESS);
            transfer_state = WRITE_START;
            repeats = 0;
        } else {
            s.log_message(QStringLiteral("попытка записи значений регистров в память устройства отвергнута"),
                          LOG_FAILURE);
            finish();
        }
        return true;
    case 64:
        if (!one_byte || (transfer_state != WRITE_START_WAIT && transfer_state != READ_START_WAIT))
            return true;
        if (reply.data[0] == ACK_ACCEPTED) {
            wait_polls = 0;
            repeats = 0;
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
    case 65:
        if (!one_byte || (transfer_state != WRITE_RESULT_WAIT && transfer_state != READ_RESULT_WAIT))
            return true;
        if (reply.data[0] == 3) {
            s.log_message(QStringLiteral("операция завершилась успешно"), LOG_SUCCESS);
            if (transfer_state == READ_RESULT_WAIT) {
                transfer_state = READ_FETCH;
                repeats = 0;
            } else {
                finish();
            }
        } else {
            fail(s);
        }
        return true;
    case 63:
        if (transfer_state != READ_FETCH_WAIT || reply.length != count() || (reply.length && !reply.data))
            return true;
        if (address() + reply.length > int(sizeof(register_image)))
            return true;
        if (reply.length)
            std::memcpy(register_image + address(), reply.data, reply.length);
        s.log_message(QStringLiteral("значение регистров датчика загружены на ПК"), LOG_SUCCESS);
        image_updated = 1;
        finish();
        return true;
    default:
        return false;
    }
}

void biss_transfer::take_encoder_reply(__ktq_submodule::CKTQ_submodule_base& s,
                                       const record_descriptor& reply, uint8_t* block, int size)
{
    switch (reply.code) {
    case 9:
        s.take_settings_block(reply, block, size);
        break;
    case 10:
        s.check_ack(reply, QStringLiteral("настройка установлены"),
                    QStringLiteral("в изменении настроек отказано"));
        break;
    default:
        take_reply(s, reply);
        break;
    }
}
