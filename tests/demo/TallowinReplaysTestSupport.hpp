#pragma once

// What the tests of Tallowin's saved and verified replays share: sessions
// recorded and saved as the program saves them, and --verify run on files.

#include "GoldenSessions.hpp"
#include "support/LogCapture.hpp"

#include "HeadlessDemo.hpp"
#include "TallowinReplays.hpp"

#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace TallowinTest {

/// Plays a scripted session into a headless demo whose stopped recordings
/// the service keeps, as the program does with --save-replays.
inline std::string recordAndSave(const GoldenSession& session, Korvex::ReplayService& replays)
{
    Tallowin::HeadlessDemo demo;
    replays.watch(demo.engine());
    demo.state().setOnRecordingStopped(
        [&replays, &demo](const std::string& stream, sf::Vector2f) { replays.save(stream, demo.state()); });
    for (const Tallowin::DemoKeys& keys : session.steps) {
        demo.keys = keys;
        demo.step();
    }
    EXPECT_EQ(demo.state().getPhase(), 2);
    replays.finishSaves();
    return demo.state().getRecordingBytes();
}

/// What --verify said, and its exit status.
struct Verified {
    int status;
    std::string out;
    std::string error;
};

/// Runs --verify on the files and directories, in text or as JSON.
inline Verified verify(const std::vector<std::string>& paths, bool json = false)
{
    std::ostringstream out, error;
    Tallowin::VerifyRequest request;
    request.paths = paths;
    request.json = json;
    const int status = Tallowin::verifyReplays(request, out, error);
    return {status, out.str(), error.str()};
}

/// Runs --verify on one file, in text.
inline Verified verify(const std::string& path)
{
    return verify(std::vector<std::string>{path});
}

/// The log's lines that tell of a saved replay.
inline std::vector<std::string> savedLines(const KorvexTest::LogCapture& log)
{
    std::vector<std::string> saved;
    for (const std::string& line : log.messages(el::Level::Info))
        if (line.rfind("Saved replay", 0) == 0)
            saved.push_back(line);
    return saved;
}

/// The paths of the entries of `directory`, in the order it lists them.
inline std::vector<std::string> filesIn(const boost::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const boost::filesystem::directory_entry& entry : boost::filesystem::directory_iterator(directory))
        names.push_back(entry.path().string());
    return names;
}

/// A replay of a session as the demo saves it, without checkpoints or stamp.
inline Korvex::Replay replayOf(const RecordedSession& recorded)
{
    Korvex::Replay replay;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = recorded.stream;
    replay.digest = Tallowin::ballDigest(recorded.outcome.finalPosition);
    return replay;
}

/// `bytes` as the whole of the file at `path`.
inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace TallowinTest
