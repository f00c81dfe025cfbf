#pragma once

#include <Korvex/EntityManager.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/TransformSystem.hpp>
#include <Korvex/WorldState.hpp>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Text.hpp>
#include <SFML/System/Time.hpp>
#include <SFML/System/Vector2.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace Korvex {
class Engine;
}

namespace Tallowin {

/// The demo's one state: a ball to steer, and an endless cycle that records
/// the steering and plays it back.
///
/// Phases: 0 waiting (the ball sits at (400, 300)); 1 recording, entered when
/// the button goes down or either axis is not 0 (the step that starts the
/// recording already moves the ball); 2 playing back, entered when the button
/// goes down again: the ball jumps back to (400, 300) and the recorded inputs
/// move it along the same path; 3 finished, entered when the recording runs
/// out (or the button is replayed); the button then restarts at phase 0 with
/// an empty recording and the ball back at the start, where it stays, even
/// with an arrow held, until the step that starts the next recording. At most
/// one phase change happens per step.
///
/// The triggers read the inputs through the engine's input manager, so while
/// the recording plays back they see the replayed inputs: a live SPACE does
/// not end a playback. The overlay in the upper left names the phase and the
/// recording's size in bytes.
///
/// Construct it through Engine::pushState<TallowinState>() after the demo's
/// inputs are bound (bindDemoInputs()). Construction builds the world (the
/// specialization system, then the transform system, then the ball) and loads
/// the overlay's font; the first update starts the world's systems.
class TallowinState : public Korvex::WorldState {
  public:
    /// Builds the world and loads the system's "Arial" (or its closest match)
    /// for the overlay. Without any font the overlay stays empty and one
    /// warning is logged. A headless engine draws nothing, so no font is
    /// looked for then.
    explicit TallowinState(Korvex::Engine* runner);

    /// As above, with the overlay's font file given; an empty path or a file
    /// that cannot be loaded leaves the overlay empty and logs one warning.
    TallowinState(Korvex::Engine* runner, const std::string& fontPath);

    /// Ends a recording or playback of this state's stream, which goes with it.
    ~TallowinState() override;

    /// One step: checks the triggers and changes the phase (starting or
    /// stopping recording and playback), then updates the world.
    void update(sf::Time dt) override;

    /// Draws the ball, then the overlay on top of it.
    void draw(float alpha, sf::RenderTarget& target) override;

    /// "TallowinState".
    std::string getName() override;

    /// Puts the ball back at (400, 300) with no pending movement.
    void resetBall();

    /// Called with the stream and where the recording left the ball, each
    /// time SPACE stops a recording (before the ball goes back to the start).
    using RecordingStopped = std::function<void(const std::string& stream, sf::Vector2f ballAtEnd)>;

    /// Sets what is called when a recording stops; an empty function calls
    /// nothing.
    void setOnRecordingStopped(RecordingStopped callback) { onRecordingStopped = std::move(callback); }

    /// Plays `stream` (a demo stream's bytes) as if a recording holding it
    /// had just been stopped: the next update() in which the inputs can be
    /// read (the window has the focus, or focus is not required) ends
    /// whatever the cycle is doing, puts the ball back at the start and
    /// begins the playback in place of that step's own phase change; the
    /// cycle then goes on as usual (finished when the stream runs out). The
    /// stream becomes the current recording, so the overlay counts its bytes.
    /// The playback is seeded with `seed`, the recording's.
    void playStream(std::string stream, std::uint64_t seed);

    /// The phase of the cycle: 0 waiting, 1 recording, 2 playing back,
    /// 3 finished.
    int getPhase() const { return phase; }

    /// Bytes written into the current recording so far.
    std::size_t getRecordingSize() const;

    /// The current recording as written so far (the demo stream's bytes).
    std::string getRecordingBytes() const;

    /// The ball's entity.
    Korvex::EntityID getBall() const { return ball; }

    /// The ball's transform: its committed position and this step's movement.
    const Korvex::TransformComponent& getBallTransform();

    /// Whether the overlay has a font to draw with.
    bool hasOverlayFont() const { return fontLoaded; }

    /// The overlay as the last draw() left it.
    const sf::Text& getOverlay() const { return text; }

  private:
    Korvex::TransformComponent& ballTransform();
    void loadFont(const std::string& path);
    void checkTriggers(Korvex::InputManager& input);
    void startPlayback(Korvex::InputManager& input, std::uint64_t seed);

    std::stringstream recording;
    std::optional<std::string> streamToPlay;
    std::uint64_t seedToPlay = 0;
    RecordingStopped onRecordingStopped;
    sf::Font font;
    sf::Text text;
    int phase = 0;
    Korvex::EntityID ball = 0;
    bool fontLoaded = false;
};

} // namespace Tallowin
