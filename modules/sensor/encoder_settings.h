#pragma once
#include "framework/CKTQ_submodule_base.h"

#include <cstdint>

// What the encoder interfaces share about their settings block (codes 9 and 10).

// A pending fetch goes out on every second poll; all objects of a class share
// the counter.
template <class Counter>
void fetch_encoder_settings(__ktq_submodule::CKTQ_submodule_base& s, Counter& counter)
{
    if (!s.settings_needed)
        return;
    if (counter % 2 != 0)
        s.request_settings();
    ++counter;
}

// A code-9 reply of exactly the block's size replaces the block; any other
// length changes nothing. False when the reply was not taken.
bool take_encoder_block(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply,
                        uint8_t* block, int size);
