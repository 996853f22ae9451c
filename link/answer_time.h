#pragma once

// What an answer may take: 500 ms, and 50 polls at the 10 ms poll. An
// acknowledgement is awaited this long, and an ask that has not been
// answered this long after it went counts as lost for good.
constexpr int answer_ms = 500;
constexpr int answer_ticks = 50;
// The poll's period, which turns a count of polls into time.
constexpr int poll_ms = 10;
