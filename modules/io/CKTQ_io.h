#pragma once

#include "framework/CKTQ_module_base.h"

#include <QByteArray>
#include <cstdint>

namespace __ktq_m_io {

// Discrete inputs and outputs: the counts once, then, while the page is
// shown, the state bitmaps of all inputs and outputs on every tick.
class CKTQ_io : public __ktq_module::CKTQ_module_base
{
public:
    static constexpr uint8_t CODE_OUTPUT_STATES = 21;
    static constexpr uint8_t CODE_INPUT_STATES = 22;
    static constexpr uint8_t CODE_SWITCH_OUTPUT = 23;
    static constexpr uint8_t CODE_COUNTS = 24;

    CKTQ_io(uint16_t type, link_context* link, uint8_t index, void* user_data);

    void process_reply(const record_descriptor& reply) override;
    void poll() override;
    // "Загрузить": the counts are the device's structure, not its stored
    // settings; nothing is asked again.
    void settings_reloaded() override {}

    // Bytes of a state bitmap for `count` signals: version 1.1 and older
    // always send two, later versions one bit per signal.
    int bitmap_length(int count) const;
    // Bit i of a bitmap; false for a bit the bitmap does not hold.
    static bool bit_of(const QByteArray& bitmap, int i);
    static bool has_bit(const QByteArray& bitmap, int i) { return i >= 0 && i / 8 < bitmap.size(); }

    QByteArray input_states;
    QByteArray output_states;
    bool bitmaps_made = false;   // the counts arrived at least once
    uint8_t n_inputs = 0;
    uint8_t n_outputs = 0;

    // Shared by all I/O modules: paces the count requests.
    static uint32_t fetch_counter;
};

} // namespace __ktq_m_io
