/*
 * Keeps the drive's settings as raw wire bytes: polls pace the request through the settings fetch,
 * replies go to the inherited settings handling, and zones are decoded only when read.
 */
#include "modules/motion/CKTQ_sm_positioner_discrete.h"


#include <QtEndian>
#include <cstring>

namespace __ktq_sm_positioner_discrete {

uint32_t CKTQ_sm_positioner_discrete::settings_poll_counter = 0;

CKTQ_sm_positioner_discrete::CKTQ_sm_positioner_discrete(uint16_t t, link_context* l, uint8_t i,
                                                         void* ud)
    : CKTQ_submodule_base(QStringLiteral("Дискретный"), t, l, i, ud)
{
    settings_fetch.answer_size = block_size;
    std::memset(stop_zone, 0, sizeof(stop_zone));
}

int32_t CKTQ_sm_positioner_discrete::zone(int i) const
{
    // Precondition: i is 0 to 3. Zone 2, for example, is bytes 8 to 11, read as little-endian on
    // any host.
    return qFromLittleEndian<qint32>(stop_zone + 4 * i);
}

void CKTQ_sm_positioner_discrete::poll()
{
    settings_fetch.paced(settings_poll_counter);
}

void CKTQ_sm_positioner_discrete::process_reply(const record_descriptor& reply)
{
    take_settings_reply(reply, stop_zone, block_size);
}

} // namespace __ktq_sm_positioner_discrete
