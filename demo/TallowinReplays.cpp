#include "TallowinReplays.hpp"

#include "DemoInputs.hpp"
#include "HeadlessDemo.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/PrintableText.hpp>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Tallowin {
namespace {

constexpr unsigned int stepsPerSecond = 60;

void putBits(std::string& out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

float bitsAt(const std::string& in, std::size_t at)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TallowinState& demoState(Korvex::State& state)
{
    return static_cast<TallowinState&>(state);
}

// A step as the time it ends at: "0:21.000".
std::string timeText(std::uint64_t step, std::uint32_t rate)
{
    const std::uint64_t millis = step * 1000 / rate;
    std::ostringstream text;
    text << millis / 60000 << ':' << std::setw(2) << std::setfill('0') << millis / 1000 % 60 << '.'
         << std::setw(3) << millis % 1000;
    return text.str();
}

std::string stepText(std::uint64_t step, std::uint32_t rate)
{
    return "step " + std::to_string(step) + " (" + timeText(step, rate) + ")";
}

std::string digestText(const std::string& digest)
{
    const std::optional<sf::Vector2f> ball = ballOfDigest(digest);
    return ball ? positionText(*ball) : "(none)";
}

// Where the checkpoints stand, when there are any to tell of.
std::string checkpointsText(const Korvex::Verification& result)
{
    const Korvex::Replay& replay = result.replay;
    if (result.differsAtStep)
        return "agrees through " + stepText(*result.agreesThroughStep, replay.stepsPerSecond) + "; differs at " +
               stepText(*result.differsAtStep, replay.stepsPerSecond);
    if (result.checkpoints == 0)
        return "";
    return std::to_string(result.checkpoints) + " checkpoints, every " +
           std::to_string(replay.checkpointInterval) + " steps, agree";
}

// What another build changed, its names as the file holds them.
std::string buildWarning(const Korvex::Verification& result)
{
    return "warning: recorded by another build: " + Korvex::printableText(result.buildDifferences);
}

void writeWhole(const Korvex::Verification& result, std::ostream& out, std::ostream& error)
{
    const Korvex::Replay& replay = result.replay;
    if (result.status == Korvex::Verification::Status::bad) {
        error << "tallowin: " << result.message << (result.overStepLimit ? "; --max-steps N raises it" : "")
              << '\n';
        return;
    }
    out << "replay: " << Korvex::printableName(result.file) << " (" << Korvex::printableText(replay.game)
        << ", " << replay.stepsPerSecond << " steps per second, " << result.streamBytes
        << " bytes of stream)\n";
    if (!result.buildDifferences.empty())
        out << buildWarning(result) << '\n';
    out << "steps: " << result.steps << '\n';
    const std::string checkpoints = checkpointsText(result);
    if (!checkpoints.empty())
        out << "checkpoints: " << checkpoints << '\n';
    out << "ball: " << digestText(result.endDigest) << '\n';
    if (replay.digest.empty() && replay.recovered) {
        if (result.differsAtStep)
            out << "recovered: no end digest; a checkpoint differs\n";
        else if (result.status == Korvex::Verification::Status::unchecked)
            out << "recovered: no end digest and no checkpoint; unchecked: nothing was compared\n";
        else
            out << "recovered: no end digest; " << result.checkpointsAgreeing << " checkpoints agree\n";
        return;
    }
    if (replay.digest.empty()) {
        out << "digest: none stored; nothing to compare with\n";
        return;
    }
    out << "digest: " << digestText(replay.digest) << (result.endMatches ? ", matches" : ", does not match")
        << '\n';
}

void writeLine(const Korvex::Verification& result, std::ostream& out)
{
    out << Korvex::printableName(result.file) << ": ";
    switch (result.status) {
    case Korvex::Verification::Status::bad:
        out << "bad: " << result.message << '\n';
        return;
    case Korvex::Verification::Status::match:
        out << "match";
        break;
    case Korvex::Verification::Status::mismatch:
        out << "mismatch (" << result.message << ")";
        break;
    case Korvex::Verification::Status::unchecked:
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
        text += (text.empty() ? "" : ", ") + Korvex::printableName(path);
    return text;
}

// A leftover is a replay still to be made: a check of the directory has
// not seen it, and is told so, with the way to make it.
void writeLeftover(const Korvex::Leftover& leftover, std::ostream& error)
{
    error << "tallowin: " << Korvex::printableName(leftover.file)
          << ": left by a recording that did not end, not verified; "
          << Korvex::printableName(leftover.command)
          << " (or tallowin --save-replays with that directory) turns it into a replay\n";
}

} // namespace

const std::string gameName = "Tallowin";
const std::string gameVersion = "0.1.0";

std::string ballDigest(sf::Vector2f ball)
{
    std::string digest;
    putBits(digest, ball.x);
    putBits(digest, ball.y);
    return digest;
}

std::optional<sf::Vector2f> ballOfDigest(const std::string& digest)
{
    if (digest.size() != 8)
        return std::nullopt;
    return sf::Vector2f(bitsAt(digest, 0), bitsAt(digest, 4));
}

std::string positionText(sf::Vector2f position)
{
    std::ostringstream out;
    out << std::setprecision(9) << '(' << position.x << ", " << position.y << ')';
    return out.str();
}

Korvex::ReplayGame replayGame()
{
    Korvex::ReplayGame game;
    game.name = gameName;
    game.version = gameVersion;
    game.stepsPerSecond = stepsPerSecond;
    game.checkpointInterval = stepsPerSecond;
    game.start = [](Korvex::Engine& engine) -> Korvex::State& {
        static const DemoKeys nothingHeld;
        if (engine.isHeadless())
            bindScriptedInputs(engine.getInputManager(), nothingHeld);
        else
            bindDemoInputs(engine.getInputManager());
        return *engine.pushState<TallowinState>();
    };
    game.play = [](Korvex::State& state, const std::string& stream, std::uint64_t seed) {
        demoState(state).playStream(stream, seed);
    };
    game.digest = [](Korvex::State& state) {
        const Korvex::TransformComponent& ball = demoState(state).getBallTransform();
        return ballDigest(ball.position + ball.positionDelta);
    };
    game.describe = [](const std::string& digest) {
        const std::optional<sf::Vector2f> ball = ballOfDigest(digest);
        if (!ball)
            throw std::runtime_error("a digest of " + std::to_string(digest.size()) +
                                     " bytes; the demo's hold the ball's position in 8");
        return positionText(*ball);
    };
    return game;
}

int verifyReplays(const VerifyRequest& request, std::ostream& out, std::ostream& error)
{
    Korvex::ReplayService service(replayGame());
    if (request.maxSteps != 0)
        service.setStepLimit(request.maxSteps);
    const std::vector<std::string> files = Korvex::ReplayService::replayFiles(request.paths);
    const std::vector<Korvex::Leftover> leftovers = Korvex::ReplayService::leftovers(request.paths);
    if (!request.json)
        for (const Korvex::Leftover& leftover : leftovers)
            writeLeftover(leftover, error);
    // A check that found nothing to check must not pass for one that passed.
    if (files.empty()) {
        error << "tallowin: no replay found in " << pathsText(request.paths) << '\n';
        if (request.json)
            out << Korvex::ReplayService::json({}, leftovers) << '\n';
        out.flush();
        return 2;
    }
    const bool whole = files.size() == 1 && request.paths.size() == 1 && files.front() == request.paths.front();

    const std::vector<Korvex::Verification> results =
        service.verifyFiles(request.paths, [&](const Korvex::Verification& result) {
            if (request.json)
                return;
            if (whole)
                writeWhole(result, out, error);
            else
                writeLine(result, out);
        });
    const Korvex::VerificationTotals totals = Korvex::ReplayService::totals(results);
    if (request.json)
        out << (whole ? Korvex::ReplayService::json(results.front())
                      : Korvex::ReplayService::json(results, leftovers))
            << '\n';
    else if (!whole)
        out << totals.all() << " verified: " << totals.match << " match, " << totals.mismatch << " mismatch, "
            << totals.bad << " bad, " << totals.unchecked << " unchecked\n";
    out.flush();
    if (!out) {
        error << "tallowin: the output could not be written\n";
        return 2;
    }
    return totals.exitStatus();
}

} // namespace Tallowin
