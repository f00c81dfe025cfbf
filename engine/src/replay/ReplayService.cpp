/*
 * Records an engine's input stream while it is written, adds state digests at checkpoint steps,
 * and saves the result as replays. Two observers drive it: one collects stream bytes in memory and
 * as pending journal entries, the other runs at steps, takes checkpoints and hands those entries
 * to the journal writer. A save combines the metadata in inProgress with the finished stream and
 * goes through the same writer. Its outcome is fetched later, at a step or after a sync.
 */
#include <Korvex/ReplayService.hpp>

#include <Korvex/DemoStream.hpp>
#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/TimeText.hpp>

#include "replay/FileNamePrefix.hpp"
#include "replay/JournalWriter.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace Korvex {

// Folds each run of other bytes into one dash, with none at either end: "Star Run: 2!" gives
// "star-run-2". A name without ASCII letters or digits gives "replay".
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

std::string ReplayService::checkpointOf(State& state) const
{
    if (game.parts.empty())
        return game.digest(state);
    std::vector<std::string> digests = game.partDigests(state);
    // Digests are matched to part names by position, so a differing count would blame the wrong
    // part when a replay is verified.
    if (digests.size() != game.parts.size())
        throw std::runtime_error(game.name + " named " + std::to_string(game.parts.size()) + " parts but gave " +
                                 std::to_string(digests.size()) + " digests");
    return ReplayFile::joinParts(digests);
}

ReplayService::ReplayService(ReplayGame stated) : game(std::move(stated))
{
    // Checked once here, so later calls use these functions untested. `describe` may be missing;
    // checkPlayable() tests for it.
    if (!game.bind || !game.start || !game.play || !game.digest)
        throw std::invalid_argument("A replayed game needs its bind, start, play and digest functions");
    if (!game.parts.empty() && !game.partDigests)
        throw std::invalid_argument("A replayed game that names parts needs their partDigests function");
    if (game.stepsPerSecond == 0)
        throw std::invalid_argument("A replayed game runs at 1 step per second or more, not 0");
    stepLimit = defaultStepLimit();
    // These fields are the same for every recording; beginRecording() renews only the seed, the
    // time and the checkpoints.
    inProgress.game = game.name;
    inProgress.stepsPerSecond = game.stepsPerSecond;
    inProgress.build = BuildStamp::current(game.version);
    inProgress.checkpointInterval = game.checkpointInterval;
    inProgress.parts = game.parts;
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
    // Makes the next step of a running recording begin afresh, with wholeStream false unless the
    // stream's header is seen first.
    recording = false;
    inProgress.checkpoints.clear();
    // Watching an engine twice must not register its observers twice, or each byte would be
    // recorded double.
    removeObservers(engine);
    InputManager& input = engine.getInputManager();
    // Both observers capture this service, so it must stay in place while they are registered.
    const Engine::StepObserverId step =
        engine.addStepObserver([this](Engine& observed) { observe(observed); });
    const InputManager::RecordObserverId record = input.addRecordObserver(
        [this, &input](const char* bytes, std::size_t size) { recorded(input, bytes, size); });
    watched.push_back(Watched{&engine, step, record});
}

void ReplayService::unwatch(Engine& engine)
{
    // Once the observers are gone, no step would hand over what is still pending.
    handOverJournal();
    removeObservers(engine);
}

void ReplayService::removeObservers(Engine& engine)
{
    for (auto entry = watched.begin(); entry != watched.end(); ++entry) {
        if (entry->engine == &engine) {
            engine.removeStepObserver(entry->step);
            engine.getInputManager().removeRecordObserver(entry->record);
            // erase() invalidates the iterator, so the loop ends here; watch() keeps at most one
            // entry per engine.
            watched.erase(entry);
            return;
        }
    }
}

// Called by recorded() at a stream's header, and by observe() when a recording was already
// running. Only the first sets wholeStream afterwards.
void ReplayService::beginRecording(std::uint64_t seed)
{
    // Set before the hand-over below, which notes the old recording's last frame only while this
    // is true.
    recording = true;
    inProgress.seed = seed;
    inProgress.recordedAt = millisecondsNow();
    inProgress.checkpoints.clear();
    recordedStream.clear();
    wholeStream = false;
    if (journaling) {
        // The recording before was never saved: its journal stays for
        // recover() to find.
        handOverJournal();
        journal->close(false);
        journaling = false;
    }
    // Reset only after that hand-over, which still needs the old recording's frame counts.
    frameReached = 0;
    frameJournaled = 0;
    // Without a directory the recording lives in memory only.
    if (directory.empty())
        return;
    if (!journal)
        journal = std::make_unique<journal::Writer>();
    journalPath =
        (boost::filesystem::path(directory) /
         (fileNamePrefix(game.name) + "-" + std::to_string(inProgress.recordedAt) + journal::extension))
            .string();
    // The journal begins with inProgress, so the seed and the time must be set by now.
    journal->open(journalPath, journal::begin(inProgress));
    journaling = true;
}

void ReplayService::recorded(const InputManager& input, const char* bytes, std::size_t size)
{
    // A stream's header is its only write of one byte.
    if (size == 1 && input.isRecording() && input.getFrame() == 0) {
        // Comes before the appends below, so that the header byte is the first in the emptied
        // recordedStream and in the new journal's entries.
        beginRecording(input.getSeed());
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
        // If the last frame noted was 100 and the recording has reached 160, this notes 160; a
        // second hand-over at the same frame adds nothing.
        journal::appendFrameEntry(journalPending, frameReached);
        frameJournaled = frameReached;
    }
    if (journalPending.empty())
        return;
    if (journaling)
        journal->appendEntries(std::move(journalPending));
    // A moved-from string has unspecified content, so it is emptied explicitly. With no journal
    // open, this drops the entries.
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
        // Swapping frees the memory, which clear() may keep. The checkpoints and `journaling` stay
        // as they are for a save() that follows the stop.
        std::string().swap(recordedStream);
        handOverJournal();
        return;
    }
    if (!recording)
        beginRecording(input.getSeed());
    const std::uint32_t frame = input.getFrame();
    frameReached = frame;
    // Checkpoints carry no step number: verify() derives it from their position, so none may be
    // left out.
    if (inProgress.checkpointAt(frame)) {
        inProgress.checkpoints.push_back(checkpointOf(engine.topState()));
        if (journaling)
            journal::appendCheckpointEntry(journalPending, inProgress.checkpoints.back());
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
    // An empty directory turns saving off. One that cannot be made stays set, so later saves still
    // try it.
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
    Replay replay = inProgress;
    replay.stream = stream;
    replay.digest = game.digest(state);
    // A recording stopped between steps, whose last step wrote a record,
    // took a checkpoint that no playback reaches.
    const std::uint64_t playbackSteps = DemoStream::walk(stream, [](const DemoStream::Entry&) {}).steps;
    // With 5 checkpoints taken and 4 reachable, the last is dropped; the minimum keeps resize()
    // from padding the list with empty ones.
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
    // Cleared after the hand-over, which would otherwise drop the pending entries. The next
    // beginRecording() then no longer takes this journal for an unsaved one.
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
    // Without the stream's beginning, recordedStream could not be played back.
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
    // save() has made the writer if there was none. Returning true means a save was made or tried;
    // a failure shows only in the log.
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
    // Leaves `saved` empty, so each path is returned once.
    paths.swap(saved);
    return paths;
}

// Callers make sure that the journal exists. An outcome with a path succeeded; without one, its
// journal name tells whether anything is left to recover.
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

} // namespace Korvex
