#include <Korvex/TimeText.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace Korvex {
namespace {

// The calendar's fields of a time, in UTC or by the local clock. A time the
// calendar cannot hold leaves every field 0.
std::tm calendar(std::uint64_t milliseconds, bool utc)
{
    const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm fields{};
#if defined(_WIN32)
    if (utc)
        gmtime_s(&fields, &seconds);
    else
        localtime_s(&fields, &seconds);
#else
    if (utc)
        gmtime_r(&seconds, &fields);
    else
        localtime_r(&seconds, &fields);
#endif
    return fields;
}

// `value` in decimal, with 0s before it up to `width` digits.
std::string digits(std::uint64_t value, int width)
{
    std::string text = std::to_string(value);
    if (text.size() < static_cast<std::size_t>(width))
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    return text;
}

// Room for any year the calendar's fields hold, and more.
using DateText = char[64];

} // namespace

std::uint64_t millisecondsNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string utcText(std::uint64_t milliseconds)
{
    const std::tm fields = calendar(milliseconds, true);
    DateText text;
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
    return std::string(text, size) + "." + digits(milliseconds % 1000, 3) + " UTC";
}

std::string utcStamp(std::uint64_t milliseconds)
{
    const std::tm fields = calendar(milliseconds, true);
    DateText text;
    const std::size_t size = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &fields);
    return std::string(text, size) + "-" + digits(milliseconds % 1000, 3);
}

std::string localDate(std::uint64_t milliseconds)
{
    const std::tm fields = calendar(milliseconds, false);
    DateText text;
    const std::size_t size = std::strftime(text, sizeof text, "%Y-%m-%d", &fields);
    return std::string(text, size);
}

std::string durationText(std::uint64_t steps, std::uint32_t stepsPerSecond, int decimals)
{
    std::uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i)
        unit *= 10;
    const std::uint64_t parts = steps * unit / std::max(stepsPerSecond, 1u);
    std::string text = std::to_string(parts / unit / 60) + ":" + digits(parts / unit % 60, 2);
    if (decimals > 0)
        text += "." + digits(parts % unit, decimals);
    return text;
}

} // namespace Korvex
