// tallowin --verify on replay files: a match, a mismatch and the checkpoint
// where it began, a bad file and why, the limit on the steps, and a replay
// with nothing to compare.

#include "GoldenSessions.hpp"
#include "TallowinReplaysTestSupport.hpp"
#include "support/JsonCheck.hpp"
#include "support/WorkingDirectory.hpp"

#include "TallowinReplays.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

using TallowinTest::filesIn;
using TallowinTest::recordAndSave;
using TallowinTest::replayOf;
using TallowinTest::Verified;
using TallowinTest::verify;
using TallowinTest::writeBytes;

// One good replay is altered in one way for each case, written to a file of its own and verified.
// The status is 0 for a match, 1 when the replay runs but its digest differs or is absent, and 2
// when the file cannot be replayed. The text each case looks for pins the reason, which the status
// alone does not tell.
TEST(TallowinReplays, VerifyTellsAMismatchFromABadFile)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().back());
    const Korvex::Replay good = replayOf(recorded);
    const std::string goodBytes = Korvex::ReplayFile::encode(good);

    Korvex::Replay moved = good;
    // Only the stored digest moves, by 0.001 in y, so the stream still runs to its end and the
    // comparison fails: status 1, not 2.
    moved.digest = Tallowin::ballDigest(recorded.outcome.finalPosition + sf::Vector2f(0.0f, 0.001f));
    Korvex::Replay undigested = good;
    undigested.digest.clear();
    Korvex::Replay otherGame = good;
    otherGame.game = "Marrowfen";
    Korvex::Replay otherRate = good;
    otherRate.stepsPerSecond = 30;
    Korvex::Replay brokenStream = good;
    // Shortened before encoding, so the complaint comes from reading the stream; the case cut
    // short trims the encoded file instead.
    brokenStream.stream.pop_back();
    Korvex::Replay oddDigest = good;
    oddDigest.digest = "abc";
    std::string newer = goodBytes;
    // The version follows the eight bytes of KVXRPLAY, at offset 8.
    newer[8] = 4;
    // A layout 3 file that disagrees with itself: a bit of its stream
    // flipped, or steps stored that the stream does not run.
    std::string flipped = goodBytes;
    // The stream is the last thing in the file, so this byte is the stream's, and the stored
    // CRC-32 no longer fits.
    flipped.back() ^= 0x02;
    std::string stretched = goodBytes;
    // Counted back from the end: the stream, then 29 bytes that begin with the step count. A file
    // of 200 bytes with a stream of 100 has it at 71. If a field behind the count is added or
    // changes size, this sum must follow, as the expected message quotes the offset.
    const std::size_t stepsAt = goodBytes.size() - good.stream.size() - 8 - 1 - 8 - 4 - 8;
    // Raises the lowest byte alone, without a carry, so it means steps + 1 only while that byte is
    // not 255.
    stretched[stepsAt] = static_cast<char>(stretched[stepsAt] + 1);
    const std::string steps = std::to_string(recorded.outcome.steps);
    const std::string stretchedSteps = std::to_string(recorded.outcome.steps + 1);
    // Streams the demo cannot play: its bindings are inputs 0 to 2 of mode 0.
    const std::string snapshot("\x00\x00\x00\x03\x00\x00\x00\x00\x01\x00\x00\x02\x00", 13);
    // The snapshot fills bytes 0 to 12 and the next record's frame byte is 13, which puts its mode
    // at byte 14, as the message says. The lengths are given because the literals hold zero bytes.
    Korvex::Replay modeSeven = good;
    modeSeven.stream = snapshot + std::string("\x00\x07\x00", 3);
    Korvex::Replay noButton = good;
    noButton.stream = std::string("\x00\x00\x00\x02\x00\x00\x00\x00\x01\x00", 10) + std::string(3, '\0');
    Korvex::Replay extraInput = good;
    // Frame, mode and count take bytes 13 to 15, so the change naming input 5 begins at 16.
    extraInput.stream = snapshot + std::string("\x00\x00\x01\x00\x05\x7f", 6);
    // One absolute frame 0xFFFFFFFF: 2^32 steps, then records that a
    // wrapping frame counter would reach 2^32 steps later.
    Korvex::Replay lastFrame = good;
    // A frame byte of 255 is followed by the frame in four bytes. Frames count from 0, so a last
    // frame of 4294967295 makes 4294967296 steps.
    lastFrame.stream = snapshot + std::string("\xff\xff\xff\xff\xff\x00\x00", 7);
    Korvex::Replay wrapping = lastFrame;
    // These bytes begin at 20, after 13 of the snapshot and 7 of the last frame. Frame 4294967295
    // plus 2 would wrap to 1 in 32 bits, so the refusal is expected at this very byte.
    wrapping.stream += std::string("\x02\x00\x02\x00", 4);
    Korvex::Replay escaping = good;
    escaping.game = "\x1b[2J\x1b]0;x\x07";

    struct Case {
        const char* what;
        std::string bytes; // empty: no file at all
        int status;
        std::string says; // on standard output for 0 and 1, on standard error for 2
    };
    const Case cases[] = {
        {"the saved replay", goodBytes, 0, "matches"},
        {"a digest one step off", Korvex::ReplayFile::encode(moved), 1, "does not match"},
        {"no digest", Korvex::ReplayFile::encode(undigested), 1, "none stored"},
        {"cut short", goodBytes.substr(0, goodBytes.size() - 5), 2, "cut short"},
        {"a newer version", newer, 2, "version 4 is newer"},
        {"a bit of the stream flipped", flipped, 2, "the stream's CRC-32 is "},
        {"steps the stream does not run", stretched, 2,
         ", byte " + std::to_string(stepsAt) + ": the stream runs " + steps + " steps, but the file stores " +
             stretchedSteps},
        {"not a replay", recorded.stream, 2, "not a replay file"},
        {"no file", "", 2, "cannot be opened"},
        {"another game's", Korvex::ReplayFile::encode(otherGame), 2, "not of Tallowin"},
        {"another step rate", Korvex::ReplayFile::encode(otherRate), 2, "30 steps per second"},
        {"a broken stream inside", Korvex::ReplayFile::encode(brokenStream), 2, "demo stream ends at byte"},
        {"a digest the demo does not write", Korvex::ReplayFile::encode(oddDigest), 2, "a digest of 3 bytes"},
        {"a mode never bound", Korvex::ReplayFile::encode(modeSeven), 2, "mode 7 at byte 14 has no bindings"},
        {"no button in the snapshot", Korvex::ReplayFile::encode(noButton), 2,
         "the snapshot at byte 1 lacks input 2 of mode 0"},
        {"an input never bound", Korvex::ReplayFile::encode(extraInput), 2,
         "input 5 of mode 0 at byte 16 is not bound"},
        {"2^32 steps", Korvex::ReplayFile::encode(lastFrame), 2,
         "the replay announces 4294967296 steps, more than the limit of 5184000 (one day at its step rate)"},
        {"a frame past the last", Korvex::ReplayFile::encode(wrapping), 2,
         "breaks at byte 20, where a record would carry the frame past 4294967295"},
        {"a name with escape sequences", Korvex::ReplayFile::encode(escaping), 2,
         "a replay of \"\\x1b[2J\\x1b]0;x\\x07\", not of Tallowin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `what` doubles as the file name, so it must be unique and hold nothing the report would
        // escape, because the path is searched for as it stands in the error.
        const std::string path = std::string(c.what) + ".replay";
        if (!c.bytes.empty())
            writeBytes(path, c.bytes);
        const Verified verified = verify(path);
        EXPECT_EQ(verified.status, c.status) << verified.out << verified.error;
        const std::string& said = c.status == 2 ? verified.error : verified.out;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        if (c.status == 2) {
            EXPECT_NE(verified.error.find(path), std::string::npos) << "names the file: " << verified.error;
            EXPECT_EQ(verified.error.find('\x1b'), std::string::npos) << verified.error;
        }
    }
}

namespace {

// Eight seconds of steering that changes every half second.
TallowinTest::GoldenSession longSession()
{
    TallowinTest::GoldenSession session{"long", {}};
    // Each row differs from the one before it, and the first from the last, so going through the
    // table twice brings a change to record every half second, over 480 steps.
    const signed char turns[][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {0, -1}, {1, -1}, {0, 0}};
    for (int half = 0; half < 16; ++half)
        for (int step = 0; step < 30; ++step)
            session.steps.push_back({turns[half % 8][0], turns[half % 8][1], false});
    // The SPACE that ends the recording; the replay counts 480 steps without it.
    session.steps.push_back({0, 0, true});
    return session;
}

// One input byte of the stream changed, in the record at or after `step`;
// returns the frame of that record.
std::uint32_t changeInputAt(Korvex::Replay& replay, std::uint32_t step)
{
    const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(replay.stream);
    for (const Korvex::DemoStream::Entry& entry : walk.records) {
        // The snapshot is left alone, and a record without changes has no value to flip.
        if (entry.snapshot || entry.frame < step || entry.changes.empty())
            continue;
        // The value of the record's first change is its last byte but the
        // others': flip it between held and released.
        const std::size_t at = static_cast<std::size_t>(entry.offset) + (entry.frame >= 255 ? 5 : 1) + 2 + 2;
        // The sum skips the frame (one byte, or five from frame 255 on), the mode and the count,
        // then two bytes of the change. A record at offset 100 has its value at 105 for frame 210
        // and at 109 for frame 300. The length stays the same, so the stream remains readable.
        replay.stream[at] = replay.stream[at] == 0 ? '\x7f' : '\0';
        return entry.frame;
    }
    ADD_FAILURE() << "no record at or after step " << step;
    return 0;
}

} // namespace

// A saved session is joined by a copy with one input changed and a copy cut short. The checkpoint
// where the playback must part from the recording is worked out from the frame changeInputAt
// returns, and both the text and the JSON report are held to it.
TEST(TallowinReplays, VerifyChecksManyFilesAndSaysWhereOneWentWrong)
{
    KorvexTest::ScopedWorkingDirectory directory;
    Korvex::ReplayService replays(Tallowin::replayGame());
    replays.saveInto("replays");
    recordAndSave(longSession(), replays);
    // Listed before the two altered copies are added, so saved[0] is the good replay.
    const std::vector<std::string> saved = filesIn("replays");
    ASSERT_EQ(saved.size(), 1u);
    const Korvex::Replay good = Korvex::ReplayFile::read(saved[0]);
    // 480 steps hold checkpoints at 60, 120 and so on to 420; there is none at the end.
    EXPECT_EQ(good.checkpoints.size(), 7u) << "one a second, before the step of SPACE";
    EXPECT_EQ(good.checkpointInterval, 60u);

    Korvex::Replay changed = good;
    const std::uint32_t frame = changeInputAt(changed, 200);
    // Encoded anew from the changed stream, so the file agrees with itself and the difference
    // shows only in the playback.
    Korvex::ReplayFile::write("replays/changed.replay", changed);
    const std::string bytes = Korvex::ReplayFile::encode(good);
    writeBytes("replays/cut.replay", bytes.substr(0, bytes.size() - 1));

    // The changed record applies in the playback's step `frame` + 1.
    const Verified one = verify("replays/changed.replay");
    EXPECT_EQ(one.status, 1) << one.out << one.error;
    // Rounds step frame + 1 up to a checkpoint: frame 210 gives 270 / 60 * 60 = 240, and so does
    // frame 239. As the frame is at least 200, the result is 240 or later, which leaves an
    // agreeing checkpoint before it.
    const std::uint64_t differs = (frame + 1 + 59) / 60 * 60;
    // Good for whole seconds under a minute, which is all this session needs: step 240 becomes
    // 0:04.000.
    auto time = [](std::uint64_t step) {
        std::ostringstream text;
        text << "0:" << std::setw(2) << std::setfill('0') << step / 60 << ".000";
        return text.str();
    };
    EXPECT_NE(one.out.find("checkpoints: agrees through step " + std::to_string(differs - 60) + " (" +
                           time(differs - 60) + "); differs at step " + std::to_string(differs) + " (" +
                           time(differs) + ")\n"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("digest: "), std::string::npos) << "then the end as before: " << one.out;

    const Verified all = verify(std::vector<std::string>{"replays"});
    EXPECT_EQ(all.status, 2) << "a bad file makes it 2: " << all.out << all.error;
    EXPECT_NE(all.out.find("replays/changed.replay: mismatch"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("replays/cut.replay: bad: "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(saved[0] + ": match, "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\n3 verified: 1 match, 1 mismatch, 1 bad, 0 unchecked\n"), std::string::npos)
        << all.out;

    // Without the cut file the mismatch decides the status.
    EXPECT_EQ(verify(std::vector<std::string>{saved[0], "replays/changed.replay"}).status, 1);

    const Verified json = verify(std::vector<std::string>{"replays"}, true);
    ASSERT_EQ(KorvexTest::JsonCheck::errorIn(json.out), "") << json.out;
    const nlohmann::json document = KorvexTest::JsonCheck::parse(json.out);
    ASSERT_EQ(document["replays"].size(), 3u);
    // The entries come in the order of the file names: changed, cut, then the saved replay.
    const nlohmann::json& mismatch = document["replays"][0];
    EXPECT_EQ(mismatch["file"], "replays/changed.replay");
    EXPECT_EQ(mismatch["status"], "mismatch");
    EXPECT_EQ(mismatch["differsAtStep"], differs);
    EXPECT_EQ(mismatch["agreesThroughStep"], differs - 60);
    EXPECT_EQ(document["replays"][1]["status"], "bad");
    EXPECT_TRUE(document["replays"][1]["differsAtStep"].is_null());
    EXPECT_EQ(document["replays"][2]["status"], "match");
    EXPECT_TRUE(document["replays"][2]["differsAtStep"].is_null());
    EXPECT_EQ(document["verified"], 3);
    EXPECT_EQ(document["match"], 1);
    EXPECT_EQ(document["mismatch"], 1);
    EXPECT_EQ(document["bad"], 1);

    // A single file gives its object directly, not a document with a list of replays.
    const Verified single = verify(std::vector<std::string>{saved[0]}, true);
    EXPECT_EQ(single.status, 0);
    const nlohmann::json object = KorvexTest::JsonCheck::parse(single.out);
    EXPECT_EQ(object["status"], "match");
    EXPECT_EQ(object["steps"], 480);
    EXPECT_EQ(object["agreesThroughStep"], 420);
}

// The limit on the steps is checked before a step is taken, and can be
// raised or lowered.
TEST(TallowinReplays, VerifyRefusesMoreStepsThanTheLimitBeforeReplaying)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().front());
    writeBytes("good.replay", Korvex::ReplayFile::encode(replayOf(recorded)));
    const std::uint64_t steps = recorded.outcome.steps;
    // One day at 60 steps per second: 60 * 86400.
    EXPECT_EQ(Korvex::ReplayService(Tallowin::replayGame()).getStepLimit(), 5184000u);

    auto verifyWithLimit = [](std::uint64_t limit) {
        std::ostringstream out, error;
        Tallowin::VerifyRequest request;
        request.paths = {"good.replay"};
        request.maxSteps = limit;
        const int status = Tallowin::verifyReplays(request, out, error);
        return Verified{status, out.str(), error.str()};
    };
    // The limit is inclusive: one step fewer than the replay has is refused, exactly as many pass.
    const Verified refused = verifyWithLimit(steps - 1);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.error, "tallowin: good.replay: the replay announces " + std::to_string(steps) +
                                 " steps, more than the limit of " + std::to_string(steps - 1) +
                                 "; --max-steps N raises it\n");
    EXPECT_EQ(refused.out, "") << "nothing replayed";
    const Verified atLimit = verifyWithLimit(steps);
    EXPECT_EQ(atLimit.status, 0) << atLimit.error;
}

// A recovered replay has no end digest; without a checkpoint nothing at all
// is compared, whatever its stream holds, and that passes no check.
TEST(TallowinReplays, VerifyCallsAReplayWithNothingToCompareUnchecked)
{
    KorvexTest::ScopedWorkingDirectory directory;
    const TallowinTest::RecordedSession recorded =
        TallowinTest::recordSession(TallowinTest::goldenSessions().front());
    Korvex::Replay recovered = replayOf(recorded);
    // The mark matters as much as the missing digest: a replay without a digest that is not marked
    // as recovered gets status 1.
    recovered.recovered = true;
    recovered.digest.clear();
    // Left and right swapped: a stream no recording made, and nothing says so.
    Korvex::Replay swapped = recovered;
    for (const Korvex::DemoStream::Entry& entry : Korvex::DemoStream::walk(swapped.stream).records)
        for (std::size_t i = 0; i < entry.changes.size(); ++i)
            if (entry.changes[i].id == 0 && entry.changes[i].value != 0) {
                // The mode and the count take two bytes and each change three, its value last:
                // with the mode at byte 14, change 1 has its value at 14 + 2 + 3 + 2 = 21.
                // Starting from the mode's offset avoids the varying width of the frame.
                const std::size_t at = static_cast<std::size_t>(entry.modeOffset) + 2 + 3 * i + 2;
                swapped.stream[at] = static_cast<char>(-entry.changes[i].value);
            }
    // If the session never used input 0 the two streams would be equal, and the swapped file would
    // show nothing.
    ASSERT_NE(swapped.stream, recovered.stream);
    fs::create_directories("replays");
    writeBytes("replays/a.replay", Korvex::ReplayFile::encode(replayOf(recorded)));
    writeBytes("replays/b-recovered.replay", Korvex::ReplayFile::encode(recovered));
    writeBytes("replays/c-swapped.replay", Korvex::ReplayFile::encode(swapped));

    const std::string steps = std::to_string(recorded.outcome.steps);
    for (const char* file : {"replays/b-recovered.replay", "replays/c-swapped.replay"}) {
        SCOPED_TRACE(file);
        const Verified whole = verify(file);
        EXPECT_EQ(whole.status, 3) << whole.out << whole.error;
        // The stream is still replayed to its end, only nothing is compared with it.
        EXPECT_NE(whole.out.find("\nsteps: " + steps + "\n"), std::string::npos) << whole.out;
        EXPECT_NE(
            whole.out.find("\nrecovered: no end digest and no checkpoint; unchecked: nothing was compared\n"),
            std::string::npos)
            << whole.out;
        EXPECT_EQ(KorvexTest::JsonCheck::parse(verify({file}, true).out)["status"], "unchecked");
    }

    const Verified all = verify(std::vector<std::string>{"replays"});
    EXPECT_EQ(all.status, 3) << all.out << all.error;
    EXPECT_NE(all.out.find("replays/b-recovered.replay: unchecked (nothing to compare), " + steps +
                           " steps, recovered (no end digest)\n"),
              std::string::npos)
        << all.out;
    EXPECT_NE(all.out.find("\n3 verified: 1 match, 0 mismatch, 0 bad, 2 unchecked\n"), std::string::npos)
        << all.out;
    const nlohmann::json document =
        KorvexTest::JsonCheck::parse(verify(std::vector<std::string>{"replays"}, true).out);
    EXPECT_EQ(document["unchecked"], 2);
    EXPECT_EQ(document["replays"][1]["status"], "unchecked");

    // A mismatch or a bad file weighs more.
    Korvex::Replay moved = replayOf(recorded);
    moved.digest = Tallowin::ballDigest(recorded.outcome.finalPosition + sf::Vector2f(1.0f, 0.0f));
    writeBytes("replays/d-moved.replay", Korvex::ReplayFile::encode(moved));
    // The files pile up in the directory, so each status outranks the one before: 3 for unchecked
    // over a match, 1 for a mismatch over 3, 2 for a bad file over 1. The order of weight is not
    // that of the numbers.
    EXPECT_EQ(verify(std::vector<std::string>{"replays"}).status, 1);
    writeBytes("replays/e-cut.replay", "KVXRPLAY");
    EXPECT_EQ(verify(std::vector<std::string>{"replays"}).status, 2);
}
