#pragma once

#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayGame.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvex {

class Engine;
class InputManager;
class State;

namespace journal {
class Writer;
}

/// What became of one file that a recording left behind in a replay
/// directory (see ReplayService::recover()).
struct Recovery {
    /// What was done with it.
    enum class Outcome {
        /// Turned into a replay file of its own, marked recovered; removed.
        recovered,
        /// A replay in the directory already holds it all; removed.
        alreadySaved,
        /// It holds nothing usable: renamed to `replay`, kept.
        movedAside,
        /// It could not be read, or its replay not written: left as it is.
        failed,
        /// A program that runs is writing it (it holds the file's lock):
        /// not a leftover at all; left as it is.
        inUse,
    };

    /// The file left behind.
    std::string leftover;
    /// What was done with it.
    Outcome outcome = Outcome::failed;
    /// The replay that now holds it (recovered, alreadySaved), or the name
    /// it was moved aside to (movedAside); empty when it failed.
    std::string replay;
    /// One line that says it all, for a log or a report.
    std::string message;
};

/// How one replay fared when played back without a window.
struct Verification {
    /// How it ended.
    enum class Status {
        /// Every checkpoint and the end agree with what the file holds.
        match,
        /// A checkpoint or the end differs, or a replay saved whole has no
        /// end digest to compare.
        mismatch,
        /// Not a whole replay of this game: nothing was played.
        bad,
        /// Played, but nothing was compared: a recovered replay, which has
        /// no end digest, that holds no checkpoint. It may well be what was
        /// recorded, but nothing says so.
        unchecked,
    };

    /// The file, as it was named; empty for a replay verified from memory.
    std::string file;
    /// How it ended.
    Status status = Status::bad;
    /// The replay as read, but for its stream and checkpoints, which are
    /// not kept: verifying a directory takes the memory its largest file
    /// takes, not that of all of them (empty fields for a bad file).
    Replay replay;
    /// The length of the replay's stream in bytes.
    std::uint64_t streamBytes = 0;
    /// How many checkpoints the replay holds.
    std::size_t checkpoints = 0;
    /// Steps the playback drove: the one that began it through the last one
    /// before the stream ran out.
    std::uint64_t steps = 0;
    /// The last checkpoint step at which the digests agreed (0 when no
    /// checkpoint was compared or the first differed).
    std::optional<std::uint64_t> agreesThroughStep;
    /// The first checkpoint step at which they differed.
    std::optional<std::uint64_t> differsAtStep;
    /// The checkpoints compared and found equal.
    std::size_t checkpointsAgreeing = 0;
    /// The game's digest where the playback ended.
    std::string endDigest;
    /// Whether the end digest equals the stored one.
    bool endMatches = false;
    /// For a bad file, what is wrong with it; else a summary in one line.
    std::string message;
    /// Whether it is bad for announcing more steps than the service's limit
    /// (setStepLimit()).
    bool overStepLimit = false;
    /// What differs between the build that recorded the replay and this one;
    /// empty when nothing does (or the file has no stamp).
    std::string buildDifferences;
};

/// Totals over many verified replays.
struct VerificationTotals {
    std::size_t match = 0;     ///< replays that matched
    std::size_t mismatch = 0;  ///< replays that did not
    std::size_t bad = 0;       ///< files that were not whole replays of the game
    std::size_t unchecked = 0; ///< replays played with nothing to compare

    /// How many in all.
    std::size_t all() const { return match + mismatch + bad + unchecked; }
    /// 2 when any file was bad, else 1 when any mismatched, else 3 when any
    /// was unchecked, else 0: a check that compared nothing never passes.
    int exitStatus() const { return bad > 0 ? 2 : mismatch > 0 ? 1 : unchecked > 0 ? 3 : 0; }
};

/// A file that a recording left behind in a directory: a journal, or the
/// temporary file of a save that was cut off. ReplayService::recover() (or
/// `korvex-demo recover`) turns it into a replay.
struct Leftover {
    /// The file.
    std::string file;
    /// The directory it lies in, the one to recover.
    std::string directory;
    /// The command that recovers it: "korvex-demo recover DIR", the
    /// directory quoted for a POSIX shell when it needs to be.
    std::string command;
};

/// Replays for any game on the engine: recording with checkpoints, saving,
/// reading for playback and verifying, written once here so that no game
/// writes them again.
///
/// A game describes itself once in a ReplayGame. While the game runs, watch()
/// lets the service take a checkpoint (the game's digest) every
/// checkpointInterval steps of each recording the engine's input manager
/// makes; when the game stops a recording it hands the stream to save(),
/// which stores it with the checkpoints, the end digest and the build stamp
/// on a thread of its own.
/// verify() plays a replay in an engine of its own, without a window, as fast
/// as the machine allows, and compares every checkpoint and the end: a
/// replay that goes wrong is caught at the first checkpoint that differs.
///
/// Usage, in a game's main():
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
///
/// Checkpoints follow the steps of the recording as the input manager counts
/// them: the k-th checkpoint is taken after the state's update in the step in
/// which the manager's frame reaches k × checkpointInterval. A playback
/// reaches the same frames in the same steps, which is what makes them
/// comparable.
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

    /// Takes checkpoints of the recordings `engine`'s input manager makes,
    /// through a step observer and a record observer of its own, beside any
    /// others the engine has; watching the same engine again replaces them.
    /// The service must outlive the engine, or unwatch() it first.
    void watch(Engine& engine);

    /// Stops watching `engine`: removes the observers watch() added to it.
    void unwatch(Engine& engine);

    /// Saves every replay that save() is given into `directory` from now on
    /// (empty: none). Makes the directory when it is missing; when it cannot,
    /// logs a warning and tries again at the next save.
    ///
    /// While a directory is set, each recording of a watched engine is also
    /// journaled into it as it goes (`<game>-<start>.replay-journal`), and
    /// the journal is written to the disk at least every half second by a
    /// thread of the service's own, so that the game's steps never wait on
    /// the disk. A program that ends early leaves the journal behind, which
    /// recover() turns into a replay; save() removes it once the replay is
    /// on the disk. A journal that cannot be written is one warning; the
    /// recording goes on in memory.
    void saveInto(std::string directory);

    /// Turns every journal and every temporary file of an unfinished save
    /// (hidden files ending in `.partial`) left in `directory` into a
    /// replay file of its own, marked recovered and named as save() names them, and removes the
    /// leftover once its replay is on the disk. A journal gives the
    /// recording up to the last step it says was reached, however long
    /// before that the inputs last changed, with every checkpoint up to it.
    /// A leftover already held whole by a replay there is removed as well:
    /// by one that reads whole (its checksum holds) and holds all the
    /// leftover holds, the same game and start, a stream that begins with
    /// the leftover's and at least its checkpoints, equal; only the fixed
    /// part of each replay is read to find one. A leftover that holds
    /// nothing usable is renamed with `.unusable` added. `each` is told of
    /// every leftover, in name order (temporary files first). Works for any
    /// game: the leftovers say which game they belong to. A file that a
    /// running program is writing (a live journal, a save in progress) is
    /// told as `inUse` and left alone; empty files left by a program that
    /// ended while creating one are removed once a minute old.
    static std::vector<Recovery> recover(const std::string& directory,
                                         const std::function<void(const Recovery&)>& each = {});

    /// Waits until the journal holds everything recorded so far (tests).
    void syncJournal();

    /// Saves the replay of the recording that has just stopped, holding
    /// `stream`, the checkpoints taken while it ran and the game's digest of
    /// `state` as the end digest, into the directory when one is set. The
    /// file is written and flushed to the disk by the service's thread, so
    /// the caller (a step, as a rule) never waits on the disk. Each save is
    /// logged once it has landed, by the next step of a watched engine or by
    /// finishSaves(): "Saved replay to ..." or a warning; nothing is thrown.
    void save(const std::string& stream, State& state);

    /// Saves the recording that `engine`'s input manager is making, as the
    /// game would have saved it had it stopped the recording now: for a game
    /// that ends while recording (Escape, the close button, a stop signal),
    /// called after its loop, while the engine and its states still exist.
    /// Stops the recording after its last step
    /// (InputManager::stopRecordingAfterStep()), saves the stream as the
    /// service saw it written with the checkpoints and the game's digest of
    /// the top state, as save() does, and waits until it is on the disk:
    /// logged "Saving the recording in progress", then as every save is.
    /// Does nothing when no directory is set or nothing is
    /// being recorded. The service must have watched the engine since
    /// before the recording began; otherwise it has not seen the whole
    /// stream, leaves the recording alone and logs a warning (the journal,
    /// if any, stays for recover()). Returns whether the recording was
    /// handed over to be saved; the log says whether the save landed.
    bool saveRecordingInProgress(Engine& engine);

    /// Waits until every replay given to save() is on the disk or has
    /// failed, logs each, and returns the paths of the replays saved since
    /// the last call, oldest first.
    std::vector<std::string> finishSaves();

    /// The replay that save() would store for `stream` and `state`, without
    /// storing it.
    Replay replayOf(const std::string& stream, State& state) const;

    /// Reads a replay file to play: it must be a whole replay of this game
    /// at its step rate, whose stream ends on a record boundary and names
    /// only inputs the game binds. Throws ReplayFileError (for the file
    /// itself) or std::runtime_error saying what is wrong.
    Replay readToPlay(const std::string& path) const;

    /// Plays the replay in an engine of its own, without a window, and
    /// compares its checkpoints and end digest with the game's; a replay of
    /// which nothing could be compared is `unchecked`. Never throws for a
    /// bad replay (one whose stream disagrees with the steps its file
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

    /// What recordings left behind in the directories among `paths`, not
    /// yet recovered: journals and the temporary files of unfinished saves
    /// that no running program holds, in name order. verifyFiles() passes
    /// them by; a report names them, as replays that are yet to be made.
    static std::vector<Leftover> leftovers(const std::vector<std::string>& paths);

    /// Counts the results.
    static VerificationTotals totals(const std::vector<Verification>& results);

    /// One verification as a JSON object: `file`, `status` ("match",
    /// "mismatch", "bad" or "unchecked"), `steps`, `agreesThroughStep` and
    /// `differsAtStep` (null where they do not apply), `checkpoints`
    /// (stored), `recovered`, `buildDifferences` and `message`. Text that is
    /// not UTF-8 comes out with U+FFFD in its place.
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

  private:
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
