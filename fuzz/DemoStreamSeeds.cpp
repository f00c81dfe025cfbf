// Writes the demo stream fuzzer's seed corpus: the streams that the input
// tests record, one file each, into the directory given.

#include "InputManagerScenarios.hpp"

#include <fstream>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: " << argv[0] << " <corpus directory>\n";
        return 2;
    }
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"axis-held-frames-3-to-5", KorvexTest::recordAxisHeldInFramesThreeToFive()},
        {"recorded-nothing", KorvexTest::recordNothing()},
        {"random-three-modes", KorvexTest::recordRandomSession(1, 200, false)},
        {"random-with-mouse", KorvexTest::recordRandomSession(2, 100, true)},
        {"long-pauses", KorvexTest::recordLongPauses()},
    };
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name + ".demo";
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::cerr << "cannot write " << path << "\n";
            return 1;
        }
    }
    std::cout << "wrote " << seeds.size() << " seed streams to " << argv[1] << "\n";
    return 0;
}
