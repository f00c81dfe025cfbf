// What a recording writes: the records and their bytes, the limits of the
// layout, and the streams a recording may and may not be made into.

#include "InputManagerReplay.hpp"
#include "InputManagerScenarios.hpp"
#include "InputManagerTestHelpers.hpp"
#include "support/LogCapture.hpp"

#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using Korvex::InputManager;
using KorvexTest::bytesOf;
using KorvexTest::hexOf;
using KorvexTest::idleStart;
using KorvexTest::InputManagerReplay;
using KorvexTest::messageOf;

namespace {

// Gives the four bytes of a 32-bit value with the lowest first, so 256 becomes 00 01 00 00. The
// mouse test builds its expected coordinates with it, and casting a signed coordinate to uint32_t
// first keeps its two's complement bits.
std::string le32(std::uint32_t value)
{
    return bytesOf({static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                    static_cast<int>((value >> 16) & 0xFF), static_cast<int>(value >> 24)});
}

} // namespace

// Without a window the focus can never change, so nothing is masked: with
// the focus rule (the default, under which the queries read 0) or without
// it, the stream holds the polled values.
TEST(InputManagerRecording, AxisHeldForThreeFramesRecordsTheFortyByteExample)
{
    for (const bool requireFocus : {false, true}) {
        SCOPED_TRACE(requireFocus ? "focus required, no window" : "focus not required");
        InputManager manager;
        manager.setRequireFocus(requireFocus);
        const std::string stream = KorvexTest::recordAxisHeldInFramesThreeToFive(manager);
        // After the header byte, each record here is a delta, the current mode, an entry count,
        // and then mode, id and value for each entry. The first two records are the snapshot and
        // frame 0, both listing all three inputs. The delta counts the frames skipped since the
        // previous record: the press at frame 3 has 3 - 0 - 1 = 2, the release at frame 6 has 6 -
        // 3 - 1 = 2, and the closing record at frame 10 has 10 - 6 - 1 = 3. A reading of 1 is
        // written as 7f.
        EXPECT_EQ(hexOf(stream), "00 "
                                 "00 00 03 00 00 00 00 01 00 00 02 00 "
                                 "00 00 03 00 00 00 00 01 00 00 02 00 "
                                 "02 00 01 00 00 7f "
                                 "02 00 01 00 00 00 "
                                 "03 00 00");
        // 1 header byte, two records of 12 bytes, two of 6 and a closing one of 3.
        EXPECT_EQ(stream.size(), 40u);
    }
}

// Checks each gap twice, first in the written bytes and then by the frame in which playback ends.
// The value ff is an escape, which leaves 254 as the largest direct delta. With gap 255 the press
// falls in frame 256, so ff is followed by 00 01 00 00, the frame number itself and not the gap.
TEST(InputManagerRecording, FrameDeltasUseOneByteUpTo254AndTheAbsoluteFrameBeyond)
{
    struct Case {
        std::uint32_t gap;
        std::string deltaBytes;
    };
    // The button goes down at frame 1 + gap, after the frame-0 record.
    const Case cases[] = {
        {0, "00"},
        {1, "01"},
        {254, "fe"},
        {255, "ff 00 01 00 00"},
        {256, "ff 01 01 00 00"},
        {70000, "ff 71 11 01 00"},
    };
    for (const Case& c : cases) {
        InputManager manager;
        manager.setRequireFocus(false);
        KorvexTest::ThreeInputs inputs;
        inputs.bindTo(manager);
        std::ostringstream out;
        manager.update();
        manager.startRecording(out, false);
        // Frame 0 always has a record here because three inputs are bound, so pressing at 1 + gap
        // leaves exactly gap frames without one.
        const std::uint32_t pressFrame = 1 + c.gap;
        for (std::uint32_t frame = 0; frame <= pressFrame; ++frame) {
            inputs.button = frame == pressFrame;
            manager.update();
        }
        manager.stopRecording();
        // No closing record follows: the last step wrote a record of its own, and that one already
        // marks the end of the stream.
        EXPECT_EQ(hexOf(out.str()), idleStart + " " + c.deltaBytes + " 00 01 00 02 7f") << "gap " << c.gap;

        inputs.button = false;
        manager.update(); // the live button is up again when playback starts
        std::istringstream in(out.str());
        manager.startPlayback(in);
        std::uint32_t frame = 0;
        for (;; ++frame) {
            manager.update();
            // The check comes before the query below because, once playback has ended, getInput
            // reads the live button again. The bound on frame stops the loop if playback never
            // ends.
            if (!manager.isPlaying() || frame > pressFrame)
                break;
            EXPECT_EQ(manager.getInput(2), 0) << "gap " << c.gap << ", frame " << frame;
        }
        EXPECT_EQ(frame, pressFrame) << "gap " << c.gap << ": the last record ends the playback in its frame";
        // The step that ends playback already takes its current value from the live button: 0 now
        // minus the replayed 1 gives -1.
        EXPECT_EQ(manager.getInputDelta(2), -1) << "live button up, replayed button down";
    }
}

// The entry count is a single byte, so 255 entries must fit and 256 must be refused, both in a
// step's record and in the snapshot.
TEST(InputManagerRecording, ARecordHoldsAtMost255Changes)
{
    const std::string tooMany = "More than 255 input changes per frame not supported";
    // Delta, mode and count take 3 bytes and each entry takes 3 more, which makes 768.
    const std::size_t fullRecord = 3 + 255 * 3;

    InputManager manager;
    manager.setRequireFocus(false);
    for (int id = 0; id < 255; ++id)
        manager.bind(static_cast<Korvex::InputId>(id), 0, [] { return true; });
    manager.update();
    std::ostringstream out;
    manager.startRecording(out, false);
    manager.update();
    // The snapshot and the frame-0 record both list every bound input, although no value changed
    // between them: 1 + 2 * 768 = 1537 bytes.
    ASSERT_EQ(out.str().size(), 1 + 2 * fullRecord);
    EXPECT_EQ(hexOf(out.str().substr(1, 6)), "00 00 ff 00 00 7f") << "snapshot with count 255";
    EXPECT_EQ(hexOf(out.str().substr(1 + fullRecord, 6)), "00 00 ff 00 00 7f") << "frame 0 with count 255";
    // The final entry is mode 0, id 254, value 7f, so the entries run up to the highest bound id.
    EXPECT_EQ(hexOf(out.str().substr(out.str().size() - 3)), "00 fe 7f");

    // A 256th input bound after recording began changes in the same step as
    // all the others.
    manager.startRecording(out, false);
    // Taken after the restart has written its own header and snapshot, so any growth from here on
    // could only come from the refused step.
    const std::size_t afterSnapshot = out.str().size();
    manager.bind(255, 0, [] { return true; });
    EXPECT_EQ(messageOf([&] { manager.update(); }), tooMany);
    EXPECT_EQ(out.str().size(), afterSnapshot) << "nothing of the refused record is written";

    // With 256 bound the snapshot itself is refused; the header is out.
    InputManager crowded;
    // These inputs belong to mode 3 and all read false. They still count, because the snapshot
    // covers the bindings of every mode and also the values that are 0.
    for (int id = 0; id < 256; ++id)
        crowded.bind(static_cast<Korvex::InputId>(id), 3, [] { return false; });
    std::ostringstream crowdedOut;
    EXPECT_EQ(messageOf([&] { crowded.startRecording(crowdedOut, false); }), tooMany);
    EXPECT_EQ(hexOf(crowdedOut.str()), "00");
    EXPECT_TRUE(crowded.isRecording()) << "a failed snapshot leaves the manager recording";
}

// With the mouse flag set, each record carries x and y as 32-bit values between the delta and the
// mode. Nothing is bound, so the entry count stays 0 and mouse moves alone cause the records.
TEST(InputManagerRecording, MousePositionsAreRecordedAndReplayedWithoutDrawingRandomNumbers)
{
    InputManager manager;
    manager.setRequireFocus(false);
    manager.setRandomInput(true);

    std::srand(42);
    manager.update();
    std::ostringstream out;
    manager.startRecording(out, true);
    for (int frame = 0; frame < 3; ++frame)
        manager.update();
    manager.setRandomInput(false); // no window: the mouse reads (0, 0)
    manager.update();              // frame 3: moved to (0, 0)
    manager.update();              // frame 4: not moved, nothing written
    manager.stopRecording();       // closing record at frame 5

    // The same seed reproduces the manager's draws: one pair for the update before the recording
    // and one for each of the three random steps. y is drawn before x, so it needs its own
    // statement; two calls inside one expression would hide that order.
    std::srand(42);
    std::vector<sf::Vector2i> positions;
    for (int i = 0; i < 4; ++i) {
        const int y = std::rand();
        positions.push_back({std::rand(), y});
    }
    auto record = [](const std::string& delta, sf::Vector2i at) {
        return delta + le32(static_cast<std::uint32_t>(at.x)) + le32(static_cast<std::uint32_t>(at.y)) +
               bytesOf({0, 0});
    };
    // The records are the snapshot, frames 0 to 2 with random positions, frame 3 at (0, 0) and the
    // closing record. Frame 4 wrote nothing, so the closing delta is 5 - 3 - 1 = 1.
    const std::string expected = bytesOf({1}) + record(bytesOf({0}), positions[0]) +
                                 record(bytesOf({0}), positions[1]) + record(bytesOf({0}), positions[2]) +
                                 record(bytesOf({0}), positions[3]) + record(bytesOf({0}), {0, 0}) +
                                 record(bytesOf({1}), {0, 0});
    EXPECT_EQ(hexOf(out.str()), hexOf(expected));

    // Remembers the first number after seeding and then seeds again. A single draw during playback
    // would shift the sequence and fail the comparison at the end.
    std::srand(7);
    const int firstDraw = std::rand();
    std::srand(7);
    manager.setRandomInput(true); // must not matter while playing
    std::istringstream in(out.str());
    manager.startPlayback(in);
    EXPECT_EQ(manager.getMousePosition(), positions[0]);
    for (std::size_t frame = 0; frame < 6; ++frame) {
        manager.update();
        // positions[0] belongs to the snapshot, which startPlayback has already applied, so frame
        // n matches positions[n + 1].
        const sf::Vector2i expectedPosition = frame < 3 ? positions[frame + 1] : sf::Vector2i(0, 0);
        EXPECT_EQ(manager.getMousePosition(), expectedPosition) << "frame " << frame;
        EXPECT_EQ(manager.isPlaying(), frame < 5) << "frame " << frame;
    }
    EXPECT_EQ(std::rand(), firstDraw) << "playback draws no random numbers";

    // Positions are signed.
    std::istringstream negative(bytesOf({1, 0, 0xff, 0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0x80, 0, 0}));
    manager.startPlayback(negative);
    // The y bytes fe ff ff 80 read lowest first are 0x80fffffe, which is -2130706434 as a signed
    // value.
    EXPECT_EQ(manager.getMousePosition(), sf::Vector2i(-1, -2130706434));
}

TEST_F(InputManagerReplay, AModeChangeAloneWritesARecordWithoutEntries)
{
    startRecording();
    manager.update();
    manager.update();
    manager.setMode(4);
    manager.update(); // frame 2: the new mode
    manager.update(); // frame 3: nothing
    manager.stopRecording();
    // The change at frame 2 has delta 2 - 0 - 1 = 1, and the closing record at frame 4 has 4 - 2 -
    // 1 = 1. The closing record repeats the current mode, 4.
    EXPECT_EQ(hexOf(out.str()), idleStart + " 01 04 00 01 04 00");

    // Puts the live mode back to 0, so that a 4 seen during playback can only come from the
    // stream.
    manager.setMode(0);
    std::istringstream in(out.str());
    manager.startPlayback(in);
    const int modes[] = {0, 0, 4, 4};
    for (int frame = 0; frame < 4; ++frame) {
        manager.update();
        EXPECT_EQ(manager.getMode(), modes[frame]) << "frame " << frame;
    }
    EXPECT_EQ(messageOf([&] { manager.getInput(0); }), "No bindings for input mode 4")
        << "queries read the replayed sources of the replayed mode";
    manager.update();
    EXPECT_FALSE(manager.isPlaying());
}

// With nothing bound, no step writes a record at frame 0, so the snapshot is
// the only record before the first step's. Records of a mode change or a
// mouse move must still replay in the frames that wrote them, and a playback
// must end without running off its stream.
TEST(InputManagerNothingBound, RecordsReplayInTheFramesThatWroteThem)
{
    // Per frame: the mode before the step, and whether the mouse moves
    // (random input gives it a random position; without it, no window: (0, 0)).
    struct Step {
        int mode;
        bool mouseMoves;
    };
    struct Case {
        const char* name;
        bool recordMouse;
        std::vector<Step> steps;
    };
    // A step that moves the mouse is followed by one at (0, 0), which is itself a move and needs a
    // record too. The 300 quiet steps leave more than 254 frames between the snapshot and the
    // closing record, so its frame number needs the ff escape.
    const Case cases[] = {
        {"mode change at frame 1", false, {{0, false}, {2, false}, {2, false}}},
        {"mode change at frame 0", false, {{5, false}, {5, false}}},
        {"mode change in the last step", false, {{0, false}, {0, false}, {0, false}, {1, false}}},
        {"mouse moves at frames 3 and 4", true, {{0, false}, {0, false}, {0, false}, {0, true}, {0, false}}},
        {"mouse moves at frame 0 only", true, {{0, true}, {0, false}, {0, false}}},
        {"one step, nothing happens", false, {{0, false}}},
        {"three steps, nothing happens", true, {{0, false}, {0, false}, {0, false}}},
        {"no step at all", false, {}},
        {"a pause behind the frame escape", false, std::vector<Step>(300, Step{0, false})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::srand(11);
        InputManager manager;
        manager.setRequireFocus(false);
        manager.update();
        std::ostringstream out;
        manager.startRecording(out, c.recordMouse);
        std::vector<std::pair<int, sf::Vector2i>> recorded;
        for (const Step& step : c.steps) {
            manager.setMode(static_cast<Korvex::InputMode>(step.mode));
            manager.setRandomInput(step.mouseMoves);
            manager.update();
            recorded.emplace_back(manager.getMode(), manager.getMousePosition());
        }
        manager.stopRecording();

        KorvexTest::LogCapture log;
        // Mode and mouse go back to their idle state, so the values compared below have to come
        // from the stream and not from what the recording left behind.
        manager.setMode(0);
        manager.setRandomInput(false);
        std::istringstream in(out.str());
        manager.startPlayback(in);
        for (std::size_t frame = 0; frame < recorded.size(); ++frame) {
            // Playback may end in the last recorded step, when that step wrote the final record,
            // but not before it. Checking ahead of the update allows the first and reports the
            // second.
            if (!manager.isPlaying()) {
                ADD_FAILURE() << "ended before frame " << frame;
                break;
            }
            manager.update();
            EXPECT_EQ(manager.getMode(), recorded[frame].first) << "frame " << frame;
            EXPECT_EQ(manager.getMousePosition(), recorded[frame].second) << "frame " << frame;
        }
        // The closing record stands at the frame after the last step.
        if (manager.isPlaying())
            manager.update();
        EXPECT_FALSE(manager.isPlaying()) << "ends at the latest in the frame after the last step";
        EXPECT_TRUE(log.messages(el::Level::Warning).empty()) << "the stream ran out early";
    }
}

// A binding made during a recording writes nothing by itself. Id 5 is bound before frame 2 but
// first differs from 0 at frame 5, hence delta 5 - 0 - 1 = 4; the return to 0 in frame 6 follows
// with delta 0. The value -1 is written as 81.
TEST_F(InputManagerReplay, AnInputBoundDuringRecordingEntersTheStreamWhenItFirstChanges)
{
    startRecording();
    manager.update();
    manager.update();
    signed char late = 0;
    manager.bind(5, 0, [&] { return late; });
    for (int frame = 2; frame <= 6; ++frame) {
        late = frame == 5 ? -1 : 0;
        manager.update();
    }
    manager.stopRecording();
    EXPECT_EQ(hexOf(out.str()), idleStart + " 04 00 01 00 05 81 00 00 01 00 05 00");

    std::istringstream in(out.str());
    manager.startPlayback(in);
    for (int frame = 0; frame < 5; ++frame) {
        manager.update();
        // The live binding of id 5 still exists, but queries during playback see only the inputs
        // that the stream has named so far.
        EXPECT_EQ(messageOf([&] { manager.getInput(5); }), "No source bound to id 5 in input mode 0")
            << "frame " << frame;
    }
    manager.update();
    EXPECT_EQ(manager.getInput(5), -1);
    // An input that first appears in the middle of a stream starts from a previous value of 0, so
    // its first delta is its full value.
    EXPECT_EQ(manager.getInputDelta(5), -1);
    manager.update();
    EXPECT_FALSE(manager.isPlaying()) << "frame 6 held the last record";
}

TEST_F(InputManagerReplay, RecordingStoppedAtOnceReplaysInOneStep)
{
    inputs.button = true;
    startRecording();
    manager.stopRecording();
    // Unlike a step's record, the snapshot does not serve as the end of the stream, so a closing
    // record for frame 0 follows it even though no step was made.
    EXPECT_EQ(hexOf(out.str()), "00 00 00 03 00 00 00 00 01 00 00 02 7f 00 00 00");
    EXPECT_EQ(hexOf(KorvexTest::recordNothing()), "00 00 00 03 00 00 00 00 01 00 00 02 00 00 00 00");

    inputs.button = false;
    manager.update();
    std::istringstream in(out.str());
    manager.startPlayback(in);
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_EQ(manager.getInput(2), 1) << "snapshot";
    EXPECT_EQ(manager.getInputDelta(2), 1) << "snapshot values start with previous 0";
    manager.update();
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_EQ(manager.getInputDelta(2), -1);
}

// Each refusal must leave the running activity as it was. The first half proves it by finishing
// the recording after the refused playback and comparing all its bytes.
TEST_F(InputManagerReplay, RecordingAndPlayingExcludeEachOther)
{
    const std::string both = "Can't record and play a demo at the same time";
    startRecording();
    std::istringstream in(KorvexTest::recordNothing());
    EXPECT_EQ(messageOf([&] { manager.startPlayback(in); }), both);
    EXPECT_TRUE(manager.isRecording());
    EXPECT_FALSE(manager.isPlaying());
    EXPECT_EQ(in.tellg(), 0) << "the stream was not touched";
    inputs.button = true;
    manager.update();
    manager.stopRecording();
    EXPECT_EQ(hexOf(out.str()), "00 00 00 03 00 00 00 00 01 00 00 02 00 00 00 03 00 00 00 00 01 00 00 02 7f");

    in.seekg(0);
    manager.startPlayback(in);
    std::ostringstream other;
    EXPECT_EQ(messageOf([&] { manager.startRecording(other, false); }), both);
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_FALSE(manager.isRecording());
    // Not even the header is written, so this refusal comes before the new stream is used.
    EXPECT_EQ(other.str(), "");
}

// Starting again while already recording or playing is allowed, unlike mixing the two: the old
// recording gets its closing record, here at frame 3 with delta 3 - 0 - 1 = 2, and a playback is
// simply replaced.
TEST_F(InputManagerReplay, RestartingRecordingClosesTheOldStream)
{
    startRecording();
    for (int frame = 0; frame < 3; ++frame)
        manager.update();
    std::ostringstream second;
    manager.startRecording(second, false);
    EXPECT_EQ(hexOf(out.str()), idleStart + " 02 00 00");
    EXPECT_EQ(hexOf(second.str()), "00 00 00 03 00 00 00 00 01 00 00 02 00");

    // Restarting playback ends the first one and starts over.
    manager.stopRecording();
    std::istringstream first(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(first);
    for (int frame = 0; frame <= 3; ++frame)
        manager.update();
    ASSERT_EQ(manager.getInput(0), 1);
    std::istringstream again(KorvexTest::recordAxisHeldInFramesThreeToFive());
    manager.startPlayback(again);
    EXPECT_TRUE(manager.isPlaying());
    EXPECT_EQ(manager.getInput(0), 0);
    // The stream holds ten steps, frames 0 to 9, and a closing record at frame 10, so a full run
    // from the start takes 11 updates. A smaller number would mean that the position of the first
    // playback had carried over.
    EXPECT_EQ(updatesUntilPlaybackEnds(), 11);
}

TEST_F(InputManagerReplay, AnOutputStreamThatCannotBeWrittenIsRefused)
{
    const std::string refused = "Demo output stream cannot be written to";
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    manager.update();
    EXPECT_EQ(messageOf([&] { manager.startRecording(broken, false); }), refused);
    EXPECT_TRUE(manager.isRecording()) << "the manager stays recording with the stream attached";
    EXPECT_EQ(messageOf([&] { manager.update(); }), refused) << "frame 0 has a record due";
    // The closing record cannot be written, so the call throws, yet the recording has ended
    // afterwards. That lets the second half start a new one on the same manager.
    EXPECT_EQ(messageOf([&] { manager.stopRecording(); }), refused);
    EXPECT_FALSE(manager.isRecording());

    // A stream that fails during a recording is caught by the next record.
    startRecording();
    manager.update();
    const std::size_t written = out.str().size();
    out.setstate(std::ios::failbit);
    EXPECT_EQ(messageOf([&] { manager.update(); }), "(nothing thrown)")
        << "a step with nothing to write does not look at the stream";
    // A changed input makes a record due, and only then is the stream's state checked.
    inputs.axisY = 1;
    EXPECT_EQ(messageOf([&] { manager.update(); }), refused);
    out.clear();
    EXPECT_EQ(out.str().size(), written);
}

// Each observer sees every write whole, in the order they were added, until
// it is removed; one may remove itself while it is told.
TEST_F(InputManagerReplay, RecordObserversAreAllToldEachWriteUntilEachIsRemoved)
{
    std::string first;
    std::string second;
    std::string leaving;
    // Declared ahead of the callback that captures it by reference, since the id is known only
    // once addRecordObserver has returned. No write happens before startRecording, so the callback
    // finds it set.
    InputManager::RecordObserverId leavingId = 0;
    std::vector<char> order;
    const InputManager::RecordObserverId firstId =
        manager.addRecordObserver([&](const char* bytes, std::size_t size) {
            first.append(bytes, size);
            order.push_back('1');
        });
    manager.addRecordObserver([&](const char* bytes, std::size_t size) {
        second.append(bytes, size);
        order.push_back('2');
    });
    leavingId = manager.addRecordObserver([&](const char* bytes, std::size_t size) {
        leaving.append(bytes, size);
        // Removal happens inside the very first write, the header. The snapshot is a separate
        // write, so this observer must not see it.
        EXPECT_TRUE(manager.removeRecordObserver(leavingId));
    });
    startRecording();
    manager.update();
    // By now the header, the snapshot and the frame-0 record are out. The first observer is
    // removed here, so its copy must equal exactly this prefix, while the second goes on to
    // receive the axis change.
    const std::size_t firstSaw = out.str().size();
    EXPECT_TRUE(manager.removeRecordObserver(firstId));
    inputs.axisX = 127;
    manager.update();
    manager.stopRecording();

    EXPECT_EQ(first, out.str().substr(0, firstSaw));
    EXPECT_EQ(second, out.str());
    EXPECT_EQ(hexOf(leaving), "00") << "the header alone";
    // Observers are told in turn within one write: the header reaches the first and then the
    // second before the snapshot is sent to either.
    EXPECT_EQ(order.front(), '1');
    EXPECT_EQ(order.at(1), '2');
    EXPECT_GT(out.str().size(), firstSaw) << "the axis change was recorded";
}
