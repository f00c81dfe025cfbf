/*
 * Verifies the replays a request names and reports on them as text or JSON. verifyReplays() leaves
 * the checking to ReplayService and prints from its callback: at length when the request names
 * exactly one file, otherwise one line for each result and a total at the end. With JSON the
 * callback prints nothing, and a single document follows once the results are in. A request that
 * yields no file, or whose output cannot be written, returns 2.
 */
#include <Korvex/ReplayReport.hpp>

#include <Korvex/PrintableText.hpp>
#include <Korvex/TimeText.hpp>

#include <stdexcept>

namespace Korvex {
namespace {

// A step with the time it ends at: "step 1260 (0:21.000)".
std::string stepText(std::uint64_t step, std::uint32_t rate)
{
    return "step " + std::to_string(step) + " (" + durationText(step, rate, 3) + ")";
}

// A digest as the game describes it; "(none)" for one it cannot.
std::string digestText(const ReplayGame& game, const std::string& digest)
{
    // Describing is optional for a game, and an empty digest means none was stored or reached, so
    // neither gets as far as the call.
    if (!game.describe || digest.empty())
        return "(none)";
    // A runtime_error is how describe() says it cannot read the digest; an exception of another
    // kind passes on to the caller.
    try {
        return game.describe(digest);
    } catch (const std::runtime_error&) {
        return "(none)";
    }
}

// Where the checkpoints stand, when there are any to tell of.
std::string checkpointsText(const Verification& result)
{
    const Replay& replay = result.replay;
    // A difference outranks the count of checkpoints. It relies on agreesThroughStep being set
    // along with differsAtStep.
    if (result.differsAtStep) {
        std::string parts;
        // The first part brings " in ", the later ones a comma: "ball" and "score" give " in ball,
        // score", and an empty list adds nothing.
        for (const std::string& part : result.differsIn)
            parts += (parts.empty() ? " in " : ", ") + printableText(part);
        return "agrees through " + stepText(*result.agreesThroughStep, replay.stepsPerSecond) +
               "; differs at " + stepText(*result.differsAtStep, replay.stepsPerSecond) + parts;
    }
    if (result.checkpoints == 0)
        return "";
    return std::to_string(result.checkpoints) + " checkpoints, every " +
           std::to_string(replay.checkpointInterval) + " steps, agree";
}

// What another build changed, its names as the file holds them.
std::string buildWarning(const Verification& result)
{
    return "warning: recorded by another build: " + printableText(result.buildDifferences);
}

// The long report on a single replay. Its digest lines end in one of three ways: a recovered
// replay without an end digest, another replay without one, or a comparison of the stored digest
// with the one reached.
void writeWhole(const ReplayGame& game, const VerifyRequest& request, const Verification& result,
                std::ostream& out, std::ostream& error)
{
    const Replay& replay = result.replay;
    // A bad replay puts its reason on the error stream and nothing on out, unlike writeLine(),
    // where it keeps its place in the list. Only a refusal for length gets the hint about
    // --max-steps.
    if (result.status == Verification::Status::bad) {
        error << request.program << ": " << result.message
              << (result.overStepLimit ? "; --max-steps N raises it" : "") << '\n';
        return;
    }
    out << "replay: " << printableName(result.file) << " (" << printableText(replay.game) << ", "
        << replay.stepsPerSecond << " steps per second, " << result.streamBytes << " bytes of stream)\n";
    if (!result.buildDifferences.empty())
        out << buildWarning(result) << '\n';
    out << "steps: " << result.steps << '\n';
    const std::string checkpoints = checkpointsText(result);
    if (!checkpoints.empty())
        out << "checkpoints: " << checkpoints << '\n';
    out << request.digestLabel << ": " << digestText(game, result.endDigest) << '\n';
    // A recovered replay may lack an end digest, and then its checkpoints alone decide. The
    // difference is asked for first, so that the count of agreeing checkpoints is printed only
    // when none differs. A recovered replay that does have a digest goes on to the comparison
    // below.
    if (replay.digest.empty() && replay.recovered) {
        if (result.differsAtStep)
            out << "recovered: no end digest; a checkpoint differs\n";
        else if (result.status == Verification::Status::unchecked)
            out << "recovered: no end digest and no checkpoint; unchecked: nothing was compared\n";
        else
            out << "recovered: no end digest; " << result.checkpointsAgreeing << " checkpoints agree\n";
        return;
    }
    if (replay.digest.empty()) {
        out << "digest: none stored; nothing to compare with\n";
        return;
    }
    // endMatches is used only here, where there is a stored digest to compare with.
    out << "digest: " << digestText(game, replay.digest)
        << (result.endMatches ? ", matches" : ", does not match") << '\n';
}

// The short report, one line to a replay, for example "a: match, 1260 steps; 21 checkpoints, every
// 60 steps, agree". A bad one ends after its message, without steps or checkpoints.
void writeLine(const Verification& result, std::ostream& out)
{
    out << printableName(result.file) << ": ";
    switch (result.status) {
    case Verification::Status::bad:
        out << "bad: " << result.message << '\n';
        return;
    case Verification::Status::match:
        out << "match";
        break;
    case Verification::Status::mismatch:
        out << "mismatch (" << result.message << ")";
        break;
    case Verification::Status::unchecked:
        out << "unchecked (" << result.message << ")";
        break;
    }
    out << ", " << result.steps << " steps";
    if (result.replay.recovered)
        out << (result.replay.digest.empty() ? ", recovered (no end digest)" : ", recovered");
    const std::string checkpoints = checkpointsText(result);
    if (!checkpoints.empty())
        out << "; " << checkpoints;
    if (!result.buildDifferences.empty())
        out << "; " << buildWarning(result);
    out << '\n';
}

std::string pathsText(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += (text.empty() ? "" : ", ") + printableName(path);
    return text;
}

// A leftover is a replay still to be made: a check of the directory has
// not seen it, and is told so, with the way to make it.
void writeLeftover(const std::string& program, const Leftover& leftover, std::ostream& error)
{
    error << program << ": " << printableName(leftover.file)
          << ": left by a recording that did not end, not verified; " << printableName(leftover.command)
          << " (or " << program << " --save-replays with that directory) turns it into a replay\n";
}

} // namespace

int verifyReplays(const ReplayGame& game, const VerifyRequest& request, std::ostream& out,
                  std::ostream& error)
{
    ReplayService service(game);
    // 0 stands for no limit given, and leaves the service with its own.
    if (request.maxSteps != 0)
        service.setStepLimit(request.maxSteps);
    const std::vector<std::string> files = ReplayService::replayFiles(request.paths);
    const std::vector<Leftover> leftovers = ReplayService::leftovers(request.paths);
    // Told before the check for an empty list, so that a directory holding nothing but leftovers
    // still names them. With JSON they go into the document instead.
    if (!request.json)
        for (const Leftover& leftover : leftovers)
            writeLeftover(request.program, leftover, error);
    // A check that found nothing to check must not pass for one that passed.
    if (files.empty()) {
        // The JSON document is written even with no results, so that whoever parses the output
        // still gets one; the status tells that nothing was checked.
        error << request.program << ": no replay found in " << pathsText(request.paths) << '\n';
        if (request.json)
            out << ReplayService::json({}, leftovers) << '\n';
        out.flush();
        return 2;
    }
    // True only when the one path given is itself the one file found. A directory holding a single
    // replay yields a file with another name than the path, so it gets the line and the total, and
    // in JSON the form for a list.
    const bool whole =
        files.size() == 1 && request.paths.size() == 1 && files.front() == request.paths.front();

    const std::vector<Verification> results =
        service.verifyFiles(request.paths, [&](const Verification& result) {
            if (request.json)
                return;
            if (whole)
                writeWhole(game, request, result, out, error);
            else
                writeLine(result, out);
        });
    const VerificationTotals totals = ReplayService::totals(results);
    // whole means one file was found, so front() relies on verifyFiles() returning a result for
    // it.
    if (request.json)
        out << (whole ? ReplayService::json(results.front()) : ReplayService::json(results, leftovers))
            << '\n';
    else if (!whole)
        out << totals.all() << " verified: " << totals.match << " match, " << totals.mismatch << " mismatch, "
            << totals.bad << " bad, " << totals.unchecked << " unchecked\n";
    // Flushed before the test, as a buffered write may fail only now. A report that was lost then
    // returns 2, whatever the replays' own result was.
    out.flush();
    if (!out) {
        error << request.program << ": the output could not be written\n";
        return 2;
    }
    return totals.exitStatus();
}

} // namespace Korvex
