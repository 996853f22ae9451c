#include "modules/motion/CKTQ_zone.h"

#include "requests/module_requests.h"
#include "framework/system_log.h"

#include <cstring>

namespace __ktq_m_zone {

uint32_t CKTQ_zone::settings_poll_counter = 0;

CKTQ_zone::CKTQ_zone(uint16_t t, link_context* l, uint8_t i, void* ud)
    : CKTQ_module_base(QStringLiteral("Зоны"), t, l, i, ud),
      fetch_state(FETCH_NOT_STARTED),
      zone_count(0),
      size_logged(false)
{
    static const QString output_names[] = {QStringLiteral("Зона")};
    output_functions = output_names;
}

uint8_t* CKTQ_zone::zone_record(int i)
{
    if (i < 0 || i >= int(zone_count) || zones.size() < size_t(table_size()))
        return nullptr;
    return zones.data() + i * zone_size;
}

void CKTQ_zone::send_zone_settings()
{
    if (settings_fetch.needed) {
        // Waiting helps only while something is fetched.
        if (count_request.given_up() || settings_fetch.given_up())
            log_message(QStringLiteral("не удалось получить параметры модуля"), LOG_FAILURE);
        else
            log_message(QStringLiteral("необходимо дождаться получения всех параметров модуля"), LOG_FAILURE);
        return;
    }
    // A table that cannot travel was never read, so settings_fetch.needed stays set;
    // checked again all the same, the length below being 8 bits wide.
    if (!check_block_travels(link, table_size(), name, size_logged))
        return;
    write_settings(zones.data(), uint8_t(table_size()));
}

void CKTQ_zone::read_zone_settings()
{
    if (fetch_state == FETCH_KNOWN && !check_block_travels(link, table_size(), name, size_logged))
        return;
    if (fetch_state == FETCH_KNOWN)
        settings_fetch.answer_size = table_size();
    request_settings();
}

void CKTQ_zone::poll()
{
    if (state != 0 || !link)
        return;
    if (!settings_fetch.needed) {
        // "Обновить" on a known table: its fetch is asked again until answered.
        settings_fetch.refresh_step();
        return;
    }

    switch (fetch_state) {
    case FETCH_NOT_STARTED:
        fetch_state = FETCH_COUNT;
        count_request.start();
        break;
    case FETCH_COUNT:
        count_request.send(name, [this](bool) { return ask(CODE_ZONE_COUNT, nullptr, 0, 1); });
        break;
    case FETCH_KNOWN:
        // A table too large for one record is not asked for at all.
        if (!check_block_travels(link, table_size(), name, size_logged))
            break;
        settings_fetch.answer_size = table_size();
        settings_fetch.paced(settings_poll_counter);
        break;
    default:
        break;
    }
}

void CKTQ_zone::page_shown()
{
    CKTQ_module_base::page_shown();
    count_request.restart_if_given_up();
}

void CKTQ_zone::settings_lost()
{
    CKTQ_module_base::settings_lost();
    count_request.stop();
    fetch_state = FETCH_NOT_STARTED;
}

void CKTQ_zone::process_reply(const record_descriptor& reply)
{
    const bool was_on = state == 0;
    if (take_common_reply(reply)) {
        // Switched on: a count that gave up is asked again.
        if (!was_on && state == 0)
            count_request.restart_if_given_up();
        return;
    }
    switch (reply.code) {
    case CODE_SETTINGS:
        // Only a table the count announced, one that can travel both ways,
        // and only while it is awaited: a copy would undo the operator's edits.
        if (!settings_fetch.take_answer() || fetch_state != FETCH_KNOWN)
            break;
        if (int(reply.length) != table_size() || !block_travels(link, table_size())) {
            settings_fetch.wrong();
            break;
        }
        zones.assign(reply.data, reply.data + reply.length);
        log_message(QStringLiteral("настройки модуля обновлены"), LOG_SUCCESS);
        settings_fetch.arrived();
        break;
    case CODE_ZONE_COUNT:
        // Each answer closes its own ask; a stray, late or repeated count
        // would replace a loaded table by fresh records.
        if (!count_request.take_answer() || fetch_state != FETCH_COUNT)
            break;
        if (reply.length != 1) {
            count_request.wrong();
            break;
        }
        zone_count = reply.data[0];
        zones.assign(size_t(table_size()), 0);
        for (int i = 0; i < int(zone_count); ++i)
            zones[size_t(i * zone_size + COORDINATE_SYSTEM)] = 4;
        count_request.answered();
        fetch_state = FETCH_KNOWN;
        break;
    default:
        break;
    }
}

} // namespace __ktq_m_zone
