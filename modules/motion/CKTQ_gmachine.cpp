#include "modules/motion/CKTQ_gmachine.h"

#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_gmachine {

uint32_t CKTQ_gmachine::settings_poll_counter = 0;
uint32_t CKTQ_gmachine::status_poll_counter = 0;

namespace {
// Built at program start; the module hands out references into them.
const QString input_names[] = {
    QStringLiteral("Стоп программы"),
    QStringLiteral("Старт программы"),
    QStringLiteral("Пауза программы"),
};
const QString output_names[] = {
    QStringLiteral("Ошибка выполнения программы"),
};
// The start-up questions in their order, with their answers' lengths.
struct startup_question
{
    CKTQ_gmachine::init_step step;
    uint8_t code;
    int length;
};
constexpr startup_question startup_questions[] = {
    {CKTQ_gmachine::INIT_MEMORY, CKTQ_gmachine::CODE_MEMORY_SIZE, 4},
    {CKTQ_gmachine::INIT_PAGE, CKTQ_gmachine::CODE_PAGE_SIZE, 4},
    {CKTQ_gmachine::INIT_PROGRAMS, CKTQ_gmachine::CODE_MAX_PROGRAMS, 1},
    {CKTQ_gmachine::INIT_PARAMETERS, CKTQ_gmachine::CODE_PARAMETER_COUNT, 1},
};
} // namespace

CKTQ_gmachine::CKTQ_gmachine(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Процессор g-кодов"), t, l, i, ud),
      init_state(INIT_START),
      memory_size(0),
      page_size(0),
      machine_state(0),
      run_result(0),
      cycle(0),
      frame_number(0),
      program_number(0),
      write_page(0),
      write_chunk(0),
      temp_param_value(0),
      temp_param_count(0),
      max_programs(0)
{
    input_functions = input_names;
    output_functions = output_names;
    settings_fetch.answer_size = settings_size;
    std::memset(settings, 0, sizeof(settings));
    qToLittleEndian<quint16>(1, settings + SET_CYCLES);
    settings[SET_REF_CAPTURE] = 2;
}

CKTQ_gmachine::~CKTQ_gmachine() = default;

int CKTQ_gmachine::page_count() const
{
    return page_size ? int(memory_size / page_size) : 0;
}

bool CKTQ_gmachine::geometry_fits(uint32_t memory, uint32_t page, uint8_t programs)
{
    // Chunks per page, page numbers and the directory record each travel in one byte.
    if (page < 128 || page > 32640 || page % chunk_size != 0)
        return false;
    const uint32_t pages = memory / page;
    if (pages < 2 || pages > 255)
        return false;
    return programs <= 31 && uint32_t(programs) * directory_entry_size + 2 <= page;
}

QByteArray CKTQ_gmachine::frame_string() const
{
    const int end = frame_text.indexOf('\0');
    return end < 0 ? frame_text : frame_text.left(end);
}

void CKTQ_gmachine::poll()
{
    if (state != 0 || !link)
        return;
    param_read.poll(*this);
    // A transfer under way goes on to its end first: settings marked unknown
    // meanwhile ("Загрузить", a switch-on) are fetched after it.
    if (!upload.active()) {
        // "Обновить" on a known block: its fetch is asked again until answered.
        if (!settings_fetch.needed)
            settings_fetch.refresh_step();
        // The geometry questions run to their end whatever else arrives: a
        // settings reply the operator asked for must not cut their wait short.
        // Once they have given up, such a page goes on without them.
        const bool starting = init_state < INIT_SETTINGS && !startup_request.given_up();
        if ((settings_fetch.needed || starting) && !startup_step())
            return;
    }
    if (!transfer_step())
        return;
    if (page_is_shown()) {
        static const uint8_t rotation[6] = {CODE_MACHINE_STATE, CODE_CYCLE, CODE_FRAME_NUMBER,
                                            CODE_PROGRAM_NUMBER, CODE_FRAME_TEXT, CODE_RUN_RESULT};
        const uint8_t code = rotation[status_poll_counter % 6];
        // The frame text has no fixed size; the others are one or two bytes.
        ask(code, nullptr, 0, code == CODE_FRAME_TEXT ? largest_answer(link) : 2, request_kind::read);
        ++status_poll_counter;
    }
}

void CKTQ_gmachine::page_shown()
{
    CKTQ_module_base::page_shown();
    startup_request.restart_if_given_up();
}

bool CKTQ_gmachine::ask_geometry(uint8_t code, int answer)
{
    bool due = false;
    startup_request.send(name, [&](bool) {
        due = true;
        return ask(code, nullptr, 0, answer);
    });
    return due;
}

void CKTQ_gmachine::next_startup_step(init_step step)
{
    init_state = step;
    if (step == INIT_SETTINGS)
        startup_request.answered();
    else
        startup_request.start();
}

bool CKTQ_gmachine::startup_step()
{
    switch (init_state) {
    case INIT_START:
        next_startup_step(INIT_MEMORY);
        return true;
    case INIT_SETTINGS:
        settings_fetch.paced(settings_poll_counter);
        return true;
    default: {
        const startup_question& q = startup_questions[init_state - INIT_MEMORY];
        return ask_geometry(q.code, q.length);
    }
    }
}

void CKTQ_gmachine::take_startup_answer(const record_descriptor& reply)
{
    // A question not yet asked has no ask its answer could close. Each other
    // answer closes its own: one of an earlier question's ask (a late one, a
    // copy) is dropped. Taken only by the step that waits for it; one of the
    // wrong length is asked again.
    const startup_question* q = startup_questions;
    while (q->code != reply.code)
        ++q;
    if (q->step > init_state || !startup_request.take_answer() || q->step != init_state)
        return;
    if (reply.length != q->length) {
        startup_request.wrong();
        return;
    }
    switch (reply.code) {
    case CODE_MEMORY_SIZE:
        memory_size = qFromLittleEndian<quint32>(reply.data);
        break;
    case CODE_PAGE_SIZE:
        page_size = qFromLittleEndian<quint32>(reply.data);
        break;
    case CODE_MAX_PROGRAMS:
        max_programs = reply.data[0];
        break;
    default:
        temp_param_count = reply.data[0];
        break;
    }
    next_startup_step(init_step(init_state + 1));
    if (reply.code == CODE_MAX_PROGRAMS)
        geometry_complete();
}

void CKTQ_gmachine::settings_lost()
{
    CKTQ_module_base::settings_lost();
    // What a restarted device holds of a transfer is unknown, and the geometry
    // is read only while none runs; a step's answer still on its way says
    // nothing after this text.
    if (upload.active())
        upload.end_with(unwritten);
    param_read.stop();
    startup_request.stop();
    init_state = INIT_START;
    // Unknown until read again in full: no upload goes on a geometry half
    // read, nor does one change under an upload.
    std::vector<uint8_t>().swap(image);
}

void CKTQ_gmachine::geometry_complete()
{
    // A geometry the image format cannot carry gets no image, so every
    // upload is refused.
    if (geometry_fits(memory_size, page_size, max_programs))
        image.assign(memory_size, 0);
    else
        std::vector<uint8_t>().swap(image);
}

void CKTQ_gmachine::process_reply(const record_descriptor& reply)
{
    const bool was_on = state == 0;
    if (take_state_reply(reply)) {
        // Switched on again after a geometry question gave up: it is asked again.
        if (!was_on && state == 0)
            startup_request.restart_if_given_up();
        return;
    }
    switch (reply.code) {
    case CODE_MODE:
        if (reply.length == 1)
            apply_mode(reply.data[0]);
        break;
    case CODE_SET_MODE:
        check_ack(reply, QStringLiteral("режим модуля изменен"), QStringLiteral("в изменении режима модуля отказано"));
        break;
    case CODE_SETTINGS:
        settings_fetch.take_block(reply, settings, settings_size);
        break;
    case CODE_WRITE_SETTINGS:
        check_ack(reply, QStringLiteral("настройки изменены"), QStringLiteral("в изменении настроек отказано"));
        break;
    case CODE_MACHINE_STATE:
        if (reply.length == 1)
            machine_state = reply.data[0];
        break;
    case CODE_RUN_RESULT:
        if (reply.length == 1)
            run_result = reply.data[0];
        break;
    case CODE_CYCLE:
        if (reply.length == 2)
            cycle = qFromLittleEndian<quint16>(reply.data);
        break;
    case CODE_FRAME_NUMBER:
        if (reply.length == 2)
            frame_number = qFromLittleEndian<quint16>(reply.data);
        break;
    case CODE_FRAME_TEXT:
        frame_text = QByteArray(reinterpret_cast<const char*>(reply.data), reply.length);
        break;
    case CODE_PROGRAM_NUMBER:
        if (reply.length == 1)
            program_number = reply.data[0];
        break;
    case CODE_MEMORY_SIZE:
    case CODE_PAGE_SIZE:
    case CODE_MAX_PROGRAMS:
    case CODE_PARAMETER_COUNT:
        take_startup_answer(reply);
        break;
    case CODE_START:
    case CODE_START_ALT:
        check_ack(reply, QStringLiteral("программа запущена"), QStringLiteral("в запуске программы отказано"));
        break;
    case CODE_STOP:
        check_ack(reply, QStringLiteral("выполнение программы остановлено"),
                  QStringLiteral("в остановке выполнения программы отказано"));
        break;
    case CODE_PAUSE:
        check_ack(reply, QStringLiteral("программа приостановлена"),
                  QStringLiteral("в приостановке выполнения программы отказано"));
        break;
    case CODE_NEXT_FRAME:
        check_ack(reply, QStringLiteral("переход к следующему кадру выполнен"),
                  QStringLiteral("в переходе к следующему кадру отказано"));
        break;
    case CODE_DIRECTORY:
    case CODE_CHUNK:
    case CODE_WRITE_PAGE:
    case CODE_VALIDATE:
        take_transfer_answer(reply);
        break;
    case CODE_SET_PARAMETER:
        check_ack(reply, QStringLiteral("временный параметр установлен"),
                  QStringLiteral("в установке временного параметра отказано"));
        break;
    case CODE_READ_PARAMETER:
        take_parameter_answer(reply);
        break;
    default:
        break;
    }
}

void CKTQ_gmachine::take_parameter_answer(const record_descriptor& reply)
{
    // Only the answer to a read that waits for it: a copy says nothing.
    switch (param_read.take(reply)) {
    case operator_read::answer::value:
        temp_param_value = qFromLittleEndian<qint32>(reply.data);
        log_message(QStringLiteral("значение временного параметра обновлено"), LOG_SUCCESS);
        break;
    case operator_read::answer::refused:
        log_message(QStringLiteral("в обновлении временного параметра отказано"), LOG_FAILURE);
        break;
    case operator_read::answer::none:
        break;
    }
}

void CKTQ_gmachine::command_start()
{
    send_code(CODE_START);
}

void CKTQ_gmachine::command_start_times(uint16_t times)
{
    uint8_t data[2];
    qToLittleEndian<quint16>(times, data);
    send_code(CODE_START, data, sizeof(data));
}

void CKTQ_gmachine::command_stop()
{
    send_code(CODE_STOP);
}

void CKTQ_gmachine::command_pause()
{
    send_code(CODE_PAUSE);
}

void CKTQ_gmachine::command_next_frame()
{
    send_code(CODE_NEXT_FRAME);
}

void CKTQ_gmachine::command_set_parameter(uint8_t number, int32_t value)
{
    uint8_t data[5];
    data[0] = number;
    qToLittleEndian<qint32>(value, data + 1);
    send_code(CODE_SET_PARAMETER, data, sizeof(data));
}

void CKTQ_gmachine::command_read_parameter(uint8_t number)
{
    // A temporary parameter reads back as 4 bytes; asked at once.
    param_read.press(number);
    param_read.poll(*this);
}

} // namespace __ktq_m_gmachine
