#pragma once
// When a lost read is asked again, written down once for every test: the
// first ask waits as long as its page says (literal numbers, never the
// product's own constants, so a wrong wait in the code shows), each re-ask a
// poll longer than the one before.

// Polls a read's first ask waits before its answer counts as lost.
constexpr int read_wait = 10;
// The panels' start-up reads (geometry, layout) wait a poll longer.
constexpr int start_up_read_wait = 11;
// Re-asks of a lost read before its failure text.
constexpr int read_re_asks = 4;
// Polls an acknowledgement may take: 500 ms at the 10 ms poll.
constexpr int ack_ticks = 50;
// Sends of one settings or read series before its failure text.
constexpr int most_sends = 49;
// Sends of a settings block write before its failure text: a lost
// acknowledgement sends the same block again, as often as a lost read is
// asked again.
constexpr int write_sends = 1 + read_re_asks;
// Polls from a settings write to its failure text where no acknowledgement
// comes and the line shows nothing: each send waits out the whole answer
// time and a poll.
constexpr int settings_write_ticks = write_sends * (ack_ticks + 1);

// The tick of a read's ask after `lost` lost answers. After read_re_asks,
// the tick of lost = read_re_asks + 1 is the one that gives up.
constexpr int ask_tick(int first_ask, int wait, int lost)
{
    int tick = first_ask;
    for (int i = 0; i < lost; ++i)
        tick += wait + i;
    return tick;
}
