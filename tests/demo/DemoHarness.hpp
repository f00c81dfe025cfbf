#pragma once

#include "HeadlessDemo.hpp"
#include "TallowinState.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/TransformSystem.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TallowinTest {

/// What the scripted readers report in place of the keyboard. The values are
/// read when the input manager polls, once per step.
using ScriptedKeys = Tallowin::DemoKeys;

/// The bits of a float, for comparisons that must be exact.
std::uint32_t bitsOf(float value);

/// The bits of a position, x in the high half.
std::uint64_t bitsOf(sf::Vector2f value);

/// The shape of a demo stream without mouse positions, as a reader walks it.
struct StreamWalk {
    /// The walk ended exactly at the last byte, on a record boundary.
    bool complete = false;
    /// Frame records, the snapshot included.
    int records = 0;
    /// Absolute frame numbers of the records written behind the frame escape.
    std::vector<std::uint32_t> escapedFrames;
};

/// Walks the records of a demo stream whose header says "no mouse".
StreamWalk walkStream(const std::string& bytes);

/// The demo as the program runs it, but driven step by step: an engine with a
/// real 800 × 600 window in step-per-frame mode (one step and one draw per
/// tick, frames unbounded), scripted readers bound where bindDemoInputs() binds the keyboard,
/// and TallowinState on the stack. The window holds the keyboard focus while
/// `focused` is set, so the input manager's focus rule stays in force.
class DemoRun {
  public:
    DemoRun();
    ~DemoRun();

    DemoRun(const DemoRun&) = delete;
    DemoRun& operator=(const DemoRun&) = delete;

    /// One tick: one step (input update with the keys as they are now, the
    /// state's update) and one draw. The first call also runs the engine's
    /// initial update.
    void tick();

    /// Ticks with SPACE down, then one tick with it up again.
    void pressSpace();

    /// Gives the window the keyboard focus, or takes it away.
    void setFocus(bool focused);

    /// Whether the window has the keyboard focus now.
    bool hasFocus();

    /// Gives the window the focus, or takes it away, from inside the next
    /// step: once its input update has polled the keys, before the game reads
    /// them. (The next step must poll: not a playback step.)
    void setFocusDuringNextPoll(bool focused);

    /// The keys the readers report from the next step on.
    ScriptedKeys keys;

    Korvex::Engine& engine() { return *runner; }
    Tallowin::TallowinState& state() { return *demo; }
    int phase() const { return demo->getPhase(); }
    const Korvex::TransformComponent& ball() { return demo->getBallTransform(); }
    std::string overlay() const;

  private:
    struct Focus;
    std::unique_ptr<Korvex::Engine> runner;
    Tallowin::TallowinState* demo = nullptr;
    std::unique_ptr<Focus> focus;
    bool focused = true;
    std::optional<bool> focusDuringPoll;
};

} // namespace TallowinTest
