#pragma once

#include <Korvex/ReplayFile.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Korvex::journal {

// A recording's journal: what a replay file would hold, appended to a file
// as the recording goes, so that a program that ends early leaves it behind.
// Its layout is in ReplayFile.md, beside this file. This is the journal's
// bytes alone; the thread that writes them while a game runs is the replay
// service's (replay/JournalWriter.hpp).

/// "KVXJOURN".
extern const std::string magic;
/// What journal files are named with.
extern const std::string extension;

/// A journal's first bytes, for a recording described by `header` (its
/// stream, digest and checkpoints are left out).
std::string begin(const Replay& header);
/// Appends to `out` the entry of one write into the recorded stream, its
/// CRC left for seal() to fill in.
void appendStreamEntry(std::string& out, const char* bytes, std::size_t size);
/// Appends to `out` the entry of one checkpoint, its CRC left to fill in.
void appendCheckpointEntry(std::string& out, const std::string& digest);
/// Appends to `out` the entry that says the recording has run `frame`
/// steps (InputManager::getFrame()), its CRC left to fill in.
void appendFrameEntry(std::string& out, std::uint32_t frame);
/// Fills in the CRC of each whole entry in `entries`: the entries made
/// above, cheaply by the game, are sealed where time costs nothing.
void seal(std::string& entries);

/// What a journal holds, as a replay.
struct Recovered {
    /// Marked recovered, in the current layout, without an end digest.
    Replay replay;
    /// The bytes of its stream that the journal holds: those before the
    /// closing record recovery added, when it added one.
    std::size_t journaledBytes = 0;
};

/// The replay a journal's bytes hold, as far as whole entries and whole
/// records of the stream go, played to the furthest frame they show the
/// recording reached (the last frame entry, record or checkpoint), where
/// the stream is closed as the recorder's stop closes it; with every
/// checkpoint a playback of that stream reaches. Throws std::runtime_error,
/// saying why, when they hold nothing usable (no header or not even the
/// stream's snapshot).
Recovered recover(const std::string& bytes, const std::string& file);

} // namespace Korvex::journal
