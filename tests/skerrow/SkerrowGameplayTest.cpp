// The rules of Skerrow as a player meets them: shots split drones and
// score, shots and debris run out, drones that reach the craft cost lives,
// the last life ends the game, R starts afresh, the craft flies and fires
// as the controls say, and the waves come in from the edges and grow past
// five thousand objects by wave 5.

#include "SkerrowHarness.hpp"

#include "Rules.hpp"
#include "Spawning.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

using Skerrow::HeadlessSkerrow;
using Skerrow::Options;
using Skerrow::SkerrowState;
using SkerrowTest::beginGame;
using SkerrowTest::craftOf;
using SkerrowTest::liveMembers;
using SkerrowTest::stepUntil;

namespace {

using Phase = SkerrowState::Phase;

// Where a fresh start puts the craft. The tests place drones relative to it.
const sf::Vector2f centre(640.0f, 360.0f);

// A drone that hovers where it is put: its target (the craft's position
// plus its offset) is where it stands, and it has no speed.
Korvex::EntityID hoveringDrone(SkerrowState& state, sf::Vector2f at, int size)
{
    // The offset is worked out from where the craft stands now: for a craft at (640, 360) and a
    // drone at (900, 360) it is (260, 0). The drone hovers only as long as the craft stays put,
    // because its target moves along with the craft.
    const sf::Vector2f craft = craftOf(state).transform->position;
    return Skerrow::spawnDrone(state.getWorld(), at, {0.0f, 0.0f}, size, at - craft);
}

std::vector<int> droneSizes(SkerrowState& state)
{
    std::vector<int> sizes;
    for (const auto& drone : liveMembers<Skerrow::DroneSystem>(state))
        sizes.push_back(drone.part->size);
    return sizes;
}

std::size_t debrisCount(SkerrowState& state)
{
    return liveMembers<Skerrow::DebrisSystem>(state).size();
}

} // namespace

TEST(SkerrowRules, AShotSplitsADroneIntoTwoOfTheNextSizeAndScoresItsPoints)
{
    struct Case {
        int size;
        std::vector<int> left;
        std::int64_t points;
        std::size_t debris;
    };
    // Smaller drones are worth more, and the smallest leaves nothing behind. The debris in these
    // rows comes to 3 plus twice the size, unlike that of a ramming, which is tested further down.
    const Case cases[] = {{3, {2, 2}, 20, 9}, {2, {1, 1}, 50, 7}, {1, {}, 100, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("a drone of size " + std::to_string(c.size));
        HeadlessSkerrow game;
        beginGame(game);
        SkerrowState& state = game.state();
        hoveringDrone(state, {900.0f, 360.0f}, c.size);
        // The shot covers the 200 pixels to the drone's centre at 15 a step, in about 14 steps, so
        // the limit of 30 leaves room for it to join first. A result of -1 means that the limit
        // was reached.
        Skerrow::spawnShot(state.getWorld(), {700.0f, 360.0f}, {Skerrow::Rules::shotSpeed, 0.0f});

        ASSERT_NE(stepUntil(
                      game, [&] { return liveMembers<Skerrow::ShotSystem>(state).empty(); }, 30),
                  -1)
            << "the shot never struck";
        EXPECT_EQ(droneSizes(state), c.left);
        EXPECT_EQ(state.getScore(), c.points);
        EXPECT_EQ(debrisCount(state), c.debris);

        const auto halves = liveMembers<Skerrow::DroneSystem>(state);
        // The smallest drone leaves no halves, so the pair is looked at only when there is one.
        if (halves.size() == 2) {
            // Apart across the drone's course, flying apart.
            EXPECT_NE(halves[0].transform->position.y, halves[1].transform->position.y);
            EXPECT_FLOAT_EQ(halves[0].part->velocity.y, -halves[1].part->velocity.y);
            EXPECT_NE(halves[0].part->velocity.y, 0.0f);
        }
    }
}

// At 15 pixels a step a shot would jump over a small drone it passes close
// by if only where it stands after each step were tested.
TEST(SkerrowRules, AShotHitsWhatItsPathCrossesBetweenTwoSteps)
{
    // The two distances lie on either side of the reach of 8.5 pixels, so the test catches both a
    // path that is not followed and a reach that is too generous.
    for (const float beside : {8.0f, 9.0f}) {
        SCOPED_TRACE("the shot passes " + std::to_string(beside) + " pixels from the drone's centre");
        HeadlessSkerrow game;
        beginGame(game);
        SkerrowState& state = game.state();
        hoveringDrone(state, {1000.0f, 300.0f}, 1);
        // It stands 7.5 pixels short of the drone after one step and 7.5
        // beyond it after the next: both out of reach (6 + 2.5) when 8
        // pixels aside.
        Skerrow::spawnShot(state.getWorld(), {932.5f, 300.0f + beside}, {Skerrow::Rules::shotSpeed, 0.0f});
        // From 932.5, four moves bring the shot to 992.5 and the fifth to 1007.5. At either place
        // a drone 8 pixels aside is about 11 pixels away, so only the path between them can hit.
        // Ten steps cover the joining and the passing.
        for (int i = 0; i < 10; ++i)
            game.step();
        const bool hit = liveMembers<Skerrow::DroneSystem>(state).empty();
        EXPECT_EQ(hit, beside < Skerrow::Rules::droneRadius(1) + Skerrow::Rules::shotRadius);
    }
}

TEST(SkerrowRules, ShotsAndDebrisRunOutAndShotsEndAtTheArenasEdge)
{
    HeadlessSkerrow game;
    beginGame(game);
    SkerrowState& state = game.state();
    // At 30 pixels a second this shot moves half a pixel a step and stays far from the edges, so
    // only its lifetime can end it. The next one starts 10 pixels from the right edge and crosses
    // it with its first move of 15.
    Skerrow::spawnShot(state.getWorld(), {200.0f, 200.0f}, {30.0f, 0.0f});
    Skerrow::spawnShot(state.getWorld(), {1270.0f, 100.0f}, {Skerrow::Rules::shotSpeed, 0.0f});
    Skerrow::spawnDebris(state.getWorld(), {300.0f, 500.0f}, {0.0f, 0.0f}, 40, Skerrow::Shade::drone, 2);

    // Each joins at the end of the step it was made before, then counts
    // down once a step.
    std::map<int, std::size_t> shots;
    std::map<int, std::size_t> debris;
    // The counts are keyed by step number, and a key that was not recorded reads as zero. The loop
    // must therefore run past the longest life checked below, or the checks for zero would say
    // nothing.
    for (int step = 1; step <= 80; ++step) {
        game.step();
        shots[step] = liveMembers<Skerrow::ShotSystem>(state).size();
        debris[step] = debrisCount(state);
    }
    EXPECT_EQ(shots[5], 1u) << "the shot leaving the arena is gone within a few steps";
    // The shot joins at the end of step 1 with its whole life left and loses one from step 2 on.
    // It is still there at the step numbered like its lifetime and gone one step later.
    EXPECT_EQ(shots[Skerrow::Rules::shotLifetime], 1u);
    EXPECT_EQ(shots[Skerrow::Rules::shotLifetime + 1], 0u) << "the slow shot lives its lifetime";
    EXPECT_EQ(debris[Skerrow::Rules::debrisShortest], 40u) << "no fragment goes before the shortest life";
    EXPECT_LT(debris[Skerrow::Rules::debrisShortest + 10], 40u) << "fragments live different times";
    EXPECT_EQ(debris[Skerrow::Rules::debrisLongest + 1], 0u);
}

TEST(SkerrowRules, ADroneThatReachesTheCraftCostsALifeUnlessTheShieldIsUp)
{
    HeadlessSkerrow game;
    beginGame(game);
    SkerrowState& state = game.state();
    hoveringDrone(state, centre + sf::Vector2f(5.0f, 0.0f), 2);
    game.step(); // the drone joins
    game.step(); // and rams
    EXPECT_EQ(state.getLives(), 2);
    EXPECT_EQ(craftOf(state).part->shield, Skerrow::Rules::shieldSteps);
    EXPECT_TRUE(liveMembers<Skerrow::DroneSystem>(state).empty()) << "the rammer breaks up";
    EXPECT_EQ(debrisCount(state), 6u);
    EXPECT_EQ(state.getScore(), 0) << "ramming scores nothing";

    // The new drone sits on the craft from the moment it joins, so the life goes as soon as the
    // shield lets it. The checks leave two steps either way around the shield's length.
    hoveringDrone(state, centre - sf::Vector2f(5.0f, 0.0f), 1);
    const int until = stepUntil(
        game, [&] { return state.getLives() == 1; }, 200);
    EXPECT_GE(until, Skerrow::Rules::shieldSteps - 2) << "the shield holds off a drone sitting on the craft";
    EXPECT_LE(until, Skerrow::Rules::shieldSteps + 2);
    EXPECT_EQ(state.getPhase(), Phase::playing);
}

TEST(SkerrowRules, TheLastLifeEndsTheGameWhichStandsStillUntilRStartsAfresh)
{
    Options options;
    options.lives = 1;
    HeadlessSkerrow game(options);
    std::vector<std::string> streams;
    std::vector<std::uint64_t> seeds;
    game.state().setOnRecordingStopped([&](const std::string& stream, std::uint64_t seed) {
        streams.push_back(stream);
        seeds.push_back(seed);
    });
    beginGame(game);
    SkerrowState& state = game.state();
    hoveringDrone(state, centre + sf::Vector2f(0.0f, 8.0f), 3);
    // As in the ramming test, the drone joins in the first step and reaches the craft in the
    // second.
    game.step();
    game.step();
    EXPECT_EQ(state.getPhase(), Phase::over) << "in the very step the last life goes";
    EXPECT_TRUE(streams.empty()) << "the recording stops at the start of the next step";
    // Taken before the recording stops, so the comparison after a hundred more steps also shows
    // that stopping it changed nothing in the arena.
    const Skerrow::Census overAt = state.census();
    EXPECT_GE(overAt.counts[static_cast<std::size_t>(Skerrow::Kind::debris)], 40u) << "the craft breaks up";

    game.step();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(seeds[0], game.engine().getInputManager().getSeed());
    EXPECT_FALSE(game.engine().getInputManager().isRecording());
    for (int i = 0; i < 100; ++i)
        game.step();
    EXPECT_EQ(state.census(), overAt) << "a game that is over stands still";

    // Steering and firing are tried together here. They are let go before R is pressed, so that
    // the change of phase can come from R alone.
    game.controls.fire = true;
    game.controls.across = 1;
    game.step();
    EXPECT_EQ(state.getPhase(), Phase::over) << "only R leaves it";
    game.controls = {};
    game.controls.newGame = true;
    game.step();
    EXPECT_EQ(state.getPhase(), Phase::waiting);
    // The phase changes in the step R goes down, while the fresh arena is looked at one step
    // later. Lives return to the one set in the options, not to the usual number.
    game.step();
    EXPECT_EQ(state.getLives(), 1);
    EXPECT_EQ(state.getScore(), 0);
    EXPECT_EQ(state.countDrones(), 0u);
    EXPECT_EQ(craftOf(state).transform->position, centre);
}

TEST(SkerrowRules, RDuringAGameEndsItsRecordingAtOnceAndWaitsWithAFreshStart)
{
    HeadlessSkerrow game;
    std::vector<std::string> streams;
    game.state().setOnRecordingStopped(
        [&](const std::string& stream, std::uint64_t) { streams.push_back(stream); });
    beginGame(game);
    SkerrowState& state = game.state();
    game.controls.across = 1;
    game.controls.fire = true;
    for (int i = 0; i < 40; ++i)
        game.step();
    ASSERT_GT(craftOf(state).transform->position.x, centre.x + 100.0f);
    // The craft and the arena count as two objects, so more than three means that at least two
    // others are there to be cleared away by R.
    ASSERT_GT(state.countObjects(), 3u) << "shots are flying";

    game.controls = {};
    game.controls.newGame = true;
    // Here the recording must stop within this very step, whereas a lost last life leaves that to
    // the step after.
    game.step();
    EXPECT_EQ(state.getPhase(), Phase::waiting);
    ASSERT_EQ(streams.size(), 1u) << "in the step R went down";
    EXPECT_FALSE(game.engine().getInputManager().isRecording());
    game.step();
    EXPECT_EQ(craftOf(state).transform->position, centre);
    EXPECT_EQ(state.countObjects(), 2u) << "the craft and the arena, nothing else";
    // Letting go of R is an input change too, and must not begin a game any more than pressing it
    // did.
    game.controls.newGame = false;
    for (int i = 0; i < 10; ++i)
        game.step();
    EXPECT_EQ(state.getPhase(), Phase::waiting) << "R does not begin a game";
}

TEST(SkerrowRules, TheCraftFliesWithinTheArenaTurnsTowardThePointerAndFiresAtItsRate)
{
    HeadlessSkerrow game;
    beginGame(game);
    SkerrowState& state = game.state();
    game.controls.across = 1;
    game.controls.pointer = {640, 60};
    game.step();
    // The move of the latest step is still pending in positionDelta, so this is how far the craft
    // goes in one step. A sixtieth of the top speed is the most it could be at 60 steps a second.
    const float firstStep = craftOf(state).transform->positionDelta.x;
    EXPECT_GT(firstStep, 0.0f);
    EXPECT_LT(firstStep, Skerrow::Rules::craftTopSpeed / 60.0f) << "the craft gathers speed";
    for (int i = 0; i < 40; ++i)
        game.step();
    EXPECT_NEAR(craftOf(state).part->velocity.x, Skerrow::Rules::craftTopSpeed, 1.0f);
    // The pointer straight above where the craft ends the step.
    const sf::Vector2f aim = craftOf(state).part->aim;
    // The aim is measured from where the pending move ends, not from the current position, and has
    // length one: each part is divided by the distance to the pointer.
    const sf::Vector2f next = craftOf(state).next();
    const sf::Vector2f toPointer = sf::Vector2f(640.0f, 60.0f) - next;
    EXPECT_NEAR(aim.x, toPointer.x / std::hypot(toPointer.x, toPointer.y), 1e-5f);
    EXPECT_NEAR(aim.y, toPointer.y / std::hypot(toPointer.x, toPointer.y), 1e-5f);
    // The turn is pending as well, so only rotation and delta together give the angle of the aim.
    EXPECT_NEAR(craftOf(state).transform->rotation + craftOf(state).transform->rotationDelta,
                std::atan2(aim.y, aim.x), 1e-5f);

    for (int i = 0; i < 200; ++i)
        game.step();
    // Exact equality is meant: the craft's centre is held one radius inside the wall, and its
    // speed into the wall is taken away.
    EXPECT_EQ(craftOf(state).next().x, Skerrow::Rules::arenaWidth - Skerrow::Rules::craftRadius)
        << "the wall stops the craft";
    EXPECT_EQ(craftOf(state).part->velocity.x, 0.0f);

    game.controls.across = 0;
    game.controls.fire = true;
    int shotsSeen = 0;
    // A shot is seen in many steps, so ids are collected and each counts once. The expected number
    // is a division of whole numbers, which drops a started interval.
    std::set<Korvex::EntityID> ids;
    for (int i = 0; i < 50; ++i) {
        game.step();
        for (const auto& shot : liveMembers<Skerrow::ShotSystem>(state))
            ids.insert(shot.id);
    }
    shotsSeen = static_cast<int>(ids.size());
    EXPECT_EQ(shotsSeen, 50 / Skerrow::Rules::fireInterval) << "one shot a volley in the first wave";
}

TEST(SkerrowRules, EachWaveUpToTheFifthAddsACannonToTheVolley)
{
    // Wave 6 is there for the limit: it must still fire five shots, not six.
    for (int wave = 1; wave <= 6; ++wave) {
        SCOPED_TRACE("wave " + std::to_string(wave));
        Options options;
        options.firstWave = wave;
        HeadlessSkerrow game(options);
        beginGame(game);
        SkerrowState& state = game.state();
        // Firing waits until the wave has begun, since the volley depends on the wave. The limit
        // of 200 steps has to be longer than the first calm.
        ASSERT_NE(stepUntil(
                      game, [&] { return state.getWave() == wave; }, 200),
                  -1);
        game.controls.fire = true;
        game.step(); // fires; the shots join at the end of the step
        game.controls.fire = false;
        game.step();
        EXPECT_EQ(liveMembers<Skerrow::ShotSystem>(state).size(),
                  static_cast<std::size_t>(std::min(wave, 5)));
    }
}

TEST(SkerrowWaves, DronesEnterFromTheEdgesAtRandomPlacesAndTimesAndAClearedWaveBringsTheNext)
{
    Options options;
    options.lives = 100; // the craft sits still in the middle
    HeadlessSkerrow game(options);
    beginGame(game);
    SkerrowState& state = game.state();
    game.controls.across = 0;
    const int calm = stepUntil(
        game, [&] { return state.getWave() == 1; }, 500);
    EXPECT_EQ(calm, Skerrow::Rules::firstCalmSteps) << "counted from the first step the arena runs";

    std::set<Korvex::EntityID> seen;
    std::set<int> entrySteps;
    std::set<int> edges;
    int step = 0;
    for (; step < Skerrow::Rules::waveEntrySteps + 5; ++step) {
        game.step();
        for (const auto& drone : liveMembers<Skerrow::DroneSystem>(state)) {
            // A drone is looked at only in the step it first appears, because later it has flown
            // in and its position no longer tells where it entered.
            if (!seen.insert(drone.id).second)
                continue;
            const sf::Vector2f at = drone.transform->position;
            EXPECT_TRUE(Skerrow::Rules::farOutside(at, 5.0f))
                << "entered inside the arena at " << at.x << ", " << at.y;
            entrySteps.insert(step);
            // Numbers the edges top 0, bottom 1, left 2 and right 3. A place beyond a corner
            // counts as top or bottom, since y is tested first.
            edges.insert(at.y < 0 ? 0 : at.y > 720 ? 1 : at.x < 0 ? 2 : 3);
        }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(Skerrow::Rules::waveDrones(1)))
        << "the whole wave enters within its entry period";
    // Places and times are random, so these are lower bounds that a spread-out wave passes, not
    // exact counts.
    EXPECT_GE(entrySteps.size(), 10u) << "at many different times";
    EXPECT_GE(edges.size(), 3u) << "from several edges";

    // Whatever the craft did not shoot, a hand clears; the next wave follows
    // the calm.
    for (const auto& drone : liveMembers<Skerrow::DroneSystem>(state))
        state.getWorld().destroyEntity(drone.id);
    const int next = stepUntil(
        game, [&] { return state.getWave() == 2; }, 1000);
    EXPECT_GE(next, Skerrow::Rules::calmSteps);
    EXPECT_LE(next, Skerrow::Rules::calmSteps + 2);
}

// With waves cleared by hand as soon as they have entered, and lives enough
// to stand in the swarm, the fifth wave alone fills the arena with more
// than five thousand objects.
TEST(SkerrowWaves, TheFifthWaveBringsMoreThanFiveThousandObjects)
{
    Options options;
    // Enough lives that the swarm does not end the game before the fifth wave is in.
    options.lives = 1000000;
    HeadlessSkerrow game(options);
    beginGame(game);
    SkerrowState& state = game.state();
    std::size_t mostBeforeWaveFive = 0;
    std::size_t mostInWaveFive = 0;
    for (int step = 0; step < 20000 && state.getWave() <= 5; ++step) {
        game.step();
        const Skerrow::WaveSystem::Member* arena = SkerrowTest::systemOf<Skerrow::WaveSystem>(state).arena();
        ASSERT_NE(arena, nullptr);
        const std::size_t objects = state.countObjects();
        // The count is taken before any clearing in the same step, so the peak of a wave that has
        // fully entered is included.
        if (state.getWave() < 5)
            mostBeforeWaveFive = std::max(mostBeforeWaveFive, objects);
        else if (state.getWave() == 5)
            mostInWaveFive = std::max(mostInWaveFive, objects);
        // A wave is cleared only when none of its drones is still to come and no calm is running.
        // Clearing sooner would keep the earlier waves from showing their full number.
        if (state.getWave() < 5 && arena->part->toEnter == 0 && arena->part->calm == 0)
            for (const auto& drone : liveMembers<Skerrow::DroneSystem>(state))
                state.getWorld().destroyEntity(drone.id);
        if (state.getWave() == 5 && arena->part->toEnter == 0)
            break;
    }
    // The loop also ends after 20000 steps, so this tells a run that never came to the fifth wave
    // from one whose fifth wave was too small.
    EXPECT_EQ(state.getWave(), 5);
    EXPECT_LT(mostBeforeWaveFive, 5000u);
    EXPECT_GT(mostInWaveFive, 5000u);
    EXPECT_GT(state.getLives(), 0);
}

// The step of the first input makes the start afresh from the recording's
// seed: whatever came before (a longer wait, a game played and ended), the
// game that begins is the same.
TEST(SkerrowStart, TheFirstInputMakesTheSameStartWhateverCameBefore)
{
    Options options;
    options.swarm = 60;
    auto beganAfter = [&](int waitingSteps, bool playFirst) {
        auto game = std::make_unique<HeadlessSkerrow>(options);
        // A fixed source gives every run the same seed, so a difference at the end can come only
        // from what went before the first input.
        game->engine().getInputManager().setSeedSource([] { return std::uint64_t(424242); });
        if (playFirst) {
            beginGame(*game, 424242);
            game->controls.fire = true;
            game->controls.down = 1;
            for (int i = 0; i < 150; ++i)
                game->step();
            // The game played first is left through R, and R is released again, so both kinds of
            // run reach the waiting below with no control held.
            game->controls = {};
            game->controls.newGame = true;
            game->step();
            game->controls.newGame = false;
        }
        for (int i = 0; i < waitingSteps; ++i)
            game->step();
        // This step is the first input and begins the game. From here on all runs get the same
        // controls for the same number of steps.
        game->controls.across = -1;
        game->step();
        game->controls.across = 0;
        game->controls.fire = true;
        for (int i = 0; i < 120; ++i)
            game->step();
        return game->state().census();
    };
    const Skerrow::Census first = beganAfter(3, false);
    // Without shots in flight, the comparison could pass on arenas in which nothing had happened
    // yet.
    EXPECT_GT(first.counts[static_cast<std::size_t>(Skerrow::Kind::shots)], 0u)
        << "a game under way is compared";
    for (const auto& [waiting, playFirst] : {std::pair{90, false}, std::pair{10, true}}) {
        SCOPED_TRACE(std::to_string(waiting) + " steps of waiting" + (playFirst ? " after a game" : ""));
        const Skerrow::Census other = beganAfter(waiting, playFirst);
        // The result is text, so a failure shows what differs and not merely that something does.
        EXPECT_EQ(Skerrow::firstDifference(other, first), "");
    }
}
