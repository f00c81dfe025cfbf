#pragma once

#include <Korvex/ReplayFile.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Korvex::journal {

// A recording's journal: what a replay file would hold, appended to a file
// as the recording goes, so that a program that ends early leaves it behind.
//
//     magic "KVXJOURN", header length (4 bytes), the header: a replay file
//     (ReplayFile::encode) with no digest, no checkpoints and an empty
//     stream, holding the game, step rate, build stamp, start time and
//     checkpoint interval; its CRC-32 (4 bytes)
//     then entries: kind (1 byte: 'S' bytes of the stream, one write of the
//     recorder; 'C' a checkpoint; 'F' the frame the recording has reached,
//     4 bytes), length (4 bytes), the bytes, and the CRC-32 of kind, length
//     and bytes (4 bytes)
//
// Little-endian throughout. A journal cut anywhere, or ending in garbage
// (a power cut can leave zeros), reads up to its last whole entry. The
// stream holds changes only: without the frames, a player who held a key or
// stood still would lose every step since the last change.

/// "KVXJOURN".
extern const std::string magic;
/// What journal files are named with.
extern const std::string extension;

/// A journal's first bytes, for a recording described by `header` (its
/// stream, digest and checkpoints are left out).
std::string begin(const Replay& header);
/// Appends to `out` the entry of one write into the recorded stream, its
/// CRC left for Writer::appendEntries() to fill in.
void appendStreamEntry(std::string& out, const char* bytes, std::size_t size);
/// Appends to `out` the entry of one checkpoint, its CRC left to fill in.
void appendCheckpointEntry(std::string& out, const std::string& digest);
/// Appends to `out` the entry that says the recording has run `frame`
/// steps (InputManager::getFrame()), its CRC left to fill in.
void appendFrameEntry(std::string& out, std::uint32_t frame);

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

/// What became of a replay handed to Writer::save().
struct SaveOutcome {
    std::string path;    ///< where it was saved; empty when it was not
    std::string problem; ///< why it was not saved
    std::string journal; ///< the journal closed after it (removed when saved); empty when none
};

/// Writes journals and saves replays on a thread of its own, so that the
/// game's thread never waits on the disk: the game posts what is to be
/// written, which is cheap, and the thread writes it out and flushes it to
/// the disk every `period`, a save at once. Commands run in the order they
/// were posted. The thread logs nothing (the logger is not shared between
/// threads); a failure is kept for the game's thread to take with
/// takeProblem() or takeSaves(), and the journal it struck takes nothing
/// more.
class Writer {
  public:
    explicit Writer(std::chrono::milliseconds period = std::chrono::milliseconds(500));
    /// Writes out what was posted, closes the journal (keeping it) and
    /// joins the thread.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    /// Closes the journal open before (keeping it) and starts a new one at
    /// `path` (never replacing a file) with `bytes`.
    void open(const std::string& path, std::string bytes);
    /// Appends entries made by appendStreamEntry() and
    /// appendCheckpointEntry() to the open journal, their CRCs computed on
    /// the thread rather than by the game.
    void appendEntries(std::string entries);
    /// Closes the open journal; removes it when `remove` is set.
    void close(bool remove);
    /// Saves `replay` into `directory` as ReplayFile::save() does, after
    /// everything posted before; then, with `closeJournal`, closes the open
    /// journal, removing it only when the replay was saved.
    void save(std::string directory, std::string prefix, Replay replay, bool closeJournal);
    /// The saves finished since the last call, oldest first.
    std::vector<SaveOutcome> takeSaves();
    /// Whether a problem or a finished save has come since the last call:
    /// a check cheap enough for every step, where taking them locks.
    bool takeNews() { return news.exchange(false, std::memory_order_acquire); }
    /// Waits until everything posted so far has been written and flushed.
    void sync();
    /// The first failure since the last call, as a sentence; empty when none.
    std::string takeProblem();

  private:
    struct SaveJob {
        std::string directory;
        std::string prefix;
        Replay replay;
        bool closeJournal;
    };
    struct Command {
        enum class Kind { open, data, entries, close, remove, save } kind;
        std::string text; // the path of open, the bytes of data and entries
        std::unique_ptr<SaveJob> save = {};
    };

    void post(Command command);
    void run();
    void process(std::vector<Command>& batch);
    void fail(const std::string& problem);
    void closeJournal(bool remove, bool& wrote);
    void runSave(const SaveJob& job, bool& wrote);

    const std::chrono::milliseconds period;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<Command> queue;
    std::uint64_t posted = 0;
    std::uint64_t processed = 0;
    bool urgent = false;
    bool stopping = false;
    std::string problem;
    std::vector<SaveOutcome> saves;
    std::atomic<bool> news{false};

    // Touched by the thread alone.
    std::FILE* file = nullptr;
    std::string path;
    bool broken = false;
    bool created = false; // the file at `path` is this writer's own

    std::thread thread; // last: it starts once everything above exists
};

} // namespace Korvex::journal
