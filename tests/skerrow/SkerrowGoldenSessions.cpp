/*
 * Plays scripted sessions of the game headlessly and boils each down to a GoldenOutcome: stream,
 * seed, step count, final digest and a running hash of the digests. recordSession produces the
 * outcome by driving the controls, replayStream by playing a stream back, and describe turns
 * either into one line of text. Both sides must count and hash the same steps, since their lines
 * are compared with the same kept text.
 */
#include "SkerrowGoldenSessions.hpp"

#include "WorldDigest.hpp"

#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace SkerrowTest {
namespace {

// Continues the hash from its current value, so the order of the digests matters as well as their
// contents; the caller starts it at fnvBasis.
void fold(std::uint64_t& hash, const std::string& bytes)
{
    for (const char c : bytes) {
        // Where char is signed, a byte above 0x7f would sign-extend and flip the upper bits too;
        // the cast keeps the hash the same on every platform.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
}

constexpr std::uint64_t fnvBasis = 0xcbf29ce484222325ull;

// Integers only: a session is the same on every machine.
int triangle(int step, int period, int amplitude)
{
    // With period 240 and amplitude 1100, step 0 gives -550, step 60 gives 0 and step 120 the
    // peak, 550.
    const int phase = step % period;
    const int half = period / 2;
    return (phase < half ? phase : period - phase) * 2 * amplitude / period - amplitude / 2;
}

} // namespace

// Each session needs its own line in the kept list and its own stream file, as the tests compare
// the counts and look both up by name.
std::vector<GoldenSession> goldenSessions()
{
    std::vector<GoldenSession> sessions;

    // A dogfight with the first wave: flying a loop of the four directions,
    // the pointer sweeping the arena, fire in bursts, until the last life.
    GoldenSession dogfight;
    dogfight.name = "skerrow-dogfight";
    dogfight.seed = 0x5eed00000000d06full;
    dogfight.steps = 40 * 60;
    dogfight.script = [](int step, Skerrow::Controls& controls) {
        static const signed char across[] = {1, 0, -1, 0, 0};
        static const signed char down[] = {0, 1, 0, -1, 0};
        // 45 steps a leg: right, down, left, up, then one leg without steering, so the loop
        // repeats every 225 steps.
        const int leg = step / 45 % 5;
        controls.across = across[leg];
        controls.down = down[leg];
        controls.fire = step % 40 < 28;
        controls.pointer = {640 + triangle(step, 240, 1100), 360 + triangle(step + 60, 180, 620)};
    };
    sessions.push_back(dogfight);

    // A swarm from the start, fire held, the pointer leaping now and then out
    // of the window and back, until the last life.
    GoldenSession swarm;
    swarm.name = "skerrow-swarm";
    swarm.seed = 0x5eed00000005a7a5ull;
    swarm.options.swarm = 60;
    swarm.steps = 20 * 60;
    swarm.script = [](int step, Skerrow::Controls& controls) {
        controls.across = static_cast<signed char>(step / 60 % 3 - 1);
        controls.down = static_cast<signed char>(step / 90 % 3 - 1);
        controls.fire = true;
        controls.pointer =
            step % 300 < 10 ? sf::Vector2i(-50, 900) : sf::Vector2i(step * 7 % 1280, 200 + step % 320);
    };
    sessions.push_back(swarm);
    return sessions;
}

GoldenOutcome recordSession(const GoldenSession& session)
{
    Skerrow::HeadlessSkerrow game(session.options);
    GoldenOutcome outcome;
    bool stopped = false;
    game.state().setOnRecordingStopped([&](const std::string& stream, std::uint64_t seed) {
        outcome.stream = stream;
        outcome.seed = seed;
        // Taken inside the callback, so it is the world as the recording stopped, not as the rest
        // of that step leaves it.
        outcome.digest = game.state().digest();
        stopped = true;
    });
    const std::uint64_t seed = session.seed;
    game.engine().getInputManager().setSeedSource([seed] { return seed; });
    outcome.path = fnvBasis;
    game.controls.fire = true;
    // Step -1 is the tap of fire that begins the game. The script does not run for it, but it is
    // counted and hashed, so 2400 scripted steps give at most 2401.
    for (int step = -1; step < session.steps && !stopped; ++step) {
        if (step >= 0)
            session.script(step, game.controls);
        game.step();
        // The step that wrecks the craft is the game's last, and is simulated.
        const Skerrow::SkerrowState::Phase phase = game.state().getPhase();
        if (phase != Skerrow::SkerrowState::Phase::playing && phase != Skerrow::SkerrowState::Phase::over)
            break;
        ++outcome.steps;
        fold(outcome.path, game.state().digest());
        if (phase == Skerrow::SkerrowState::Phase::over)
            break;
    }
    // Held controls are cleared so that only the new game key acts. This closing step is neither
    // counted nor hashed.
    game.controls = Skerrow::Controls();
    game.controls.newGame = true;
    game.step();
    if (!stopped)
        throw std::runtime_error("the recording of " + session.name + " never stopped");
    return outcome;
}

GoldenOutcome replayStream(const std::string& stream, std::uint64_t seed, const Skerrow::Options& options)
{
    Skerrow::HeadlessSkerrow game(options);
    GoldenOutcome outcome;
    outcome.seed = seed;
    outcome.path = fnvBasis;
    const auto foldWorld = [&](std::uint64_t) { fold(outcome.path, game.state().digest()); };
    outcome.steps = game.replay(stream, seed, foldWorld).steps;
    outcome.digest = game.state().digest();
    return outcome;
}

// The whole text is compared, so any change of format breaks every kept line. The step count needs
// std::dec, as std::hex stays in force.
std::string describe(const GoldenOutcome& outcome)
{
    std::ostringstream text;
    text << "seed 0x" << std::hex << std::setw(16) << std::setfill('0') << outcome.seed << std::dec << ", "
         << outcome.steps << " steps, world " << Skerrow::describeDigest(outcome.digest) << ", path "
         << std::hex << std::setw(16) << std::setfill('0') << outcome.path;
    return text.str();
}

} // namespace SkerrowTest
