// Moves the mouse position of one record of a replay file and saves the
// file again through the engine, its checksum and steps made to agree: a
// replay that is whole, and that its game no longer repeats from that step.
// Usage: korvex_move_mouse_record <replay> <frame> <dx> <input id>
// Changes the first record that applies at `frame` (the input manager's)
// or later and leaves input `input id` of mode 0 held, moving the pointer
// `dx` pixels across, and prints the frame it applies at. A game reads the
// pointer afresh each step, so a position that holds only while nothing
// acts on it changes nothing: the input is the one that acts (fire).
#include <Korvex/DemoStream.hpp>
#include <Korvex/ReplayFile.hpp>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void putInt32(std::string& bytes, std::uint64_t at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (std::uint64_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " <replay> <frame> <dx> <input id>\n";
        return 2;
    }
    try {
        const std::string path = argv[1];
        const std::uint64_t frame = std::strtoull(argv[2], nullptr, 10);
        const std::int32_t dx = static_cast<std::int32_t>(std::strtol(argv[3], nullptr, 10));
        const long held = std::strtol(argv[4], nullptr, 10);
        Korvex::Replay replay = Korvex::ReplayFile::read(path);
        const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(replay.stream);
        if (!walk.mouse) {
            std::cerr << path << ": the stream holds no mouse positions\n";
            return 1;
        }
        std::int8_t value = 0;
        for (const Korvex::DemoStream::Entry& entry : walk.records) {
            for (const Korvex::DemoStream::Change& change : entry.changes)
                if (change.mode == 0 && change.id == held)
                    value = change.value;
            if (entry.snapshot || entry.frame < frame || value == 0)
                continue;
            // The position's two numbers lie just before the record's mode.
            putInt32(replay.stream, entry.modeOffset - 8, entry.mouse.x + dx);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << Korvex::ReplayFile::encode(replay);
            out.close();
            if (!out) {
                std::cerr << path << ": cannot be written\n";
                return 1;
            }
            std::cout << entry.frame << "\n";
            return 0;
        }
        std::cerr << path << ": no record at frame " << frame << " or later holds input " << held << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
