#include "SkerrowState.hpp"

#include "CollisionSystem.hpp"
#include "CraftSystem.hpp"
#include "DroneSystem.hpp"
#include "ShotSystem.hpp"
#include "SkerrowInputs.hpp"
#include "Spawning.hpp"
#include "WaveSystem.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/SystemFont.hpp>
#include <Korvex/TransformSystem.hpp>

#include <SFML/System/String.hpp>

#include <exception>
#include <ios>
#include <locale>
#include <utility>
#include <vector>

namespace Skerrow {
namespace {

const sf::Vector2f centre(Rules::arenaWidth / 2, Rules::arenaHeight / 2);

// A swarm keeps this far from the craft at the start, so that the first
// second of a stress run is not its last.
constexpr float swarmClearance = 250.0f;

} // namespace

SkerrowState::SkerrowState(Korvex::Engine* runner) : SkerrowState(runner, Options()) {}

SkerrowState::SkerrowState(Korvex::Engine* runner, const Options& startOptions)
    : SkerrowState(runner, startOptions,
                   runner && runner->isHeadless() ? std::string() : Korvex::findSystemFont("Arial"))
{
}

SkerrowState::SkerrowState(Korvex::Engine* runner, const Options& startOptions, const std::string& fontPath)
    : WorldState(runner), options(startOptions)
{
    world.addSystem<Korvex::TransformSystem>();
    debris = &world.addSystem<DebrisSystem>();
    drones = &world.addSystem<DroneSystem>();
    shots = &world.addSystem<ShotSystem>();
    crafts = &world.addSystem<CraftSystem>();
    waves = &world.addSystem<WaveSystem>();
    gameSystems = {debris, drones, shots, crafts, waves, &world.addSystem<CollisionSystem>()};
    makeStart();
    buildBackdrop();

    if (!engine || !engine->isHeadless())
        loadFont(fontPath);
    for (sf::Text* text : {&hud, &banner, &bannerLines}) {
        if (fontLoaded)
            text->setFont(font);
        text->setFillColor(sf::Color(235, 245, 255));
        text->setOutlineColor(sf::Color(0, 0, 0));
        text->setOutlineThickness(1.0f);
    }
    hud.setCharacterSize(18);
    banner.setCharacterSize(44);
    bannerLines.setCharacterSize(20);
}

SkerrowState::~SkerrowState()
{
    // The input manager outlives its states; it must not be left holding a
    // pointer to the stream that goes with this one.
    if (!engine)
        return;
    Korvex::InputManager& input = engine->getInputManager();
    try {
        if (input.isRecording())
            input.stopRecording();
        if (input.isPlaying())
            input.stopPlayback();
    } catch (const std::exception& error) {
        LOG(WARNING) << "While closing the game's stream: " << error.what();
    }
}

void SkerrowState::loadFont(const std::string& path)
{
    if (path.empty()) {
        LOG(WARNING) << "No font found for the overlay; it stays empty";
        return;
    }
    fontLoaded = font.loadFromFile(path);
    if (!fontLoaded)
        LOG(WARNING) << "Failed to load the overlay's font from \"" << path << "\"; the overlay stays empty";
}

std::string SkerrowState::getName()
{
    return "SkerrowState";
}

void SkerrowState::playStream(std::string stream, std::uint64_t seed)
{
    streamToPlay = std::move(stream);
    seedToPlay = seed;
}

void SkerrowState::update(sf::Time dt)
{
    Korvex::InputManager& input = engine->getInputManager();
    // Escape or the close button, seen by the engine earlier in this step.
    const bool quitting = !engine->running;
    bool simulate = false;
    bool finishAfterStep = false;

    // A playback the game was asked for waits for the focus: without it the
    // craft would stand still while the stream ran on.
    if (streamToPlay && input.hasFocus()) {
        beginPlayback(input);
        simulate = true;
    } else {
        switch (phase) {
        case Phase::waiting:
            if (!quitting && (input.getInput(moveAcross) != 0 || input.getInput(moveDown) != 0 ||
                              input.getInputDelta(fire) == 1)) {
                // Seeded first (startRecording() seeds the engine's
                // generator), so the start is made from the recording's
                // numbers, exactly as its playback will make it.
                recording = std::stringstream();
                input.startRecording(recording, true);
                makeStart();
                phase = Phase::playing;
                simulate = true;
                LOG(INFO) << "Game began";
            }
            break;
        case Phase::playing:
            if (input.getInputDelta(newGame) == 1) {
                // R: the game ends before this step; the step's record, R
                // going down, is the stream's last.
                finishRecording(input, "R");
                makeStart();
                phase = Phase::waiting;
            } else if (quitting && input.wroteRecordInLastUpdate()) {
                // This step has a record, whose playback ends the replay
                // before the step is simulated: so the game ends before
                // it too.
                finishRecording(input, "quit");
                phase = Phase::over;
            } else {
                // Without a record in this step, the recording may take in
                // the step's simulation: stopped after it, the closing
                // record keeps its playback going through the step.
                simulate = true;
                finishAfterStep = quitting;
            }
            break;
        case Phase::over:
            if (stopPending) {
                // The game ended in the last step; the recording reaches
                // into this one, so that its playback surely simulates the
                // last step of the game (and then, like the game, stands
                // still).
                stopPending = false;
                finishRecording(input, "game over");
            }
            if (input.getInputDelta(newGame) == 1) {
                makeStart();
                phase = Phase::waiting;
            }
            break;
        case Phase::replaying:
            if (!input.isPlaying()) {
                phase = Phase::replayOver;
                LOG(INFO) << "Replay ran out";
            } else {
                simulate = !craftWrecked();
            }
            break;
        case Phase::replayOver:
            if (input.getInputDelta(newGame) == 1) {
                makeStart();
                phase = Phase::waiting;
            }
            break;
        }
    }

    for (GameSystem* system : gameSystems)
        system->setRunning(simulate);
    WorldState::update(dt);

    if (phase == Phase::playing) {
        if (finishAfterStep) {
            finishRecording(input, "quit");
            phase = Phase::over;
        } else if (craftWrecked()) {
            phase = Phase::over;
            stopPending = true;
            LOG(INFO) << "Game over: " << getScore() << " points in wave " << getWave();
        }
    }
}

void SkerrowState::beginPlayback(Korvex::InputManager& input)
{
    if (input.isRecording())
        input.stopRecording();
    if (input.isPlaying())
        input.stopPlayback();
    // Opened at its end: the write position is where the overlay reads the
    // size from.
    recording = std::stringstream(std::move(*streamToPlay), std::ios::in | std::ios::out | std::ios::ate);
    streamToPlay.reset();
    stopPending = false;
    recording.seekg(0);
    input.startPlayback(recording, seedToPlay);
    makeStart();
    phase = Phase::replaying;
    LOG(INFO) << "Replay began";
}

void SkerrowState::finishRecording(Korvex::InputManager& input, const char* why)
{
    input.stopRecording();
    LOG(INFO) << "Game recorded (" << why << "): " << getScore() << " points in wave " << getWave() << ", "
              << getRecordingSize() << " bytes";
    if (onRecordingStopped)
        onRecordingStopped(recording.str(), input.getSeed());
}

void SkerrowState::makeStart()
{
    // Whatever the last game left goes at the end of this step's update;
    // until then it is disabled, and the systems pass it by.
    for (Korvex::Entity* entity : world.getEntities())
        world.destroyEntity(*entity);

    spawnArena(world, options.firstWave);
    spawnCraft(world, centre, options.lives);
    Korvex::Random& random = randomOf(world);
    for (int i = 0; i < options.swarm; ++i) {
        sf::Vector2f at;
        do {
            at.x = random.uniformFloat(0.0f, Rules::arenaWidth);
            at.y = random.uniformFloat(0.0f, Rules::arenaHeight);
        } while ((at.x - centre.x) * (at.x - centre.x) + (at.y - centre.y) * (at.y - centre.y) <
                 swarmClearance * swarmClearance);
        spawnRandomDrone(world, at, random.direction());
    }
}

bool SkerrowState::craftWrecked()
{
    const CraftSystem::Member* craft = crafts->craft();
    return craft != nullptr && craft->part->lives <= 0;
}

std::int64_t SkerrowState::getScore()
{
    const CraftSystem::Member* craft = crafts->craft();
    return craft != nullptr ? craft->part->score : 0;
}

std::int32_t SkerrowState::getLives()
{
    const CraftSystem::Member* craft = crafts->craft();
    return craft != nullptr ? craft->part->lives : 0;
}

std::int32_t SkerrowState::getWave()
{
    return waves->wave();
}

std::size_t SkerrowState::countDrones()
{
    return drones->countLive();
}

std::size_t SkerrowState::countObjects()
{
    return debris->countLive() + drones->countLive() + shots->countLive() + crafts->countLive() +
           waves->countLive();
}

Census SkerrowState::census()
{
    return censusOf(world);
}

std::string SkerrowState::digest()
{
    return digestOf(census());
}

std::size_t SkerrowState::getRecordingSize() const
{
    // The stream is only ever appended to, so its write position is its
    // length; the buffer answers whatever flags a playback left on it.
    const auto end = recording.rdbuf()->pubseekoff(0, std::ios_base::cur, std::ios_base::out);
    return static_cast<std::size_t>(static_cast<std::streamoff>(end));
}

void SkerrowState::buildBackdrop()
{
    // Deep blue with a faint grid: the arena reads as a place, and motion
    // reads against it.
    const sf::Vector2f size(Rules::arenaWidth, Rules::arenaHeight);
    backdrop.quad({0.0f, 0.0f}, {size.x, 0.0f}, size, {0.0f, size.y}, sf::Color(9, 12, 26));
    const sf::Color line(22, 30, 56);
    for (float x = 80.0f; x < size.x; x += 80.0f)
        backdrop.quad({x, 0.0f}, {x + 1.0f, 0.0f}, {x + 1.0f, size.y}, {x, size.y}, line);
    for (float y = 80.0f; y < size.y; y += 80.0f)
        backdrop.quad({0.0f, y}, {size.x, y}, {size.x, y + 1.0f}, {0.0f, y + 1.0f}, line);
}

void SkerrowState::draw(float alpha, sf::RenderTarget& target)
{
    backdrop.drawOpaqueTo(target);
    world.draw(alpha, target);

    // During a calm the wave to come is the one to tell of.
    const WaveSystem::Member* arena = waves->arena();
    const std::int32_t wave = arena != nullptr && arena->part->calm > 0 ? arena->part->wave + 1 : getWave();
    std::ostringstream line;
    line << "SCORE " << getScore() << "     LIVES " << getLives() << "     WAVE " << wave << "     DRONES "
         << countDrones();
    if (phase == Phase::replaying || phase == Phase::replayOver)
        line << "     REPLAY";
    hud.setString(sf::String(line.str(), std::locale()));
    hud.setPosition(12.0f, 8.0f);
    target.draw(hud, sf::RenderStates::Default);

    switch (phase) {
    case Phase::waiting:
        drawBanner(target, "SKERROW",
                   "WASD or the arrow keys fly, the mouse aims,\nthe left button or SPACE fires.\n\n"
                   "Move or fire to begin.");
        break;
    case Phase::over: {
        std::ostringstream lines;
        lines << "Score " << getScore() << " in wave " << getWave() << ".\nR for a new game.";
        drawBanner(target, "GAME OVER", lines.str());
        break;
    }
    case Phase::replayOver:
        drawBanner(target, "REPLAY OVER", "R for a new game.");
        break;
    case Phase::playing:
    case Phase::replaying:
        // The calm before a wave announces it.
        if (arena != nullptr && arena->part->calm > 0)
            drawBanner(target, "WAVE " + std::to_string(wave), "");
        break;
    }
}

void SkerrowState::drawBanner(sf::RenderTarget& target, const std::string& title, const std::string& lines)
{
    // A dark band behind the words, so that they read over a swarm.
    const float bandTop = centre.y - 140.0f;
    const float bandHeight = lines.empty() ? 100.0f : 200.0f;
    Batch band;
    band.quad({0.0f, bandTop}, {Rules::arenaWidth, bandTop}, {Rules::arenaWidth, bandTop + bandHeight},
              {0.0f, bandTop + bandHeight}, sf::Color(0, 0, 0, 170));
    band.drawTo(target);

    banner.setString(sf::String(title, std::locale()));
    const sf::FloatRect titleBounds = banner.getLocalBounds();
    banner.setOrigin(titleBounds.left + titleBounds.width / 2, titleBounds.top + titleBounds.height / 2);
    banner.setPosition(centre.x, centre.y - 90.0f);
    target.draw(banner, sf::RenderStates::Default);

    bannerLines.setString(sf::String(lines, std::locale()));
    const sf::FloatRect lineBounds = bannerLines.getLocalBounds();
    bannerLines.setOrigin(lineBounds.left + lineBounds.width / 2, 0.0f);
    bannerLines.setPosition(centre.x, centre.y - 40.0f);
    target.draw(bannerLines, sf::RenderStates::Default);
}

} // namespace Skerrow
