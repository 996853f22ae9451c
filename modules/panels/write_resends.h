#pragma once
#include "framework/bounded_request.h"

#include <QString>

// The sends of one write of a transfer (the 740M strings chunks, the
// wrench's block and keys). Its acknowledgement is waited for by the owner's
// acks alone; what this keeps is whether the write is due at the next poll
// and how often it went: one the device refused is due again, until the
// series' sends are spent, which ends the transfer with its own text.
namespace __ktq_panels {

class write_resends
{
public:
    explicit write_resends(const char* failure_text) : failure(failure_text) {}

    void start()
    {
        due = true;
        sends = 0;
    }
    void stop()
    {
        due = false;
        sends = 0;
    }
    void refused() { due = true; }
    bool is_due() const { return due; }
    // The write may go now: true unless its sends are spent, which logs the
    // failure text under the owner's name (once: it is no longer due).
    bool may_go(const QString& owner);
    // It went: its acknowledgement is awaited.
    void sent()
    {
        due = false;
        ++sends;
    }

private:
    const char* failure;
    bool due = false;
    int sends = 0;
};

} // namespace __ktq_panels
