#pragma once

#include <Korvex/Leftover.hpp>
#include <Korvex/Recovery.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayGame.hpp>
#include <Korvex/Verification.hpp>
#include <Korvex/VerificationTotals.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvex {

class Engine;
class InputManager;
class State;

namespace journal {
class Writer;
}

/// Replays for any game on the engine, written once here so that no game
/// writes them again. A game states itself once in a ReplayGame; the
/// service then does four jobs, each in a source of its own:
///
/// - recording and saving (ReplayService.cpp): watch() takes a checkpoint
///   of each recording the engine makes (Replay::checkpointAt()) and
///   journals it; save() stores a stopped one on the service's thread;
/// - reading and verifying (ReplayVerification.cpp): readToPlay(), and
///   verify(), which plays a replay without a window (ReplayPlayer) and
///   compares its checkpoints and its end;
/// - recovery (ReplayRecovery.cpp): recover() turns what a program that
///   ended early left behind into replays;
/// - watching is the ReplayViewer's.
///
/// Usage, in a game's main() (or all of it: runGameProgram()):
///
///     Korvex::ReplayService replays(game);         // a ReplayGame
///     replays.saveInto("replays");                 // or not
///     Korvex::Engine engine({800, 600}, "Game", 1.0f, game.stepsPerSecond);
///     Korvex::State& state = game.start(engine);
///     replays.watch(engine);
///     // ...the state calls replays.save(stream, state) when it stops a recording
///
/// and, for a check in CI:
///
///     const auto results = replays.verifyFiles({"replays"});
class ReplayService {
  public:
    /// Throws std::invalid_argument when a function of the game is empty or
    /// its step rate is 0.
    explicit ReplayService(ReplayGame game);
    /// Finishes the saves save() was given (logging each), writes out the
    /// journal of a recording still running, and keeps it.
    ~ReplayService();

    // An engine that is watched holds on to this very object.
    ReplayService(const ReplayService&) = delete;
    ReplayService& operator=(const ReplayService&) = delete;

    /// The game as it was stated.
    const ReplayGame& getGame() const { return game; }

    // --- recording and saving ---------------------------------------------

    /// Takes checkpoints of the recordings `engine`'s input manager makes,
    /// through a step observer and a record observer of its own, beside any
    /// others the engine has; watching the same engine again replaces them.
    /// The service must outlive the engine, or unwatch() it first.
    void watch(Engine& engine);

    /// Stops watching `engine`: removes the observers watch() added to it.
    void unwatch(Engine& engine);

    /// Saves every replay that save() is given into `directory` from now on
    /// (empty: none), making it when it is missing (a warning when it cannot
    /// be made; the next save tries again).
    ///
    /// Meanwhile each recording of a watched engine is journaled there too
    /// (`<game>-<start>.replay-journal`), written to the disk at least every
    /// half second by the service's thread, never by the game's steps: a
    /// program that ends early leaves it for recover(); save() removes it
    /// once the replay is on the disk. A journal that cannot be written is
    /// one warning, and the recording goes on in memory.
    void saveInto(std::string directory);

    /// Saves the replay of the recording that has just stopped: `stream`,
    /// the checkpoints taken while it ran and the game's digest of `state`,
    /// into the directory when one is set. The service's thread writes it,
    /// so the caller (a step, as a rule) never waits on the disk; each save
    /// is logged once it has landed ("Saved replay to ..." or a warning), by
    /// the next step of a watched engine or by finishSaves(). Throws nothing.
    void save(const std::string& stream, State& state);

    /// Saves the recording `engine`'s input manager is making as if the game
    /// had stopped it now (InputManager::stopRecordingAfterStep(), the
    /// digest of the top state), and waits until it is on the disk: for a
    /// game that ends while recording (Escape, the close button, a stop
    /// signal), called after its loop while its states still exist. Logs
    /// "Saving the recording in progress". Does nothing without a directory
    /// or a recording; a recording that began before the service watched the
    /// engine is left alone with a warning (its journal stays for
    /// recover()). Returns whether the recording was handed over.
    bool saveRecordingInProgress(Engine& engine);

    /// Waits until every replay given to save() is on the disk or has
    /// failed, logs each, and returns the paths saved since the last call,
    /// oldest first.
    std::vector<std::string> finishSaves();

    /// Waits until the journal holds everything recorded so far (tests).
    void syncJournal();

    /// The replay that save() would store for `stream` and `state`, without
    /// storing it.
    Replay replayOf(const std::string& stream, State& state) const;

    // --- reading and verifying ---------------------------------------------

    /// Reads a replay file to play: a whole replay of this game at its step
    /// rate, whose stream ends on a record boundary and names only inputs
    /// the game binds (ReplayGame::bind; nothing of the game is made).
    /// Throws ReplayFileError (for the file itself) or std::runtime_error
    /// saying what is wrong.
    Replay readToPlay(const std::string& path) const;

    /// Plays the replay in an engine of its own, without a window, and
    /// compares its checkpoints and end digest with the game's. Never throws
    /// for a bad replay (one whose stream disagrees with the steps its file
    /// stores included): it reports it, naming it `file`.
    Verification verify(const Replay& replay, const std::string& file = "") const;

    /// Reads and verifies one file; a file that cannot be read or is not a
    /// whole replay of this game is `bad`.
    Verification verifyFile(const std::string& path) const;

    /// Verifies every file named and every `*.replay` inside each directory
    /// named (in name order), one after the other; a broken file never
    /// stops the others. `each` is called after every file, when given.
    std::vector<Verification> verifyFiles(const std::vector<std::string>& paths,
                                          const std::function<void(const Verification&)>& each = {}) const;

    /// The files verifyFiles() would verify, in that order; a path that is
    /// neither a file nor a directory is kept, to be reported as bad.
    static std::vector<std::string> replayFiles(const std::vector<std::string>& paths);

    /// Counts the results.
    static VerificationTotals totals(const std::vector<Verification>& results);

    /// One verification as a JSON object: `file`, `status` ("match",
    /// "mismatch", "bad" or "unchecked"), `steps`, `agreesThroughStep` and
    /// `differsAtStep` (null where they do not apply), for a replay whose
    /// checkpoints hold parts `differsIn` (the parts that differ there),
    /// `checkpoints` (stored), `recovered`, `buildDifferences` and
    /// `message`. Text that is not UTF-8 comes out with U+FFFD in its place.
    static std::string json(const Verification& result);

    /// Many as one JSON document: `replays` (each as json() writes it), the
    /// totals `verified`, `match`, `mismatch`, `bad` and `unchecked`, and
    /// `leftovers`: each left-over file (`file`, `directory`, `command`).
    static std::string json(const std::vector<Verification>& results,
                            const std::vector<Leftover>& leftovers = {});

    /// The most steps verify() plays; a replay that announces more is bad.
    /// Default: one day at the game's step rate.
    void setStepLimit(std::uint64_t steps) { stepLimit = steps; }
    /// The most steps verify() plays.
    std::uint64_t getStepLimit() const { return stepLimit; }
    /// The limit unless set: one day at the game's step rate.
    std::uint64_t defaultStepLimit() const { return std::uint64_t{24} * 60 * 60 * game.stepsPerSecond; }

    // --- recovery ----------------------------------------------------------

    /// Turns each journal and each temporary file of an unfinished save
    /// (hidden, ending in `.partial`) left in `directory` into a replay of
    /// its own, marked recovered and named as save() names them, and then
    /// removes the leftover. A journal gives the recording up to the last
    /// step it says was reached, with every checkpoint up to it.
    ///
    /// A leftover that a replay there already holds whole (one that reads
    /// whole and has the same game and start, a stream that begins with the
    /// leftover's and its checkpoints) is removed; one that holds nothing
    /// usable gets `.unusable` added to its name; one that a running program
    /// is writing is `inUse`, left alone. Empty files of a program that
    /// ended while creating one go once a minute old. `each` is told of
    /// every leftover, in name order, temporary files first. Any game's:
    /// the leftovers name their game.
    static std::vector<Recovery> recover(const std::string& directory,
                                         const std::function<void(const Recovery&)>& each = {});

    /// What recordings left behind in the directories among `paths`, not
    /// yet recovered, in name order: journals and the temporary files of
    /// unfinished saves that no running program holds. verifyFiles() passes
    /// them by; a report names them as replays yet to be made.
    static std::vector<Leftover> leftovers(const std::vector<std::string>& paths);

  private:
    // The checkpoint of `state`: the game's digest, or its parts' digests
    // joined when it names parts.
    std::string checkpointOf(State& state) const;
    void observe(Engine& engine);
    void reportSaves();
    void handOverJournal();
    void recorded(const InputManager& input, const char* bytes, std::size_t size);
    void beginRecording(std::uint64_t seed);
    // Checks what can be checked without playing; returns the steps the
    // playback will run. Throws std::runtime_error naming the problem.
    std::uint64_t checkPlayable(const Replay& replay, const std::string& file) const;

    // The observers watch() added, by engine, for unwatch() to remove.
    struct Watched {
        Engine* engine;
        std::uint64_t step;   // Engine::StepObserverId
        std::uint64_t record; // InputManager::RecordObserverId
    };
    void removeObservers(Engine& engine);

    ReplayGame game;
    std::vector<Watched> watched;
    std::string directory;
    std::uint64_t stepLimit = 0;
    // The recording being watched, as its replay will hold it but for the
    // stream and the end digest (the game, its build, the start, the seed
    // and the checkpoints so far); and its stream as the input manager wrote
    // it (whole when the service saw its header).
    Replay inProgress;
    std::string recordedStream;
    bool wholeStream = false;
    bool recording = false;
    std::unique_ptr<journal::Writer> journal;
    bool journaling = false; // a journal of the current recording is open
    std::string journalPath;
    // Entries not yet handed to the journal's thread, and the steps since
    // the last hand-over.
    std::string journalPending;
    std::uint32_t stepsPending = 0;
    // The frame the recording has reached, and the last one journaled.
    std::uint32_t frameReached = 0;
    std::uint32_t frameJournaled = 0;
    static constexpr std::uint32_t handOverSteps = 6;
    std::vector<std::string> saved; // since finishSaves() last returned them
};

} // namespace Korvex
