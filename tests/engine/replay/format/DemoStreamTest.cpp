#include "engine/input/InputManagerScenarios.hpp"
#include "engine/input/InputManagerTestHelpers.hpp"
#include "support/LogCapture.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using Korvex::DemoStream;
using KorvexTest::bytesOf;

namespace {

// What playback itself does with a stream: the number of updates it runs
// (the one in which it stops included; 0 when it stops while starting) and
// the warning it logs, if any.
struct Played {
    std::uint64_t updates = 0;
    std::string warning;
};

Played play(const std::string& bytes)
{
    Korvex::InputManager manager;
    manager.setRequireFocus(false);
    KorvexTest::ThreeInputs inputs;
    inputs.bindTo(manager);
    manager.bind(0, 1, [] { return true; });
    manager.bind(200, 7, [] { return false; });
    KorvexTest::LogCapture capture;
    std::istringstream stream(bytes);
    manager.startPlayback(stream);
    Played played;
    while (manager.isPlaying() && played.updates < 1000000) {
        manager.update();
        ++played.updates;
    }
    const std::vector<std::string> warnings = capture.messages(el::Level::Warning);
    if (!warnings.empty())
        played.warning = warnings.front();
    return played;
}

} // namespace

TEST(DemoStream, WalkListsTheFortyByteExampleRecordByRecord)
{
    const DemoStream::Walk walk = DemoStream::walk(KorvexTest::recordAxisHeldInFramesThreeToFive());
    ASSERT_TRUE(walk.complete());
    EXPECT_FALSE(walk.mouse);
    EXPECT_EQ(walk.bytes, 40u);
    EXPECT_EQ(walk.steps, 11u) << "the closing record applies in the update of frame 10";

    struct Expected {
        std::uint64_t offset;
        std::uint32_t frame;
        std::int64_t step;
        std::vector<int> values; // of (0, 0), (0, 1), (0, 2) in order, or of (0, 0) alone
    };
    const Expected expected[] = {
        {1, 0, -1, {0, 0, 0}}, {13, 0, 0, {0, 0, 0}}, {25, 3, 3, {127}}, {31, 6, 6, {0}}, {37, 10, 10, {}},
    };
    ASSERT_EQ(walk.records.size(), 5u);
    for (std::size_t i = 0; i < walk.records.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        const DemoStream::Entry& record = walk.records[i];
        EXPECT_EQ(record.offset, expected[i].offset);
        EXPECT_EQ(record.frame, expected[i].frame);
        EXPECT_EQ(record.step, expected[i].step);
        EXPECT_EQ(record.snapshot, i == 0);
        EXPECT_EQ(record.mode, 0);
        ASSERT_EQ(record.changes.size(), expected[i].values.size());
        for (std::size_t c = 0; c < record.changes.size(); ++c) {
            EXPECT_EQ(record.changes[c].mode, 0);
            EXPECT_EQ(record.changes[c].id, c);
            EXPECT_EQ(record.changes[c].value, expected[i].values[c]);
        }
    }
}

// The walk must tell what playback does, for every stream the recorder makes
// and for every way of cutting one short: as many updates, the same break.
TEST(DemoStream, WalkAgreesWithPlaybackOnRecordedAndCutStreams)
{
    const std::string recorded[] = {
        KorvexTest::recordAxisHeldInFramesThreeToFive(),
        KorvexTest::recordNothing(),
        KorvexTest::recordRandomSession(3, 400, false),
        KorvexTest::recordRandomSession(4, 200, true),
        KorvexTest::recordLongPauses(),
    };
    for (const std::string& whole : recorded) {
        SCOPED_TRACE(testing::Message() << "a stream of " << whole.size() << " bytes");
        ASSERT_TRUE(DemoStream::walk(whole).complete());
        // Every length up to 64 bytes, then a few cuts spread over the rest.
        std::vector<std::size_t> lengths;
        for (std::size_t length = 0; length <= whole.size(); ++length)
            if (length <= 64 || length % 97 == 0 || length + 3 >= whole.size())
                lengths.push_back(length);
        for (const std::size_t length : lengths) {
            SCOPED_TRACE(testing::Message() << "cut to " << length);
            const std::string bytes = whole.substr(0, length);
            const DemoStream::Walk walk = DemoStream::walk(bytes);
            const Played played = play(bytes);
            EXPECT_EQ(walk.steps, played.updates);
            EXPECT_EQ(walk.bytes, length);
            if (walk.broken) {
                EXPECT_EQ("Demo stream " + walk.broken->describe() + "; playback stopped", played.warning);
            } else {
                EXPECT_EQ(played.warning, "");
            }
        }
    }
}

// Garbled streams: absolute frames in the past, frame zero again, records
// that wait billions of frames. The walk neither loops nor takes a step per
// frame, and still counts what playback would do.
TEST(DemoStream, WalkOfGarbledFramesEndsAndCountsTheSteps)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t steps;
        bool complete;
    };
    const std::string start = bytesOf({0, 0, 0, 0}); // header, empty snapshot
    const Case cases[] = {
        {"an absolute frame far ahead", start + bytesOf({0xff, 0x00, 0x00, 0x00, 0x40, 0, 0}), 0x40000001u,
         true},
        {"the last frame there is", start + bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 0, 0}), 0x100000000u,
         true},
        // Frame 5, then an absolute frame 2 that has passed: playback reads
        // that record's mode byte as the next delta.
        {"an absolute frame in the past", start + bytesOf({5, 0, 0, 0xff, 2, 0, 0, 0, 0, 0}), 0, false},
        {"delta zero over and over", start + bytesOf({0, 0, 0, 0, 0, 0, 0, 0, 0}), 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DemoStream::Walk walk = DemoStream::walk(c.bytes);
        EXPECT_EQ(walk.complete(), c.complete);
        if (c.steps != 0) {
            EXPECT_EQ(walk.steps, c.steps);
        }
        if (walk.steps < 1000000) {
            EXPECT_EQ(walk.steps, play(c.bytes).updates);
        }
    }
}

// The frame never wraps around: a counter that did would replay the records
// after one at the last frame 2^32 steps later, and each further record 2^32
// steps after that. The stream breaks where a record would carry the frame
// past 4294967295, and playback ends there.
TEST(DemoStream, AFrameThatWouldPassTheLastOneBreaksTheStream)
{
    const std::string start = bytesOf({0, 0, 0, 0}); // header, empty snapshot
    struct Case {
        const char* what;
        std::string bytes;
        bool complete;
        std::uint64_t breaksAt; // the byte named, when broken
        std::uint64_t bytesRead; // up to the break: nothing after it
        std::uint64_t records;
    };
    const Case cases[] = {
        {"a record at the last frame, and nothing after it",
         start + bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 1, 0}), true, 0, 11, 2},
        {"records after one at the last frame", start + bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 1, 0, 2, 0, 3, 0}),
         false, 11, 11, 2},
        {"a frame delta past the last frame",
         start + bytesOf({0xff, 0xfe, 0xff, 0xff, 0xff, 1, 0, 5, 2, 0}), false, 11, 12, 2},
        {"a frame delta onto the last frame",
         start + bytesOf({0xff, 0xfe, 0xff, 0xff, 0xff, 1, 0, 0, 2, 0}), true, 0, 14, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DemoStream::Walk walk = DemoStream::walk(c.bytes);
        EXPECT_EQ(walk.complete(), c.complete);
        EXPECT_EQ(walk.bytes, c.bytesRead);
        EXPECT_EQ(walk.recordCount, c.records);
        EXPECT_EQ(walk.records.size(), c.records);
        for (const DemoStream::Entry& record : walk.records)
            if (!record.snapshot) {
                EXPECT_EQ(static_cast<std::uint64_t>(record.step), record.frame) << "steps and frames agree";
            }
        if (c.complete)
            continue;
        ASSERT_TRUE(walk.broken);
        EXPECT_TRUE(walk.broken->frameOverflow);
        EXPECT_EQ(walk.broken->partStart, c.breaksAt);
        EXPECT_NE(walk.broken->describe().find("breaks at byte " + std::to_string(c.breaksAt) +
                                               ", where a "),
                  std::string::npos)
            << walk.broken->describe();
        EXPECT_NE(walk.broken->describe().find("would carry the frame past 4294967295"), std::string::npos);
    }
}

// The visiting walk keeps no records and agrees with the listing one.
TEST(DemoStream, VisitingWalkHandsOverEveryRecordAndKeepsNone)
{
    const std::string stream = KorvexTest::recordAxisHeldInFramesThreeToFive();
    const DemoStream::Walk listed = DemoStream::walk(stream);
    std::vector<DemoStream::Entry> visited;
    const DemoStream::Walk walked =
        DemoStream::walk(stream, [&visited](const DemoStream::Entry& entry) { visited.push_back(entry); });
    EXPECT_TRUE(walked.records.empty());
    EXPECT_EQ(walked.recordCount, listed.records.size());
    EXPECT_EQ(walked.steps, listed.steps);
    EXPECT_TRUE(walked.complete());
    ASSERT_EQ(visited.size(), listed.records.size());
    for (std::size_t i = 0; i < visited.size(); ++i) {
        EXPECT_EQ(visited[i].offset, listed.records[i].offset);
        EXPECT_EQ(visited[i].step, listed.records[i].step);
        EXPECT_EQ(visited[i].changes.size(), listed.records[i].changes.size());
    }
    // The 40-byte example: mode bytes after one-byte deltas.
    EXPECT_EQ(visited[2].modeOffset, 26u);
}

// A recording cut off before its stop (its program killed) is closed at the
// frame it reached as the stop would have closed it, byte for byte: whether
// or not its last step wrote a record, after pauses longer than a one-byte
// delta, with the mode in force and the mouse position last recorded.
TEST(DemoStream, ClosingACutRecordingWritesWhatItsStopWould)
{
    struct Case {
        const char* what;
        bool mouse;
        int randomSteps; // steps of random inputs and mouse first, then quiet ones
        std::vector<int> stopAfter;
    };
    const Case cases[] = {
        {"quiet, axis 0 held in frames 3 to 5", false, 0, {0, 1, 2, 4, 6, 7, 10, 255, 300, 700}},
        {"random, then quiet", false, 30, {1, 20, 30, 31, 32, 60, 90, 400}},
        {"random with the mouse, then quiet", true, 30, {1, 30, 31, 32, 60, 90, 400}},
    };
    for (const Case& c : cases) {
        for (const int steps : c.stopAfter) {
            SCOPED_TRACE(testing::Message() << c.what << ", stopped after " << steps << " steps");
            Korvex::InputManager manager;
            manager.setRequireFocus(false);
            KorvexTest::ThreeInputs inputs;
            inputs.bindTo(manager);
            manager.bind(0, 1, [] { return true; });
            std::srand(7);
            std::ostringstream stream;
            manager.update();
            manager.startRecording(stream, c.mouse);
            for (int step = 0; step < steps; ++step) {
                manager.setRandomInput(step < c.randomSteps);
                inputs.axisX = step >= 3 && step <= 5 ? 1 : 0;
                if (step == 50)
                    manager.setMode(1); // a mode change alone writes a record
                manager.update();
            }
            std::string cut = stream.str();
            const std::uint32_t reached = manager.getFrame();
            manager.stopRecording();
            const std::string stopped = stream.str();

            const bool closing = stopped.size() > cut.size();
            EXPECT_EQ(DemoStream::closeAt(cut, reached), closing);
            EXPECT_EQ(cut, stopped);
            // A playback runs to the frame reached, and the closing record's
            // step when there is one; closed, a stream needs no more.
            EXPECT_EQ(DemoStream::walk(cut).steps, closing ? reached + 1u : reached);
            EXPECT_FALSE(DemoStream::closeAt(cut, reached));
        }
    }
}
