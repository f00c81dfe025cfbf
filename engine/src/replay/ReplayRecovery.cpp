#include <Korvex/ReplayService.hpp>

#include <Korvex/DemoStream.hpp>
#include <Korvex/Engine.hpp>
#include <Korvex/PrintableText.hpp>

#include "platform/FileLock.hpp"
#include "replay/FileNamePrefix.hpp"
#include "replay/format/JournalFile.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <stdexcept>

namespace Korvex {
namespace {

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

// What recovery looks at in a directory, each kind in name order.
struct DirectoryContents {
    std::vector<std::string> partials;  // temporary files of unfinished saves
    std::vector<std::string> journals;  // journals of recordings
    std::vector<std::string> replays;   // replay files
    std::vector<std::string> creations; // files a program was creating
};

DirectoryContents contentsOf(const std::string& directory)
{
    namespace fs = boost::filesystem;
    DirectoryContents found;
    boost::system::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::string path = entry->path().string();
        if (isPartial(name))
            found.partials.push_back(path);
        else if (endsWith(name, journal::extension))
            found.journals.push_back(path);
        else if (endsWith(name, ReplayFile::extension))
            found.replays.push_back(path);
        else if (platform::isCreationName(name))
            found.creations.push_back(path);
    }
    for (std::vector<std::string>* kind :
         {&found.partials, &found.journals, &found.replays, &found.creations})
        std::sort(kind->begin(), kind->end());
    return found;
}

// The replays of a directory, to tell a leftover that is saved already (the
// program ended between saving and removing it) from one that is not: their
// fixed parts only, so that a directory of long replays costs the memory of
// one.
std::vector<SavedReplay> savedReplaysOf(const std::vector<std::string>& replays)
{
    std::vector<SavedReplay> saved;
    for (const std::string& path : replays) {
        try {
            const ReplayHead head = ReplayFile::readHead(path);
            saved.push_back(savedReplay(path, head.replay, head.streamLength));
        } catch (const std::exception&) {
            // Not ours to judge here: verify reports broken replays.
        }
    }
    return saved;
}

// An empty file left under its creation name by a program killed between
// creating a file and naming it. One still at it holds the lock, and gives
// it its name within moments: a minute's wait is ample.
void removeAbandonedCreation(const std::string& path)
{
    namespace fs = boost::filesystem;
    platform::FileLock lock;
    if (lock.take(path) != platform::FileLock::Taken::locked)
        return;
    boost::system::error_code error;
    const std::time_t changed = fs::last_write_time(path, error);
    if (!error && fs::file_size(path, error) == 0 && !error && std::time(nullptr) - changed > 60)
        fs::remove(path, error);
}

// A leftover read as a replay, and the bytes of its stream the leftover
// itself holds (what a replay must begin with to hold it all).
struct LeftoverReplay {
    Replay replay;
    std::size_t held = 0;
};

// A journal: the recording up to the last step it says was reached.
LeftoverReplay readJournal(std::string bytes, const std::string& file)
{
    journal::Recovered recovered = journal::recover(bytes, file);
    return {std::move(recovered.replay), recovered.journaledBytes};
}

// The temporary file of a save that was cut off between writing and
// naming: a whole replay file, or nothing.
LeftoverReplay readUnfinishedSave(std::string bytes, const std::string& file)
{
    LeftoverReplay read;
    read.replay = ReplayFile::decode(std::move(bytes), file);
    ReplayFile::checkSteps(read.replay,
                           DemoStream::walk(read.replay.stream, [](const DemoStream::Entry&) {}).steps, file);
    read.held = read.replay.stream.size();
    return read;
}

// The course every leftover takes, through the directory's replays so far.
class Recoverer {
  public:
    Recoverer(std::string directory, std::vector<SavedReplay> saved)
        : into(std::move(directory)), replays(std::move(saved))
    {
    }

    std::optional<Recovery> recoverJournal(const std::string& path) { return recover(path, readJournal); }
    std::optional<Recovery> recoverUnfinishedSave(const std::string& path)
    {
        return recover(path, readUnfinishedSave);
    }

  private:
    using Reader = LeftoverReplay (*)(std::string bytes, const std::string& file);

    // Empty when the leftover went meanwhile (saved and removed by its
    // writer).
    std::optional<Recovery> recover(const std::string& leftover, Reader read)
    {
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
            return std::nullopt;
        }
        std::string bytes;
        try {
            bytes = ReplayFile::readBytes(leftover);
        } catch (const std::exception& problem) {
            result.message =
                "Cannot recover " + quotedPath(leftover) + ": " + problem.what() + "; left it as it is";
            return result;
        }
        LeftoverReplay held;
        try {
            held = read(std::move(bytes), leftover);
        } catch (const std::exception& problem) {
            return moveAside(std::move(result), problem.what());
        }
        if (const std::optional<std::string> holder = holderOf(held.replay, held.held, replays))
            return removeSaved(std::move(result), *holder);
        return saveRecovered(std::move(result), std::move(held.replay));
    }

    // Kept for a person to look at, under a name nothing picks up again.
    static Recovery moveAside(Recovery result, const std::string& problem)
    {
        namespace fs = boost::filesystem;
        const std::string& leftover = result.leftover;
        boost::system::error_code error;
        std::string aside = leftover + ".unusable";
        for (int n = 2; fs::exists(aside, error) && n < 1000; ++n)
            aside = leftover + ".unusable_" + std::to_string(n);
        fs::rename(leftover, aside, error);
        if (error) {
            result.message = "Cannot move aside " + quotedPath(leftover) + ", which holds nothing usable (" +
                             problem + "): " + error.message();
            return result;
        }
        result.outcome = Recovery::Outcome::movedAside;
        result.replay = aside;
        result.message = quotedPath(leftover) + " holds nothing usable (" + problem +
                         "); moved it aside to " + quotedPath(aside);
        return result;
    }

    // A replay of the directory holds it all already.
    static Recovery removeSaved(Recovery result, const std::string& holder)
    {
        const std::string& leftover = result.leftover;
        boost::system::error_code error;
        boost::filesystem::remove(leftover, error);
        if (error) {
            result.message = "Cannot remove " + quotedPath(leftover) + ", already saved as " +
                             quotedPath(holder) + ": " + error.message();
            return result;
        }
        result.outcome = Recovery::Outcome::alreadySaved;
        result.replay = holder;
        result.message =
            quotedPath(leftover) + " was saved already as " + quotedPath(holder) + "; removed it";
        return result;
    }

    Recovery saveRecovered(Recovery result, Replay replay)
    {
        const std::string& leftover = result.leftover;
        replay.recovered = true;
        try {
            result.replay = ReplayFile::save(into, fileNamePrefix(replay.game), replay);
        } catch (const std::exception& problem) {
            result.message =
                "Cannot recover " + quotedPath(leftover) + ": " + problem.what() + "; left it as it is";
            return result;
        }
        replays.push_back(savedReplay(result.replay, replay, replay.stream.size()));
        // Only now that the replay is on the disk does the leftover go.
        boost::system::error_code error;
        boost::filesystem::remove(leftover, error);
        result.outcome = Recovery::Outcome::recovered;
        const std::uint64_t steps = DemoStream::walk(replay.stream, [](const DemoStream::Entry&) {}).steps;
        result.message = "Recovered replay " + quotedPath(result.replay) + " from " + quotedPath(leftover) +
                         " (" + std::to_string(steps) + " steps, " +
                         std::to_string(replay.checkpoints.size()) + " checkpoints)" +
                         (error ? "; cannot remove the leftover: " + error.message() : "");
        return result;
    }

    std::string into;
    std::vector<SavedReplay> replays;
};

} // namespace

std::vector<Recovery> ReplayService::recover(const std::string& directory,
                                             const std::function<void(const Recovery&)>& each)
{
    const DirectoryContents found = contentsOf(directory);
    for (const std::string& path : found.creations)
        removeAbandonedCreation(path);
    std::vector<Recovery> results;
    if (found.partials.empty() && found.journals.empty())
        return results;
    Recoverer recoverer(directory, savedReplaysOf(found.replays));
    const auto tell = [&](std::optional<Recovery> result) {
        if (!result)
            return;
        results.push_back(std::move(*result));
        if (each)
            each(results.back());
    };
    for (const std::string& path : found.partials)
        tell(recoverer.recoverUnfinishedSave(path));
    for (const std::string& path : found.journals)
        tell(recoverer.recoverJournal(path));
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

} // namespace Korvex
