/*
 * Describes the game to the engine's replay and program services as sets of callbacks. The `game`
 * callback of gameProgram() turns the parsed command line into Options, and replayGame() builds
 * from them the functions that start, play and digest a game. Recorded games go the other way: the
 * hook hands each finished stream to the replay service to save.
 */
#include "SkerrowReplays.hpp"

#include "SkerrowInputs.hpp"
#include "SkerrowState.hpp"
#include "WorldDigest.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayViewer.hpp>

#include <cstdlib>

namespace Skerrow {
namespace {

// The cast is unchecked; it holds because `start` in replayGame() pushes a SkerrowState.
SkerrowState& gameState(Korvex::State& state)
{
    return static_cast<SkerrowState&>(state);
}

// Where there is no keyboard or mouse to read: no window, or a replay
// checked before the game starts.
void bindNothingHeld(Korvex::InputManager& input)
{
    // Static because bindControls() keeps references to it: a plain local would be gone before the
    // first read.
    static const Controls nothingHeld;
    bindControls(input, nothingHeld);
}

} // namespace

const std::string gameName = "Skerrow";
const std::string gameVersion = "0.1.0";

Korvex::ReplayGame replayGame(const Options& options)
{
    Korvex::ReplayGame game;
    game.name = gameName;
    game.version = gameVersion;
    game.stepsPerSecond = Rules::stepsPerSecond;
    game.checkpointInterval = Rules::stepsPerSecond;
    game.bind = bindNothingHeld;
    // The options are captured by copy, as this runs after replayGame() has returned and its
    // argument may be a temporary, as it is in gameProgram().
    game.start = [options](Korvex::Engine& engine) -> Korvex::State& {
        if (engine.isHeadless())
            bindNothingHeld(engine.getInputManager());
        else
            bindSkerrowInputs(engine.getInputManager());
        return *engine.pushState<SkerrowState>(options);
    };
    game.play = [](Korvex::State& state, const std::string& stream, std::uint64_t seed) {
        // This only stores the stream and seed; a later update() that has the focus makes the
        // start afresh and begins the playback.
        gameState(state).playStream(stream, seed);
    };
    game.digest = [](Korvex::State& state) { return gameState(state).digest(); };
    game.describe = [](const std::string& digest) { return describeDigest(digest); };
    // Each checkpoint holds every kind's part of the digest apart, so that a
    // replay that goes astray says which kind of object did first.
    for (std::size_t kind = 0; kind < kindCount; ++kind)
        game.parts.push_back(nameOf(static_cast<Kind>(kind)));
    // Cuts the digest into kindCount equal slices in the order of Kind, the order `parts` was
    // filled in, so slice i belongs to name i. That needs digestSize to be a multiple of
    // kindCount, or the division would leave the tail out.
    game.partDigests = [](Korvex::State& state) {
        const std::string digest = gameState(state).digest();
        const std::size_t partSize = digestSize / kindCount;
        std::vector<std::string> parts;
        for (std::size_t kind = 0; kind < kindCount; ++kind)
            parts.push_back(digest.substr(kind * partSize, partSize));
        return parts;
    };
    return game;
}

Options optionsOf(const Korvex::GameCommandLine& line)
{
    Options options;
    const auto swarm = line.own.find("swarm");
    if (swarm == line.own.end())
        return options;
    const std::string& count = swarm->second;
    char* end = nullptr;
    const long drones = std::strtol(count.c_str(), &end, 10);
    // An empty count needs its own test, since strtol() gives 0 for it with `end` at the
    // terminator. "12x" stops at the x and is refused; a number too large for a long comes back as
    // LONG_MAX, which is over the limit. The limit also keeps the cast to int below exact.
    if (count.empty() || *end != '\0' || drones < 0 || drones > 1000000)
        throw Korvex::UsageError("--swarm takes a number of drones from 0 to 1000000, not \"" + count + "\"");
    options.swarm = static_cast<int>(drones);
    return options;
}

Korvex::GameProgram gameProgram()
{
    Korvex::GameProgram program;
    program.name = "skerrow";
    program.usage.saveReplays = "save every game into DIR as a replay file, the one in\n"
                                "progress too when the program ends";
    program.usage.verify = "no window: replay each FILE, and every *.replay in each DIR, as\n"
                           "fast as possible and check the whole world at every checkpoint\n"
                           "and where the game ends against the file's digests (exit 0 all\n"
                           "match, 1 a mismatch, 2 a bad file or none found, 3 unchecked:\n"
                           "a recovered replay with no checkpoint, nothing compared)";
    program.usage.notes = "Keys: WASD or the arrow keys fly, the mouse aims, the left button or SPACE fires,\n"
                          "R ends the game (after one, starts a new one), Escape quits.\n";
    program.switches = {{"swarm", "N",
                         "start every game with N drones already in the arena, 0 to\n"
                         "1000000 (a stress run); its replays play and verify with the\n"
                         "same --swarm N",
                         true}};
    program.game = [](const Korvex::GameCommandLine& line) { return replayGame(optionsOf(line)); };
    program.title = "Skerrow";
    program.size = {static_cast<int>(Rules::arenaWidth), static_cast<int>(Rules::arenaHeight)};
    program.digestLabel = "world";
    // Skerrow plays no recording back on its own: the viewer watches only
    // what --play gives it.
    program.hook = [](Korvex::State& state, Korvex::ReplayService& replays, Korvex::ReplayViewer&) {
        // The state stores this callback, so the captured `state` lasts as long as it does;
        // `replays` must still exist whenever a recording stops.
        gameState(state).setOnRecordingStopped(
            [&replays, &state](const std::string& stream, std::uint64_t) { replays.save(stream, state); });
    };
    return program;
}

} // namespace Skerrow
