#pragma once
#include "framework/bounded_request.h"
#include "framework/module_requests.h"
#include "link/link_context.h"
#include <QString>
#include <cstdint>

// What tells one kind of settings fetch from the other: a module's (code 7)
// or a submodule's (code 9).
struct settings_kind
{
    uint8_t code;
    const char* queued;      // level 0, once per series
    const char* postponed;   // level 3, the queue refused it
    const char* updated;     // level 2, the block arrived
    const char* failure;     // level 3, the series gave up
};

// The settings fetch of one module or submodule, shared by both bases: the
// request, its texts, its bounded series, its pacing and the taking of the
// block. The owner's link, index and name are its own members, kept here by
// address.
class settings_series
{
public:
    static const settings_kind module_settings;
    static const settings_kind submodule_settings;
    // A paced fetch goes out on one poll in this many.
    static constexpr int pacing = 2;

    settings_series(const settings_kind& kind, link_context* const& link, const uint8_t& index,
                    const QString& name);

    // A pending fetch goes out on every second poll; all objects of a class share
    // the counter. A fetch that has given up no longer moves it, or a sibling
    // would see the same parity on every poll and never send.
    template <class Counter>
    void fetch_settings_paced(Counter& counter)
    {
        fetch_settings_paced(counter, [this](bool first) { return send_settings_request(first); });
    }
    // The same on one poll in four of the counter, from the first poll it
    // counts, where a module's fetch is paced so.
    template <class Counter>
    void fetch_settings_every_fourth(Counter& counter)
    {
        every_fourth_poll<Counter> turns{counter};
        fetch_settings_paced(turns);
    }
    // The same with a send of the owner's own (a quiet fetch, or a first
    // question under another code): queue(first) queues the request and tells
    // whether the queue took it.
    template <class Counter, class Queue>
    void fetch_settings_paced(Counter& counter, Queue&& queue)
    {
        if (refresh_settings_step() || !settings_wanted())
            return;
        if (counter % pacing != 0)
            retry_settings(queue);
        ++counter;
    }
    // The block is still to come and the fetch has not given up.
    bool settings_wanted() const { return settings_needed && !settings_fetch.given_up(); }
    // The fetch's tries reached settings_retry_limit: nothing is asked until a
    // new series starts.
    bool settings_given_up() const { return settings_fetch.given_up(); }
    // "Обновить" on a page whose block is known: its fetch is asked again on
    // every second poll of its own until answered or given up, and leaves the
    // shared counter alone. True when the block is known.
    bool refresh_settings_step();
    // One more try of a settings fetch that polls until answered: logged once
    // per series, and given up with the kind's failure text after
    // settings_retry_limit steps; a send the queue refused is not counted.
    // The series starts again with a switch-on, an answer, the operator's
    // request_settings() or the page shown again.
    void retry_settings()
    {
        retry_settings([this](bool first) { return send_settings_request(first); });
    }
    template <class Queue>
    void retry_settings(Queue&& queue)
    {
        if (settings_fetch.idle())
            settings_fetch.start();
        settings_fetch.send(series_name, queue);
    }
    // A settings answer may be taken: the block is still needed, or a fetch of
    // it is on its way. A copy that comes when neither holds changes nothing.
    bool settings_awaited() const { return settings_needed || settings_fetch.expecting(); }
    // The block a fetch waited for was taken.
    void settings_arrived();
    // Queues the fetch, logged or quietly; true when the queue took it.
    bool send_settings_request(bool logged);
    // A settings answer that may be taken (settings_awaited) and holds exactly
    // `size` bytes; an awaited one of any other length counts against the
    // series. False when the answer is not to be taken.
    bool settings_answer_fits(const record_descriptor& reply, int size);
    // A reply of the kind's code and exactly the block's size replaces the
    // block; any other length changes nothing (and counts against the
    // series). False when the reply was not taken.
    bool take_settings_block(const record_descriptor& reply, uint8_t* block, int size);
    // What the page shows may no longer be what the device holds (a write
    // that was never acknowledged, a device that may have restarted): the
    // block counts as not fetched, and a new series fetches it.
    void settings_unknown();

    // 1 while the block is to be fetched (set at a switch-on or activation).
    uint8_t settings_needed = 1;
    // The most a settings answer can take: the block's size where the owner
    // knows it, else the largest block that travels.
    int settings_answer = largest_block;
    bounded_request settings_fetch;

protected:
    // The operator's request_settings(): a new series, asked now and logged.
    void start_settings_series();

private:
    // The counter as the paced fetch reads it: it asks on the polls it sees as
    // odd, here those whose count is a multiple of four.
    template <class Counter>
    struct every_fourth_poll
    {
        Counter& polls;
        int operator%(int) const { return polls % 4 == 0 ? 1 : 0; }
        void operator++() { ++polls; }
    };

    const settings_kind& kind;
    link_context* const& series_link;
    const uint8_t& series_index;
    const QString& series_name;
    bool refresh_turn = false;
};
