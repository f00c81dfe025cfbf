#include <Korvex/FramePacer.hpp>

#include <bitset>

namespace Korvex {
namespace {

// Of the last 16 frames, this many quick ones say vertical sync is not
// pacing: a driver may let the first few through before it holds any back.
constexpr std::size_t watchedFrames = 16;
constexpr std::size_t quickFramesForCap = 12;

} // namespace

FramePacer::FramePacer(unsigned int refreshRate)
    : rate(refreshRate == 0 ? defaultRate : refreshRate),
      interval(sf::microseconds(1000000 / static_cast<sf::Int64>(rate)))
{
}

sf::Time FramePacer::frameShown(sf::Time now)
{
    if (!started) {
        started = true;
        lastFrame = now;
        nextFrame = now;
        return sf::Time::Zero;
    }
    if (mode == Mode::verticalSync) {
        const bool quick = now - lastFrame < interval / 2ll;
        lastFrame = now;
        quickFrames = static_cast<std::uint16_t>((static_cast<unsigned>(quickFrames) << 1u) | (quick ? 1u : 0u));
        if (framesSeen < watchedFrames)
            ++framesSeen;
        if (framesSeen < watchedFrames || std::bitset<watchedFrames>(quickFrames).count() < quickFramesForCap)
            return sf::Time::Zero;
        mode = Mode::cap;
        nextFrame = now;
    }
    nextFrame += interval;
    if (nextFrame < now)
        nextFrame = now;
    lastFrame = now;
    return nextFrame - now;
}

} // namespace Korvex
