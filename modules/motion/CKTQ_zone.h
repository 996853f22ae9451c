#pragma once

#include "framework/CKTQ_module_base.h"
#include "requests/bounded_request.h"

#include <cstdint>
#include <vector>

namespace __ktq_m_zone {

// The coordinate zones: the zone count once, then the zone table as the
// module's settings. No live requests.
class CKTQ_zone : public __ktq_module::CKTQ_module_base
{
public:
    enum fetch_step : uint32_t {
        FETCH_NOT_STARTED = 0,
        FETCH_COUNT = 1,
        FETCH_KNOWN = 2,
    };

    static constexpr uint8_t CODE_ZONE_COUNT = 20;
    static constexpr int zone_size = 20;

    // Offsets inside one zone record.
    static constexpr int COORDINATE1 = 0;
    static constexpr int COORDINATE2 = 8;
    static constexpr int MODE = 16;
    static constexpr int COORDINATE_SYSTEM = 17;

    CKTQ_zone(uint16_t type, link_context* link, uint8_t index, void* user_data);

    // "Применить": the whole table, once it has been read.
    void send_zone_settings();
    // "Обновить": the table, unless it is known to be too large for one record.
    void read_zone_settings();

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // A zone count that gave up is asked again.
    void page_shown() override;
    // The device may have restarted: the zone count is asked again, then the table.
    void settings_lost() override;

    // The table's size in bytes, in int: 13 zones are 260 bytes.
    int table_size() const { return int(zone_count) * zone_size; }
    // Zone i's record, or null when there is no such zone.
    uint8_t* zone_record(int i);

    fetch_step fetch_state;
    bounded_request count_request{clock_of(link), "не удалось получить параметры модуля"};
    std::vector<uint8_t> zones;
    uint8_t zone_count;
    // The table is too large for one record; said once.
    bool size_logged;

    // Shared by all zone modules: paces the settings requests.
    static uint32_t settings_poll_counter;
};

} // namespace __ktq_m_zone
