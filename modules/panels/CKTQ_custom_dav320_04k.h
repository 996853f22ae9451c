#pragma once
#include "framework/CKTQ_module_base.h"
#include "requests/item_read.h"
#include "requests/item_transfer.h"

#include <QString>
#include <cstdint>

namespace __ktq_m_custom_dav320_04k {

// Byte offsets of the process settings block (51 bytes, packed, 16-bit
// fields little-endian; "tenths" fields hold tenths of the shown unit).
enum settings_field : int {
    CalMinPressInp = 0,        // tenths of MPa
    CalMinPressReal = 2,       // ADC code
    CalNomPressInp = 4,        // tenths of MPa
    CalNomPressReal = 6,       // ADC code
    CalSpare = 8,              // 4 x 16 bits, carried unchanged
    EmerMinSupplyV = 16,       // tenths of V
    EmerMinRelayV = 18,        // tenths of V
    EmerMinSensorV = 20,       // tenths of V
    EmerMinSensorC = 22,       // mA
    AutoDirChangeDelay = 24,   // s
    CyclesDefNum = 26,         // 8 bits
    ManDepPress = 27,          // tenths of MPa
    NeutralPress = 29,         // tenths of MPa
    ManMaxTemp = 31,           // degrees C
    ManOpTimeout = 33,         // s
    RevOffTime = 35,           // s
    ManRevOffDelay = 37,       // ms
    ManUpOffDelay = 39,        // ms
    ManEnaTempEm = 41,         // 8 bits, 0/1
    ManEnaExtSignal = 42,      // 8 bits, 0/1
    MotKickAss = 43,           // s
    MotOffTimeout = 45,        // s
    Mode = 47,                 // 8 bits: free, manual, automatic
    UiLanguage = 48,           // 8 bits: English, Russian
    UiPassword = 49,           // the controller's own operator password
};

// Byte offsets of one hydro-key record (62 bytes).
enum key_field : int {
    AutoHKName = 0,            // 20 text bytes, a zero byte ends a shorter name
    HKA = 20,                  // pressure-to-moment factor: numerator
    HKB = 22,                  // and denominator
    AutoHKMoment = 24,         // hundredths of kN*m
    HKMomentList = 26,         // 15 x 16 bits, hundredths of kN*m, 0 = free entry
    AutoHKPressRev = 56,       // tenths of MPa
    HKPressRevCrit = 58,       // tenths of MPa
    HKMomentStopZone = 60,     // hundredths of kN*m
};

// The hydraulic-wrench controller: its process settings and five hydro keys,
// read whole whenever the module becomes active and written whole on "Применить".
class CKTQ_custom_dav320_04k : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr int settings_size = 51;
    static constexpr int key_size = 62;
    static constexpr int key_count = 5;
    static constexpr int name_size = 20;
    static constexpr int moment_count = 15;

    static constexpr uint8_t CODE_KEY_WRITE = 30;
    static constexpr uint8_t CODE_KEY = 31;

    CKTQ_custom_dav320_04k(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // "Обновить": the block and the five keys read afresh; a write on its
    // way is left (it still logs how it ended).
    void request_settings() override;
    // A read that gave up starts again from the block.
    void page_shown() override;
    // The device may have restarted: the block and the five keys are read again.
    void settings_lost() override;
    // The device loaded its stored settings: the block and the five keys are
    // read again, after a write under way has ended.
    void settings_reloaded() override;
    // "Применить": key names into the records, then the block; the block's
    // acknowledgement drives the five key writes.
    void send_settings();
    // "По умолчанию": the factory settings and key set; nothing is sent.
    void load_defaults();

    static uint16_t get_u16(const uint8_t* at);
    static void put_u16(uint8_t* at, uint16_t v);
    uint16_t moment(int key, int row) const;

    // The block (code 7), then the five keys.
    item_read reads{clock_of(link), "не удалось выполнить команду"};
    // "Применить": the block, then the five keys.
    item_transfer writes{*this, "не удалось выполнить команду", true};
    // Neither a read nor a write under way, nor a read that gave up.
    bool transfer_idle() const { return reads.code() == 0 && !writes.active(); }
    uint8_t settings[settings_size] = {};
    uint8_t keys[key_count][key_size] = {};
    uint8_t refill_table = 0;
    QString key_names[key_count];

    // The name text of a record: up to the first zero byte, at most 20 bytes.
    static QString record_name(const uint8_t* record);

private:
    // A read from the block.
    void read_all();
    // A write that ended: what the device holds is read again when it is
    // not known (lost, or reloaded meanwhile).
    void end_transfer();
    // A read that gave up starts again (the page shown again, a switch-on).
    void restart_given_up_read();
    void set_construction_defaults(bool keep_supervision);
    void set_generic_key(uint8_t* record);
    // Queues a read or a key write; its text (level 0) only when it went
    // and opens its series.
    bool queue_step(uint8_t code, const void* data, int length, int answer, bool first, const QString& text);
    void write_step();
    void take_block(const record_descriptor& reply);
    void take_key(const record_descriptor& reply);
    void take_block_ack(const record_descriptor& reply);
    void take_key_ack(const record_descriptor& reply);
};

} // namespace __ktq_m_custom_dav320_04k
