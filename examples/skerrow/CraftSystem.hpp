#pragma once

#include "Components.hpp"
#include "Drawing.hpp"
#include "KindSystem.hpp"

namespace Korvex {
class InputManager;
}

namespace Skerrow {

/// Flies the player's craft from the inputs: moves it with the two axes
/// (kept inside the arena), turns it toward the pointer and fires volleys
/// while fire is held. Draws it, blinking while its shield is up; a wrecked
/// craft (no lives left) neither moves nor shows.
///
/// Every input comes from the engine's input manager, the pointer included
/// (recorded with the stream), so a replay flies the same course.
class CraftSystem : public KindSystem<Craft> {
  public:
    /// See Korvex::System::System().
    explicit CraftSystem(Korvex::World& owner);

    /// The craft, or null when there is none (or it is being destroyed).
    const Member* craft() const;

    /// Draws the craft.
    void draw(float alpha, sf::RenderTarget& target) override;

  protected:
    /// One step of flight.
    void simulate(sf::Time dt) override;

  private:
    void fly(Member& member, Korvex::InputManager& input, sf::Time dt);
    void fireVolley(const Member& member);
    void ring(sf::Vector2f at, float radius, float width, sf::Color colour);

    Batch batch;
    /// The shield's ring, blended: it fades.
    Batch halo;
    /// Frames drawn, for the flame's flicker: a picture's own count, no
    /// part of the game's state.
    unsigned framesDrawn = 0;
};

} // namespace Skerrow
