#pragma once
#include "link/link_context.h"
#include <QString>
#include <cstdint>

// Queues one record into the outgoing packet and logs either the queued text
// (level 0) or the postponement text (level 3) under the object's name.
// Shared by the module and the submodule bases.
bool queue_logged(link_context* link, uint8_t index, uint8_t code, const void* data, int length,
                  const QString& name, const char* queued, const char* postponed);

// "%1:  %2" under the object's name.
void log_named(const QString& name, const QString& text, uint32_t level);

// True when the reply is a single ACK_ACCEPTED byte; logs accepted or refused.
// A reply of any other length is no acknowledgement: nothing logged.
bool check_ack_named(const QString& name, const record_descriptor& reply,
                     const QString& accepted, const QString& refused);

// The name placeholders answer with.
const QString& unknown_name();
