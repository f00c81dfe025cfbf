// The input manager's share of a game's snapshot: a playback taken back to
// where it was saved goes on exactly as it did from there, and bytes it
// cannot take change nothing.

#include "InputManagerScenarios.hpp"

#include <Korvex/InputManager.hpp>
#include <Korvex/Snapshot.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using Korvex::InputManager;

namespace {

// A manager bound as the random session recorded it, without a window.
class SnapshotManager : public ::testing::Test {
  protected:
    // Adds one input in mode 1 and one in mode 7 to the three of `inputs`, making the five bound
    // inputs that the refusal message is checked for below. Both added readers stay at zero, so in
    // these tests any other value there comes from a playback.
    void SetUp() override
    {
        manager.setRequireFocus(false);
        inputs.bindTo(manager);
        manager.bind(0, 1, [] { return false; });
        manager.bind(200, 7, [] { return static_cast<signed char>(0); });
    }

    // What the game sees in the step just updated, as numbers: frame, mode,
    // mouse, every input's value and change in every mode, playing or not.
    std::vector<std::int64_t> seen()
    {
        std::vector<std::int64_t> sample{manager.getFrame(), manager.getMode(), manager.getMousePosition().x,
                                         manager.getMousePosition().y, manager.isPlaying()};
        // Has to list each mode bound in SetUp(): an input whose mode is missing here would drop
        // out of the comparison unnoticed.
        const Korvex::InputMode modes[] = {0, 1, 7};
        for (const Korvex::InputMode mode : modes) {
            // Queries answer for the current mode, so each mode is selected in turn and the
            // previous one put back, which leaves the manager as the step left it.
            const Korvex::InputMode was = manager.getMode();
            manager.setMode(mode);
            for (const std::pair<Korvex::InputMode, Korvex::InputId>& input : manager.boundInputs())
                if (input.first == mode) {
                    sample.push_back(manager.getInput(input.second));
                    sample.push_back(manager.getInputDelta(input.second));
                }
            manager.setMode(was);
        }
        return sample;
    }

    // Takes one sample after each update. Updates past the end of the stream are sampled too, and
    // the isPlaying() entry shows in which step the playback ended.
    std::vector<std::vector<std::int64_t>> play(int steps)
    {
        std::vector<std::vector<std::int64_t>> seenSteps;
        for (int i = 0; i < steps; ++i) {
            manager.update();
            seenSteps.push_back(seen());
        }
        return seenSteps;
    }

    // Bytes rather than a writer, so that two states of the manager can be compared with ==.
    std::string saved()
    {
        Korvex::SnapshotWriter out;
        manager.save(out);
        return out.getBytes();
    }

    InputManager manager;
    KorvexTest::ThreeInputs inputs;
};

} // namespace

TEST_F(SnapshotManager, APlaybackTakenBackGoesOnAsItWentFromThere)
{
    for (const bool mouse : {false, true}) {
        const std::string stream = KorvexTest::recordRandomSession(7, 300, mouse);
        // 0 saves before the playback's first update. 298, 299 and 301 lie around the 300 passed
        // to recordRandomSession(), so the 40 steps played from there go beyond that count.
        for (const int at : {0, 1, 49, 50, 51, 150, 298, 299, 301}) {
            SCOPED_TRACE(testing::Message() << (mouse ? "with" : "without") << " the mouse, saved at step " << at);
            std::istringstream in(stream);
            manager.startPlayback(in, 42);
            play(at);
            const std::string snapshot = saved();
            // Moves the manager 40 steps on, so that the restore has something to undo, and keeps
            // what was seen as the expectation for the second run.
            const auto first = play(40);
            Korvex::SnapshotReader reader(snapshot);
            manager.restore(reader);
            reader.expectEnd();
            // Compared before the second run, whose updates would move the manager on again.
            EXPECT_EQ(saved(), snapshot) << "restored, it saves the same bytes";
            EXPECT_EQ(play(40), first);
            EXPECT_EQ(manager.getSeed(), 42u);
        }
    }
}

TEST_F(SnapshotManager, BytesItCannotTakeChangeNothing)
{
    const std::string stream = KorvexTest::recordRandomSession(3, 200, true);
    std::istringstream in(stream);
    manager.startPlayback(in, 5);
    play(60);
    const std::string snapshot = saved();
    // Twenty steps separate `snapshot` from `now`, so a refused restore that had already taken
    // over part of the snapshot would show as a difference from `now`.
    play(20);
    const std::string now = saved();

    // Cut anywhere.
    for (std::size_t size = 0; size < snapshot.size(); ++size) {
        const std::string cut = snapshot.substr(0, size);
        Korvex::SnapshotReader reader(cut);
        EXPECT_THROW(manager.restore(reader), Korvex::SnapshotError) << size << " bytes";
        // ASSERT, because once a refused restore has changed the manager, each later comparison
        // with `now` would fail as well.
        ASSERT_EQ(saved(), now) << "cut to " << size << " bytes";
    }

    // Of a manager with other inputs bound.
    InputManager other;
    other.setRequireFocus(false);
    inputs.bindTo(other);
    Korvex::SnapshotWriter otherOut;
    other.save(otherOut);
    Korvex::SnapshotReader otherReader(otherOut.getBytes());
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too. It is
    // searched in two pieces, which leaves the byte offset between them open.
    try {
        manager.restore(otherReader);
        ADD_FAILURE() << "took a snapshot of other bindings";
    } catch (const Korvex::SnapshotError& error) {
        EXPECT_NE(std::string(error.what()).find("The snapshot's bound inputs at byte "), std::string::npos);
        EXPECT_NE(std::string(error.what()).find(": 3 inputs, where 5 are bound"), std::string::npos) << error.what();
    }
    EXPECT_EQ(saved(), now);

    // A playback whose stream cannot be taken back there: another, shorter.
    const std::string shorter = KorvexTest::recordAxisHeldInFramesThreeToFive();
    std::istringstream shortIn(shorter);
    // The bindings are the same as in `snapshot`, so this refusal has to come from the stream and
    // not from the bound inputs.
    manager.startPlayback(shortIn, 5);
    const std::string shortNow = saved();
    Korvex::SnapshotReader reader(snapshot);
    EXPECT_THROW(manager.restore(reader), Korvex::SnapshotError);
    EXPECT_EQ(saved(), shortNow);
}

TEST_F(SnapshotManager, ARecordingCannotBeSavedNorRestoredInto)
{
    const std::string idle = saved();
    std::ostringstream out;
    manager.startRecording(out, false);
    Korvex::SnapshotWriter writer;
    EXPECT_THROW(manager.save(writer), std::runtime_error);
    // These bytes were saved by the same manager while idle, so only the running recording can be
    // the reason for the refusal. The last lines confirm it: after stopRecording() the same bytes
    // are taken.
    Korvex::SnapshotReader reader(idle);
    EXPECT_THROW(manager.restore(reader), std::runtime_error);
    manager.stopRecording();
    Korvex::SnapshotReader again(idle);
    EXPECT_NO_THROW(manager.restore(again));
}
