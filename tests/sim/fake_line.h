#pragma once
// The link's clock on a time of the test's own, and the poll times of a
// steady timer and of a loaded machine's: for tests of what ages on the
// clock (asks, reads item by item) without a transport.
#include "link/link_clock.h"

#include <QVector>
#include <functional>

inline int64_t fake_now = 0;
inline int64_t fake_time()
{
    return fake_now;
}

// Poll times (ms) after a start at 0.
inline QVector<int> every_10_ms(int until)
{
    QVector<int> t;
    for (int ms = 10; ms <= until; ms += 10)
        t << ms;
    return t;
}

// Seven polls within 5 ms, then a pause of 45 ms: a loaded machine's timer.
inline QVector<int> bursts(int until)
{
    QVector<int> t;
    for (int start = 10; start <= until; start += 50)
        for (int i = 0; i < 7; ++i)
            t << start + (i * 5) / 6;
    return t;
}

// The tick of the poll cycle on the fake time: the poll starts (its receive
// comes now), what arrived is dispatched, the packet goes.
struct fake_line
{
    link_clock clock;
    fake_line()
    {
        fake_now = 0;
        clock.run_on(fake_time);
        // A packet went at the start: the test's first packet is the next.
        clock.sent();
    }
    void poll_at(int ms, const std::function<void()>& dispatch = {}, const std::function<void()>& step = {})
    {
        fake_now = ms;
        clock.advance();
        if (dispatch)
            dispatch();
        clock.received();
        if (step)
            step();
        clock.sent();
    }
};
