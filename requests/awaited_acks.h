#pragma once
#include "link/link_clock.h"
#include "requests/request_rules.h"
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class bounded_request;

// How one write or command waits for its answer.
struct ack_wait
{
    // Ticks an acknowledgement may take: 500 ms at the 10 ms poll.
    static constexpr int default_ticks = answer_ticks;

    // What a lost answer ends with; null: "нет ответа на запрос".
    const char* failure = nullptr;
    int wait = default_ticks;
    // A lost answer leaves what the device holds unknown: the settings are
    // fetched again (a settings write, a transfer's chunk).
    bool settings = false;
    // A background poll's (a measurement): its lost answer ends the wait and
    // says nothing, the next poll asks anew.
    bool quiet = false;
    // Sends in all: a write that is whole (a settings block) goes again, the
    // same bytes, when the line shows its answer lost, as often as a lost
    // read is asked again; only the last loss ends with its failure text.
    int sends = 1;
};

// The acknowledgements one owner's writes and commands wait for, by code:
// each waits as a bounded request in its command form. A reply of that code
// is taken only while a write of it waits (the oldest first), so a copy or a
// late answer changes nothing; a wait whose answer has not come within its
// ticks ends with its failure text under the owner's name (a quiet one says
// nothing). A reply its owner cannot take (a wrong length) is not taken: the
// wait goes on, so it too ends with a word.
//
// A write a transfer left waits here too, with the transfer it came from and
// the item it went for, so its answer reaches that transfer; it ends quietly
// once its transfer has said its own end, or when the link restarted (no
// answer can come).
class awaited_acks
{
public:
    explicit awaited_acks(link_clock& clock);
    ~awaited_acks();
    awaited_acks(const awaited_acks&) = delete;
    awaited_acks& operator=(const awaited_acks&) = delete;

    // A write or command of this code was queued now.
    void expect(const QString& owner, uint8_t code, const ack_wait& how = ack_wait());
    // The same for one that went with `went`; from: the transfer that left it
    // (null for the owner's own), item: the item it went for; data: what a
    // write sent again sends (how.sends).
    void expect(const QString& owner, uint8_t code, const ack_wait& how, const ask_stamp& went,
                const void* from = nullptr, int item = 0, const QByteArray& data = QByteArray());
    // The answer of this code arrived and its owner can use it: true when one
    // was waited for (of `from`'s writes, or of the owner's own). item: the
    // item it went for.
    bool take(uint8_t code, const void* from = nullptr, int* item = nullptr);
    bool waiting(uint8_t code) const;
    // Sends a write again, quietly: true when the queue took it.
    using resend_fn = std::function<bool(uint8_t code, const QByteArray& data)>;
    // One step of the owner (one tick): a write that goes again and whose
    // answer the line shows lost is sent again by resend (without one, its
    // loss ends its wait); waits whose answer is lost end with their failure
    // text, and lost(code) is called for each of the owner's own. True when
    // one of them leaves the settings unknown.
    bool step(const QString& owner, const std::function<void(uint8_t)>& lost = {}, const resend_fn& resend = {});
    // The owner's waits of this code no longer belong to what sent them (it
    // was abandoned): one lost ends with "нет ответа на запрос".
    void release(uint8_t code);
    // The transfer `from` has said its own end: its writes end quietly.
    void silence(const void* from);
    // Nothing is waited for any more, nothing logged (a switch of submodule).
    void clear();
    int count() const;

    // Writes of one owner waiting at once; one more ends the oldest with its
    // failure text, so even then no action goes without a word.
    static constexpr int most = 32;

private:
    struct entry;
    link_clock& clock;
    std::vector<entry> pending;
};
