#pragma once
#include "framework/CKTQ_module_base.h"
#include "requests/item_read.h"

#include <QString>
#include <QVector>
#include <cstdint>

namespace __ktq_m_sensor {

#pragma pack(push, 1)
// One position as the device reports it (CODE_POSITION, and the live records
// of the virtual sensor).
struct __SENS_DATA_TYPEDEF
{
    int64_t coordinate;
    uint16_t status;
};
#pragma pack(pop)
static_assert(sizeof(__SENS_DATA_TYPEDEF) == 10, "position record is 10 bytes on the wire");

namespace __G_SYSTEM {
enum __TYPEDEF : uint8_t { Raw = 0, G52 = 1, G53 = 2, G54 = 3 };
}

// What the sensor module asks of its active encoder submodule: how many data
// bits the sensor word has (0 while its settings are not loaded).
class CKTQ_sensor_submodule_interface
{
public:
    virtual int get_data_bits() { return 0; }

protected:
    ~CKTQ_sensor_submodule_interface() = default;
};

// One row of the correction table; the data of codes 51 and 58.
struct correction_point
{
    int64_t coordinate = 0;
    int64_t correction = 0;
};

// Guard word of the position save and restore commands (codes 30 and 31); the
// device ignores either command without it, so a stray record cannot move the axis.
constexpr uint16_t POSITION_GUARD = 0x5AA5;

// Offsets of the fields of the axis settings block.
namespace sensor_field {
constexpr int KA = 0;
constexpr int KB = 4;
constexpr int AxisRev = 8;
constexpr int AxisType = 9;
constexpr int G53offset = 10;
constexpr int IPR = 18;
constexpr int GrayConvert = 22;
constexpr int SavePosEna = 23;
constexpr int VPR = 24;
constexpr int BacklashCompVal = 32;
constexpr int BacklashCompensation = 36;
constexpr int SpeedMesTime = 37;
constexpr int size = 39;
} // namespace sensor_field

// The versions whose settings block grew: the revolution value and position
// saving (13), the backlash compensation (14), the speed measuring time (15).
namespace sensor_version {
constexpr uint8_t WITH_VPR = 13;
constexpr uint8_t WITH_BACKLASH = 14;
constexpr uint8_t WITH_SPEED_TIME = 15;
} // namespace sensor_version

// Length of the axis settings block a module of this version exchanges.
int sensor_block_length(uint8_t version);

// The rows of the display mode box.
enum coordinate_display : int {
    DISPLAY_DECIMAL = 0,
    DISPLAY_HEX = 1,
    DISPLAY_BINARY = 2,
};

// The coordinate as the window shows it in a coordinate_display mode; digits
// receives the LCD's digit count.
QString coordinate_text(int64_t coordinate, int display_mode, int data_bits, int* digits);

// The input of one measuring axis: position in the chosen reference system,
// the axis settings, the correction table; hands everything else to the
// active encoder submodule.
class CKTQ_sensor : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr uint8_t CODE_POSITION = 21;
    static constexpr uint8_t CODE_SET_OFFSET = 24;
    static constexpr uint8_t CODE_SAVE_POSITION = 30;
    static constexpr uint8_t CODE_RESTORE_POSITION = 31;
    static constexpr uint8_t CODE_CLEAR_TABLE = 50;
    static constexpr uint8_t CODE_TABLE_POINT = 51;
    static constexpr uint8_t CODE_POINT_COUNT = 52;
    static constexpr uint8_t CODE_SAVE_TABLE = 54;
    static constexpr uint8_t CODE_ADD_POINT = 58;

    CKTQ_sensor(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;

    void page_shown() override;

    void write_sensor_settings();
    void start_table_read();
    // The active encoder's data bits, at most the 64 of the widest editor and
    // of the coordinate: a device block with more must not widen the display.
    int active_data_bits() const;
    uint8_t version() const { return uint8_t(type >> 8); }

    uint8_t settings[sensor_field::size];
    __SENS_DATA_TYPEDEF position;
    uint8_t g_system;

    // The correction table's read: its point count (CODE_POINT_COUNT), then
    // one point after another (CODE_TABLE_POINT, item: the point's row).
    // Each code asks on its own, so a late count or point never lands in
    // another step or another row.
    item_read table_reads{clock_of(link), "не удалось обновить таблицу коррекции"};
    // One row a point, sized by the count.
    QVector<correction_point> correction_table;

    // Shared by all sensor modules: paces their settings fetches.
    static uint32_t settings_poll_counter;

private:
    void forward(const record_descriptor& reply);
    void take_settings(const record_descriptor& reply);
    void take_point_count(const record_descriptor& reply);
    void take_point(const record_descriptor& reply);
};

} // namespace __ktq_m_sensor
