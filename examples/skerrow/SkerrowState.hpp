#pragma once

#include "Drawing.hpp"
#include "Rules.hpp"
#include "WorldDigest.hpp"

#include <Korvex/InputManager.hpp>
#include <Korvex/WorldState.hpp>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/Time.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace Korvex {
class Engine;
}

namespace Skerrow {

class GameSystem;
class CraftSystem;
class DebrisSystem;
class DroneSystem;
class ShotSystem;
class WaveSystem;

/// Skerrow's one state: the arena, its objects, and the cycle of games.
///
/// Every object is an entity of the state's world, moved by the game's
/// systems, in this order each step: debris, drones, shots, the craft, the
/// waves, the collisions (Korvex's TransformSystem commits each step's
/// movement first). The drawing follows the same order, so the craft lies
/// on top.
///
/// Each game is one recording, with the mouse. The state waits, showing a
/// fresh start (the craft in the middle), until the first move or press of
/// fire; that step starts the recording (which seeds the engine's random
/// generator), makes the start afresh and runs the game. The game ends
///  - when R goes down: the recording stops in that step, before the step
///    is simulated, and the state waits again with a fresh start;
///  - when the craft loses its last life: the game is over and still, and
///    the recording stops at the start of the next step;
///  - when the player quits (Escape or the close button, which clear the
///    engine's `running`): the recording stops in that step, on the side of
///    the step's simulation that lets its replay repeat every step
///    simulated (Korvex::InputManager::wroteRecordInLastUpdate()).
/// Each time, the stream and its seed go to setOnRecordingStopped()'s
/// callback. After a game is over, R makes a fresh start. The log tells of
/// each: "Game began", "Game over: 1234 points in wave 3", "Game recorded
/// (R): 1234 points in wave 3, 5678 bytes" ("quit", "game over").
///
/// playStream() replays such a game: it makes the start afresh and starts
/// the playback with the recording's seed at the very point of the step at
/// which the recording started, so every step, random numbers included,
/// repeats bit for bit (census() and digest() tell). A replay ends where its
/// stream does; then R makes a fresh start.
///
/// Construct it through Engine::pushState<SkerrowState>() once the game's
/// inputs are bound (bindSkerrowInputs()).
class SkerrowState : public Korvex::WorldState {
  public:
    /// Where the game stands.
    enum class Phase {
        /// A fresh start shows; the first move or fire begins a game.
        waiting,
        /// A game runs and is recorded.
        playing,
        /// The craft is wrecked (or the player quit); R for a new start.
        over,
        /// A recorded game is played back.
        replaying,
        /// The replay has run out; R for a new start.
        replayOver,
    };

    /// With the default options; the overlay's font is the system's
    /// "Arial" (or its closest match), none when the engine is headless.
    explicit SkerrowState(Korvex::Engine* runner);
    /// With these options.
    SkerrowState(Korvex::Engine* runner, const Options& options);
    /// With these options and the overlay's font from `fontPath` (empty, or
    /// a file that cannot be loaded: no text, one warning).
    SkerrowState(Korvex::Engine* runner, const Options& options, const std::string& fontPath);

    /// Ends a recording or playback of this state's stream, which goes with
    /// it (without calling the callback).
    ~SkerrowState() override;

    /// One step: the phase's triggers, then the world (simulated only while
    /// a game runs or replays).
    void update(sf::Time dt) override;

    /// The arena, then the overlay: score, lives, wave and drones, and what
    /// to do next.
    void draw(float alpha, sf::RenderTarget& target) override;

    /// "SkerrowState".
    std::string getName() override;

    /// Called with the stream and the seed of each game when its recording
    /// stops, before anything else changes.
    using RecordingStopped = std::function<void(const std::string& stream, std::uint64_t seed)>;

    /// Sets what is called when a recording stops; an empty function calls
    /// nothing.
    void setOnRecordingStopped(RecordingStopped callback) { onRecordingStopped = std::move(callback); }

    /// Replays a recorded game, from its stream and its seed: the next
    /// update() in which the inputs can be read (the window has the focus,
    /// or focus is not required) drops whatever runs (a game in progress is
    /// not handed to the callback), makes the start afresh and plays it.
    /// The stream becomes the current recording, so the overlay counts its
    /// bytes.
    void playStream(std::string stream, std::uint64_t seed);

    /// Where the game stands.
    Phase getPhase() const { return phase; }

    /// The options every game of this state starts with.
    const Options& getOptions() const { return options; }

    /// Every object of the world as it stands, written out.
    Census census();

    /// The census's digest (digestOf()).
    std::string digest();

    /// The state's world.
    Korvex::World& getWorld() { return world; }

    /// The craft's score, 0 without a craft.
    std::int64_t getScore();
    /// The craft's lives, 0 without a craft.
    std::int32_t getLives();
    /// The wave under way (or the last one, during a calm).
    std::int32_t getWave();
    /// Live drones.
    std::size_t countDrones();
    /// Live entities of the world, of every kind.
    std::size_t countObjects();

    /// Bytes written into the current recording so far.
    std::size_t getRecordingSize() const;
    /// The current recording as written so far.
    std::string getRecordingBytes() const { return recording.str(); }

    /// Whether the overlay has a font to draw with.
    bool hasOverlayFont() const { return fontLoaded; }

  private:
    void loadFont(const std::string& path);
    bool playing(Korvex::InputManager& input, bool quitting);
    void beginPlayback(Korvex::InputManager& input);
    void finishRecording(Korvex::InputManager& input, const char* why);
    void makeStart();
    bool craftWrecked();
    void buildBackdrop();
    void drawBanner(sf::RenderTarget& target, const std::string& title, const std::string& lines);

    Options options;
    std::stringstream recording;
    std::optional<std::string> streamToPlay;
    std::uint64_t seedToPlay = 0;
    RecordingStopped onRecordingStopped;
    Phase phase = Phase::waiting;
    /// A game over whose recording stops at the start of the next step.
    bool stopPending = false;
    // The world's game systems, which it owns.
    DebrisSystem* debris = nullptr;
    DroneSystem* drones = nullptr;
    ShotSystem* shots = nullptr;
    CraftSystem* crafts = nullptr;
    WaveSystem* waves = nullptr;
    std::array<GameSystem*, 6> gameSystems{};
    Batch backdrop;
    sf::Font font;
    sf::Text hud;
    sf::Text banner;
    sf::Text bannerLines;
    bool fontLoaded = false;
};

} // namespace Skerrow
