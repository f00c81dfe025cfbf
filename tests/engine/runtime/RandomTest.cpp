// The generator's promise is its sequence: the numbers below were worked out
// apart from this code, from the published definitions of splitmix64 and
// xoshiro256** (whose own reference values, state {1, 2, 3, 4} giving 11520,
// 0, 1509978240, ..., the same script reproduces), with the distributions
// as Random.hpp documents them. A change that alters any of them breaks
// every replay of every game that draws from the engine's generator.

#include <Korvex/Random.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

using Korvex::Random;

namespace {

// Gives the exact bits of a float, so that a difference in the last place fails the comparison, as
// does 0.0 against -0.0, which == takes for equal. Copying the bytes avoids reading a float
// through an integer pointer, which the language leaves undefined.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// Pins the output of each drawing method to stored values for two seeds. The columns can be
// checked against each other: for seed 0 the first raw value begins 0x99ec5f, and those top 24
// bits divided by 2^24 are 0x1.33d8bep-1, the first entry of floats.
TEST(Random, FixedSeedsGiveTheWrittenDownSequences)
{
    struct Case {
        std::uint64_t seed;
        std::vector<std::uint64_t> raw;
        std::vector<std::int32_t> dice;  // uniformInt(1, 6), twelve times
        std::vector<std::int32_t> wide;  // uniformInt(-1000000000, 2000000000)
        std::vector<float> floats;       // uniformFloat()
        std::vector<sf::Vector2f> turns; // direction()
    };
    const Case cases[] = {
        {0,
         {0x99ec5f36cb75f2b4, 0xbf6e1f784956452a, 0x1a5f849d4933e6e0, 0x6aa594f1262d2d2c},
         {4, 5, 1, 3, 5, 6, 3, 4, 6, 6, 1, 1},
         {249767233, 1198990337, 266634571, 606964598},
         {0x1.33d8bep-1f, 0x1.7edc3ep-1f, 0x1.a5f84p-4f, 0x1.aa965p-2f},
         {{0x1.836528p-2f, 0x1.d9f24cp-1f},
          {-0x1.f50f22p-1f, -0x1.a51e1ap-3f},
          {-0x1.d16feap-1f, 0x1.aaac0ap-2f}}},
        {20261217,
         {0x4952453f6d8a9fc5, 0x191ecf0292be810f, 0x1ea7c17b4a56cc7f, 0x20f6bf560d16151e},
         {2, 1, 1, 1, 2, 2, 3, 2, 1, 3, 6, 5},
         {-140765206, -705620944, -640758250, -613704801},
         {0x1.254914p-2f, 0x1.91ecfp-4f, 0x1.ea7c1p-4f, 0x1.07b5f8p-3f},
         {{-0x1.e09406p-2f, -0x1.c41ca4p-1f},
          {-0x1.59a02cp-1f, -0x1.79bd3cp-1f},
          {-0x1.165b2p-1f, -0x1.adb91ep-1f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        // Each method gets a new generator with the same seed, so every column starts at the
        // beginning of the sequence and a change in how many numbers one method draws cannot shift
        // the others.
        Random raw(c.seed);
        for (const std::uint64_t expected : c.raw)
            EXPECT_EQ(raw.next(), expected);

        Random dice(c.seed);
        for (const std::int32_t expected : c.dice)
            EXPECT_EQ(dice.uniformInt(1, 6), expected);

        Random wide(c.seed);
        for (const std::int32_t expected : c.wide)
            EXPECT_EQ(wide.uniformInt(-1000000000, 2000000000), expected);

        Random floats(c.seed);
        for (const float expected : c.floats)
            EXPECT_EQ(bitsOf(floats.uniformFloat()), bitsOf(expected));

        Random turns(c.seed);
        for (const sf::Vector2f expected : c.turns) {
            const sf::Vector2f turn = turns.direction();
            EXPECT_EQ(bitsOf(turn.x), bitsOf(expected.x)) << turn.x << " against " << expected.x;
            EXPECT_EQ(bitsOf(turn.y), bitsOf(expected.y)) << turn.y << " against " << expected.y;
        }
    }
}

TEST(Random, ACopyIsASnapshotAndSeedingStartsAfresh)
{
    Random random(7);
    random.next();
    // Taken after one draw, so the copy has to carry a state in mid-sequence and not merely the
    // seed.
    const Random snapshot = random;
    const std::uint64_t a = random.next();
    const std::int32_t b = random.uniformInt(0, 99);

    Random resumed = snapshot;
    EXPECT_EQ(resumed, snapshot);
    EXPECT_EQ(resumed.next(), a);
    EXPECT_EQ(resumed.uniformInt(0, 99), b);
    // Equal results are not enough: both generators must also have advanced equally far, or later
    // draws would part.
    EXPECT_EQ(resumed, random);

    // Seeding has to discard the draws already made, leaving the same state as a newly built
    // generator.
    resumed.seed(7);
    EXPECT_EQ(resumed, Random(7));
    EXPECT_NE(Random(0), Random(1));
    EXPECT_EQ(Random(), Random(0));
}

TEST(Random, IntegerRangesHoldTheirEndsAndNothingElse)
{
    struct Case {
        std::int32_t low;
        std::int32_t high;
    };
    // Covers single values, ranges below and across zero, both limits of the type, and the full
    // range, whose 2^32 values are one more than a 32-bit count can hold.
    const Case cases[] = {{0, 0},
                          {-3, -3},
                          {0, 1},
                          {-1, 1},
                          {1, 6},
                          {INT32_MIN, INT32_MIN + 2},
                          {INT32_MAX - 2, INT32_MAX},
                          {INT32_MIN, INT32_MAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        Random random(99);
        bool sawLow = false;
        bool sawHigh = false;
        for (int i = 0; i < 2000; ++i) {
            const std::int32_t value = random.uniformInt(c.low, c.high);
            ASSERT_GE(value, c.low);
            ASSERT_LE(value, c.high);
            sawLow = sawLow || value == c.low;
            sawHigh = sawHigh || value == c.high;
        }
        // Only short ranges can be expected to show both ends in 2000 draws. The subtraction is
        // widened because INT32_MAX - INT32_MIN is 4294967295, which overflows 32 bits.
        if (static_cast<std::int64_t>(c.high) - c.low < 8) {
            EXPECT_TRUE(sawLow && sawHigh) << "both ends of a short range come up";
        }
    }

    Random random(1);
    // Kept to show that the refusal comes before any draw, so a caught exception does not disturb
    // the sequence.
    const Random before = random;
    EXPECT_THROW(random.uniformInt(2, 1), std::invalid_argument);
    EXPECT_EQ(random, before) << "a refused range draws nothing";
}

// A span of 3 × 2^30 leaves 2^32 mod span = 2^30 values over: taken modulo
// the span they would land in the lowest third, making it half of all draws
// instead of a third.
TEST(Random, LargeSpansHaveNoModuloBias)
{
    Random random(2024);
    const std::int32_t low = INT32_MIN;
    // Worked out in 64 bits because 3 × 2^30 does not fit in 32; the result, 2^30 - 1, does.
    const std::int32_t high = static_cast<std::int32_t>(static_cast<std::int64_t>(low) + 3 * (1ll << 30) - 1);
    const int draws = 60000;
    int inLowestThird = 0;
    for (int i = 0; i < draws; ++i)
        if (static_cast<std::int64_t>(random.uniformInt(low, high)) - low < (1ll << 30))
            ++inLowestThird;
    const double share = static_cast<double>(inLowestThird) / draws;
    // With 60000 draws the standard deviation of the share is about 0.002, so 0.015 leaves ample
    // room for chance while a biased share of 0.5 still fails.
    EXPECT_NEAR(share, 1.0 / 3.0, 0.015);
}

TEST(Random, FloatsStayBelowTheirUpperEnd)
{
    Random random(5);
    for (int i = 0; i < 10000; ++i) {
        const float unit = random.uniformFloat();
        ASSERT_GE(unit, 0.0f);
        ASSERT_LT(unit, 1.0f);
        // Scaling by 2^24 turns a multiple of 2^-24 into a whole number, which floor leaves alone;
        // any finer bits would be cut off and break the equality.
        ASSERT_EQ(unit, std::ldexp(std::floor(std::ldexp(unit, 24)), -24)) << "a multiple of 2^-24";
    }

    // One float apart: low + (high - low) × u rounds to high for every u of
    // a half or more, which must come out as the float below.
    const float low = 1.0f;
    const float high = std::nextafter(1.0f, 2.0f);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(random.uniformFloat(low, high), low);

    for (int i = 0; i < 10000; ++i) {
        const float value = random.uniformFloat(-40.0f, 25.5f);
        ASSERT_GE(value, -40.0f);
        ASSERT_LT(value, 25.5f);
    }
    // Equal ends are a valid range of one value here, although the upper end is otherwise
    // excluded; only reversed ends are refused.
    EXPECT_EQ(random.uniformFloat(3.0f, 3.0f), 3.0f);
    EXPECT_THROW(random.uniformFloat(1.0f, 0.0f), std::invalid_argument);
    // NaN compares false with everything, so a plain test for low > high would let it through.
    EXPECT_THROW(random.uniformFloat(NAN, 1.0f), std::invalid_argument);

    EXPECT_FALSE(random.chance(0.0f));
    EXPECT_TRUE(random.chance(1.0f));
}

TEST(Random, DirectionsAreUnitVectorsSpreadOverEveryOctant)
{
    Random random(31337);
    const int draws = 40000;
    int octants[8] = {};
    for (int i = 0; i < draws; ++i) {
        const sf::Vector2f turn = random.direction();
        const auto x = static_cast<double>(turn.x);
        const auto y = static_cast<double>(turn.y);
        // Computed in double so that the tolerance measures the rounding of the returned floats
        // and not that of this check.
        const double length = std::sqrt(x * x + y * y);
        ASSERT_NEAR(length, 1.0, 2e-7);
        // Adds 4 for the lower half, 2 when the vector is steeper than the diagonal and 1 when the
        // signs differ, giving each octant its own index: (0.6, -0.8) gives 4 + 2 + 1 = 7.
        const int octant = (turn.y < 0 ? 4 : 0) + (std::abs(turn.x) < std::abs(turn.y) ? 2 : 0) +
                           ((turn.x < 0) != (turn.y < 0) ? 1 : 0);
        ++octants[octant];
    }
    // An even spread puts 5000 draws in each octant, and the tolerance admits 4600 to 5400.
    for (int octant = 0; octant < 8; ++octant)
        EXPECT_NEAR(static_cast<double>(octants[octant]) / draws, 1.0 / 8, 0.01) << "octant " << octant;
}
