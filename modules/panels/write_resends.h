#pragma once
#include "framework/bounded_request.h"

#include <QString>
#include <deque>

// The sends of one write of a transfer (the 740M block and strings chunks,
// the wrench's block and keys). Its acknowledgement is waited for by the
// owner's acks alone; what this keeps is whether the write is due at the next
// poll, how often it went, and which of its writes on their way the transfer
// has left. One the device refused is due again, until the series' sends are
// spent, which ends the transfer with its own text.
namespace __ktq_panels {

class write_resends
{
public:
    explicit write_resends(const char* failure_text) : failure(failure_text) {}

    // The next write of the transfer (its first, or the next item): due, and
    // its sends counted afresh.
    void start()
    {
        due = true;
        sends = 0;
    }
    // Nothing more is due; a write on its way still waits for its answer.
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
    // It went, for this item (a chunk's or a key's number): its
    // acknowledgement is awaited.
    void sent(int item = 0)
    {
        due = false;
        ++sends;
        on_its_way = true;
        item_on_its_way = item;
    }
    // The transfer no longer waits for the write on its way ("Обновить", a
    // new transfer, a lost link): its answer, or the end of its wait, is not
    // the transfer's any more. Nothing is due.
    void abandon();
    // The answer of a write of this kind came, or its wait ended (the owner's
    // acks give them oldest first): true when it was a write the transfer had
    // left, which moves nothing. item: the number that write went for (the
    // one on its way otherwise).
    bool end_was_left(int* item = nullptr);

private:
    const char* failure;
    bool due = false;
    int sends = 0;
    bool on_its_way = false;
    int item_on_its_way = 0;
    std::deque<int> left;   // items of left writes still waited for, oldest first
};

} // namespace __ktq_panels
