#pragma once

#include <Korvex/ReplayFile.hpp>

#include "replay/format/JournalFile.hpp"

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

// The bytes of a journal are replay/format/JournalFile.hpp's; this is the
// thread that writes them while a game runs.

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
    /// Appends entries made by appendStreamEntry(), appendCheckpointEntry()
    /// and appendFrameEntry() to the open journal, sealed on the thread
    /// rather than by the game.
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
