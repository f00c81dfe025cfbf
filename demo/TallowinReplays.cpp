/*
 * Describes the demo to the engine's replay code and builds the program around that description.
 * replayGame() gathers the callbacks: inputs are bound, the state is pushed, a stream is handed to
 * it, and the ball's position is packed into a digest that can be turned back into text.
 * verifyReplays() and gameProgram() both use this description, so checking a file and playing it
 * share the same start, step rate and digest. The program's hook also saves and shows each
 * recording when it stops.
 */
#include "TallowinReplays.hpp"

#include "DemoInputs.hpp"
#include "HeadlessDemo.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/LittleEndian.hpp>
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
    // Copies the bit pattern; a numeric conversion to the integer would cut 400.5 down to 400.
    std::memcpy(&bits, &value, sizeof bits);
    Korvex::littleEndian::append<4>(out, bits);
}

// The caller must make sure that four bytes exist from `at` on; ballOfDigest() does so by testing
// the size first.
float bitsAt(const std::string& in, std::size_t at)
{
    const std::uint32_t bits = Korvex::littleEndian::load<std::uint32_t>(in.data() + at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TallowinState& demoState(Korvex::State& state)
{
    // The cast is not checked at run time: it holds because the game's start callback pushes a
    // TallowinState.
    return static_cast<TallowinState&>(state);
}

// Where there is no keyboard to read: no window, or a replay checked before
// the demo starts.
void bindNothingHeld(Korvex::InputManager& input)
{
    // Static because the bound readers keep a reference to it and are called after this function
    // has returned.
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
    // At the stream's default of six digits, 848.474365 would print as 848.474 and close positions
    // would look equal.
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
        // The committed position lacks the step's own movement: at x = 400 with a delta of 10, the
        // digest holds 410.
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
    // The engine's result is returned unchanged, so the exit codes listed in gameProgram()'s usage
    // text are decided there.
    return Korvex::verifyReplays(replayGame(), asked, out, error);
}

Korvex::GameProgram gameProgram()
{
    Korvex::GameProgram program;
    program.name = "tallowin";
    program.usage.saveReplays = "save every recording that SPACE stops into DIR as a replay file";
    program.usage.verify = "no window: replay each FILE, and every *.replay in each DIR, as\n"
                           "fast as possible and check it at every checkpoint and where the\n"
                           "ball ends against the file's digests (exit 0 all match,\n"
                           "1 a mismatch, 2 a bad file or none found, 3 unchecked:\n"
                           "a recovered replay with no checkpoint, nothing compared)";
    program.game = [](const Korvex::GameCommandLine&) { return replayGame(); };
    program.title = "Marrowfen";
    program.size = {800, 600};
    program.digestLabel = "ball";
    // Each recording is saved through the state that stopped it, never a
    // destroyed one, and then watched: the demo plays it back at once.
    program.hook = [](Korvex::State& state, Korvex::ReplayService& replays, Korvex::ReplayViewer& viewer) {
        // The callback is stored in the state and captures references, so the replay service and
        // the viewer must live for as long as it can be called.
        demoState(state).setOnRecordingStopped(
            [&replays, &viewer, &state](const std::string& stream, sf::Vector2f) {
                replays.save(stream, state);
                // The state calls this after stopping the recording and before starting its own
                // playback, so the seed is read before that playback begins.
                viewer.watch(stream, state.getEngine()->getInputManager().getSeed());
            });
    };
    return program;
}

} // namespace Tallowin
