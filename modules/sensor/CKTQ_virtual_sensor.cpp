/*
 * Keeps two views of which axes are enabled: the settings block being edited, and confirmed_axes,
 * which changes only once the device has sent its block or accepted a written one. poll() sees to
 * the settings first and then, while the indication is open, alternates requests for positions and
 * statuses; process_reply() stores the answers under physical axis numbers. Callers name an axis
 * by its place among the enabled ones, and physical_axis() turns that into the number sent to the
 * device. sent_axes ties a settings write to its later acknowledgement.
 */
#include "modules/sensor/CKTQ_virtual_sensor.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_m_virtual_sensor {

int32_t CKTQ_virtual_sensor::fetch_counter = 0;

namespace {
const char* const postponed = "запрос выполнения команды отложен, т.к. буфер связи переполнен";
} // namespace

// live_counter starts at the module index, so modules polled together ask at different times:
// index 0 begins with positions, index 1 with an idle turn.
CKTQ_virtual_sensor::CKTQ_virtual_sensor(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Виртуальные преобразователи"), t, l, i, ud),
      enabled_axis_count(0),
      indication_open(0),
      live_counter(i)
{
    settings_fetch.answer_size = field::size;
    std::memset(settings, 0, sizeof(settings));
    // Stored low byte first: 1000 is 0x03E8, so byte 20 gets 0xE8 and byte 21 gets 0x03.
    qToLittleEndian<quint16>(1000, settings + field::UpdInterval);
    settings[field::AutoUpd] = 1;
    std::memset(positions, 0, sizeof(positions));
    std::memset(statuses, 0, sizeof(statuses));
    // With no axis confirmed, physical_axis() finds none, and commands that name an axis send
    // nothing until a block is confirmed.
    std::memset(confirmed_axes, 0, sizeof(confirmed_axes));
}

void CKTQ_virtual_sensor::count_enabled_axes()
{
    int n = 0;
    for (uint8_t flag : confirmed_axes)
        if (flag)
            ++n;
    // Must follow any change of confirmed_axes: the length check in take_live() rests on this
    // count.
    enabled_axis_count = uint8_t(n);
}

int CKTQ_virtual_sensor::physical_axis(int position) const
{
    if (position < 0)
        return -1;
    // With only axes 1 and 3 enabled, position 0 gives 1, position 1 gives 3 and position 2 gives
    // -1.
    int rank = 0;
    for (int axis = 0; axis < axis_count; ++axis) {
        if (!confirmed_axes[axis])
            continue;
        if (rank == position)
            return axis;
        ++rank;
    }
    return -1;
}

void CKTQ_virtual_sensor::write_lost(uint8_t code)
{
    // The base fetches the block again; the flags of that write are not known.
    if (code == CODE_WRITE_SETTINGS && !sent_axes.empty())
        sent_axes.pop_front();
}

void CKTQ_virtual_sensor::poll()
{
    if (state != 0 || !link)
        return;
    settings_fetch.paced(fetch_counter, settings_series::every_fourth);
    // Live answers are split up by the confirmed axes, so they are not asked for until the
    // settings are known.
    if (settings_fetch.needed || !indication_open)
        return;
    // Remainders 1 and 3 ask nothing. The counter's wrap at 2^32 keeps the sequence, as that is a
    // multiple of 4.
    switch (live_counter % live_cycle) {
    case TURN_POSITIONS:
        // Ten bytes per axis, 8 of coordinate and 2 of status word: three enabled axes make 30.
        ask(CODE_LIVE_POSITIONS, nullptr, 0, 10 * enabled_axis_count, request_kind::read);
        break;
    case TURN_STATUSES:
        ask(CODE_LIVE_STATUSES, nullptr, 0, enabled_axis_count, request_kind::read);
        break;
    default: break;
    }
    ++live_counter;
}

void CKTQ_virtual_sensor::write_virtual_settings()
{
    if (!link)
        return;
    // Only a block that went out can be confirmed by the device.
    if (queue_settings_write(settings, field::size)) {
        sent_axes.emplace_back();
        // The flags are copied now because settings can be edited again before the answer arrives.
        std::memcpy(sent_axes.back().data(), settings + field::AxisEna, axis_count);
    }
}

void CKTQ_virtual_sensor::take_live(const record_descriptor& reply)
{
    const bool positions_reply = reply.code == CODE_LIVE_POSITIONS;
    const int size = positions_reply ? int(sizeof(__ktq_m_sensor::__SENS_DATA_TYPEDEF)) : 1;
    // Another length: the device serves another set of axes than the one
    // counted; the live poll pauses until the settings are fetched again.
    if (reply.length != size * enabled_axis_count || (reply.length && !reply.data)) {
        settings_fetch.unknown();
        return;
    }
    for (int k = 0; k < enabled_axis_count; ++k) {
        // Records follow the enabled axes in order: with axes 2 and 5 enabled, record 0 is stored
        // at index 2 and record 1 at index 5.
        const int axis = physical_axis(k);
        if (axis < 0)
            break;
        const uint8_t* at = reply.data + size * k;
        if (positions_reply) {
            positions[axis].coordinate = qFromLittleEndian<qint64>(at);
            positions[axis].status = qFromLittleEndian<quint16>(at + 8);
        } else {
            statuses[axis] = __VIRTUAL_AXIS_STATUS::__TYPEDEF(at[0]);
        }
    }
}

void CKTQ_virtual_sensor::process_reply(const record_descriptor& reply)
{
    // State and mode answers are taken by the base and end here.
    if (take_state_reply(reply) || take_mode_reply(reply))
        return;
    switch (reply.code) {
    case CODE_SETTINGS:
        if (settings_fetch.take_block(reply, settings, field::size)) {
            std::memcpy(confirmed_axes, settings + field::AxisEna, sizeof(confirmed_axes));
            count_enabled_axes();
        }
        break;
    case CODE_WRITE_SETTINGS: {
        // Answers come in the order of the writes; one no write waits for
        // confirms nothing (the base's wait tells).
        const ack_outcome outcome = answer_ack(reply, QStringLiteral("настройки изменены"),
                                               QStringLiteral("в изменении настроек отказано"));
        if (outcome == ack_outcome::none)
            break;
        // The device kept its own block: the page shows that.
        if (outcome == ack_outcome::refused)
            settings_fetch.unknown();
        if (sent_axes.empty())
            break;
        if (outcome == ack_outcome::accepted) {
            std::memcpy(confirmed_axes, sent_axes.front().data(), sizeof(confirmed_axes));
            count_enabled_axes();
        }
        // Accepted or refused, the answered write leaves the queue; left in place, a refused set
        // would be confirmed by the next acceptance.
        sent_axes.pop_front();
        break;
    }
    case CODE_LIVE_POSITIONS:
    case CODE_LIVE_STATUSES:
        take_live(reply);
        break;
    case CODE_START_REF_SEARCH:
        check_ack(reply, QStringLiteral("запущен процесс поиска референтной метки"),
                  QStringLiteral("в поиске референтной метки отказано"));
        break;
    case CODE_STOP_REF_SEARCH:
        check_ack(reply, QStringLiteral("поиск рефрентной метки остановлен"),
                  QStringLiteral("в освтановке поиска референтной метки отказано"));
        break;
    case CODE_SET_G_SYSTEM:
        check_ack(reply, QStringLiteral("система отсчета изменена"),
                  QStringLiteral("в изменении системы отсчета отказано"));
        break;
    case CODE_SET_OFFSET:
        check_ack(reply, QStringLiteral("смещение установлено"),
                  QStringLiteral("в установке смещения отказано"));
        break;
    case CODE_SET_ORIGIN:
        check_ack(reply, QStringLiteral("начало координат текущей системы отсчета установлено"),
                  QStringLiteral("в установке начала координат отказано"));
        break;
    default:
        break;
    }
}

void CKTQ_virtual_sensor::axis_command(uint8_t code, uint8_t position, const char* text)
{
    const int axis = physical_axis(position);
    // A position past the enabled axes sends nothing and logs nothing here.
    if (axis < 0)
        return;
    const uint8_t data = uint8_t(axis);
    queue_command(code, &data, 1, text, postponed);
}

void CKTQ_virtual_sensor::start_ref_search(uint8_t position)
{
    axis_command(CODE_START_REF_SEARCH, position, "запрос поиска референтной метки");
}

void CKTQ_virtual_sensor::stop_ref_search(uint8_t position)
{
    axis_command(CODE_STOP_REF_SEARCH, position, "запрос отмены поиска референтной метки");
}

void CKTQ_virtual_sensor::set_g_system(uint8_t system)
{
    queue_command(CODE_SET_G_SYSTEM, &system, 1, "запрос смены системы отсчета",
                 postponed);
}

void CKTQ_virtual_sensor::set_offset(uint8_t position, int64_t offset)
{
    const int axis = physical_axis(position);
    if (axis < 0)
        return;
    uint8_t data[9];
    data[0] = uint8_t(axis);
    // Nine bytes go out: the axis number, then the offset as 8 bytes, low byte first.
    qToLittleEndian<qint64>(offset, data + 1);
    queue_command(CODE_SET_OFFSET, data, sizeof(data), "запрос установки смещения оси", postponed);
}

void CKTQ_virtual_sensor::set_offset_all()
{
    // No payload: the command names no axis.
    queue_command(CODE_SET_ORIGIN, nullptr, 0, "запрос установки начала координат действующей системы отсчета", postponed);
}

} // namespace __ktq_m_virtual_sensor
