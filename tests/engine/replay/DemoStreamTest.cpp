#include "engine/input/InputManagerScenarios.hpp"
#include "engine/input/InputManagerTestHelpers.hpp"
#include "support/LogCapture.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/InputManager.hpp>

#include <gtest/gtest.h>

#include <cstdint>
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

// When the frame counter wraps around onto the frame a record stood at,
// playback reads the next record at once, with no frame delta before it; it
// still has an offset of its own.
TEST(DemoStream, WalkGivesARecordWithoutAFrameDeltaItsOwnOffset)
{
    const std::string stream = bytesOf({0, 0, 0, 0}) +                         // header, empty snapshot
                               bytesOf({0xff, 0xff, 0xff, 0xff, 0xff, 1, 0}) + // at the last frame there is
                               bytesOf({2, 0}) +                               // 2^32 steps later, no delta
                               bytesOf({3, 0});
    const DemoStream::Walk walk = DemoStream::walk(stream);
    ASSERT_TRUE(walk.complete());
    struct Expected {
        std::uint64_t offset;
        std::int64_t step;
        int mode;
    };
    const Expected expected[] = {
        {1, -1, 0}, {4, 0xffffffffLL, 1}, {11, 0x1ffffffffLL, 2}, {13, 0x2ffffffffLL, 3}};
    ASSERT_EQ(walk.records.size(), 4u);
    for (std::size_t i = 0; i < walk.records.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "record " << i);
        EXPECT_EQ(walk.records[i].offset, expected[i].offset);
        EXPECT_EQ(walk.records[i].step, expected[i].step);
        EXPECT_EQ(walk.records[i].mode, expected[i].mode);
    }
    EXPECT_EQ(walk.steps, 0x300000000u);
}
