#pragma once

#include <Korvex/State.hpp>
#include <Korvex/World.hpp>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <string>

namespace Korvex {

class Engine;

/// A State that owns a World and drives it.
///
/// Derive from it and build the world (systems, then entities) in the derived
/// constructor through the member `world`. While the state is on top of the
/// stack, every step calls preUpdate() (the world's preUpdate()) and then
/// update(), which updates the world and afterwards runs the state's tasks;
/// every frame calls draw(). A derived state that overrides update() calls
/// WorldState::update() from it; one that overrides draw() calls
/// world.draw() before drawing its own overlay.
class WorldState : public State {
  public:
    /// Creates the state for the engine (may be null, e.g. in tests) with an
    /// empty world owned by this state.
    explicit WorldState(Engine* runner);
    /// Destroys the world, then the State part.
    ~WorldState() override;

    /// The world's update(dt), then State::update(dt) (the tasks).
    void update(sf::Time dt) override;

    /// The world's preUpdate().
    void preUpdate() override;

    /// The world's draw(alpha, target).
    void draw(float alpha, sf::RenderTarget& target) override;

    /// "WorldState".
    std::string getName() override;

  protected:
    /// The state's world, owned; derived states build it in their constructor.
    World world;
};

} // namespace Korvex
