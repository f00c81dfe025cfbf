#include "support/LogCapture.hpp"
#include "support/WorkingDirectory.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/Engine.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A second game on the service, not the demo: a walker that adds input 0 to
// its position every step. Recordings begin and end inside an update, as a
// game's own triggers would: input 1 going down ends one, and that step moves
// nothing, live or replayed. `skewAt` moves the walker off its path at one
// step of a playback, as a change of the game's code would.
class Walker : public Korvex::State {
  public:
    explicit Walker(Korvex::Engine* runner) : State(runner) {}

    void preUpdate() override {}
    void draw(float, sf::RenderTarget&) override {}
    std::string getName() override { return "Walker"; }

    void update(sf::Time) override
    {
        Korvex::InputManager& input = engine->getInputManager();
        if (playing && !input.isPlaying()) {
            playing = false;
            return;
        }
        if (input.isRecording() && input.getInputDelta(1) == 1) {
            input.stopRecording();
            onStop(recorded.str());
            return;
        }
        if (recordNow) {
            recordNow = false;
            position = 0;
            input.startRecording(recorded, false);
        }
        if (toPlay) {
            position = 0;
            played.str(*toPlay);
            played.clear();
            toPlay.reset();
            input.startPlayback(played);
            playing = true;
        }
        position += input.getInput(0);
        if (skewAt != 0 && input.isPlaying() && input.getFrame() == skewAt)
            position += 1000;
    }

    std::int64_t position = 0;
    bool recordNow = false;
    std::stringstream recorded;
    std::function<void(const std::string& stream)> onStop;
    std::optional<std::string> toPlay;
    std::stringstream played;
    bool playing = false;
    std::uint64_t skewAt = 0;
};

constexpr std::uint32_t interval = 10;

signed char held = 0;             // what the walker's input 0 reads
bool stopHeld = false;            // what its input 1 reads
std::uint64_t skewPlaybackAt = 0; // the step a playback goes wrong at (0: none)

Korvex::ReplayGame walkerGame()
{
    Korvex::ReplayGame game;
    game.name = "Walker";
    game.version = "1";
    game.checkpointInterval = interval;
    game.start = [](Korvex::Engine& engine) -> Korvex::State& {
        engine.getInputManager().bind(0, 0, [] { return held; });
        engine.getInputManager().bind(1, 0, [] { return stopHeld; });
        Walker* walker = engine.pushState<Walker>();
        walker->skewAt = skewPlaybackAt;
        return *walker;
    };
    game.play = [](Korvex::State& state, const std::string& stream, std::uint64_t) {
        static_cast<Walker&>(state).toPlay = stream;
    };
    game.digest = [](Korvex::State& state) {
        const std::int64_t position = static_cast<Walker&>(state).position;
        std::string bytes(sizeof position, '\0');
        std::memcpy(bytes.data(), &position, sizeof position);
        return bytes;
    };
    return game;
}

// Records `steps` steps of a walk that changes direction at random, and
// saves it through the service into the working directory; returns where,
// once the save has landed, when `waitForSave` is set.
std::string recordWalk(Korvex::ReplayService& replays, std::uint32_t steps, unsigned seed, bool waitForSave = true)
{
    Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
    engine.getInputManager().setRequireFocus(false);
    auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
    replays.watch(engine);
    engine.begin();
    walker.recordNow = true;
    walker.onStop = [&](const std::string& stream) { replays.save(stream, walker); };
    std::mt19937 random(seed);
    for (std::uint32_t step = 0; step <= steps + 1; ++step) {
        held = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
        stopHeld = step == steps + 1;
        engine.simulateStep();
    }
    held = 0;
    stopHeld = false;
    replays.unwatch(engine);
    EXPECT_FALSE(engine.getInputManager().isRecording());
    if (!waitForSave)
        return std::string();
    const std::vector<std::string> saved = replays.finishSaves();
    return saved.empty() ? std::string() : saved.back();
}

} // namespace

TEST(ReplayService, ASecondGameSavesPlaysAndVerifiesItsReplays)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const std::string path = recordWalk(replays, 95, 1);
    ASSERT_FALSE(path.empty());

    const Korvex::Replay replay = replays.readToPlay(path);
    EXPECT_EQ(replay.version, Korvex::ReplayFile::version);
    EXPECT_EQ(replay.game, "Walker");
    EXPECT_EQ(replay.checkpointInterval, interval);
    EXPECT_EQ(replay.checkpoints.size(), 9u) << "steps 10 to 90 of 96";
    EXPECT_EQ(replay.build, Korvex::BuildStamp::current("1"));
    EXPECT_NE(replay.recordedAt, 0u);

    // Played in an engine of its own, it walks to where the recording ended.
    Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
    engine.getInputManager().setRequireFocus(false);
    auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
    engine.begin();
    replays.getGame().play(walker, replay.stream, replay.seed);
    for (int step = 0; step < 200 && (step == 0 || engine.getInputManager().isPlaying()); ++step)
        engine.simulateStep();
    EXPECT_EQ(replays.getGame().digest(walker), replay.digest);

    const Korvex::Verification verified = replays.verifyFile(path);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, 9u);
    EXPECT_EQ(verified.agreesThroughStep, std::optional<std::uint64_t>(90));
    EXPECT_FALSE(verified.differsAtStep);
    EXPECT_TRUE(verified.buildDifferences.empty()) << verified.buildDifferences;
}

// Wherever the game goes wrong, the first checkpoint at or after that step
// is the one that differs, and the one before it the last that agrees.
TEST(ReplayService, VerifySaysWhereAReplayWentWrong)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const std::uint32_t steps = 300;
    const std::string path = recordWalk(replays, steps, 7);
    const Korvex::Replay replay = Korvex::ReplayFile::read(path);
    ASSERT_EQ(replay.checkpoints.size(), 30u);

    std::mt19937 random(2024);
    for (int trial = 0; trial < 60; ++trial) {
        const std::uint64_t k = 1 + random() % steps;
        SCOPED_TRACE(testing::Message() << "goes wrong at step " << k);
        skewPlaybackAt = k;
        Korvex::ReplayService skewed(walkerGame());
        const Korvex::Verification result = skewed.verify(replay);
        skewPlaybackAt = 0;
        EXPECT_EQ(result.status, Korvex::Verification::Status::mismatch);
        const std::uint64_t first = (k + interval - 1) / interval * interval;
        ASSERT_TRUE(result.differsAtStep);
        EXPECT_EQ(*result.differsAtStep, first);
        EXPECT_EQ(result.agreesThroughStep, std::optional<std::uint64_t>(first - interval));
        EXPECT_FALSE(result.endMatches);
    }
}

TEST(ReplayService, ManyFilesAreVerifiedInNameOrderAndABrokenOneStopsNothing)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const std::string good = recordWalk(replays, 40, 3);
    Korvex::Replay changed = Korvex::ReplayFile::read(good);
    changed.checkpoints[2] = std::string(8, '\x7f'); // a position no 40-step walk reaches
    Korvex::ReplayFile::write("replays/b-changed.replay", changed);
    const std::string bytes = Korvex::ReplayFile::encode(changed);
    std::ofstream("replays/a-cut.replay", std::ios::binary) << bytes.substr(0, bytes.size() - 3);
    std::ofstream("replays/c-ignored.txt") << "not a replay, not named as one";

    const std::vector<Korvex::Verification> results = replays.verifyFiles({"replays", "absent.replay"});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].file, "replays/a-cut.replay");
    EXPECT_EQ(results[0].status, Korvex::Verification::Status::bad);
    EXPECT_NE(results[0].message.find("cut short"), std::string::npos) << results[0].message;
    EXPECT_EQ(results[1].file, "replays/b-changed.replay");
    EXPECT_EQ(results[1].status, Korvex::Verification::Status::mismatch);
    EXPECT_EQ(results[1].differsAtStep, std::optional<std::uint64_t>(30));
    EXPECT_EQ(results[1].agreesThroughStep, std::optional<std::uint64_t>(20));
    EXPECT_EQ(results[2].file, good);
    EXPECT_EQ(results[2].status, Korvex::Verification::Status::match);
    EXPECT_EQ(results[3].status, Korvex::Verification::Status::bad);

    const Korvex::VerificationTotals totals = Korvex::ReplayService::totals(results);
    EXPECT_EQ(totals.all(), 4u);
    EXPECT_EQ(totals.match, 1u);
    EXPECT_EQ(totals.mismatch, 1u);
    EXPECT_EQ(totals.bad, 2u);
    EXPECT_EQ(totals.exitStatus(), 2);
}

TEST(ReplayService, AnotherBuildIsAWarningNotAFailure)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    Korvex::Replay replay = Korvex::ReplayFile::read(recordWalk(replays, 30, 5));
    replay.build.engine = "0.0.9";
    replay.build.compiler = "Clang 3.4";
    const Korvex::Verification result = replays.verify(replay);
    EXPECT_EQ(result.status, Korvex::Verification::Status::match);
    const Korvex::BuildStamp here = Korvex::BuildStamp::current("1");
    EXPECT_EQ(result.buildDifferences,
              "engine 0.0.9 (here " + here.engine + "); compiler Clang 3.4 (here " + here.compiler + ")");
}

namespace {

namespace fs = boost::filesystem;

std::vector<std::string> filesIn(const std::string& directory, const std::string& ending)
{
    std::vector<std::string> found;
    for (fs::directory_iterator entry(directory), end; entry != end; ++entry) {
        const std::string name = entry->path().filename().string();
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(entry->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string bytesOf(const std::string& path)
{
    return Korvex::ReplayFile::readBytes(path);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A walk recorded with the journal on, halfway through which the journal's
// bytes on the disk are taken, as a program killed there would leave them.
struct JournaledWalk {
    std::string journalHalfway; // the journal's bytes halfway
    std::string stream;         // the whole recording's stream
    std::string saved;          // the replay saved when it stopped
    std::vector<std::string> journalsAfterSave;
};

// What the walker's input 0 reads at each step of a recording.
using Script = std::function<signed char(std::uint32_t step)>;

Script randomSteering(unsigned seed)
{
    auto random = std::make_shared<std::mt19937>(seed);
    return
        [random](std::uint32_t) { return static_cast<signed char>(static_cast<int>((*random)() % 3) - 1); };
}

// `halfway` runs once the journal's bytes are taken, the recording still on.
JournaledWalk journaledWalk(std::uint32_t steps, unsigned seed, const std::function<void()>& halfway = {},
                            Script script = {})
{
    if (!script)
        script = randomSteering(seed);
    JournaledWalk walk;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
    engine.getInputManager().setRequireFocus(false);
    auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
    replays.watch(engine);
    engine.begin();
    walker.recordNow = true;
    walker.onStop = [&](const std::string& stream) {
        walk.stream = stream;
        replays.save(stream, walker);
    };
    for (std::uint32_t step = 0; step <= steps + 1; ++step) {
        held = script(step);
        stopHeld = step == steps + 1;
        engine.simulateStep();
        if (step == steps / 2) {
            replays.syncJournal();
            const std::vector<std::string> journals = filesIn("replays", ".replay-journal");
            EXPECT_EQ(journals.size(), 1u);
            if (!journals.empty())
                walk.journalHalfway = bytesOf(journals.front());
            if (halfway)
                halfway();
        }
    }
    held = 0;
    stopHeld = false;
    const std::vector<std::string> saved = replays.finishSaves();
    walk.saved = saved.empty() ? std::string() : saved.back();
    walk.journalsAfterSave = filesIn("replays", ".replay-journal");
    replays.unwatch(engine);
    return walk;
}

bool isPrefix(const std::string& part, const std::string& whole)
{
    return whole.compare(0, part.size(), part) == 0;
}

// Whether a stream recovered from a journal holds what the recording,
// whose whole stream is `whole`, held: the journal's records, and then,
// where recovery closed it, a record of no change at a frame that the
// recording reached before its next change, with the mode in force.
testing::AssertionResult heldByRecording(const std::string& recovered, const std::string& whole)
{
    if (isPrefix(recovered, whole))
        return testing::AssertionSuccess();
    const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(recovered);
    if (!walk.complete() || walk.records.size() < 2)
        return testing::AssertionFailure() << "not a whole stream, or no more than its snapshot";
    const Korvex::DemoStream::Entry& closing = walk.records.back();
    const Korvex::DemoStream::Entry& before = walk.records[walk.records.size() - 2];
    const std::string journaled = recovered.substr(0, static_cast<std::size_t>(closing.offset));
    if (!isPrefix(journaled, whole))
        return testing::AssertionFailure() << "its records are not the recording's";
    if (!closing.changes.empty() || closing.mode != before.mode)
        return testing::AssertionFailure() << "it ends in a record that changes something";
    const Korvex::DemoStream::Walk recording = Korvex::DemoStream::walk(whole);
    for (const Korvex::DemoStream::Entry& entry : recording.records)
        if (entry.offset >= journaled.size() && entry.frame < closing.frame)
            return testing::AssertionFailure() << "closed at frame " << closing.frame
                                               << ", past the recording's change at frame " << entry.frame;
    if (recording.steps < closing.frame + 1u)
        return testing::AssertionFailure()
               << "closed at frame " << closing.frame << ", past the recording's end";
    return testing::AssertionSuccess();
}

// A journal's parts, as its layout (ReplayJournal.hpp) has them: the
// header, a replay file of an empty stream, and the entries.
struct JournalEntry {
    char kind;
    std::string bytes;
};

std::uint32_t crcOf(const std::string& bytes)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

std::string littleEndian32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

std::uint32_t number32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return value;
}

std::vector<JournalEntry> journalEntries(const std::string& journal, std::string& header)
{
    const std::uint32_t headerSize = number32(journal, 8);
    header = journal.substr(12, headerSize);
    std::vector<JournalEntry> entries;
    for (std::size_t at = 12 + headerSize + 4; at < journal.size();) {
        const std::uint32_t size = number32(journal, at + 1);
        entries.push_back({journal[at], journal.substr(at + 5, size)});
        at += 5 + size + 4;
    }
    return entries;
}

std::string journalOf(const std::string& header, const std::vector<JournalEntry>& entries)
{
    std::string journal = "KVXJOURN" + littleEndian32(static_cast<std::uint32_t>(header.size())) + header +
                          littleEndian32(crcOf(header));
    for (const JournalEntry& entry : entries) {
        const std::string sealed = std::string(1, entry.kind) +
                                   littleEndian32(static_cast<std::uint32_t>(entry.bytes.size())) +
                                   entry.bytes;
        journal += sealed + littleEndian32(crcOf(sealed));
    }
    return journal;
}

} // namespace

// What the journal holds halfway becomes a replay that verifies; a recording
// that stops normally leaves no journal behind.
// A program that ends right after stopping a recording still has it: the
// service finishes the saves its thread was given before it goes, and logs
// each of them.
TEST(ReplayService, AServiceThatGoesFinishesItsSavesFirst)
{
    KorvexTest::ScopedWorkingDirectory directory;
    KorvexTest::LogCapture log;
    for (unsigned seed = 1; seed <= 3; ++seed) {
        Korvex::ReplayService replays(walkerGame());
        replays.saveInto("replays");
        recordWalk(replays, 40 * seed, seed, false);
    }
    const std::vector<std::string> saved = filesIn("replays", ".replay");
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_TRUE(filesIn("replays", ".replay-journal").empty());
    Korvex::ReplayService replays(walkerGame());
    for (const std::string& path : saved)
        EXPECT_EQ(replays.verifyFile(path).status, Korvex::Verification::Status::match) << path;
    std::size_t logged = 0;
    for (const std::string& message : log.messages(el::Level::Info))
        logged += message.rfind("Saved replay to \"", 0) == 0;
    EXPECT_EQ(logged, 3u);
}

// A game that ends in the middle of a recording (Escape, the close button,
// a stop signal) still has all of it: the service closes the stream as a
// stop would, saves it with the game's digest, and it plays back to where
// the game ended. Ends on a step that wrote a record and on one that did not.
TEST(ReplayService, ARecordingInProgressIsSavedWholeWhenTheGameEnds)
{
    struct Case {
        std::uint32_t steps;
        unsigned seed;
        bool lastStepChanges; // the last step's input differs from the one before
    };
    const Case cases[] = {{95, 1, true}, {95, 2, false}, {7, 3, true}, {0, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.steps << " steps, seed " << c.seed);
        KorvexTest::ScopedWorkingDirectory directory;
        KorvexTest::LogCapture log;
        Korvex::ReplayService replays(walkerGame());
        replays.saveInto("replays");
        Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
        engine.getInputManager().setRequireFocus(false);
        auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
        replays.watch(engine);
        engine.begin();
        walker.recordNow = true;
        std::mt19937 random(c.seed);
        signed char before = 0;
        for (std::uint32_t step = 0; step <= c.steps; ++step) {
            held = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
            if (step == c.steps && step > 0)
                held = c.lastStepChanges ? static_cast<signed char>(before == 1 ? -1 : 1) : before;
            before = held;
            engine.simulateStep();
        }
        held = 0;
        const std::int64_t endedAt = walker.position;

        ASSERT_TRUE(replays.saveRecordingInProgress(engine));
        EXPECT_FALSE(engine.getInputManager().isRecording());
        const std::vector<std::string> saved = filesIn("replays", ".replay");
        ASSERT_EQ(saved.size(), 1u) << "on the disk when the call returns";
        EXPECT_TRUE(filesIn("replays", ".replay-journal").empty());
        const Korvex::Replay replay = Korvex::ReplayFile::read(saved.front());
        EXPECT_EQ(replay.stream, walker.recorded.str())
            << "the stream as the game's own copy holds it, closed";
        EXPECT_FALSE(replay.recovered);
        EXPECT_EQ(replay.checkpoints.size(), c.steps / interval);

        const Korvex::Verification verified = replays.verifyFile(saved.front());
        EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
        EXPECT_EQ(verified.steps, c.steps + 1u) << "every step the recording ran";
        EXPECT_EQ(replays.getGame().digest(walker), replay.digest);
        EXPECT_EQ(walker.position, endedAt);
        const std::vector<std::string> infos = log.messages(el::Level::Info);
        const auto saving = std::find(infos.begin(), infos.end(), "Saving the recording in progress");
        ASSERT_NE(saving, infos.end());
        EXPECT_NE(std::find(saving, infos.end(), "Saved replay to \"" + saved.front() + "\""), infos.end());
        replays.unwatch(engine);
    }
}

// Nothing to save, nowhere to save it, or a stream the service did not see
// from its start: nothing is saved, and a recording it cannot save goes on.
TEST(ReplayService, ARecordingInProgressIsSavedOnlyWhenThereIsAWholeOneAndADirectory)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const auto run = [](bool directorySet, bool record, bool watchFirst) {
        KorvexTest::LogCapture log;
        Korvex::ReplayService replays(walkerGame());
        if (directorySet)
            replays.saveInto("replays");
        Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
        engine.getInputManager().setRequireFocus(false);
        auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
        if (watchFirst)
            replays.watch(engine);
        engine.begin();
        walker.recordNow = record;
        engine.simulateStep();
        if (!watchFirst)
            replays.watch(engine);
        for (int step = 0; step < 20; ++step)
            engine.simulateStep();
        const bool saved = replays.saveRecordingInProgress(engine);
        const bool recordingGoesOn = engine.getInputManager().isRecording();
        replays.unwatch(engine);
        return std::make_tuple(saved, recordingGoesOn, log.messages(el::Level::Warning));
    };

    const auto [savedWithout, onWithout, warningsWithout] = run(false, true, true);
    EXPECT_FALSE(savedWithout);
    EXPECT_TRUE(onWithout) << "without a directory the recording is left alone";
    EXPECT_TRUE(warningsWithout.empty());

    const auto [savedIdle, onIdle, warningsIdle] = run(true, false, true);
    EXPECT_FALSE(savedIdle);
    EXPECT_FALSE(onIdle);
    EXPECT_TRUE(warningsIdle.empty());

    const auto [savedLate, onLate, warningsLate] = run(true, true, false);
    EXPECT_FALSE(savedLate);
    EXPECT_TRUE(onLate) << "a recording it cannot save is left alone";
    EXPECT_EQ(warningsLate,
              std::vector<std::string>{"Cannot save the recording in progress: it began before the "
                                       "replay service watched it"});
    EXPECT_TRUE(filesIn("replays", ".replay").empty());
}

TEST(ReplayJournal, HalfARecordingIsRecoveredAndVerifies)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(120, 11);
    ASSERT_FALSE(walk.saved.empty());
    EXPECT_TRUE(walk.journalsAfterSave.empty()) << walk.journalsAfterSave.front();
    ASSERT_FALSE(walk.journalHalfway.empty());

    fs::create_directories("crashed");
    writeFile("crashed/walker-1.replay-journal", walk.journalHalfway);
    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("crashed");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
    EXPECT_FALSE(fs::exists("crashed/walker-1.replay-journal"));

    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
    EXPECT_TRUE(recovered.recovered);
    EXPECT_TRUE(recovered.digest.empty());
    EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
    // Frames 0 to 59 ran before the journal was taken: a playback runs them
    // and the one that ends it.
    EXPECT_EQ(Korvex::DemoStream::walk(recovered.stream).steps, 61u);
    EXPECT_EQ(recovered.checkpoints.size(), 6u) << "steps 10 to 60";
    EXPECT_EQ(recovered.recordedAt, Korvex::ReplayFile::read(walk.saved).recordedAt);
    EXPECT_NE(recovered.seed, 0u);
    EXPECT_EQ(recovered.seed, Korvex::ReplayFile::read(walk.saved).seed);

    Korvex::ReplayService replays(walkerGame());
    const Korvex::Verification verified = replays.verifyFile(results[0].replay);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, recovered.checkpoints.size());
}

// A journal cut at any byte keeps every whole record before the cut: the
// replay it gives is a prefix of the recording that grows with the cut, or
// the leftover is moved aside when not even the start survived.
TEST(ReplayJournal, AJournalCutAtEveryByteKeepsEveryWholeRecordBeforeTheCut)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(24, 5);
    const std::string& journal = walk.journalHalfway;
    ASSERT_FALSE(journal.empty());
    Korvex::ReplayService replays(walkerGame());

    std::size_t longest = 0;
    std::size_t recoveredCount = 0;
    for (std::size_t cut = 0; cut <= journal.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at byte " << cut << " of " << journal.size());
        const std::string dir = "cut" + std::to_string(cut);
        fs::create_directories(dir);
        writeFile(dir + "/walker-1.replay-journal", journal.substr(0, cut));
        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(dir);
        ASSERT_EQ(results.size(), 1u);
        if (results[0].outcome == Korvex::Recovery::Outcome::movedAside) {
            EXPECT_EQ(recoveredCount, 0u) << "a longer cut lost what a shorter one kept";
            EXPECT_EQ(bytesOf(results[0].replay), journal.substr(0, cut));
            fs::remove_all(dir);
            continue;
        }
        ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
        ++recoveredCount;
        const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
        EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
        EXPECT_TRUE(Korvex::DemoStream::walk(recovered.stream).complete());
        EXPECT_GE(recovered.stream.size(), longest);
        longest = recovered.stream.size();
        if (cut % 16 == 0 || cut == journal.size()) {
            // Without a checkpoint nothing can be compared; with one, it must agree.
            const Korvex::Verification verified = replays.verify(recovered);
            EXPECT_EQ(verified.status, recovered.checkpoints.empty() ? Korvex::Verification::Status::unchecked
                                                                     : Korvex::Verification::Status::match)
                << verified.message;
        }
        fs::remove_all(dir);
    }
    EXPECT_GT(recoveredCount, 0u);
    // Uncut, it holds every record the recording wrote up to that moment.
    EXPECT_GT(longest, 2u);
}

// A leftover of an unfinished save: whole and unsaved, it becomes a replay;
// whole and saved already, it goes; garbage is kept aside; a journal whose
// recording was saved goes too.
TEST(ReplayJournal, LeftoversOfSavesAreRecoveredRemovedOrMovedAside)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(30, 3);
    ASSERT_FALSE(walk.saved.empty());
    const std::string savedBytes = bytesOf(walk.saved);
    const std::string savedName = fs::path(walk.saved).filename().string();

    writeFile("replays/." + savedName + ".aaaa-0.partial", savedBytes);             // saved already
    writeFile("replays/walker-1.replay-journal", walk.journalHalfway);              // saved already
    writeFile("replays/.walker-x.replay.bbbb-1.partial", savedBytes.substr(0, 20)); // cut short
    writeFile("replays/walker-2.replay-journal", "");                               // nothing at all
    Korvex::Replay other = Korvex::ReplayFile::read(walk.saved);
    other.recordedAt += 1; // another recording
    writeFile("replays/.walker-y.replay.cccc-2.partial", Korvex::ReplayFile::encode(other));

    std::vector<std::string> messages;
    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(
        "replays", [&](const Korvex::Recovery& result) { messages.push_back(result.message); });
    ASSERT_EQ(results.size(), 5u);
    EXPECT_EQ(messages.size(), 5u);
    using Outcome = Korvex::Recovery::Outcome;
    EXPECT_EQ(results[0].outcome, Outcome::alreadySaved) << results[0].message;
    EXPECT_EQ(results[0].replay, walk.saved);
    EXPECT_EQ(results[1].outcome, Outcome::movedAside) << results[1].message;
    EXPECT_EQ(bytesOf(results[1].replay), savedBytes.substr(0, 20));
    EXPECT_EQ(results[2].outcome, Outcome::recovered) << results[2].message;
    EXPECT_EQ(results[3].outcome, Outcome::alreadySaved) << results[3].message;
    EXPECT_EQ(results[4].outcome, Outcome::movedAside) << results[4].message;

    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[2].replay);
    EXPECT_TRUE(recovered.recovered);
    EXPECT_EQ(recovered.digest, other.digest) << "a whole file keeps its digest";
    EXPECT_TRUE(filesIn("replays", ".partial").empty());
    EXPECT_TRUE(filesIn("replays", ".replay-journal").empty());
    EXPECT_EQ(filesIn("replays", ".unusable").size(), 2u);
    EXPECT_EQ(filesIn("replays", ".replay").size(), 2u);

    // Nothing is left to do a second time.
    EXPECT_TRUE(Korvex::ReplayService::recover("replays").empty());
}

// Another program's recording in the same directory: its journal is locked
// while it records, so recovery leaves it whole where it is, and the
// recording still saves a replay that verifies and removes its journal.
TEST(ReplayJournal, ALiveJournalIsLeftToItsRecording)
{
    KorvexTest::ScopedWorkingDirectory directory;
    std::vector<Korvex::Recovery> duringRecording;
    std::vector<std::string> journalsAfterRecovery;
    std::string journalAfterRecovery;
    const JournaledWalk walk = journaledWalk(90, 7, [&] {
        duringRecording = Korvex::ReplayService::recover("replays");
        journalsAfterRecovery = filesIn("replays", ".replay-journal");
        if (journalsAfterRecovery.size() == 1)
            journalAfterRecovery = bytesOf(journalsAfterRecovery.front());
    });

    ASSERT_EQ(duringRecording.size(), 1u);
    EXPECT_EQ(duringRecording[0].outcome, Korvex::Recovery::Outcome::inUse) << duringRecording[0].message;
    EXPECT_TRUE(duringRecording[0].replay.empty());
    ASSERT_EQ(journalsAfterRecovery.size(), 1u);
    EXPECT_EQ(journalAfterRecovery, walk.journalHalfway);

    ASSERT_FALSE(walk.saved.empty());
    EXPECT_TRUE(walk.journalsAfterSave.empty());
    EXPECT_EQ(filesIn("replays", ".replay"), std::vector<std::string>{walk.saved});
    Korvex::ReplayService replays(walkerGame());
    const Korvex::Verification verified = replays.verifyFile(walk.saved);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_TRUE(Korvex::ReplayService::recover("replays").empty());
}

#ifndef _WIN32
namespace {

// What a program writing a file holds on it: an exclusive lock on an open
// file of its own (a second open here conflicts as another program's would).
class HeldLock {
  public:
    explicit HeldLock(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() { ::close(fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int fd;
};

} // namespace

// A save in progress is locked; so is a file just created and not yet named.
// Recovery takes neither. An empty file left under a creation name goes once
// unlocked and a minute old, and not before; one with bytes in it stays.
TEST(ReplayJournal, LockedAndFreshFilesAreLeftAlone)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(30, 3);
    ASSERT_FALSE(walk.saved.empty());
    Korvex::Replay other = Korvex::ReplayFile::read(walk.saved);
    other.recordedAt += 1; // a recording the directory has no replay of
    const std::string replayBytes = Korvex::ReplayFile::encode(other);
    const std::string partial = ".walker-y.replay.cccc-2.partial";
    const std::string creation = ".walker-9.replay-journal.abcd1234.creating";

    using Outcome = Korvex::Recovery::Outcome;
    struct Case {
        const char* what;
        std::string name;
        std::string bytes;
        bool locked;
        int ageSeconds;
        std::optional<Outcome> told; // nothing: not reported at all
        bool kept;
    };
    const Case cases[] = {
        {"a save in progress", partial, replayBytes, true, 0, Outcome::inUse, true},
        {"the same save, cut off", partial, replayBytes, false, 0, Outcome::recovered, false},
        {"a file being created", creation, "", true, 120, std::nullopt, true},
        {"left empty by a kill", creation, "", false, 120, std::nullopt, false},
        {"left empty moments ago", creation, "", false, 5, std::nullopt, true},
        {"old but not empty", creation, "x", false, 120, std::nullopt, true},
    };
    int n = 0;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const std::string dir = "case" + std::to_string(n++);
        fs::create_directories(dir);
        const std::string path = dir + "/" + each.name;
        writeFile(path, each.bytes);
        fs::last_write_time(path, std::time(nullptr) - each.ageSeconds);
        std::optional<HeldLock> lock;
        if (each.locked)
            lock.emplace(path);

        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(dir);
        if (each.told) {
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].outcome, *each.told) << results[0].message;
        } else {
            EXPECT_TRUE(results.empty());
        }
        EXPECT_EQ(fs::exists(path), each.kept);
        if (each.kept) {
            EXPECT_EQ(bytesOf(path), each.bytes);
        }
        EXPECT_EQ(filesIn(dir, ".replay").size(), each.told == Outcome::recovered ? 1u : 0u);
    }
}
#endif

// The stream holds changes only; a journal also says how far the recording
// has run, so that a program killed while a key is held, or while nothing
// moves, loses no more than the steps since the last hand-over.
TEST(ReplayJournal, ARecordingKilledWhileNothingChangesIsRecoveredToWhereItRan)
{
    struct Case {
        const char* what;
        Script script;
    };
    const Case cases[] = {
        {"a key held all along", [](std::uint32_t) { return static_cast<signed char>(1); }},
        {"standing still all along", [](std::uint32_t) { return static_cast<signed char>(0); }},
        {"moving, then holding a key",
         [](std::uint32_t step) {
             return static_cast<signed char>(step < 40 ? static_cast<int>(step % 3) - 1 : -1);
         }},
    };
    const std::uint32_t steps = 300;
    const std::uint32_t taken = steps / 2; // the frame the journal has reached when taken
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KorvexTest::ScopedWorkingDirectory directory;
        const JournaledWalk walk = journaledWalk(steps, 0, {}, c.script);
        ASSERT_FALSE(walk.journalHalfway.empty());
        fs::create_directories("killed");
        writeFile("killed/walker-1.replay-journal", walk.journalHalfway);
        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("killed");
        ASSERT_EQ(results.size(), 1u);
        ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;

        const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
        EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
        EXPECT_EQ(Korvex::DemoStream::walk(recovered.stream).steps, taken + 1u);
        EXPECT_EQ(recovered.checkpoints.size(), taken / interval) << "every checkpoint the journal holds";
        std::vector<std::string> savedCheckpoints = Korvex::ReplayFile::read(walk.saved).checkpoints;
        savedCheckpoints.resize(taken / interval);
        EXPECT_EQ(recovered.checkpoints, savedCheckpoints);
        Korvex::ReplayService replays(walkerGame());
        const Korvex::Verification verified = replays.verifyFile(results[0].replay);
        EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
        EXPECT_EQ(verified.checkpointsAgreeing, taken / interval);
        EXPECT_EQ(verified.steps, taken + 1u) << "the step that begins the playback and the recording's";
    }
}

// A journal written before journals told how far the recording ran: its
// checkpoints say so instead, and it recovers into the current layout.
TEST(ReplayJournal, AJournalOfTheOlderLayoutRecoversAsFarAsItsCheckpointsGo)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk =
        journaledWalk(200, 0, {}, [](std::uint32_t) { return static_cast<signed char>(1); });
    std::string header;
    std::vector<JournalEntry> entries = journalEntries(walk.journalHalfway, header);
    Korvex::Replay older = Korvex::ReplayFile::decode(header, "header");
    older.version = 2;
    const auto frames = std::remove_if(entries.begin(), entries.end(),
                                       [](const JournalEntry& entry) { return entry.kind == 'F'; });
    ASSERT_NE(frames, entries.end()) << "the journal tells the frames it reached";
    entries.erase(frames, entries.end());
    ASSERT_EQ(std::count_if(entries.begin(), entries.end(),
                            [](const JournalEntry& entry) { return entry.kind == 'C'; }),
              10);

    fs::create_directories("old");
    writeFile("old/walker-1.replay-journal", journalOf(Korvex::ReplayFile::encode(older), entries));
    const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover("old");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].outcome, Korvex::Recovery::Outcome::recovered) << results[0].message;
    const Korvex::Replay recovered = Korvex::ReplayFile::read(results[0].replay);
    EXPECT_EQ(recovered.version, Korvex::ReplayFile::version);
    EXPECT_EQ(recovered.seed, 0u) << "the older layout holds no seed";
    EXPECT_TRUE(heldByRecording(recovered.stream, walk.stream));
    EXPECT_EQ(Korvex::DemoStream::walk(recovered.stream).steps, 101u) << "to the last checkpoint's step, 100";
    EXPECT_EQ(recovered.checkpoints.size(), 10u);
    Korvex::ReplayService replays(walkerGame());
    const Korvex::Verification verified = replays.verifyFile(results[0].replay);
    EXPECT_EQ(verified.status, Korvex::Verification::Status::match) << verified.message;
    EXPECT_EQ(verified.checkpointsAgreeing, 10u);
}

// A replay beside a journal of the same recording counts as holding it only
// when it reads whole and holds all the journal holds; otherwise removing the
// journal would leave nothing but a replay that does not verify.
TEST(ReplayJournal, AJournalIsSavedAlreadyOnlyWhereAWholeReplayHoldsAllOfIt)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const JournaledWalk walk = journaledWalk(120, 4);
    ASSERT_FALSE(walk.saved.empty());
    const Korvex::Replay saved = Korvex::ReplayFile::read(walk.saved);
    const std::string savedBytes = bytesOf(walk.saved);
    fs::remove(walk.saved);

    Korvex::Replay checkpointChanged = saved;
    checkpointChanged.checkpoints[2][0] ^= 1;
    std::string streamFlipped = savedBytes;
    streamFlipped[streamFlipped.size() - 10] ^= 0x40;
    Korvex::Replay fewerCheckpoints = saved;
    fewerCheckpoints.checkpoints.resize(3);
    Korvex::Replay otherStart = saved;
    otherStart.recordedAt += 1;
    Korvex::Replay digestChanged = saved;
    digestChanged.digest[0] ^= 1;
    using Outcome = Korvex::Recovery::Outcome;
    struct Case {
        const char* what;
        std::string replay;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the replay of the whole recording", savedBytes, Outcome::alreadySaved},
        {"a checkpoint changed", Korvex::ReplayFile::encode(checkpointChanged), Outcome::recovered},
        {"a bit of the stream flipped", streamFlipped, Outcome::recovered},
        {"cut short", savedBytes.substr(0, savedBytes.size() - 1), Outcome::recovered},
        {"fewer checkpoints than the journal", Korvex::ReplayFile::encode(fewerCheckpoints),
         Outcome::recovered},
        {"another recording's", Korvex::ReplayFile::encode(otherStart), Outcome::recovered},
        // The journal holds no end digest: a damaged one is for --verify to
        // find, and nothing of the journal is lost with it.
        {"its end digest changed", Korvex::ReplayFile::encode(digestChanged), Outcome::alreadySaved},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = "case" + std::to_string(n++);
        fs::create_directories(dir);
        writeFile(dir + "/walker-20261217-000000-000.replay", c.replay);
        writeFile(dir + "/walker-1.replay-journal", walk.journalHalfway);
        const std::vector<Korvex::Recovery> results = Korvex::ReplayService::recover(dir);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].outcome, c.outcome) << results[0].message;
        EXPECT_FALSE(fs::exists(dir + "/walker-1.replay-journal"));
        EXPECT_EQ(bytesOf(dir + "/walker-20261217-000000-000.replay"), c.replay)
            << "the replay there is untouched";
        const std::vector<std::string> replays = filesIn(dir, ".replay");
        EXPECT_EQ(replays.size(), c.outcome == Outcome::recovered ? 2u : 1u);
        if (c.outcome == Outcome::recovered) {
            EXPECT_TRUE(Korvex::ReplayFile::read(results[0].replay).recovered);
        }
    }
}

// Nothing compared is no match: a recovered replay holds no end digest, and
// one that holds no checkpoint either is unchecked, which no check passes.
TEST(ReplayService, AReplayWithNothingToCompareIsUnchecked)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    const Korvex::Replay saved = Korvex::ReplayFile::read(recordWalk(replays, 50, 9));
    Korvex::Replay recovered = saved;
    recovered.recovered = true;
    recovered.digest.clear();
    Korvex::Replay bare = recovered;
    bare.checkpoints.clear();
    Korvex::Replay undigested = saved;
    undigested.digest.clear();
    undigested.checkpoints.clear();

    using Status = Korvex::Verification::Status;
    struct Case {
        const char* what;
        const Korvex::Replay* replay;
        Status status;
        const char* message;
    };
    const Case cases[] = {
        {"saved whole", &saved, Status::match, "matches"},
        {"recovered with its checkpoints", &recovered, Status::match, "matches"},
        {"recovered without a checkpoint", &bare, Status::unchecked, "nothing to compare"},
        {"saved without a digest", &undigested, Status::mismatch, "no digest stored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Korvex::Verification result = replays.verify(*c.replay, "x.replay");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.steps, 51u);
    }
    const Korvex::Verification unchecked = replays.verify(bare, "bare.replay");
    EXPECT_NE(Korvex::ReplayService::json(unchecked).find(R"("status":"unchecked")"), std::string::npos);

    // Unchecked fails a check, though less than a mismatch or a bad file.
    const Korvex::Verification match = replays.verify(saved);
    const Korvex::Verification mismatch = replays.verify(undigested);
    Korvex::Verification bad;
    struct Totals {
        std::vector<Korvex::Verification> results;
        int exitStatus;
    };
    const Totals totals[] = {
        {{match, match}, 0},
        {{match, unchecked}, 3},
        {{unchecked, mismatch, match}, 1},
        {{unchecked, bad, mismatch}, 2},
    };
    for (const Totals& t : totals) {
        const Korvex::VerificationTotals counted = Korvex::ReplayService::totals(t.results);
        EXPECT_EQ(counted.exitStatus(), t.exitStatus) << t.results.size() << " results";
        EXPECT_EQ(counted.all(), t.results.size());
    }
    const std::string document = Korvex::ReplayService::json({match, unchecked, unchecked});
    EXPECT_NE(document.find(R"("verified":3,"match":1,"mismatch":0,"bad":0,"unchecked":2)"),
              std::string::npos)
        << document;
}

// What verifying many files keeps of each: the fields its report needs, not
// its stream or checkpoints, so that a directory of long replays takes the
// memory of its longest.
TEST(ReplayService, VerifiedFilesKeepNeitherTheirStreamsNorTheirCheckpoints)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    for (unsigned seed = 1; seed <= 3; ++seed)
        recordWalk(replays, 40 * seed, seed);
    const std::vector<Korvex::Verification> results = replays.verifyFiles({"replays"});
    ASSERT_EQ(results.size(), 3u);
    for (const Korvex::Verification& result : results) {
        SCOPED_TRACE(result.file);
        const Korvex::Replay replay = Korvex::ReplayFile::read(result.file);
        EXPECT_EQ(result.status, Korvex::Verification::Status::match) << result.message;
        EXPECT_TRUE(result.replay.stream.empty());
        EXPECT_TRUE(result.replay.checkpoints.empty());
        EXPECT_EQ(result.streamBytes, replay.stream.size());
        EXPECT_EQ(result.checkpoints, replay.checkpoints.size());
        EXPECT_EQ(result.replay.game, "Walker");
        EXPECT_EQ(result.replay.recordedAt, replay.recordedAt);
    }
}
