// Writes the fuzzers' seed corpora: the streams that the input tests record,
// one file each, into the first directory given; into the second, if given,
// replay files holding those streams, the golden streams of the tests and a
// few odd ones (a game name that needs escaping, a cut stream, another rate,
// every layout, a seed and the named parts of a game's state).
// Both get the crafted streams that once made the demo abort or run for
// twenty minutes: a mode or input the demo never bound, a snapshot without
// an input, an absolute frame 0xFFFFFFFF and records after it.

#include "InputManagerScenarios.hpp"

#include <Korvex/ReplayFile.hpp>

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Seeds = std::vector<std::pair<std::string, std::string>>;

void writeAll(const std::string& directory, const std::string& extension, const Seeds& seeds)
{
    for (const auto& [name, bytes] : seeds) {
        const std::string path = directory + "/" + name + extension;
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file)
            throw std::runtime_error("cannot write " + path);
    }
    std::cout << "wrote " << seeds.size() << " seeds to " << directory << "\n";
}

std::string replayFile(const std::string& stream, const std::string& game, std::uint32_t rate,
                       const std::string& digest)
{
    Korvex::Replay replay;
    replay.game = game;
    replay.stepsPerSecond = rate;
    replay.stream = stream;
    replay.digest = digest;
    return Korvex::ReplayFile::encode(replay);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: " << argv[0] << " <stream corpus directory> [<replay corpus directory>]\n";
        return 2;
    }
    // Header and the snapshot of the demo's three idle inputs in mode 0.
    const std::string snapshot("\x00\x00\x00\x03\x00\x00\x00\x00\x01\x00\x00\x02\x00", 13);
    const std::string lastFrame = snapshot + std::string("\xff\xff\xff\xff\xff\x00\x00", 7);
    const Seeds streams = {
        {"axis-held-frames-3-to-5", KorvexTest::recordAxisHeldInFramesThreeToFive()},
        {"recorded-nothing", KorvexTest::recordNothing()},
        {"random-three-modes", KorvexTest::recordRandomSession(1, 200, false)},
        {"random-with-mouse", KorvexTest::recordRandomSession(2, 100, true)},
        {"long-pauses", KorvexTest::recordLongPauses()},
        {"mode-never-bound", snapshot + std::string("\x00\x07\x00", 3)},
        {"snapshot-without-input-2", std::string("\x00\x00\x00\x02\x00\x00\x00\x00\x01\x00\x00\x00\x00", 13)},
        {"input-never-bound", snapshot + std::string("\x00\x00\x01\x00\x05\x7f", 6)},
        {"last-frame", lastFrame},
        {"past-the-last-frame", lastFrame + std::string("\x02\x00\x02\x00", 4)},
    };
    try {
        writeAll(argv[1], ".demo", streams);
        if (argc == 2)
            return 0;

        // Tallowin's digest: the ball's position as two floats.
        const std::string ballDigest("\x00\x00\xc8\x43\x00\x00\x96\x43", 8);
        Seeds replays;
        for (const auto& [name, stream] : streams)
            replays.emplace_back(name, replayFile(stream, "Tallowin", 60, ballDigest));
        for (const char* golden : {"held-keys", "long-pause", "eight-directions"}) {
            const std::string stream =
                Korvex::ReplayFile::readBytes(std::string(KORVEX_TEST_DATA_DIR) + "/" + golden + ".demo");
            replays.emplace_back(std::string("golden-") + golden,
                                 replayFile(stream, "Tallowin", 60, ballDigest));
        }
        const std::string example = KorvexTest::recordAxisHeldInFramesThreeToFive();
        replays.emplace_back("odd-name-30-steps", replayFile(example, "a\"b\\c\n\xff\xc3", 30, ""));
        replays.emplace_back("cut-stream", replayFile(example.substr(0, 30), "Tallowin", 60, ballDigest));
        replays.emplace_back("escaping-name",
                             replayFile(example, "\x1b]0;owned\x07\x1b[2J\xc2\x9b", 60, ballDigest));

        // Every field of layout 3: checkpoints of two named parts, each part's
        // digest a 2-byte length and its bytes; and the same replay in the
        // older layouts, which leave the newer fields out.
        Korvex::Replay full;
        full.game = "Tallowin";
        full.stepsPerSecond = 60;
        full.stream = example;
        full.digest = ballDigest;
        full.recovered = true;
        full.build = {"0.1.0", "0.1.0", "GCC 12.2.0", "Release", "Linux 6.1.0", "x86_64"};
        full.recordedAt = 1797478191744;
        full.checkpointInterval = 3;
        full.seed = 0x5eed;
        full.parts = {"ball", "score"};
        full.checkpoints = {std::string("\x02\x00xy\x01\x00z", 7), std::string("\x00\x00\x00\x00", 4)};
        for (const std::uint16_t version : {std::uint16_t{1}, std::uint16_t{2}, std::uint16_t{3}}) {
            full.version = version;
            replays.emplace_back("every-field-version-" + std::to_string(version),
                                 Korvex::ReplayFile::encode(full));
        }
        full.version = 3;
        full.parts.clear();
        full.checkpoints = {"abc", ""};
        full.seed = 0;
        replays.emplace_back("no-parts-version-3", Korvex::ReplayFile::encode(full));
        writeAll(argv[2], ".replay", replays);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
