#include "TallowinReplays.hpp"

#include "DemoInputs.hpp"
#include "HeadlessDemo.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayReport.hpp>
#include <Korvex/ReplayViewer.hpp>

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

// Where there is no keyboard to read: no window, or a replay checked before
// the demo starts.
void bindNothingHeld(Korvex::InputManager& input)
{
    static const DemoKeys nothingHeld;
    bindScriptedInputs(input, nothingHeld);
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
    game.bind = bindNothingHeld;
    game.start = [](Korvex::Engine& engine) -> Korvex::State& {
        if (engine.isHeadless())
            bindNothingHeld(engine.getInputManager());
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
    Korvex::VerifyRequest asked;
    asked.paths = request.paths;
    asked.json = request.json;
    asked.maxSteps = request.maxSteps;
    asked.program = "tallowin";
    asked.digestLabel = "ball";
    return Korvex::verifyReplays(replayGame(), asked, out, error);
}

std::string usage(const std::string& program)
{
    return "usage: " + program +
           " [--save-replays DIR] [--play FILE] [--show-inputs]\n"
           "       " +
           program +
           " --verify [--json] [--max-steps N] FILE|DIR...\n"
           "\n"
           "  --save-replays DIR  save every recording that SPACE stops into DIR as a replay file\n"
           "  --play FILE         start by playing the replay FILE, then go on as usual\n"
           "  --show-inputs       show the inputs and their values from the start (F1 toggles)\n"
           "  --verify FILE|DIR...\n"
           "                      no window: replay each FILE, and every *.replay in each DIR, as\n"
           "                      fast as possible and check it at every checkpoint and where the\n"
           "                      ball ends against the file's digests (exit 0 all match,\n"
           "                      1 a mismatch, 2 a bad file or none found, 3 unchecked:\n"
           "                      a recovered replay with no checkpoint, nothing compared)\n"
           "  --json              with --verify: one JSON document instead of lines\n"
           "  --max-steps N       with --verify: refuse, before replaying, a replay that would\n"
           "                      run more than N steps, N 1 or more (default: one day at\n"
           "                      its step rate)\n"
           "  --help              this text\n"
           "\n"
           "The logging switches -v, --verbose, --v=N, -vmodule=..., --default-log-file=...\n"
           "and --logging-flags=N work as well. Unknown switches exit with status 2.\n";
}

Korvex::GameProgram gameProgram()
{
    Korvex::GameProgram program;
    program.name = "tallowin";
    program.usage = usage("tallowin");
    program.game = [](const Korvex::GameCommandLine&) { return replayGame(); };
    program.title = "Marrowfen";
    program.size = {800, 600};
    program.digestLabel = "ball";
    // Each recording is saved through the state that stopped it, never a
    // destroyed one, and then watched: the demo plays it back at once.
    program.hook = [](Korvex::State& state, Korvex::ReplayService& replays, Korvex::ReplayViewer& viewer) {
        demoState(state).setOnRecordingStopped(
            [&replays, &viewer, &state](const std::string& stream, sf::Vector2f) {
                replays.save(stream, state);
                viewer.watch(stream, state.getEngine()->getInputManager().getSeed());
            });
    };
    return program;
}

} // namespace Tallowin
