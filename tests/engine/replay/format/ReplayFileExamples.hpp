#pragma once

// What the tests of the replay file's layout, reading and writing share: a
// replay of each layout with every field set, and the means to compare and
// to write them.

#include "engine/input/InputManagerScenarios.hpp"

#include <Korvex/ReplayFile.hpp>

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace ReplayFileTest {

/// A version 1 replay, as the first recordings were saved.
inline Korvex::Replay example()
{
    Korvex::Replay replay;
    replay.version = 1;
    replay.game = "Tallowin";
    replay.stepsPerSecond = 60;
    replay.stream = KorvexTest::recordAxisHeldInFramesThreeToFive();
    replay.digest = std::string("\x00\x00\xc8\x43\x00\x00\x96\x43", 8);
    return replay;
}

/// The same replay with every field of version 2 set.
inline Korvex::Replay exampleVersion2()
{
    Korvex::Replay replay = example();
    replay.version = 2;
    replay.recovered = true;
    replay.build = {"0.1.0", "1.2", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"};
    replay.recordedAt = 0x0102030405060708ull;
    replay.checkpointInterval = 3;
    replay.checkpoints = {"one", "", std::string(65535, 'c')};
    return replay;
}

/// A checkpoint of a game that names the parts of its state: each part's
/// digest, a 2-byte length and its bytes.
inline std::string partsDigest(const std::vector<std::string>& digests)
{
    std::string checkpoint;
    for (const std::string& digest : digests) {
        checkpoint += static_cast<char>(digest.size() & 0xFF);
        checkpoint += static_cast<char>(digest.size() >> 8);
        checkpoint += digest;
    }
    return checkpoint;
}

/// The same replay in layout 3, with a seed and the parts of its state named.
inline Korvex::Replay exampleVersion3()
{
    Korvex::Replay replay = exampleVersion2();
    replay.version = 3;
    replay.seed = 0x1122334455667788ull;
    replay.parts = {"ball", "score"};
    replay.checkpoints = {partsDigest({"ab", "c"}), partsDigest({"", "xyz"}),
                          partsDigest({std::string(300, 'p'), ""})};
    return replay;
}

/// Every field but the steps stored, which only a decoded replay has.
inline bool same(const Korvex::Replay& a, const Korvex::Replay& b)
{
    return a.version == b.version && a.game == b.game && a.stepsPerSecond == b.stepsPerSecond &&
           a.stream == b.stream && a.digest == b.digest && a.recovered == b.recovered && a.build == b.build &&
           a.recordedAt == b.recordedAt && a.checkpointInterval == b.checkpointInterval &&
           a.checkpoints == b.checkpoints && a.seed == b.seed && a.parts == b.parts;
}

/// `bytes` as the whole of the file at `path`.
inline void writeBytes(const boost::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path.string(), std::ios::binary) << bytes;
}

} // namespace ReplayFileTest
