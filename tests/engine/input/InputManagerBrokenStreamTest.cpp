/*
 * Plays demo streams that are cut short or garbled and checks how playback ends: in which update,
 * with which warning, and with which values handed back to the live sources. The streams are
 * prefixes of one recorded example, raw bytes, or both joined, and a manager with three bound
 * inputs replays them. The expected warnings are assembled by two small helpers and compared with
 * the captured log, which must be listening before startPlayback because some cuts are already
 * reported there.
 */
#include "InputManagerScenarios.hpp"
#include "InputManagerTestHelpers.hpp"
#include "support/LogCapture.hpp"

#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using Korvex::InputManager;
using KorvexTest::bytesOf;
using KorvexTest::messageOf;

namespace {

// Byte offsets in the 40-byte example: header 0, snapshot 1, frame 0 at 13,
// frame 3 at 25, frame 6 at 31, closing record at 37.
std::string example(std::size_t length)
{
    return KorvexTest::recordAxisHeldInFramesThreeToFive().substr(0, length);
}

struct Case {
    const char* what;
    std::string stream;
    // An end after N updates is an end in frame N - 1: the stream cut at 26 still holds frame 3's
    // delta, so the gap behind it shows only in the fourth update.
    int endsAfterUpdates;      // 0: already inside startPlayback
    std::string warning;       // empty: a clean end
    std::int8_t deltaAfterEnd; // of axis 0, live idle against the last replayed value
};

// For a stream that stops on a boundary, with no byte of the due part present; at is then the
// stream's length.
std::string endsWhereDue(int at, const char* part)
{
    return "Demo stream ends at byte " + std::to_string(at) + " where " + part + " is due; playback stopped";
}

// For a stream that stops after at least one byte of the part: cut at 30, the six-byte record
// starting at 25 lacks its last byte.
std::string endsInside(int at, const char* part, int start)
{
    return "Demo stream ends at byte " + std::to_string(at) + " inside " + part + " starting at byte " +
           std::to_string(start) + "; playback stopped";
}

} // namespace

TEST(InputManagerBrokenStream, ACutStreamEndsPlaybackWhereItBreaksWithoutApplyingHalfARecord)
{
    const Case cases[] = {
        {"empty", example(0), 0, endsWhereDue(0, "the header"), 0},
        {"header only", example(1), 0, endsWhereDue(1, "a frame record"), 0},
        {"inside the snapshot", example(5), 0, endsInside(5, "a frame record", 1), 0},
        {"snapshot only", example(13), 1, endsWhereDue(13, "a frame delta"), 0},
        {"inside frame 0", example(20), 1, endsInside(20, "a frame record", 13), 0},
        {"frame 3 delta only", example(26), 4, endsInside(26, "a frame record", 25), 0},
        {"frame 3 short of its last byte", example(30), 4, endsInside(30, "a frame record", 25), 0},
        {"cut after a whole record", example(31), 4, "", -1},
        {"inside the closing record", example(39), 11, endsInside(39, "a frame record", 37), 0},
        {"the whole example", example(40), 11, "", 0},
        {"inside an absolute frame", example(13) + bytesOf({0xff, 0x05, 0x00}), 1,
         endsInside(16, "a frame delta", 13), 0},
        {"count promises more entries than follow", bytesOf({0, 0, 0, 5, 0, 0, 0x7f}), 0,
         endsInside(7, "a frame record", 1), 0},
        {"record of a new mode short of one entry", example(25) + bytesOf({0, 9, 2, 0, 0, 0x7f, 0}), 2,
         endsInside(32, "a frame record", 25), 0},
        {"inside a mouse position", bytesOf({1, 0, 0x0a, 0, 0}), 0, endsInside(5, "a frame record", 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputManager manager;
        manager.setRequireFocus(false);
        KorvexTest::ThreeInputs inputs;
        inputs.bindTo(manager);
        manager.update();

        KorvexTest::LogCapture capture;
        std::istringstream stream(c.stream);
        manager.startPlayback(stream);
        int updates = 0;
        // The cap turns a playback that never ends into a failed count instead of a hanging test.
        while (manager.isPlaying() && updates < 100) {
            manager.update();
            ++updates;
        }
        EXPECT_EQ(updates, c.endsAfterUpdates);
        EXPECT_FALSE(manager.isPlaying());
        const std::vector<std::string> warnings = capture.messages(el::Level::Warning);
        if (c.warning.empty()) {
            // The streamed message is evaluated only when the expectation fails, so front() is not
            // reached on an empty vector.
            EXPECT_TRUE(warnings.empty()) << warnings.front();
        } else {
            // Comparing the whole vector also rejects a second warning for the same cut.
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        }
        EXPECT_EQ(manager.getMode(), 0) << "the mode of a cut record is not applied";
        // After the whole frame 3 record the delta is live 0 minus replayed 1, so -1; cut one byte
        // earlier, at 30, it must stay 0.
        EXPECT_EQ(manager.getInputDelta(0), c.deltaAfterEnd) << "only whole records reach the sources";
    }
}

TEST(InputManagerBrokenStream, AnInputNotBoundLiveStillFailsWhenACutEndsPlayback)
{
    InputManager recorder;
    recorder.bind(9, 0, [] { return true; });
    recorder.update();
    std::ostringstream out;
    recorder.startRecording(out, false);
    recorder.stopRecording();
    // No step is recorded, so the stream is a one-byte header, a six-byte snapshot of the single
    // input and a three-byte closing record; without its last byte it ends at 9, inside the record
    // starting at 7.
    const std::string cut = out.str().substr(0, out.str().size() - 1);

    InputManager player;
    KorvexTest::ThreeInputs inputs;
    inputs.bindTo(player);
    KorvexTest::LogCapture capture;
    std::istringstream in(cut);
    player.startPlayback(in);
    // The unbound id gets through startPlayback and throws only here, when the first update meets
    // the cut and hands over to the live sources; by then playback is off and the warning logged.
    EXPECT_EQ(messageOf([&] { player.update(); }), "No source bound to id 9 in input mode 0");
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(capture.messages(el::Level::Warning),
              std::vector<std::string>{"Demo stream ends at byte 9 inside a frame record starting at byte 7; "
                                       "playback stopped"});
}

TEST(InputManagerBrokenStream, AbsoluteFramesInThePastAreSkippedStepByStep)
{
    // A garbled stream may name frames that have passed; each step then takes
    // the next delta, so playback keeps consuming the stream and ends.
    const std::string stream =
        example(25) + bytesOf({0xff, 0, 0, 0, 0, 0xff, 1, 0, 0, 0, 0x02, 0, 1, 0, 0, 0x7f});
    InputManager manager;
    manager.setRequireFocus(false);
    KorvexTest::ThreeInputs inputs;
    inputs.bindTo(manager);
    std::istringstream in(stream);
    manager.startPlayback(in);
    std::vector<int> axis;
    while (manager.isPlaying() && axis.size() < 20) {
        manager.update();
        // The 9 marks the update in which playback ended, as the axis itself reads only -1, 0 or
        // 1.
        axis.push_back(manager.isPlaying() ? manager.getInput(0) : 9);
    }
    // Frame 1 reads absolute 0, frame 2 absolute 1, frame 3 the delta 2: due
    // at frame 5, which applies the last record.
    EXPECT_EQ(axis, (std::vector<int>{0, 0, 0, 0, 0, 9}));
}
