// Skerrow's replays through the engine's replay service: saved with the
// recording's seed, verified from it, and recovered with it from a journal
// left by a game cut short. A replay played from any other seed goes
// elsewhere, and verifying says so at its first checkpoint.

#include "HeadlessSkerrow.hpp"
#include "SkerrowReplays.hpp"
#include "support/CommandLine.hpp"
#include "support/Files.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/GameCommandLine.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>
#include <Korvex/ReplayViewer.hpp>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;

constexpr std::uint64_t recordingSeed = 0x5eed0000cafe0001ull;

// A headless game watched by a service that saves into "replays", each game
// handed to save() when its recording stops.
struct WatchedGame {
    WatchedGame() : replays(Skerrow::replayGame())
    {
        replays.saveInto("replays");
        game.engine().getInputManager().setSeedSource([] { return recordingSeed; });
        replays.watch(game.engine());
        game.state().setOnRecordingStopped(
            [this](const std::string& stream, std::uint64_t) { replays.save(stream, game.state()); });
    }

    // Flies, aims and fires for `steps` steps, the first of which begins the
    // game; the same steps every run.
    void play(int steps)
    {
        std::mt19937 random(7);
        game.controls.across = 1;
        for (int step = 0; step < steps; ++step) {
            if (random() % 20 == 0)
                game.controls.across = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
            if (random() % 20 == 0)
                game.controls.down = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
            if (random() % 6 == 0)
                game.controls.fire = !game.controls.fire;
            game.controls.pointer.x = static_cast<int>(random() % 1280);
            game.controls.pointer.y = static_cast<int>(random() % 720);
            game.step();
        }
    }

    // R: the game ends, and its replay is saved.
    std::string endWithR()
    {
        game.controls = Skerrow::Controls();
        game.controls.newGame = true;
        game.step();
        game.controls.newGame = false;
        const std::vector<std::string> saved = replays.finishSaves();
        return saved.size() == 1 ? saved.front() : std::string();
    }

    Korvex::ReplayService replays; // outlives the engine it watches
    Skerrow::HeadlessSkerrow game;
};

} // namespace

TEST(SkerrowReplays, AGameIsSavedWithItsSeedAndVerifiesFromItAlone)
{
    KorvexTest::ScopedWorkingDirectory directory;
    WatchedGame watched;
    watched.play(10 * 60 + 30);
    const std::string path = watched.endWithR();
    ASSERT_FALSE(path.empty()) << "no replay saved";

    Korvex::Replay replay = Korvex::ReplayFile::read(path);
    EXPECT_EQ(replay.game, "Skerrow");
    EXPECT_EQ(replay.seed, recordingSeed);
    ASSERT_EQ(replay.checkpoints.size(), 10u);

    Korvex::ReplayService replays(Skerrow::replayGame());
    const Korvex::Verification verified = replays.verifyFile(path);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, 10u);
    EXPECT_EQ(verified.endDigest, replay.digest);

    // The generator's state is part of the world: from any other seed the
    // world differs at the first checkpoint already. Such a replay is a
    // replay that does not match, not a bad file.
    struct Case {
        const char* what;
        std::uint64_t seed;
    };
    const Case cases[] = {
        {"the seed plus one", recordingSeed + 1},
        {"the seed minus one", recordingSeed - 1},
        {"no seed", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        replay.seed = c.seed;
        const Korvex::Verification other = replays.verify(replay, path);
        EXPECT_EQ(other.status, Korvex::Verification::Status::mismatch) << other.message;
        EXPECT_EQ(other.agreesThroughStep, std::optional<std::uint64_t>(0));
        EXPECT_EQ(other.differsAtStep, std::optional<std::uint64_t>(60));
        EXPECT_FALSE(other.endMatches);
    }
}

TEST(SkerrowReplays, AGameCutShortIsRecoveredFromItsJournalWithItsSeed)
{
    KorvexTest::ScopedWorkingDirectory directory;
    std::string journal;
    {
        WatchedGame watched;
        watched.play(150);
        watched.replays.syncJournal();
        // The journal as a program killed now leaves it.
        for (fs::directory_iterator entry("replays"), end; entry != end; ++entry)
            if (entry->path().extension() == ".replay-journal")
                journal = KorvexTest::readFile(entry->path().string());
    }
    ASSERT_FALSE(journal.empty()) << "no journal written";
    fs::create_directories("killed");
    std::ofstream("killed/skerrow-1.replay-journal", std::ios::binary) << journal;

    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("killed");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
    EXPECT_EQ(recovered.seed, recordingSeed);
    EXPECT_EQ(recovered.checkpoints.size(), 2u);

    Korvex::ReplayService replays(Skerrow::replayGame());
    const Korvex::Verification verified = replays.verifyFile(results[0].replay);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, 2u);
}

// Skerrow's one switch of its own, read beside the engine's: its value is
// the game's to check.
TEST(SkerrowCommandLine, TakesASwarmOfNoneToAMillionDronesBesideTheEngineSwitches)
{
    struct Case {
        std::vector<const char*> arguments;
        int swarm;
        std::string error;
    };
    const std::string notANumber = "--swarm takes a number of drones from 0 to 1000000, not ";
    const Case cases[] = {
        {{}, 0, ""},
        {{"--swarm", "80"}, 80, ""},
        {{"--swarm=0"}, 0, ""},
        {{"--swarm", "1000000", "--save-replays", "replays"}, 1000000, ""},
        {{"--verify", "a.replay", "--swarm", "5"}, 5, ""},
        {{"--swarm", "1000001"}, 0, notANumber + "\"1000001\""},
        {{"--swarm", "99999999999999999999"}, 0, notANumber + "\"99999999999999999999\""},
        {{"--swarm", "many"}, 0, notANumber + "\"many\""},
        {{"--swarm", "5x"}, 0, notANumber + "\"5x\""},
        {{"--swarm"}, 0, "--swarm needs an argument"},
        {{"--swarm", ""}, 0, "--swarm needs an argument"},
        {{"--swarm", "1", "--swarm", "2"}, 0, "--swarm given twice"},
        {{"--swarms", "1"}, 0, "unknown switch \"--swarms\""},
    };
    for (const Case& c : cases) {
        const KorvexTest::CommandLine command("skerrow", c.arguments);
        SCOPED_TRACE(command.text());
        try {
            const Korvex::GameCommandLine line =
                Korvex::parseGameCommandLine(command.argc(), command.data(), {"swarm"});
            const Skerrow::Options options = Skerrow::optionsOf(line);
            EXPECT_EQ(c.error, "") << "accepted";
            EXPECT_EQ(options.swarm, c.swarm);
        } catch (const Korvex::UsageError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

// The viewer's inputs on screen show the pointer of a stream that records
// it, as replayed, not where the live pointer is.
TEST(SkerrowReplays, TheViewerShowsThePointerAsReplayed)
{
    Skerrow::HeadlessSkerrow game;
    std::string stream;
    std::uint64_t seed = 0;
    game.state().setOnRecordingStopped([&](const std::string& recorded, std::uint64_t recordedSeed) {
        stream = recorded;
        seed = recordedSeed;
    });
    Korvex::ReplayViewer viewer(game.engine(), Skerrow::replayGame());
    game.controls.pointer = {100, 200};
    game.controls.fire = true;
    game.step();
    ASSERT_EQ(game.state().getPhase(), Skerrow::SkerrowState::Phase::playing);
    EXPECT_EQ(viewer.inputsText(), "0:0=0\n0:1=0\n0:2=127\n0:3=0") << "no pointer while live";
    game.controls.fire = false;
    game.step();
    game.controls.pointer = {300, 50};
    game.step();
    game.controls.newGame = true;
    game.step();
    game.controls = Skerrow::Controls();
    ASSERT_FALSE(stream.empty());

    game.controls.pointer = {999, 999};
    game.state().playStream(stream, seed);
    game.step();
    ASSERT_EQ(game.state().getPhase(), Skerrow::SkerrowState::Phase::replaying);
    EXPECT_EQ(viewer.inputsText(), "0:0=0\n0:1=0\n0:2=127\n0:3=0\nmouse=(100, 200)");
    game.step();
    game.step();
    EXPECT_EQ(viewer.inputsText(), "0:0=0\n0:1=0\n0:2=0\n0:3=0\nmouse=(300, 50)");
}

// A seek of the viewer shows the world the recording had at that step: the
// playback it makes afresh begins in a step, as the recording did, so the
// objects its start makes join the game's systems when they did then.
TEST(SkerrowReplays, ASeekShowsTheWorldTheRecordingHadAtThatStep)
{
    Skerrow::HeadlessSkerrow game;
    std::string stream;
    std::uint64_t seed = 0;
    game.state().setOnRecordingStopped([&](const std::string& recorded, std::uint64_t recordedSeed) {
        stream = recorded;
        seed = recordedSeed;
    });
    // Moving begins the game in the first step, which is the playback's 0.
    std::vector<Skerrow::Census> recorded;
    std::mt19937 random(11);
    game.controls.across = 1;
    for (int step = 0; step < 150; ++step) {
        if (random() % 6 == 0)
            game.controls.fire = !game.controls.fire;
        game.controls.pointer = {static_cast<int>(random() % 1280), static_cast<int>(random() % 720)};
        game.step();
        recorded.push_back(game.state().census());
    }
    game.controls = Skerrow::Controls();
    game.controls.newGame = true;
    game.step();
    ASSERT_FALSE(stream.empty());

    Korvex::ReplayViewer viewer(game.engine(), Skerrow::replayGame());
    viewer.watch(stream, seed);
    for (const std::uint64_t step : {0u, 1u, 59u, 60u, 149u, 30u}) {
        SCOPED_TRACE(testing::Message() << "a seek to step " << step);
        viewer.seek(step);
        viewer.beforeSteps(game.engine());
        ASSERT_TRUE(game.engine().getInputManager().isPlaying());
        EXPECT_EQ(game.engine().getInputManager().getFrame(), step);
        const Skerrow::Census shown = static_cast<Skerrow::SkerrowState&>(game.engine().topState()).census();
        EXPECT_TRUE(shown == recorded[step]) << Skerrow::firstDifference(shown, recorded[step]);
    }
}
