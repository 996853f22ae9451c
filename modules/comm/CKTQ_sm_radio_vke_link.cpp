#include "modules/comm/CKTQ_sm_radio_vke_link.h"
#include "requests/module_requests.h"
#include "framework/system_log.h"

#include <QtEndian>
#include <cstring>

namespace __ktq_sm_radio_vke_link {

uint32_t CKTQ_sm_radio_vke_link::poll_phase = 0;

namespace {
using link_sm = CKTQ_sm_radio_vke_link;
// The live values, one kind a poll.
const uint8_t poll_codes[] = {
    link_sm::CODE_POSITIONS,     link_sm::CODE_VOLTAGES,   link_sm::CODE_TEMPERATURES,
    link_sm::CODE_RSSI,          link_sm::CODE_LQI,        link_sm::CODE_TOTAL_ERRORS,
    link_sm::CODE_SERIES_ERRORS, link_sm::CODE_LINK_STATE, link_sm::CODE_SENSOR_STATUS,
};
constexpr uint32_t poll_kinds = sizeof poll_codes;
const char* const postponed = "запрос выполнения команды отложен, т.к. буфер связи переполнен";
} // namespace

CKTQ_sm_radio_vke_link::CKTQ_sm_radio_vke_link(uint16_t t, link_context* l, uint8_t i, void* ud)
    // Its fetch asks and waits like any read (ten polls at first, asked again
    // when lost), not on paced turns: the live values wait for the block.
    : CKTQ_submodule_base(QStringLiteral("ВКЭ Линк"), t, l, i, ud, settings_config{nullptr, request_rules()})
{
    settings_fetch.answer_size = settings_size;
    std::memset(settings, 0, sizeof settings);
    settings[OFF_ENC_NUM] = 1;
    qToLittleEndian<quint16>(20, settings + OFF_CRIT_ERR_RATE);
}

int CKTQ_sm_radio_vke_link::sensor_count() const
{
    const int s = settings[OFF_ENC_NUM];
    return s <= max_sensors ? s : -1;
}

void CKTQ_sm_radio_vke_link::apply_sensor_count()
{
    const int s = settings[OFF_ENC_NUM];
    applied_sensor_count = uint8_t(s <= max_sensors ? s : max_sensors);
}

void CKTQ_sm_radio_vke_link::poll()
{
    // The operator's "Обновить" of a known block waits and asks again as a
    // fetch does, and the live values go on meanwhile.
    if (settings_fetch.needed || !settings_fetch.idle()) {
        // The poll that asks for the block polls a value too; the polls that
        // wait for it, or follow a give-up, poll nothing.
        if (!settings_fetch.retry() && settings_fetch.needed)
            return;
    }
    // Words per sensor (the device's own one included), a status byte per
    // sensor, or the one link-state byte. The device answers for the sensors
    // of its own block, which the page may not show yet: room for the most.
    const uint8_t code = poll_codes[poll_phase % poll_kinds];
    const int n = int(max_sensors);
    ask(code, nullptr, 0, code == CODE_LINK_STATE ? 1 : code == CODE_SENSOR_STATUS ? n + 1 : 2 * n + 2,
        request_kind::read);
    ++poll_phase;
}

void CKTQ_sm_radio_vke_link::process_reply(const record_descriptor& r)
{
    const int s = sensor_count();
    auto take_words = [&](void* to) {
        if (s < 0 || r.length != 2 * s + 2)
            return;
        for (int k = 0; k <= s; ++k)
            static_cast<uint16_t*>(to)[k] = qFromLittleEndian<quint16>(r.data + 2 * k);
    };
    switch (r.code) {
    case CODE_SUBMODULE_SETTINGS:
        if (settings_fetch.take_block(r, settings, settings_size))
            apply_sensor_count();
        break;
    case CODE_WRITE_SUBMODULE_SETTINGS:
        // The count follows an accepted write only.
        if (check_ack(r, QStringLiteral("настройки установлены"),
                      QStringLiteral("в изменении настроек отказано")))
            apply_sensor_count();
        break;
    case CODE_POSITIONS: take_words(positions); break;
    case CODE_VOLTAGES: take_words(voltages); break;
    case CODE_TEMPERATURES: take_words(temperatures); break;
    case CODE_RSSI: take_words(rssi); break;
    case CODE_LQI: take_words(lqi); break;
    case CODE_TOTAL_ERRORS: take_words(total_errors); break;
    case CODE_SERIES_ERRORS: take_words(series_errors); break;
    case CODE_SENSOR_STATUS:
        if (s >= 0 && r.length == s + 1)
            std::memcpy(sensor_status, r.data, size_t(s + 1));
        break;
    case CODE_LINK_STATE:
        if (r.length == 1)
            link_state = r.data[0];
        break;
    case CODE_RESET_ERRORS:
        check_ack(r, QStringLiteral("счетчики ошибок сброшены"),
                  QStringLiteral("в сбросе счетчиков ошибок отказано"));
        break;
    case CODE_SENSORS_OFF:
        check_ack(r, QStringLiteral("команда на выключение преобразователей принята"),
                  QStringLiteral("в выключении преобразователей отказано"));
        break;
    case CODE_RELATIVE_ZERO:
        check_ack(r, QStringLiteral("команда на переключение в относительную СО принята"),
                  QStringLiteral("в переключении в относительную СО отказано"));
        break;
    case CODE_SET_TASK:
        check_ack(r, QStringLiteral("команда на установку задания принята"),
                  QStringLiteral("в установке задания отказано"));
        break;
    case CODE_ABSOLUTE:
        check_ack(r, QStringLiteral("команда на переключения на абсолютную СО принята"),
                  QStringLiteral("в переключении на абсолютную СО отказано"));
        break;
    case CODE_SET_OFFSET:
        check_ack(r, QStringLiteral("команда на установку смещения принята"),
                  QStringLiteral("в установке смещения отказано"));
        break;
    default:
        break;
    }
}

void CKTQ_sm_radio_vke_link::command(uint8_t code, const uint16_t* argument, const char* queued)
{
    if (!commands_allowed())
        return;
    uint8_t data[2] = {};
    if (argument)
        qToLittleEndian<quint16>(*argument, data);
    queue_command(code, argument ? data : nullptr, argument ? 2 : 0, queued,
                 postponed);
}

void CKTQ_sm_radio_vke_link::sensors_off()
{
    command(CODE_SENSORS_OFF, nullptr, "запрос выключения преобразователей");
}

void CKTQ_sm_radio_vke_link::switch_relative_zero()
{
    command(CODE_RELATIVE_ZERO, nullptr, "запрос переключения на относительную СО с обнулением");
}

void CKTQ_sm_radio_vke_link::set_task(uint16_t argument)
{
    command(CODE_SET_TASK, &argument, "запрос установки задания");
}

void CKTQ_sm_radio_vke_link::switch_absolute()
{
    command(CODE_ABSOLUTE, nullptr, "запрос переключения на абсолютную СО");
}

void CKTQ_sm_radio_vke_link::set_sensor_offset(uint16_t argument)
{
    command(CODE_SET_OFFSET, &argument, "запрос установки смещения");
}

void CKTQ_sm_radio_vke_link::clear_error_counters()
{
    queue_command(CODE_RESET_ERRORS, nullptr, 0, "запрос обнуления счетчиков ошибок",
                 postponed);
}

} // namespace __ktq_sm_radio_vke_link
