#pragma once
#include "requests/module_requests.h"
#include "requests/request_rules.h"
#include "requests/request_target.h"
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class bounded_request;

// What tells one kind of settings from the other: a module's (codes 7 and 8)
// or a submodule's (codes 9 and 10).
struct settings_kind
{
    uint8_t code;
    const char* queued;      // level 0, once per series
    const char* postponed;   // level 3, the queue refused it
    const char* updated;     // level 2, the block arrived
    const char* failure;     // level 3, the series gave up
    uint8_t write_code;      // the block's write
    const char* write_queued;
    const char* write_postponed;
};

// How one owner's settings fetch differs from its kind's: its failure text
// (null: the kind's) and its rules.
struct settings_config
{
    const char* failure = nullptr;
    request_rules rules = request_rules::every_step();
};

// Which polls of a shared counter a paced fetch asks on: those whose count
// modulo `every` is `phase`.
struct fetch_pace
{
    int every;
    int phase;
};

// The settings fetch of one module or submodule, shared by both bases: the
// request, its texts, its bounded series, its pacing and the taking of the
// block, addressed through its owner's target.
class settings_series
{
public:
    static const settings_kind module_settings;
    static const settings_kind submodule_settings;
    // On every second poll of the counter (its odd counts).
    static constexpr fetch_pace every_second{2, 1};
    // On one poll in four, from the first poll it counts.
    static constexpr fetch_pace every_fourth{4, 0};

    // A send of the owner's own: queue(first) queues the request (first: the
    // send that opens the series, the one to log) and tells whether the queue
    // took it.
    using queue_fn = std::function<bool(bool first)>;

    settings_series(const settings_kind& kind, const request_target& target,
                    const settings_config& config = settings_config());
    ~settings_series();
    settings_series(const settings_series&) = delete;
    settings_series& operator=(const settings_series&) = delete;

    // A pending fetch goes out on the paced polls; all objects of a class share
    // the counter. Only a fetch that would ask now moves it: one that has given
    // up, or waits for its answer, leaves the turns to its siblings (or a
    // sibling would see the same phase on every poll and never send), and a
    // re-ask's longer wait shifts the phase it asks on.
    template <class Counter>
    void paced(Counter& counter, fetch_pace pace = every_second)
    {
        paced(counter, [this](bool first) { return send_request(first); }, pace);
    }
    // The same with a send of the owner's own (a quiet fetch, or a first
    // question under another code).
    template <class Counter>
    void paced(Counter& counter, const queue_fn& queue, fetch_pace pace = every_second)
    {
        if (refresh_step() || !wanted() || !turn_due())
            return;
        if (int(counter % Counter(pace.every)) == pace.phase)
            retry(queue);
        ++counter;
    }
    // The block is still to come and the fetch has not given up.
    bool wanted() const;
    // The fetch's sends are spent: nothing is asked until a new series starts.
    bool given_up() const;
    // "Обновить" on a page whose block is known: its fetch is asked again on
    // every second poll of its own until answered or given up, and leaves the
    // shared counter alone. True when the block is known.
    bool refresh_step();
    // One more try of a settings fetch that polls until answered: logged once
    // per series, and given up with the kind's failure text after
    // settings_most_sends sends; a send the queue refused is not counted.
    // The series starts again with a switch-on, an answer, the operator's
    // request_settings() or the page shown again.
    // True when the request went.
    bool retry();
    bool retry(const queue_fn& queue);
    // No series under way nor given up.
    bool idle() const;
    // A settings answer came: it closes the fetch's oldest open ask. True when
    // it may be taken: it answers the fetch under way, or the block is still
    // needed and no ask of the fetch is open. A copy, or the late answer of an
    // earlier series (before "Загрузить", say), changes nothing.
    bool take_answer();
    // The fetch has asked and its answer has not come.
    bool asked() const;
    // The answer take_answer() let through cannot be used: asked
    // again, counted against the series.
    void wrong();
    // The fetch ends, nothing logged (a switch-off, a submodule left).
    void stop();
    // The block a fetch waited for was taken.
    void arrived();
    // Queues the fetch, logged or quietly; true when the queue took it.
    bool send_request(bool logged);
    // A settings answer that may be taken (take_answer) and holds exactly
    // `size` bytes; an awaited one of any other length counts against the
    // series. False when the answer is not to be taken.
    bool answer_fits(const record_descriptor& reply, int size);
    // A reply of the kind's code and exactly the block's size replaces the
    // block; any other length changes nothing (and counts against the
    // series). False when the reply was not taken.
    bool take_block(const record_descriptor& reply, uint8_t* block, int size);
    // What the page shows may no longer be what the device holds (a write
    // that was lost or refused, a device that may have restarted or loaded
    // its stored settings): the block counts as not fetched, and a series
    // fetches it; one under way goes on without saying its start again.
    void unknown();
    // The page is shown again: a fetch that gave up starts again.
    bool restart_given_up();

    const settings_kind& kind() const { return of_kind; }

    // 1 while the block is to be fetched (set at a switch-on or activation).
    uint8_t needed = 1;
    // The most a settings answer can take: the block's size where the owner
    // knows it, else the largest block that travels.
    int answer_size = largest_block;

    // The operator's request_settings(): a new series, asked now and logged.
    void start_series();

private:
    // The fetch would ask (or give up) at this step.
    bool turn_due() const;

    std::unique_ptr<bounded_request> fetch;
    const settings_kind& of_kind;
    const request_target& target;
    bool refresh_turn = false;
};
