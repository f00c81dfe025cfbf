#pragma once

// What the tests of korvex-demo's commands share: the tool run on files held
// in memory or on the disk, and the files they give it.

#include "engine/input/InputManagerScenarios.hpp"

#include <DemoTool.hpp>
#include <Korvex/ReplayFile.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace KorvexDemoTest {

/// The golden streams and replays of tests/data.
inline const std::string dataDirectory = KORVEX_TEST_DATA_DIR;

/// What a run of the tool gave: its exit status and its two outputs.
struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

/// Runs `tool` with `arguments`, catching what it writes.
inline Ran runWith(const Korvex::DemoTool& tool, const std::vector<std::string>& arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    Ran ran;
    ran.status = tool.run(arguments, out, err);
    ran.out = out.str();
    ran.err = err.str();
    return ran;
}

/// Runs the tool on files held in memory.
inline Ran run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& files)
{
    const Korvex::DemoTool tool([&files](const std::string& name) {
        const auto found = files.find(name);
        if (found == files.end())
            throw std::runtime_error(name + ": no such file");
        return found->second;
    });
    return runWith(tool, arguments);
}

/// Runs the tool on the files on the disk.
inline Ran run(const std::vector<std::string>& arguments)
{
    return runWith(Korvex::DemoTool(), arguments);
}

/// The worked example: axis 0 held in frames 3 to 5, 40 bytes.
inline std::string example()
{
    return KorvexTest::recordAxisHeldInFramesThreeToFive();
}

/// The bytes of a file of tests/data.
inline std::string golden(const std::string& name)
{
    return Korvex::ReplayFile::readBytes(dataDirectory + "/" + name);
}

/// `stream` in a replay file of layout 1 with an 8-byte digest, so that the
/// stream begins at file byte 33 plus the length of the game's name.
inline std::string replayFile(const std::string& stream, std::uint32_t rate = 60,
                              const std::string& game = "Tallowin")
{
    Korvex::Replay replay;
    replay.version = 1; // the layout the tests count their bytes in
    replay.game = game;
    replay.stepsPerSecond = rate;
    replay.stream = stream;
    replay.digest = std::string("\x00\x00\xc8\x43\x00\x00\x96\x43", 8);
    return Korvex::ReplayFile::encode(replay);
}

/// `bytes` with the byte at `at` set to `value`.
inline std::string withByte(std::string bytes, std::size_t at, int value)
{
    bytes.at(at) = static_cast<char>(static_cast<unsigned char>(value));
    return bytes;
}

/// Everything after the first `lines` lines.
inline std::string after(const std::string& text, int lines)
{
    std::size_t at = 0;
    for (int i = 0; i < lines && at != std::string::npos; ++i) {
        at = text.find('\n', at);
        if (at != std::string::npos)
            ++at;
    }
    return at == std::string::npos ? "" : text.substr(at);
}

} // namespace KorvexDemoTest
