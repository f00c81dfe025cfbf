#pragma once

#include <cstdint>
#include <string>

namespace Korvex {

/// The wall clock: milliseconds since 1970-01-01 00:00 UTC, the time replays
/// store of when a recording began.
std::uint64_t millisecondsNow();

/// "2026-12-17 03:19:51.744 UTC": a time in milliseconds since 1970-01-01
/// 00:00 UTC, to the millisecond. A time past what the calendar holds reads
/// as "1900-01-00 00:00:00" and its milliseconds, never as an error.
std::string utcText(std::uint64_t milliseconds);

/// "20261217-031951-744": a time as utcText() gives it, in the form saved
/// replays are named with, which sorts them by time.
std::string utcStamp(std::uint64_t milliseconds);

/// "2026-12-17": the day a time falls on by the local clock, the day a log
/// file is named after.
std::string localDate(std::uint64_t milliseconds);

/// How long `steps` steps at `stepsPerSecond` last, as minutes, seconds and
/// `decimals` (0 to 3) places of a second, cut rather than rounded:
/// "0:21.000" with three places, "1:05.0" with one. A rate of 0 counts as 1.
std::string durationText(std::uint64_t steps, std::uint32_t stepsPerSecond, int decimals);

} // namespace Korvex
