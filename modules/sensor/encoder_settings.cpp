/*
 * Copies a matching settings reply over the caller's block, ends the pending fetch and logs the
 * update.
 */
#include "modules/sensor/encoder_settings.h"

#include "framework/system_log.h"

#include <cstring>

bool take_encoder_block(__ktq_submodule::CKTQ_submodule_base& s, const record_descriptor& reply,
                        uint8_t* block, int size)
{
    // The exact length is checked before the copy, so memcpy neither overruns the block nor leaves
    // part of it old.
    if (reply.code != 9 || reply.length != size || !reply.data)
        return false;
    std::memcpy(block, reply.data, size_t(size));
    s.settings_needed = 0;
    s.log_message(QStringLiteral("настройки подмодуля обновлены"), LOG_SUCCESS);
    return true;
}
