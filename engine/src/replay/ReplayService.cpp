#include <Korvex/ReplayService.hpp>

#include <Korvex/DemoStream.hpp>
#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/PrintableText.hpp>

#include "platform/FileLock.hpp"
#include "replay/ReplayJournal.hpp"

#include <boost/filesystem.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <new>
#include <stdexcept>

namespace Korvex {
namespace {

nlohmann::ordered_json jsonOf(const Verification& result)
{
    static const char* const statuses[] = {"match", "mismatch", "bad", "unchecked"};
    nlohmann::ordered_json object;
    object["file"] = result.file;
    object["status"] = statuses[static_cast<int>(result.status)];
    object["steps"] = result.steps;
    object["agreesThroughStep"] = nullptr;
    if (result.agreesThroughStep)
        object["agreesThroughStep"] = *result.agreesThroughStep;
    object["differsAtStep"] = nullptr;
    if (result.differsAtStep)
        object["differsAtStep"] = *result.differsAtStep;
    object["checkpoints"] = result.checkpoints;
    object["recovered"] = result.replay.recovered;
    object["buildDifferences"] = result.buildDifferences;
    object["message"] = result.message;
    return object;
}

// Plain ASCII: text from the files reaches a terminal as \u escapes, C1
// controls (which some terminals obey, and which are well-formed UTF-8)
// included, and ill-formed UTF-8 as U+FFFD.
std::string text(const nlohmann::ordered_json& json)
{
    return json.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::uint64_t millisecondsNow()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::string fileNamePrefix(const std::string& game)
{
    std::string prefix;
    for (const char c : game) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 'A' && byte <= 'Z')
            prefix += static_cast<char>(byte - 'A' + 'a');
        else if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9'))
            prefix += c;
        else if (!prefix.empty() && prefix.back() != '-')
            prefix += '-';
    }
    while (!prefix.empty() && prefix.back() == '-')
        prefix.pop_back();
    return prefix.empty() ? "replay" : prefix;
}

// A replay longer than the service plays.
class StepLimitExceeded : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The engine a replay is played in: no window, one step per call.
struct Playback {
    explicit Playback(const ReplayGame& game)
        : engine({1, 1}, game.name, 1.0f, game.stepsPerSecond, true, true), state(game.start(engine))
    {
        // There is no window to have the focus.
        engine.getInputManager().setRequireFocus(false);
    }

    Engine engine;
    State& state;
};

// "korvex-demo recover DIR", the directory quoted for a shell when it needs it.
std::string recoverCommand(const std::string& directory)
{
    const bool plain = !directory.empty() && std::all_of(directory.begin(), directory.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string("/._-+,:@%=").find(c) != std::string::npos;
    });
    if (plain)
        return "korvex-demo recover " + directory;
    std::string quoted = "'";
    for (const char c : directory)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return "korvex-demo recover " + quoted + "'";
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool isPartial(const std::string& name)
{
    return !name.empty() && name.front() == '.' && endsWith(name, ".partial");
}

} // namespace

ReplayService::ReplayService(ReplayGame stated) : game(std::move(stated))
{
    if (!game.start || !game.play || !game.digest)
        throw std::invalid_argument("A replayed game needs its start, play and digest functions");
    if (game.stepsPerSecond == 0)
        throw std::invalid_argument("A replayed game runs at 1 step per second or more, not 0");
    stepLimit = defaultStepLimit();
}

ReplayService::~ReplayService()
{
    try {
        handOverJournal();
        finishSaves();
    } catch (const std::exception&) {
        // A destructor throws nothing; the saves themselves are done.
    }
}

void ReplayService::watch(Engine& engine)
{
    recording = false;
    checkpoints.clear();
    removeObservers(engine);
    InputManager& input = engine.getInputManager();
    const Engine::StepObserverId step =
        engine.addStepObserver([this](Engine& observed) { observe(observed); });
    const InputManager::RecordObserverId record = input.addRecordObserver(
        [this, &input](const char* bytes, std::size_t size) { recorded(input, bytes, size); });
    watched.push_back(Watched{&engine, step, record});
}

void ReplayService::unwatch(Engine& engine)
{
    handOverJournal();
    removeObservers(engine);
}

void ReplayService::removeObservers(Engine& engine)
{
    for (auto entry = watched.begin(); entry != watched.end(); ++entry) {
        if (entry->engine == &engine) {
            engine.removeStepObserver(entry->step);
            engine.getInputManager().removeRecordObserver(entry->record);
            watched.erase(entry);
            return;
        }
    }
}

void ReplayService::beginRecording()
{
    recording = true;
    checkpoints.clear();
    recordedStream.clear();
    wholeStream = false;
    recordingBegan = millisecondsNow();
    if (journaling) {
        // The recording before was never saved: its journal stays for
        // recover() to find.
        handOverJournal();
        journal->close(false);
        journaling = false;
    }
    frameReached = 0;
    frameJournaled = 0;
    if (directory.empty())
        return;
    if (!journal)
        journal = std::make_unique<journal::Writer>();
    Replay header;
    header.game = game.name;
    header.stepsPerSecond = game.stepsPerSecond;
    header.build = BuildStamp::current(game.version);
    header.recordedAt = recordingBegan;
    header.checkpointInterval = game.checkpointInterval;
    journalPath = (boost::filesystem::path(directory) /
                   (fileNamePrefix(game.name) + "-" + std::to_string(recordingBegan) + journal::extension))
                      .string();
    journal->open(journalPath, journal::begin(header));
    journaling = true;
}

void ReplayService::recorded(const InputManager& input, const char* bytes, std::size_t size)
{
    // A stream's header is its only write of one byte.
    if (size == 1 && input.isRecording() && input.getFrame() == 0) {
        beginRecording();
        wholeStream = true;
    }
    if (recording)
        recordedStream.append(bytes, size);
    if (journaling)
        journal::appendStreamEntry(journalPending, bytes, size);
}

void ReplayService::handOverJournal()
{
    stepsPending = 0;
    // How far the recording has run: the stream alone says only how far its
    // last change was.
    if (journaling && recording && frameReached != frameJournaled) {
        journal::appendFrameEntry(journalPending, frameReached);
        frameJournaled = frameReached;
    }
    if (journalPending.empty())
        return;
    if (journaling)
        journal->appendEntries(std::move(journalPending));
    journalPending.clear();
}

void ReplayService::syncJournal()
{
    handOverJournal();
    if (journal)
        journal->sync();
}

void ReplayService::observe(Engine& engine)
{
    if (journal && journal->takeNews()) {
        const std::string problem = journal->takeProblem();
        if (!problem.empty())
            LOG(WARNING) << problem << "; the recording goes on in memory";
        reportSaves();
    }
    const InputManager& input = engine.getInputManager();
    if (!input.isRecording()) {
        recording = false;
        std::string().swap(recordedStream);
        handOverJournal();
        return;
    }
    if (!recording)
        beginRecording();
    const std::uint32_t frame = input.getFrame();
    frameReached = frame;
    if (game.checkpointInterval != 0 && frame != 0 && frame % game.checkpointInterval == 0) {
        checkpoints.push_back(game.digest(engine.topState()));
        if (journaling)
            journal::appendCheckpointEntry(journalPending, checkpoints.back());
    }
    // Handed to the journal's thread a few times a second rather than at
    // every write: each hand-over takes a lock, and the disk sees the
    // journal only twice a second anyway.
    if (++stepsPending >= handOverSteps)
        handOverJournal();
}

void ReplayService::saveInto(std::string replayDirectory)
{
    directory = std::move(replayDirectory);
    if (directory.empty())
        return;
    boost::system::error_code error;
    boost::filesystem::create_directories(directory, error);
    if (error || !boost::filesystem::is_directory(directory))
        LOG(WARNING) << "Cannot make the replay directory \"" << directory
                     << "\"; recordings will not be saved until it can be made";
}

Replay ReplayService::replayOf(const std::string& stream, State& state) const
{
    Replay replay;
    replay.game = game.name;
    replay.stepsPerSecond = game.stepsPerSecond;
    replay.stream = stream;
    replay.digest = game.digest(state);
    replay.build = BuildStamp::current(game.version);
    replay.recordedAt = recordingBegan;
    replay.checkpointInterval = game.checkpointInterval;
    replay.checkpoints = checkpoints;
    // A recording stopped between steps, whose last step wrote a record,
    // took a checkpoint that no playback reaches.
    const std::uint64_t playbackSteps = DemoStream::walk(stream, [](const DemoStream::Entry&) {}).steps;
    replay.checkpoints.resize(
        std::min(replay.checkpoints.size(), replay.reachableCheckpoints(playbackSteps)));
    return replay;
}

void ReplayService::save(const std::string& stream, State& state)
{
    if (directory.empty())
        return;
    // Should the save fail, the journal keeps the whole recording.
    handOverJournal();
    const bool journaled = journaling;
    journaling = false;
    if (!journal)
        journal = std::make_unique<journal::Writer>();
    journal->save(directory, fileNamePrefix(game.name), replayOf(stream, state), journaled);
}

bool ReplayService::saveRecordingInProgress(Engine& engine)
{
    InputManager& input = engine.getInputManager();
    if (directory.empty() || !input.isRecording())
        return false;
    if (!recording || !wholeStream) {
        LOG(WARNING)
            << "Cannot save the recording in progress: it began before the replay service watched it";
        return false;
    }
    // The game has acted on the last step's inputs: the stream says so, and
    // its last record reaches recordedStream through the record observer.
    input.stopRecordingAfterStep();
    LOG(INFO) << "Saving the recording in progress";
    save(recordedStream, engine.topState());
    journal->sync();
    reportSaves();
    return true;
}

std::vector<std::string> ReplayService::finishSaves()
{
    if (journal) {
        journal->sync();
        reportSaves();
    }
    std::vector<std::string> paths;
    paths.swap(saved);
    return paths;
}

void ReplayService::reportSaves()
{
    for (journal::SaveOutcome& outcome : journal->takeSaves()) {
        if (!outcome.path.empty()) {
            LOG(INFO) << "Saved replay to \"" << outcome.path << "\"";
            saved.push_back(std::move(outcome.path));
        } else if (!outcome.journal.empty()) {
            LOG(WARNING) << "Failed to save the replay: " << outcome.problem << "; its journal \""
                         << outcome.journal << "\" keeps what reached the disk, for the next start to recover";
        } else {
            LOG(WARNING) << "Failed to save the replay: " << outcome.problem << "; the recording is lost";
        }
    }
}

namespace {

// What recovery keeps of each replay in the directory: its fixed part says
// whether it may hold a leftover, without its stream or checkpoints.
struct SavedReplay {
    std::string path;
    std::string game;
    std::uint64_t recordedAt = 0;
    std::uint64_t streamLength = 0;
    std::size_t checkpoints = 0;
};

SavedReplay savedReplay(const std::string& path, const Replay& replay, std::uint64_t streamLength)
{
    return {path, replay.game, replay.recordedAt, streamLength, replay.checkpoints.size()};
}

// A replay of the directory that holds all that a leftover holds: the same
// game and start, a stream that begins with the leftover's `held` bytes and
// plays at least as long, and the leftover's checkpoints, equal. Only a
// replay whose fixed part allows it is read whole, one at a time, and only
// one that reads whole (its checksum holds) counts: a damaged replay is no
// reason to let go of what the leftover holds.
std::optional<std::string> holderOf(const Replay& leftover, std::size_t held,
                                    const std::vector<SavedReplay>& saved)
{
    if (leftover.recordedAt == 0)
        return std::nullopt;
    std::optional<std::uint64_t> leftoverSteps;
    for (const SavedReplay& each : saved) {
        if (each.game != leftover.game || each.recordedAt != leftover.recordedAt ||
            each.streamLength < held || each.checkpoints < leftover.checkpoints.size())
            continue;
        Replay replay;
        try {
            replay = ReplayFile::read(each.path);
        } catch (const std::exception&) {
            continue;
        }
        if (replay.stream.compare(0, held, leftover.stream, 0, held) != 0 ||
            !std::equal(leftover.checkpoints.begin(), leftover.checkpoints.end(), replay.checkpoints.begin()))
            continue;
        const auto stepsOf = [](const std::string& stream) {
            return DemoStream::walk(stream, [](const DemoStream::Entry&) {}).steps;
        };
        if (!leftoverSteps)
            leftoverSteps = stepsOf(leftover.stream);
        if (stepsOf(replay.stream) >= *leftoverSteps)
            return each.path;
    }
    return std::nullopt;
}

std::string quotedPath(const std::string& path)
{
    return "\"" + printableName(path) + "\"";
}

} // namespace

std::vector<Recovery> ReplayService::recover(const std::string& directory,
                                             const std::function<void(const Recovery&)>& each)
{
    namespace fs = boost::filesystem;
    std::vector<std::string> partials;
    std::vector<std::string> journals;
    std::vector<std::string> replays;
    std::vector<std::string> creations;
    boost::system::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::string path = entry->path().string();
        if (isPartial(name))
            partials.push_back(path);
        else if (endsWith(name, journal::extension))
            journals.push_back(path);
        else if (endsWith(name, ReplayFile::extension))
            replays.push_back(path);
        else if (platform::isCreationName(name))
            creations.push_back(path);
    }

    // A program killed between creating a file and naming it leaves it
    // empty under its creation name. One still at it holds the lock, and
    // gives it its name within moments: a minute's wait is ample.
    for (const std::string& path : creations) {
        platform::FileLock lock;
        if (lock.take(path) != platform::FileLock::Taken::locked)
            continue;
        const std::time_t changed = fs::last_write_time(path, error);
        if (!error && fs::file_size(path, error) == 0 && !error && std::time(nullptr) - changed > 60)
            fs::remove(path, error);
    }
    std::sort(partials.begin(), partials.end());
    std::sort(journals.begin(), journals.end());

    std::vector<Recovery> results;
    if (partials.empty() && journals.empty())
        return results;
    // The replays there, to tell a leftover that is saved already (the
    // program ended between saving and removing it) from one that is not:
    // their fixed parts only, so that a directory of long replays costs the
    // memory of one.
    std::vector<SavedReplay> saved;
    for (const std::string& path : replays) {
        try {
            const ReplayHead head = ReplayFile::readHead(path);
            saved.push_back(savedReplay(path, head.replay, head.streamLength));
        } catch (const std::exception&) {
            // Not ours to judge here: verify reports broken replays.
        }
    }

    const auto handle = [&](const std::string& leftover, bool isJournal) -> std::optional<Recovery> {
        Recovery result;
        result.leftover = leftover;
        // Held until the leftover is dealt with: no other recovery takes it
        // meanwhile, and a file some program still writes is not taken at all.
        platform::FileLock lock;
        switch (lock.take(leftover)) {
        case platform::FileLock::Taken::locked:
        case platform::FileLock::Taken::other: // reading it says what is wrong
            break;
        case platform::FileLock::Taken::busy:
            result.outcome = Recovery::Outcome::inUse;
            result.message = quotedPath(leftover) + " is being written by a program that runs; left it alone";
            return result;
        case platform::FileLock::Taken::gone:
            return std::optional<Recovery>();
        }
        std::string bytes;
        try {
            bytes = ReplayFile::readBytes(leftover);
        } catch (const std::exception& problem) {
            result.message =
                "Cannot recover " + quotedPath(leftover) + ": " + problem.what() + "; left it as it is";
            return result;
        }
        Replay replay;
        std::size_t held = 0; // the bytes of its stream the leftover itself holds
        try {
            if (isJournal) {
                journal::Recovered recovered = journal::recover(bytes, leftover);
                replay = std::move(recovered.replay);
                held = recovered.journaledBytes;
            } else {
                replay = ReplayFile::decode(std::move(bytes), leftover);
                ReplayFile::checkSteps(
                    replay, DemoStream::walk(replay.stream, [](const DemoStream::Entry&) {}).steps, leftover);
                held = replay.stream.size();
            }
        } catch (const std::exception& problem) {
            // Kept for a person to look at, under a name nothing picks up again.
            std::string aside = leftover + ".unusable";
            for (int n = 2; fs::exists(aside, error) && n < 1000; ++n)
                aside = leftover + ".unusable_" + std::to_string(n);
            fs::rename(leftover, aside, error);
            if (error) {
                result.message = "Cannot move aside " + quotedPath(leftover) +
                                 ", which holds nothing usable (" + problem.what() + "): " + error.message();
                return result;
            }
            result.outcome = Recovery::Outcome::movedAside;
            result.replay = aside;
            result.message = quotedPath(leftover) + " holds nothing usable (" + problem.what() +
                             "); moved it aside to " + quotedPath(aside);
            return result;
        }
        if (const std::optional<std::string> holder = holderOf(replay, held, saved)) {
            fs::remove(leftover, error);
            if (error) {
                result.message = "Cannot remove " + quotedPath(leftover) + ", already saved as " +
                                 quotedPath(*holder) + ": " + error.message();
                return result;
            }
            result.outcome = Recovery::Outcome::alreadySaved;
            result.replay = *holder;
            result.message =
                quotedPath(leftover) + " was saved already as " + quotedPath(*holder) + "; removed it";
            return result;
        }
        replay.recovered = true;
        try {
            result.replay = ReplayFile::save(directory, fileNamePrefix(replay.game), replay);
        } catch (const std::exception& problem) {
            result.message =
                "Cannot recover " + quotedPath(leftover) + ": " + problem.what() + "; left it as it is";
            return result;
        }
        saved.push_back(savedReplay(result.replay, replay, replay.stream.size()));
        // Only now that the replay is on the disk does the leftover go.
        fs::remove(leftover, error);
        result.outcome = Recovery::Outcome::recovered;
        const std::uint64_t steps = DemoStream::walk(replay.stream, [](const DemoStream::Entry&) {}).steps;
        result.message = "Recovered replay " + quotedPath(result.replay) + " from " + quotedPath(leftover) +
                         " (" + std::to_string(steps) + " steps, " +
                         std::to_string(replay.checkpoints.size()) + " checkpoints)" +
                         (error ? "; cannot remove the leftover: " + error.message() : "");
        return result;
    };

    for (const std::string& leftover : partials) {
        std::optional<Recovery> result = handle(leftover, false);
        if (!result)
            continue; // saved and removed by its writer meanwhile
        results.push_back(std::move(*result));
        if (each)
            each(results.back());
    }
    for (const std::string& leftover : journals) {
        std::optional<Recovery> result = handle(leftover, true);
        if (!result)
            continue; // saved and removed by its writer meanwhile
        results.push_back(std::move(*result));
        if (each)
            each(results.back());
    }
    return results;
}

std::uint64_t ReplayService::checkPlayable(const Replay& replay, const std::string& file,
                                          const InputManager& bound) const
{
    const std::string name = file.empty() ? std::string("the replay") : printableName(file);
    if (replay.game != game.name)
        throw std::runtime_error(name + " is a replay of \"" + printableText(replay.game) + "\", not of " +
                                 game.name);
    if (replay.stepsPerSecond != game.stepsPerSecond)
        throw std::runtime_error(name + " was recorded at " + std::to_string(replay.stepsPerSecond) +
                                 " steps per second; " + game.name + " runs at " +
                                 std::to_string(game.stepsPerSecond));
    const DemoStream::Walk walk = DemoStream::walk(replay.stream, [](const DemoStream::Entry&) {});
    if (!walk.complete())
        throw std::runtime_error(name + ": its demo stream " +
                                 (walk.broken ? walk.broken->describe() : std::string("is empty")) +
                                 " (counted from the stream's first byte)");
    ReplayFile::checkSteps(replay, walk.steps, file.empty() ? name : file);
    // Checked against the game's own bindings: a stream naming anything else
    // would end the playback in a lookup error half-way.
    DemoStream::MemoryInput stream(replay.stream);
    if (const std::optional<InputManager::Unplayable> problem = bound.checkPlayable(stream))
        throw std::runtime_error(name + ": its demo stream cannot be played by " + game.name + ": " +
                                 problem->reason + " (counted from the stream's first byte)");
    if (game.describe && !replay.digest.empty()) {
        try {
            game.describe(replay.digest);
        } catch (const std::runtime_error& error) {
            throw std::runtime_error(name + ": " + error.what());
        }
    }
    if (walk.steps > stepLimit)
        throw StepLimitExceeded(name + ": the replay announces " + std::to_string(walk.steps) +
                                 " steps, more than the limit of " + std::to_string(stepLimit) +
                                 (stepLimit == defaultStepLimit() ? " (one day at its step rate)" : ""));
    return walk.steps;
}

Replay ReplayService::readToPlay(const std::string& path) const
{
    Replay replay = ReplayFile::read(path);
    Playback bound(game);
    checkPlayable(replay, path, bound.engine.getInputManager());
    return replay;
}

Verification ReplayService::verify(const Replay& replay, const std::string& file) const
{
    Verification result;
    result.file = file;
    // All but the stream and the checkpoints, which may be most of the file.
    result.replay.version = replay.version;
    result.replay.game = replay.game;
    result.replay.stepsPerSecond = replay.stepsPerSecond;
    result.replay.digest = replay.digest;
    result.replay.recovered = replay.recovered;
    result.replay.build = replay.build;
    result.replay.recordedAt = replay.recordedAt;
    result.replay.checkpointInterval = replay.checkpointInterval;
    result.replay.seed = replay.seed;
    result.replay.parts = replay.parts;
    result.replay.statedSteps = replay.statedSteps;
    result.streamBytes = replay.stream.size();
    result.checkpoints = replay.checkpoints.size();
    std::uint64_t steps = 0;
    // The engine that plays it holds the bindings it is checked against.
    std::optional<Playback> playback;
    try {
        playback.emplace(game);
        steps = checkPlayable(replay, result.file, playback->engine.getInputManager());
    } catch (const std::exception& error) {
        result.status = Verification::Status::bad;
        result.message = error.what();
        result.overStepLimit = dynamic_cast<const StepLimitExceeded*>(&error) != nullptr;
        return result;
    }

    InputManager& input = playback->engine.getInputManager();
    playback->engine.begin();
    game.play(playback->state, replay.stream);

    // The step that begins the playback, then one for each frame of the
    // stream; the last of them runs the stream out and is not counted.
    std::size_t next = 0; // the checkpoint to compare next
    for (std::uint64_t step = 0; step <= steps + 1; ++step) {
        playback->engine.simulateStep();
        if (!input.isPlaying())
            break;
        ++result.steps;
        const std::uint64_t frame = input.getFrame();
        if (next < replay.checkpoints.size() && frame == replay.checkpointStep(next)) {
            if (game.digest(playback->engine.topState()) == replay.checkpoints[next]) {
                ++result.checkpointsAgreeing;
                if (!result.differsAtStep)
                    result.agreesThroughStep = frame;
            } else if (!result.differsAtStep) {
                result.differsAtStep = frame;
            }
            ++next;
        }
    }
    result.endDigest = game.digest(playback->engine.topState());
    result.endMatches = !replay.digest.empty() && result.endDigest == replay.digest;

    // A checkpoint past those a playback reaches could never agree: it
    // differs there.
    const std::size_t reachable = replay.reachableCheckpoints(steps);
    if (!result.differsAtStep && replay.checkpoints.size() > reachable)
        result.differsAtStep = replay.checkpointStep(reachable);
    if (result.differsAtStep && !result.agreesThroughStep)
        result.agreesThroughStep = 0;
    if (replay.build != BuildStamp() && replay.build != BuildStamp::current(game.version))
        result.buildDifferences = replay.build.differences(BuildStamp::current(game.version));

    // A recovered replay has no end digest: its checkpoints are all there is
    // to compare, and without one nothing was.
    const bool recoveredUndigested = replay.recovered && replay.digest.empty();
    const bool agree = !result.differsAtStep && (result.endMatches || recoveredUndigested);
    if (agree && !result.endMatches && result.checkpointsAgreeing == 0) {
        result.status = Verification::Status::unchecked;
        result.message = "nothing to compare";
        return result;
    }
    result.status = agree ? Verification::Status::match : Verification::Status::mismatch;
    result.message = agree ? "matches" : (replay.digest.empty() && !replay.recovered ? "no digest stored"
                                                                                     : "does not match");
    return result;
}

Verification ReplayService::verifyFile(const std::string& path) const
{
    Verification result;
    try {
        result = verify(ReplayFile::read(path), path);
    } catch (const std::bad_alloc&) {
        result.status = Verification::Status::bad;
        result.message = printableName(path) + ": not enough memory to read it";
    } catch (const std::exception& error) {
        result.status = Verification::Status::bad;
        result.message = error.what();
    }
    result.file = path;
    return result;
}

std::vector<std::string> ReplayService::replayFiles(const std::vector<std::string>& paths)
{
    std::vector<std::string> files;
    for (const std::string& path : paths) {
        boost::system::error_code error;
        if (!boost::filesystem::is_directory(path, error)) {
            files.push_back(path);
            continue;
        }
        std::vector<std::string> inside;
        for (boost::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error)) {
            const boost::filesystem::path& file = entry->path();
            if (file.extension() == ReplayFile::extension && file.filename().string().front() != '.')
                inside.push_back(file.string());
        }
        std::sort(inside.begin(), inside.end());
        files.insert(files.end(), inside.begin(), inside.end());
    }
    return files;
}

std::vector<Verification> ReplayService::verifyFiles(const std::vector<std::string>& paths,
                                                     const std::function<void(const Verification&)>& each) const
{
    std::vector<Verification> results;
    for (const std::string& file : replayFiles(paths)) {
        results.push_back(verifyFile(file));
        if (each)
            each(results.back());
    }
    return results;
}

std::vector<Leftover> ReplayService::leftovers(const std::vector<std::string>& paths)
{
    std::vector<Leftover> found;
    for (const std::string& path : paths) {
        boost::system::error_code error;
        if (!boost::filesystem::is_directory(path, error))
            continue;
        std::vector<std::string> inside;
        for (boost::filesystem::directory_iterator entry(path, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (isPartial(name) || endsWith(name, journal::extension))
                inside.push_back(entry->path().string());
        }
        std::sort(inside.begin(), inside.end());
        for (std::string& file : inside) {
            // One that a running program writes is no leftover, not yet.
            platform::FileLock lock;
            const platform::FileLock::Taken taken = lock.take(file);
            if (taken == platform::FileLock::Taken::busy || taken == platform::FileLock::Taken::gone)
                continue;
            found.push_back({std::move(file), path, recoverCommand(path)});
        }
    }
    return found;
}

VerificationTotals ReplayService::totals(const std::vector<Verification>& results)
{
    VerificationTotals counted;
    for (const Verification& result : results) {
        switch (result.status) {
        case Verification::Status::match:
            ++counted.match;
            break;
        case Verification::Status::mismatch:
            ++counted.mismatch;
            break;
        case Verification::Status::bad:
            ++counted.bad;
            break;
        case Verification::Status::unchecked:
            ++counted.unchecked;
            break;
        }
    }
    return counted;
}

std::string ReplayService::json(const Verification& result)
{
    return text(jsonOf(result));
}

std::string ReplayService::json(const std::vector<Verification>& results,
                                const std::vector<Leftover>& leftovers)
{
    nlohmann::ordered_json document;
    document["replays"] = nlohmann::ordered_json::array();
    for (const Verification& result : results)
        document["replays"].push_back(jsonOf(result));
    const VerificationTotals counted = totals(results);
    document["verified"] = counted.all();
    document["match"] = counted.match;
    document["mismatch"] = counted.mismatch;
    document["bad"] = counted.bad;
    document["unchecked"] = counted.unchecked;
    document["leftovers"] = nlohmann::ordered_json::array();
    for (const Leftover& leftover : leftovers)
        document["leftovers"].push_back(
            {{"file", leftover.file}, {"directory", leftover.directory}, {"command", leftover.command}});
    return text(document);
}

} // namespace Korvex
