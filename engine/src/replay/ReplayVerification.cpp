#include <Korvex/ReplayService.hpp>

#include <Korvex/DemoStream.hpp>
#include <Korvex/Engine.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/PrintableText.hpp>
#include <Korvex/ReplayPlayer.hpp>

#include <boost/filesystem.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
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
    // Only for a replay of parts: one without verifies, and reads, as ever.
    if (!result.replay.parts.empty())
        object["differsIn"] = result.differsIn;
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

// A replay longer than the service plays.
class StepLimitExceeded : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Names as a person reads them: "drones, shots".
std::string partNames(const std::vector<std::string>& parts)
{
    std::string names;
    for (const std::string& part : parts)
        names += (names.empty() ? "" : ", ") + printableText(part);
    return names;
}

// The parts whose digests differ between two checkpoints of `parts`.
std::vector<std::string> differingParts(const std::vector<std::string>& parts, const std::string& stored,
                                        const std::string& played)
{
    std::vector<std::string> differing;
    const auto storedParts = ReplayFile::splitParts(stored, parts.size());
    const auto playedParts = ReplayFile::splitParts(played, parts.size());
    if (!storedParts || !playedParts)
        return differing;
    for (std::size_t i = 0; i < parts.size(); ++i)
        if ((*storedParts)[i] != (*playedParts)[i])
            differing.push_back(parts[i]);
    return differing;
}

} // namespace

std::uint64_t ReplayService::checkPlayable(const Replay& replay, const std::string& file) const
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
    // Checkpoints of parts are compared part by part, which needs the game to
    // name the same ones; a replay without parts is compared whole, and the
    // names matter only when there are checkpoints to compare.
    if (!replay.checkpoints.empty() && !replay.parts.empty() && replay.parts != game.parts)
        throw std::runtime_error(name + ": its checkpoints hold the parts " + partNames(replay.parts) + "; " +
                                 game.name + " names " +
                                 (game.parts.empty() ? std::string("none") : partNames(game.parts)));
    // Checked against the game's own bindings: a stream naming anything else
    // would end the playback in a lookup error half-way. They are bound on an
    // input manager of their own, without an engine or a state of the game.
    InputManager bound;
    game.bind(bound);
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
    checkPlayable(replay, path);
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
    std::optional<ReplayPlayer> player;
    try {
        steps = checkPlayable(replay, result.file);
        player.emplace(game, replay.stream, replay.seed);
    } catch (const std::exception& error) {
        result.status = Verification::Status::bad;
        result.message = error.what();
        result.overStepLimit = dynamic_cast<const StepLimitExceeded*>(&error) != nullptr;
        return result;
    }

    // The steps follow one another, so the next checkpoint's step is all
    // there is to look out for (cheaper than asking checkpointAt() each step).
    std::size_t next = 0;
    // The stream's steps as checked above, with the step that begins the
    // playback and the one it runs out in.
    player->setStepLimit(steps + 2);
    player->playToEnd([&](std::uint64_t step) {
        if (next == replay.checkpoints.size() || step != replay.checkpointStep(next))
            return;
        State& state = player->engine().topState();
        const std::string checkpoint = replay.parts.empty() ? game.digest(state) : checkpointOf(state);
        if (checkpoint == replay.checkpoints[next]) {
            ++result.checkpointsAgreeing;
            if (!result.differsAtStep)
                result.agreesThroughStep = step;
        } else if (!result.differsAtStep) {
            result.differsAtStep = step;
            result.differsIn = differingParts(replay.parts, replay.checkpoints[next], checkpoint);
        }
        ++next;
    });
    result.steps = player->getSteps();
    result.endDigest = game.digest(player->engine().topState());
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
    result.message =
        agree ? "matches"
              : (replay.digest.empty() && !replay.recovered ? "no digest stored" : "does not match");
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

std::vector<Verification>
ReplayService::verifyFiles(const std::vector<std::string>& paths,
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
