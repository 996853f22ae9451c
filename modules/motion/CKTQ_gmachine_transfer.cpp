// The program image of the whole program memory and its page-by-page transfer.
#include "modules/motion/CKTQ_gmachine.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"
#include "link/crc16.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_gmachine {

bool CKTQ_gmachine::build_program_image(const char* const* texts, uint8_t count)
{
    // A known geometry is one the image format carries (geometry_fits).
    if (settings_fetch.needed || !geometry_known()) {
        log_message(QStringLiteral("необходимо дождаться окончания получения параметров модуля"), LOG_FAILURE);
        return false;
    }
    if (machine_state != 0) {
        log_message(QStringLiteral("для изменения кода программы необходимо остановить выполнение текущей"),
                    LOG_FAILURE);
        return false;
    }
    if (upload.active()) {
        log_message(QStringLiteral("необходимо дождаться окончания выполнения предыдущей записи"), LOG_FAILURE);
        return false;
    }
    if (max_programs < count) {
        log_message(QStringLiteral("модуль позволяет одновременно хранить до %1 программ").arg(max_programs),
                    LOG_FAILURE);
        return false;
    }
    const int directory_size = int(max_programs) * directory_entry_size;
    // The directory travels in one record, both ways.
    if (!block_travels(link, directory_size)) {
        log_message(QStringLiteral("размер структуры программ превышает размер пакета управления"), LOG_FAILURE);
        return false;
    }

    // Built aside: a refused set leaves the image as it was.
    std::vector<uint8_t> built(image.size(), 0);
    const int64_t page = page_size;
    int64_t pages_free = int64_t(page_count()) - 1;
    int64_t next_page = 1;
    for (int slot = 0; slot < count; ++slot) {
        const char* text = texts[slot];
        const int64_t length = int64_t(std::strlen(text));
        const int64_t pages = (length + 2 + page - 1) / page;
        if (pages > pages_free) {
            log_message(QStringLiteral("размер вводимых программ превышает допустимый объем"), LOG_FAILURE);
            return false;
        }
        uint8_t* at = built.data() + next_page * page;
        std::memcpy(at, text, size_t(length));
        qToLittleEndian<quint16>(crc16_modbus(reinterpret_cast<const uint8_t*>(text), int(length)), at + length);
        uint8_t* entry = built.data() + slot * directory_entry_size;
        qToLittleEndian<quint32>(quint32(length), entry);
        qToLittleEndian<quint16>(quint16(next_page), entry + 4);
        pages_free -= pages;
        next_page += pages;
    }
    qToLittleEndian<quint16>(crc16_modbus(built.data(), directory_size), built.data() + directory_size);

    image.swap(built);
    write_page = 1;
    write_chunk = 0;
    upload.begin(CODE_CHUNK);
    log_message(QStringLiteral("запись кода программы в энергонезависимую память устройства..."), LOG_INFO);
    return true;
}

size_t CKTQ_gmachine::chunk_offset() const
{
    return size_t(write_page) * page_size + size_t(write_chunk) * chunk_size;
}

bool CKTQ_gmachine::transfer_step()
{
    using result = item_transfer::step_result;
    const result r = upload.step([this](bool first) { return push_transfer_record(first); });
    // Nothing else while the step's answer is awaited.
    return r == result::sent || !upload.awaiting();
}

bool CKTQ_gmachine::push_transfer_record(bool first)
{
    switch (upload.code()) {
    case CODE_CHUNK: {
        uint8_t data[1 + chunk_size];
        data[0] = write_chunk;
        std::memcpy(data + 1, image.data() + chunk_offset(), chunk_size);
        return transfer_push(CODE_CHUNK, data, sizeof(data), false);
    }
    case CODE_WRITE_PAGE:
        return transfer_push(CODE_WRITE_PAGE, &write_page, 1, first, QStringLiteral("запись страницы %1...").arg(write_page));
    case CODE_DIRECTORY:
        return transfer_push(CODE_DIRECTORY, image.data(), int(max_programs) * directory_entry_size, first,
                             QStringLiteral("запись структуры программ в энергонезависимую память устройства..."));
    default:
        return transfer_push(CODE_VALIDATE, nullptr, 0, first, QStringLiteral("валидация записанных программ..."));
    }
}

bool CKTQ_gmachine::transfer_push(uint8_t code, const void* data, int length, bool first, const QString& text)
{
    // Every step is answered with one byte, awaited by the transfer; its
    // text is said at its first send only.
    if (!ask(code, data, length, 1))
        return false;
    if (first && !text.isEmpty())
        log_message(text, LOG_INFO);
    return true;
}

void CKTQ_gmachine::take_transfer_answer(const record_descriptor& reply)
{
    // Each answer only in the step that waits for it: a stray, late or
    // repeated one does nothing.
    const item_transfer::answer a = upload.take(reply);
    if (a.outcome == ack_outcome::none) {
        // A chunk's or the validation's answer of another length ends the
        // transfer; the page's and the directory's leave it waiting.
        if ((reply.code == CODE_CHUNK || reply.code == CODE_VALIDATE) && !is_ack(reply)
            && upload.take_other(reply.code))
            upload.end_with(reply.code == CODE_CHUNK
                                ? "ошибка при записи кода программы в энергонезависимую память устройства"
                                : "ошибка при записи программы");
        return;
    }
    if (a.left)
        return;
    // A refused page or directory ends the transfer; any answer to a chunk
    // counts as received.
    if (a.outcome != ack_outcome::accepted && (reply.code == CODE_WRITE_PAGE || reply.code == CODE_DIRECTORY)) {
        upload.end_with("ошибка при записи программы");
        return;
    }
    switch (reply.code) {
    case CODE_CHUNK:
        ++write_chunk;
        upload.next(write_chunk == page_size / chunk_size ? CODE_WRITE_PAGE : CODE_CHUNK, write_page);
        break;
    case CODE_WRITE_PAGE:
        log_message(QStringLiteral("ОК"), LOG_SUCCESS);
        write_chunk = 0;
        ++write_page;
        upload.next(int(write_page) < page_count() ? CODE_CHUNK : CODE_DIRECTORY, write_page);
        break;
    case CODE_DIRECTORY:
        log_message(QStringLiteral("структура программ успешно записана"), LOG_SUCCESS);
        upload.next(CODE_VALIDATE, 0);
        break;
    default:
        if (reply.data[0] != 0) {
            upload.end_with("исходный код программ записан с ошибками");
            return;
        }
        upload.finish();
        log_message(QStringLiteral("программы успешно записаны в память устройства"), LOG_SUCCESS);
        break;
    }
}

} // namespace __ktq_m_gmachine
