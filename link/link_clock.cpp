#include "link/link_clock.h"
#include "link/link_context.h"

#include <algorithm>
#include <cmath>

void link_clock::measured(int64_t polls)
{
    backed_off = 0;
    const double r = double(std::max<int64_t>(polls, 0));
    if (!sampled) {
        smoothed = r;
        variation = r / 2;
        sampled = true;
        return;
    }
    // Gains of 1/4 for the variation and 1/8 for the mean.
    variation += (std::fabs(smoothed - r) - variation) / 4;
    smoothed += (r - smoothed) / 8;
}

int link_clock::answer_wait(int floor) const
{
    if (!sampled)
        return std::min(floor, answer_ticks);
    // At least a poll of margin: the answer to one packet comes with the next.
    const int polls = int(std::ceil(smoothed + std::max(1.0, 4 * variation) - 1e-9));
    return std::min(answer_ticks, std::max(floor, polls));
}

void link_clock::timed_out(int polls)
{
    backed_off = std::min(answer_ticks, std::max(backed_off, 2 * polls));
}

int link_clock::first_wait(int floor) const
{
    return std::max(answer_wait(floor), std::min(backed_off, answer_ticks));
}

link_clock& clock_of(link_context* link)
{
    static link_clock stopped;
    return link ? link->clock : stopped;
}
