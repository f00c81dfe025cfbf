#pragma once

#include <Korvex/Engine.hpp>
#include <Korvex/ReplayGame.hpp>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/Window/Event.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace Korvex {

class State;

/// Watching a replay, for any game a ReplayGame describes: speed, pause,
/// single steps, seeks, a progress line and the inputs on screen. It rides
/// along with the engine (Engine::FrameCompanion) and takes its keys from
/// window events, never through the input manager, so they never enter a
/// stream. They act while a playback runs, F1 at any time:
///
/// | Key | Does |
/// |---|---|
/// | `=` or keypad `+` / `-` or keypad `-` | speed x2 (up to 64x) / speed /2 (down to 1/8x) |
/// | `P` / `.` | pause or resume / one step while paused |
/// | `[` / `]` / `Home` | back 5 seconds / forward 5 seconds / back to the start |
/// | `F1` | the inputs on screen, on or off |
///
/// Speed changes how many steps a frame runs, never the step. A seek plays
/// the watched stream again, without drawing, from a start state made afresh
/// (ReplayPlayer), so that it shows what plain playback shows at that step,
/// bit for bit, as if the window had the focus throughout; past the end it
/// stops at the playback's last step, and the game goes on as after any
/// playback.
///
/// Usage, once the game's start state is queued:
///
///     Korvex::ReplayViewer viewer(engine, game);
///     viewer.watch(stream, seed);  // the stream the game plays, and its seed
///     viewer.setOnRestart([&](Korvex::State& state) { /* hook the new state */ });
class ReplayViewer : public Engine::FrameCompanion {
  public:
    /// The fastest speed, as a power of two.
    static constexpr int fastest = 6;
    /// The slowest speed, as a power of two.
    static constexpr int slowest = -3;
    /// The steps a `[` or `]` moves: 5 seconds at the game's step rate.
    std::uint64_t jumpSteps() const { return 5 * static_cast<std::uint64_t>(game.stepsPerSecond); }

    /// Rides along with `engine` (which must outlive the viewer) from now on.
    /// A windowed engine gets the system's monospaced font (or Arial) for
    /// the viewer's texts; without one they stay empty.
    ReplayViewer(Engine& engine, ReplayGame game);
    /// Leaves the engine without a companion and at normal speed.
    ~ReplayViewer() override;

    ReplayViewer(const ReplayViewer&) = delete;
    ReplayViewer& operator=(const ReplayViewer&) = delete;

    /// The stream the playback running now (or begun next) plays, and the
    /// seed it plays with (the recording's): what a seek plays again from
    /// its start.
    void watch(std::string stream, std::uint64_t seed);

    /// Called with the new start state after every seek rebuilt it, before
    /// its first update: a game hooks its callbacks to it here. The states
    /// before it are gone by then.
    void setOnRestart(std::function<void(State& state)> callback) { onRestart = std::move(callback); }

    /// The game as it was stated.
    const ReplayGame& getGame() const { return game; }

    /// Loads the font of the viewer's texts; false (texts stay empty) when
    /// it cannot be loaded.
    bool loadFont(const std::string& path);

    /// Whether a playback runs: the controls other than F1 act only then.
    bool isPlaying() const;

    /// Speed x2, up to 64x, while a playback runs.
    void faster();
    /// Speed /2, down to 1/8x, while a playback runs.
    void slower();
    /// Pauses or resumes the playback (outside one, only resumes).
    void togglePause();
    /// One step at the next frame, while paused.
    void stepOnce();
    /// Goes to `step` of the playback (0: its start) at the next frame;
    /// past the end, to its last step.
    void seek(std::uint64_t step);
    /// Goes `steps` forward (or back, when negative) from where the playback
    /// is, or from the seek still pending.
    void seekBy(std::int64_t steps);
    /// Shows or hides the inputs on screen.
    void setShowInputs(bool show) { showInputs = show; }
    /// Whether the inputs are shown.
    bool getShowInputs() const { return showInputs; }

    /// The engine's speed as a power of two: 0 is 1x, 6 is 64x, -3 is 1/8x.
    int getSpeed() const;
    /// Whether the engine, and with it the playback, is paused.
    bool isPaused() const;
    /// Steps played: the playback's step, or the pending seek's target.
    std::uint64_t getPosition() const;
    /// Steps the watched stream plays in all.
    std::uint64_t getTotalSteps() const { return totalSteps; }

    /// The progress line: "0:12.4 / 1:05.0  2x", then "  paused" when paused.
    std::string progressLine() const;
    /// The inputs on screen: one line per bound input, "0:1=127"; then,
    /// while the playback's stream carries the mouse, its position as
    /// replayed, "mouse=(640, 360)" (its buttons are inputs, shown above).
    std::string inputsText();

    /// Acts on one key press (the table above); other events are ignored.
    void onEvent(Engine& engine, const sf::Event& event) override;
    /// Runs a pending seek; outside a playback, keeps the engine at normal
    /// speed and unpaused.
    void beforeSteps(Engine& engine) override;
    /// Back to normal speed when the playback has ended; the next playback
    /// starts at 1x and unpaused, as the first one does.
    void afterStep(Engine& engine) override;
    /// The progress line at the bottom while playing; the inputs at the
    /// bottom right when shown.
    void drawOver(Engine& engine, sf::RenderTarget& target) override;

  private:
    void seekNow(std::uint64_t target);
    void setSpeed(int power);
    void toNormalPace();

    Engine& engine;
    ReplayGame game;
    std::string stream;
    std::uint64_t seed = 0;
    std::uint64_t totalSteps = 0;
    std::optional<std::uint64_t> pendingSeek;
    std::function<void(State&)> onRestart;
    bool showInputs = false;
    bool wasPlaying = false;
    bool fontLoaded = false;
    sf::Font font;
    sf::Text progress;
    sf::Text inputs;
};

/// A number of steps as the viewer shows a time: "1:05.0" (minutes,
/// seconds, tenths, cut rather than rounded).
std::string viewerTime(std::uint64_t steps, unsigned int stepsPerSecond);

} // namespace Korvex
