#include <Korvex/Random.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Korvex {
namespace {

std::uint64_t rotateLeft(std::uint64_t value, int bits)
{
    return (value << bits) | (value >> (64 - bits));
}

// splitmix64: turns consecutive counters into well-mixed 64-bit words. The
// four words it gives for one seed can never all be 0, which is the one
// state xoshiro cannot leave.
std::uint64_t splitMix(std::uint64_t& counter)
{
    std::uint64_t z = (counter += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Half the side of the square the direction's points are drawn from: 2^24,
// so that a point's squared length (at most 2^49) is exact in a double.
constexpr std::int64_t discRadius = std::int64_t(1) << 24;

} // namespace

void Random::seed(std::uint64_t value)
{
    std::uint64_t counter = value;
    for (std::uint64_t& word : state)
        word = splitMix(counter);
}

std::uint64_t Random::next()
{
    const std::uint64_t result = rotateLeft(state[1] * 5, 7) * 9;
    const std::uint64_t shifted = state[1] << 17;
    state[2] ^= state[0];
    state[3] ^= state[1];
    state[1] ^= state[2];
    state[0] ^= state[3];
    state[2] ^= shifted;
    state[3] = rotateLeft(state[3], 45);
    return result;
}

std::int32_t Random::uniformInt(std::int32_t low, std::int32_t high)
{
    if (low > high)
        throw std::invalid_argument("uniformInt needs low <= high, got " + std::to_string(low) + " and " +
                                    std::to_string(high));
    const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low) + 1;
    std::uint64_t bits = next() >> 32;
    if (span == (std::uint64_t(1) << 32))
        return static_cast<std::int32_t>(static_cast<std::int64_t>(low) + static_cast<std::int64_t>(bits));
    // bits × span spreads 2^32 values over span results; the low half of the
    // product tells the few values of the uneven remainder, which are drawn
    // again. The threshold, 2^32 mod span, needs a division only when the
    // low half is small enough that it might matter.
    std::uint64_t product = bits * span;
    auto fraction = static_cast<std::uint32_t>(product);
    if (fraction < span) {
        const auto threshold = static_cast<std::uint32_t>(((std::uint64_t(1) << 32) - span) % span);
        while (fraction < threshold) {
            bits = next() >> 32;
            product = bits * span;
            fraction = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::int32_t>(static_cast<std::int64_t>(low) +
                                     static_cast<std::int64_t>(product >> 32));
}

float Random::uniformFloat()
{
    // 24 bits fill a float's significand exactly: the product is exact.
    return static_cast<float>(next() >> 40) * 0x1.0p-24f;
}

float Random::uniformFloat(float low, float high)
{
    if (!(low <= high))
        throw std::invalid_argument("uniformFloat needs low <= high");
    const float value = low + (high - low) * uniformFloat();
    return value < high || low == high ? value : std::nextafter(high, low);
}

sf::Vector2f Random::direction()
{
    for (;;) {
        const std::int64_t x = static_cast<std::int64_t>(next() >> 39) - discRadius;
        const std::int64_t y = static_cast<std::int64_t>(next() >> 39) - discRadius;
        const auto squared = static_cast<std::uint64_t>(x * x + y * y);
        if (squared == 0 || squared > static_cast<std::uint64_t>(discRadius * discRadius))
            continue;
        // The square root and the two divisions are correctly rounded in
        // IEEE arithmetic, and so are the conversions: the same bits
        // everywhere.
        const double length = std::sqrt(static_cast<double>(squared));
        return {static_cast<float>(static_cast<double>(x) / length),
                static_cast<float>(static_cast<double>(y) / length)};
    }
}

} // namespace Korvex
