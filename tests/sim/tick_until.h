#pragma once
#include <functional>

// Steps (polls) until done holds, at most `most` steps; whether it holds.
// Nothing is stepped when it holds already.
inline bool tick_until(const std::function<void()>& step, const std::function<bool()>& done, int most)
{
    for (int i = 0; i < most && !done(); ++i)
        step();
    return done();
}
