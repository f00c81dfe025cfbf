// The census and the digest are how a replay is checked: they must change
// with every field of every object, say which kind of object (and which
// object, which byte) went astray, and refuse what is not a digest.

#include "SkerrowHarness.hpp"

#include "Spawning.hpp"
#include "WorldDigest.hpp"

#include "support/Errors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Skerrow::Census;
using Skerrow::Kind;

TEST(SkerrowDigest, NamesTheKindObjectAndByteThatDiffer)
{
    Skerrow::HeadlessSkerrow game;
    SkerrowTest::beginGame(game);
    Skerrow::SkerrowState& state = game.state();
    Skerrow::spawnDrone(state.getWorld(), {100.0f, 100.0f}, {3.0f, 4.0f}, 2, {0.0f, 0.0f});
    Skerrow::spawnDrone(state.getWorld(), {200.0f, 100.0f}, {3.0f, 4.0f}, 2, {0.0f, 0.0f});
    game.step();
    const Census before = state.census();
    const std::string digest = Skerrow::digestOf(before);
    ASSERT_EQ(digest.size(), Skerrow::digestSize);
    EXPECT_EQ(state.digest(), digest) << "the same world, the same digest";

    // A drone is written as its position (8 bytes), rotation (4), velocity
    // (8), offset (8) and size (4): the velocity's x is its bytes 12 to 15,
    // the lowest bit of its bits in byte 12.
    auto drones = SkerrowTest::liveMembers<Skerrow::DroneSystem>(state);
    ASSERT_EQ(drones.size(), 2u);
    const float across = drones[1].part->velocity.x;
    drones[1].part->velocity.x = std::nextafter(across, 1e9f);
    const Census moved = state.census();
    EXPECT_EQ(Skerrow::firstDifference(moved, before), "drones: object 1 of 2 (byte 12 of its 32)");
    EXPECT_EQ(Skerrow::differingKinds(Skerrow::digestOf(moved), digest), std::vector<Kind>{Kind::drones});
    drones[1].part->velocity.x = across;
    EXPECT_EQ(state.census(), before) << "put back, it is the same world again";

    // The generator is part of the world: what it will give next.
    game.engine().getRandom().next();
    const Census drawn = state.census();
    EXPECT_EQ(Skerrow::firstDifference(drawn, before), "arena: the random generator differs");
    EXPECT_EQ(Skerrow::differingKinds(Skerrow::digestOf(drawn), digest), std::vector<Kind>{Kind::arena});

    Skerrow::spawnShot(state.getWorld(), {300.0f, 300.0f}, {10.0f, 0.0f});
    game.step();
    const Census shot = state.census();
    EXPECT_EQ(Skerrow::firstDifference(shot, drawn).rfind("drones: ", 0), 0u)
        << "a step later the drones have moved first";
    EXPECT_EQ(shot.counts[static_cast<std::size_t>(Kind::shots)], 1u);
}

TEST(SkerrowDigest, ReadsOnlyDigests)
{
    Skerrow::HeadlessSkerrow game;
    SkerrowTest::beginGame(game);
    const std::string digest = game.state().digest();
    const std::string text = Skerrow::describeDigest(digest);
    EXPECT_EQ(text.rfind("craft 1 #", 0), 0u) << text;
    for (const char* part : {", drones 0 #", ", shots 0 #", ", debris 0 #", ", arena 1 #"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

    EXPECT_EQ(KorvexTest::messageOf([] { Skerrow::describeDigest("abc"); }),
              "a digest of Skerrow has 60 bytes, not 3");
    EXPECT_EQ(Skerrow::differingKinds("abc", digest).size(), Skerrow::kindCount)
        << "against what is not a digest, every part differs";
    EXPECT_TRUE(Skerrow::differingKinds(digest, digest).empty());
}
