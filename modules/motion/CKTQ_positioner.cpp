/*
 * Keeps a positioner's settings block and last reported motion status, and sends its motion
 * commands. Constructor defaults fill the block until the device's own arrives, and polling goes
 * no further until then. After that each poll may ask one status question and then hands over to
 * the active submodule. Replies take a similar path: common ones go to the base, known codes are
 * handled here, and the rest pass to the submodule.
 */
#include "modules/motion/CKTQ_positioner.h"

#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_positioner {

uint32_t CKTQ_positioner::settings_poll_counter = 0;
// Shared by all positioners and used modulo 4. Wrapping at 2^32 keeps the rotation in step, since
// 2^32 is a multiple of 4.
uint32_t CKTQ_positioner::status_poll_counter = 0;

namespace {
// Built at program start; the module hands out references into them.
const QString input_names[] = {
    QStringLiteral("Зона референтной метки"),
    QStringLiteral("Правый концевик"),
    QStringLiteral("Левый концевик"),
    QStringLiteral("Выбор оси"),
    QStringLiteral("Поиск референтной метки"),
    QStringLiteral("Ручное управление - влево"),
    QStringLiteral("Ручное управление - вправо"),
};

const QString output_names[] = {
    QStringLiteral("Мотор включен"),
    QStringLiteral("Тормоз"),
    QStringLiteral("Направление вращения мотора"),
    QStringLiteral("Мотор вращается вправо"),
    QStringLiteral("Мотор вращается влево"),
    QStringLiteral("Скорость 1"),
    QStringLiteral("Скорость 2"),
    QStringLiteral("Скорость 3"),
    QStringLiteral("Ошибка позиционирования"),
    QStringLiteral("Выбор оси"),
};
} // namespace

CKTQ_positioner::CKTQ_positioner(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Позиционер"), t, l, i, ud),
      motion_state(0),
      motion_result(3),
      motion_direction(1),
      motion_speed(0)
{
    input_functions = input_names;
    output_functions = output_names;
    settings_fetch.answer_size = settings_size;
    // Zeroed first, so a field without an explicit default below reads as 0.
    std::memset(settings, 0, sizeof(settings));
    qToLittleEndian<quint32>(5, settings + TOLERANCE);
    static const struct
    {
        int offset;
        quint16 value;
    } word_defaults[] = {
        {BACKLASH_SPEED, 1},    {MAX_SPEED, 3},        {MANUAL_SPEED, 2},      {STOP_DETECT_RANGE, 2},
        {STOP_DETECT_TIME, 100}, {SENS_ERR_SERIES, 10}, {BACKLASH_TIMEOUT, 10000},
    };
    // Each value is stored low byte first, whatever the host's byte order: 10000 is 0x2710 and
    // becomes the bytes 10 27.
    for (const auto& d : word_defaults)
        qToLittleEndian<quint16>(d.value, settings + d.offset);
    // Both reference steps get the same idle default; the second record starts ref_step_size bytes
    // after the first.
    for (int step = 0; step < 2; ++step) {
        uint8_t* s = settings + REF_CMD + step * ref_step_size;
        s[0] = 3;   // do nothing
        s[1] = 2;   // no capture
        qToLittleEndian<quint16>(0, s + 2);
    }
    settings[BACKLASH_ENABLE] = 1;
    settings[AXIS_SEL_ENABLE] = 0;
}

void CKTQ_positioner::poll()
{
    // This also holds back the submodule, which is polled only from the end of this method.
    if (state != 0 || !link)
        return;

    // Submodule and status wait until the block is here; an "Обновить" of a
    // known block is asked again until answered.
    settings_fetch.paced(settings_poll_counter);
    if (settings_fetch.needed)
        return;

    if (page_is_shown()) {
        // One question per poll keeps the traffic low. A counter of 6 gives 6 % 4 = 2, the
        // direction.
        static const uint8_t rotation[4] = {CODE_MOTION_STATE, CODE_MOTION_RESULT,
                                            CODE_MOTION_DIRECTION, CODE_MOTION_SPEED};
        // A status request that does not fit is simply not sent this tick.
        ask(rotation[status_poll_counter % 4], nullptr, 0, 2, request_kind::read);
        // Advances even when the request was not sent, so a full queue delays that value by a
        // round instead of stalling the others.
        ++status_poll_counter;
    }

    if (mode_known)
        if (auto* s = active_submodule())
            s->poll();
}

void CKTQ_positioner::process_reply(const record_descriptor& reply)
{
    if (take_common_reply(reply))
        return;
    switch (reply.code) {
    case CODE_SETTINGS:
        settings_fetch.take_block(reply, settings, settings_size);
        break;
    // The four command acknowledgements here only report acceptance or refusal; the motion fields
    // change through the status replies further down.
    case CODE_REF_SEARCH:
        check_ack(reply, QStringLiteral("поиск референтной метки начат"),
                  QStringLiteral("в поиске референтной метки отказано"));
        break;
    case CODE_GO_TO:
        check_ack(reply, QStringLiteral("начато перемещение в заданную координату"),
                  QStringLiteral("в перемещении в заданную координату отказано"));
        break;
    case CODE_GO_TO_WITH_SPEED:
        check_ack(reply, QStringLiteral("начато перемещение в заданную координату с ограничением скорости"),
                  QStringLiteral("в перемещении в заданную координату с ограничением скорости отказано"));
        break;
    case CODE_STOP:
        check_ack(reply, QStringLiteral("команда остановки принята"), QStringLiteral("в остановке отказано"));
        break;
    case CODE_MOTION_STATE:
        // The length is checked before the data is read; a reply of another size leaves the last
        // known value in place. The same holds for the other three status codes.
        if (reply.length == 1)
            motion_state = reply.data[0];
        break;
    case CODE_MOTION_RESULT:
        if (reply.length == 1)
            motion_result = reply.data[0];
        break;
    case CODE_MOTION_SPEED:
        // The one two-byte status value, low byte first: 2C 01 reads as 300.
        if (reply.length == 2)
            motion_speed = qFromLittleEndian<quint16>(reply.data);
        break;
    case CODE_MOTION_DIRECTION:
        if (reply.length == 1)
            motion_direction = reply.data[0];
        break;
    default:
        // Everything else is the active submodule's (stop zones and the like).
        if (auto* s = active_submodule())
            s->process_reply(reply);
        break;
    }
}

void CKTQ_positioner::command_stop()
{
    send_code(CODE_STOP);
}

void CKTQ_positioner::command_reference_search()
{
    send_code(CODE_REF_SEARCH);
}

// The target travels as a signed 64-bit number, low byte first, so negative coordinates keep their
// sign: -1 is eight FF bytes.
void CKTQ_positioner::command_go_to(int64_t target)
{
    uint8_t data[8];
    qToLittleEndian<qint64>(target, data);
    send_code(CODE_GO_TO, data, sizeof(data));
}

// Ten bytes: the target in 0 to 7, the speed number in 8 and 9. Target 1000 with speed 2 gives E8
// 03, six zero bytes, then 02 00.
void CKTQ_positioner::command_go_to_with_speed(int64_t target, uint16_t speed_number)
{
    uint8_t data[10];
    qToLittleEndian<qint64>(target, data);
    qToLittleEndian<quint16>(speed_number, data + 8);
    send_code(CODE_GO_TO_WITH_SPEED, data, sizeof(data));
}

} // namespace __ktq_m_positioner
