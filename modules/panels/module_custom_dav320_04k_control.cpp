/*
 * Sends the run commands of the wrench controller and keeps the state, result and key name it
 * reports. A command method packs its arguments into a small record and hands it to queue, which
 * also registers the wait for the acknowledgement. The reads go out from poll instead: the key
 * name once request_key_name has started it, the run state and result in turn. process_reply
 * receives the answers to both kinds and stores the values that the page and the text functions
 * read.
 */
#include "modules/panels/module_custom_dav320_04k_control.h"

#include "widgets/device_text.h"
#include "requests/module_requests.h"
#include "modules/panels/command_acks.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_custom_dav320_04k_ctrl {

uint8_t module_custom_dav320_04k_control::status_counter = 0;

namespace {
using control = module_custom_dav320_04k_control;
// Each row pairs a command code with its text for success and its text for refusal; a new command
// sent through queue needs a row here to have its own texts.
const __ktq_panels::command_ack command_acks[] = {
    {control::CODE_RUN_MODE, "режим КГС изменен", "в изменении режима КГС отказано"},
    {control::CODE_SELECT_KEY, "активный гидроключ изменен", "в изменении активного гидроключа отказано"},
    {control::CODE_CYCLES, "число циклов изменено", "в изменении числа циклов отказано"},
    {control::CODE_TORQUE, "момент шпильки изменен", "в изменении момента шпильки отказано"},
    {control::CODE_UPDATE_KEYS, "обновление списка гидроключей запущено", "в обновлении списка гидроключей отказано"},
    {control::CODE_START, "КГС запущен", "в запуске КГС отказано"},
    {control::CODE_FAST_START, "КГС запущен", "в запуске КГС отказано"},
    {control::CODE_STOP, "КГС остановлен", "в остановке КГС отказано"},
};
} // namespace

module_custom_dav320_04k_control::module_custom_dav320_04k_control(uint16_t t, link_context* l,
                                                                   uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("ДАВ-857ВКЕ КГС"), t, l, i, ud)
{
}

void module_custom_dav320_04k_control::queue(uint8_t code, const void* data, int length)
{
    // The wait is registered only for a record that was accepted, since a dropped one will get no
    // acknowledgement.
    if (ask(code, data, length, 1))
        expect_ack(code);
}

void module_custom_dav320_04k_control::set_run_mode(uint8_t mode)
{
    queue(CODE_RUN_MODE, &mode, 1);
}

void module_custom_dav320_04k_control::select_key(uint8_t key)
{
    queue(CODE_SELECT_KEY, &key, 1);
}

void module_custom_dav320_04k_control::set_cycles(uint8_t cycles)
{
    queue(CODE_CYCLES, &cycles, 1);
}

void module_custom_dav320_04k_control::set_torque(uint16_t torque)
{
    uint8_t data[2];
    qToLittleEndian<quint16>(torque, data);
    queue(CODE_TORQUE, data, 2);
}

void module_custom_dav320_04k_control::update_key_list()
{
    queue(CODE_UPDATE_KEYS, nullptr, 0);
}

void module_custom_dav320_04k_control::start_run(uint8_t direction, uint16_t task)
{
    // The task goes first and the direction last, unlike the parameters: task 300 with direction 1
    // is sent as 2C 01 01.
    uint8_t data[3];
    qToLittleEndian<quint16>(task, data);
    data[2] = direction;
    queue(CODE_START, data, 3);
}

void module_custom_dav320_04k_control::fast_start(uint8_t mode, uint8_t key, uint8_t direction,
                                                  uint8_t cycles, uint16_t task)
{
    // The two zeros hold the place of the task, written little-endian at offset 4: 300 fills them
    // with 2C 01.
    uint8_t data[6] = {mode, key, direction, cycles, 0, 0};
    qToLittleEndian<quint16>(task, data + 4);
    queue(CODE_FAST_START, data, 6);
}

void module_custom_dav320_04k_control::stop_run()
{
    queue(CODE_STOP, nullptr, 0);
}

void module_custom_dav320_04k_control::request_key_name(uint8_t key)
{
    // The key is kept in a member because the ask is made later, in poll, and may be repeated
    // there.
    key_name_key = key;
    key_name_read.start();
}

void module_custom_dav320_04k_control::poll()
{
    if (!link)
        return;
    // The operator asked for the name: it is read whatever page is shown.
    key_name_read.send(name, [this](bool) {
        return ask(CODE_KEY_NAME, &key_name_key, 1, name_size, request_kind::read);
    });
    // The status requests stop when the module's state is not 0 or its page is hidden; the
    // key-name read above does not depend on either.
    if (state != 0 || !page_is_shown())
        return;
    // Odd counts ask for the run state, even ones for the result. The wrap from 255 to 0 keeps the
    // two alternating.
    ++status_counter;
    ask((status_counter & 1) ? CODE_RUN_STATE : CODE_RESULT, nullptr, 0, 1, request_kind::read);
}

void module_custom_dav320_04k_control::process_reply(const record_descriptor& reply)
{
    // Common replies and acknowledgements are taken first, so the switch sees only what neither of
    // them claimed.
    if (take_common_reply(reply) || __ktq_panels::take_command_ack(*this, reply, command_acks))
        return;
    switch (reply.code) {
    case CODE_RUN_STATE:
        // A reply of another length is dropped and the last known state stays.
        if (reply.length == 1)
            run_state = reply.data[0];
        break;
    case CODE_KEY_NAME:
        // Only the answer of the read under way: one of a key asked before, or
        // a copy, closes its own ask; one of another length is asked again.
        if (!key_name_read.take_answer())
            break;
        if (reply.length != name_size || !reply.data) {
            key_name_read.wrong();
            break;
        }
        std::memcpy(key_name, reply.data, name_size);
        key_name_read.answered();
        break;
    case CODE_RESULT:
        if (reply.length == 1)
            run_result = reply.data[0];
        break;
    default:
        break;
    }
}

QString module_custom_dav320_04k_control::run_state_text(uint8_t value)
{
    static const char* const texts[] = {
        "Отключен", "Бездействие", "Запускается", "Запущен", "Останавливается", "Аварийно остановлен",
    };
    // The value is the index into the texts, so their order is fixed by the device's codes: 3
    // gives the fourth text, while 6 is past the end and shows as "6".
    return value < sizeof(texts) / sizeof(texts[0]) ? QString::fromUtf8(texts[value]) : QString::number(value);
}

QString module_custom_dav320_04k_control::run_result_text(uint8_t value)
{
    static const char* const texts[] = {"Выполняется", "Успех", "Неудача"};
    return value < sizeof(texts) / sizeof(texts[0]) ? QString::fromUtf8(texts[value]) : QString::number(value);
}

QString module_custom_dav320_04k_control::key_name_text() const
{
    return read_text_field(key_name, name_size);
}

} // namespace __ktq_m_custom_dav320_04k_ctrl
