// The grid is only worth having if it finds exactly what testing every pair
// finds: each layout below is checked against that brute force, pair for
// pair, including the places where a grid goes wrong: circles on cell
// borders, outside the grid, larger than a cell, on top of each other.

#include "UniformGrid.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Skerrow::UniformGrid;

namespace {

// Serves as stored circle and as query alike: a layout makes both, bruteForce() and throughGrid()
// each turn them into a set of (query, circle) index pairs, and the first test compares the two
// sets. Indices name the circles, so those on top of each other stay distinct.
struct Circle {
    sf::Vector2f centre;
    float radius;
};

using Pairs = std::set<std::pair<std::uint32_t, std::uint32_t>>;

// Every (query, circle) pair that overlaps, tested one by one with the
// test the grid promises.
Pairs bruteForce(const std::vector<Circle>& queries, const std::vector<Circle>& circles)
{
    Pairs pairs;
    for (std::uint32_t q = 0; q < queries.size(); ++q)
        for (std::uint32_t c = 0; c < circles.size(); ++c) {
            const float dx = circles[c].centre.x - queries[q].centre.x;
            const float dy = circles[c].centre.y - queries[q].centre.y;
            const float sum = circles[c].radius + queries[q].radius;
            // The comparison is strict: circles whose distance equals the sum of their radii do
            // not count, and neither do two of radius zero on the same point, as 0 < 0 is false.
            if (dx * dx + dy * dy < sum * sum)
                pairs.emplace(q, c);
        }
    return pairs;
}

// Fills the grid in order, clear, insert, build, and gathers what each query reports. The set
// makes the order of the reports irrelevant, but it would also swallow a circle reported twice for
// one query, so those are counted in `duplicates`, which starts from zero at each call.
Pairs throughGrid(UniformGrid& grid, const std::vector<Circle>& queries, const std::vector<Circle>& circles,
                  int& duplicates)
{
    grid.clear();
    for (std::uint32_t c = 0; c < circles.size(); ++c)
        grid.insert(c, circles[c].centre, circles[c].radius);
    grid.build();
    Pairs pairs;
    duplicates = 0;
    for (std::uint32_t q = 0; q < queries.size(); ++q)
        grid.forEachOverlap(queries[q].centre, queries[q].radius, [&](std::uint32_t c) {
            if (!pairs.emplace(q, c).second)
                ++duplicates;
        });
    return pairs;
}

} // namespace

TEST(UniformGrid, FindsExactlyThePairsThatTestingEveryPairFinds)
{
    // A grid of 10 × 6 cells of 32 pixels from (-40, -20).
    const sf::Vector2f origin(-40.0f, -20.0f);
    const float cell = 32.0f;
    struct Layout {
        const char* name;
        // Makes circle number i from the generator.
        Circle (*make)(std::mt19937& random, int i);
    };
    const Layout layouts[] = {
        {"spread over the grid, small radii",
         [](std::mt19937& random, int) {
             std::uniform_real_distribution<float> x(-40.0f, 280.0f), y(-20.0f, 172.0f), r(0.0f, 12.0f);
             return Circle{{x(random), y(random)}, r(random)};
         }},
        {"centres on cell borders and corners",
         [](std::mt19937& random, int) {
             // Eleven columns and seven rows of borders, the grid's outer edges included: column
             // 10 lies at -40 + 32 × 10 = 280. The nudge puts a centre a hair to either side of
             // its border.
             std::uniform_int_distribution<int> column(0, 10), row(0, 6);
             std::uniform_real_distribution<float> nudge(-0.001f, 0.001f), r(0.0f, 16.0f);
             return Circle{{-40.0f + 32.0f * static_cast<float>(column(random)) + nudge(random),
                            -20.0f + 32.0f * static_cast<float>(row(random)) + nudge(random)},
                           r(random)};
         }},
        {"far outside the grid on every side",
         [](std::mt19937& random, int) {
             // The grid covers only x from -40 to 280 and y from -20 to 172, so most centres, of
             // circles and queries alike, miss it.
             std::uniform_real_distribution<float> x(-400.0f, 700.0f), y(-400.0f, 600.0f), r(0.0f, 20.0f);
             return Circle{{x(random), y(random)}, r(random)};
         }},
        {"radii larger than a cell",
         [](std::mt19937& random, int) {
             std::uniform_real_distribution<float> x(-40.0f, 280.0f), y(-20.0f, 172.0f), r(20.0f, 90.0f);
             return Circle{{x(random), y(random)}, r(random)};
         }},
        {"a dense heap on few points, zero radii among them",
         [](std::mt19937& random, int i) {
             // Five points from (0, 0) to (120, 60), neighbours about 33.5 apart, while two radii
             // add up to 12 at most: only circles on the same point overlap, and only if at least
             // one of them has radius 6.
             std::uniform_int_distribution<int> spot(0, 4);
             const float at = 30.0f * static_cast<float>(spot(random));
             return Circle{{at, at * 0.5f}, i % 3 == 0 ? 0.0f : 6.0f};
         }},
    };
    // One grid serves all 25 rounds, so a circle left over from an earlier round could show up as
    // a pair too many.
    UniformGrid grid(origin, cell, 10, 6);
    for (const Layout& layout : layouts) {
        for (unsigned seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::string(layout.name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::vector<Circle> circles;
            std::vector<Circle> queries;
            for (int i = 0; i < 300; ++i)
                circles.push_back(layout.make(random, i));
            for (int i = 0; i < 150; ++i)
                queries.push_back(layout.make(random, i));
            int duplicates = 0;
            const Pairs expected = bruteForce(queries, circles);
            const Pairs found = throughGrid(grid, queries, circles, duplicates);
            EXPECT_EQ(found, expected);
            EXPECT_EQ(duplicates, 0) << "each circle is reported once per query";
            EXPECT_FALSE(expected.empty()) << "a layout that overlaps nowhere proves nothing";
        }
    }
}

// Circles just touching do not overlap; a hair closer, they do: the grid's
// widened reach must not turn the first into a hit or lose the second,
// whichever cells the two fall into.
TEST(UniformGrid, TouchingIsNotOverlapping)
{
    UniformGrid grid({0.0f, 0.0f}, 10.0f, 8, 8);
    grid.insert(7, {30.0f, 40.0f}, 5.0f);
    grid.build();
    struct Case {
        sf::Vector2f query;
        float radius;
        bool overlaps;
    };
    // The touching cases use whole numbers, exact in float: 45 - 30 equals 10 + 5, so no overlap,
    // while the next float below 45 gives one. The queries at x = -100 lie outside the grid, 130
    // from the circle: 100 + 5 falls short, 125.5 + 5 reaches it.
    const Case cases[] = {
        {{45.0f, 40.0f}, 10.0f, false},   {{std::nextafter(45.0f, 0.0f), 40.0f}, 10.0f, true},
        {{30.0f, 20.0f}, 15.0f, false},   {{30.0f, 20.0f}, 15.00001f, true},
        {{30.0f, 40.0f}, 0.0f, true},     {{-100.0f, 40.0f}, 100.0f, false},
        {{-100.0f, 40.0f}, 125.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("query at (" + std::to_string(c.query.x) + ", " + std::to_string(c.query.y) +
                     ") radius " + std::to_string(c.radius));
        std::vector<std::uint32_t> found;
        grid.forEachOverlap(c.query, c.radius, [&](std::uint32_t index) { found.push_back(index); });
        EXPECT_EQ(found, c.overlaps ? std::vector<std::uint32_t>{7} : std::vector<std::uint32_t>{});
    }
}

TEST(UniformGrid, StartsEachBuildAfreshAndRefusesAGridWithoutCells)
{
    UniformGrid grid({0.0f, 0.0f}, 16.0f, 4, 4);
    int calls = 0;
    // Nothing has been inserted or built yet; the query must still return, without a call.
    grid.forEachOverlap({8.0f, 8.0f}, 100.0f, [&](std::uint32_t) { ++calls; });
    EXPECT_EQ(calls, 0) << "an empty grid";

    grid.insert(1, {8.0f, 8.0f}, 2.0f);
    grid.build();
    grid.clear();
    grid.insert(2, {40.0f, 40.0f}, 2.0f);
    grid.build();
    std::vector<std::uint32_t> found;
    // The query sits on circle 1's old place and reaches past circle 2, about 45 away, so a circle
    // 1 left behind would be found too.
    grid.forEachOverlap({8.0f, 8.0f}, 100.0f, [&](std::uint32_t index) { found.push_back(index); });
    EXPECT_EQ(found, std::vector<std::uint32_t>{2}) << "clear() forgets the circles of the last build";

    EXPECT_THROW(UniformGrid({0.0f, 0.0f}, 0.0f, 4, 4), std::invalid_argument);
    EXPECT_THROW(UniformGrid({0.0f, 0.0f}, 8.0f, 0, 4), std::invalid_argument);
    // NaN compares false with everything, so a check that only asks whether the cell size is at
    // most zero would let it through.
    EXPECT_THROW(UniformGrid({0.0f, 0.0f}, NAN, 4, 4), std::invalid_argument);
}
