#pragma once

#include <Korvex/InputManager.hpp>
#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/TransformSystem.hpp>

#include <SFML/Graphics/CircleShape.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

namespace Tallowin {

/// The demo's ball: a white disc that moves its entity at a constant speed in
/// the direction of the two axis inputs.
///
/// Give it to an entity that also has a TransformComponent (registering the
/// entity without one throws), in a world owned by a state that runs in an
/// engine: initialize() (run when the entity joins the SpecializationSystem,
/// before its first update) looks up the transform and the engine's input
/// manager once. Each step update() reads the axes and
/// writes the step's movement into the transform's positionDelta; the ball
/// never touches the committed position, which the TransformSystem advances at
/// the start of the next step. Because it reads only the input manager, a
/// replayed recording moves it exactly as the keyboard did.
class ControllableBall : public Korvex::Specialization {
  public:
    /// Radius of the disc in pixels.
    static constexpr float radius = 16.0f;
    /// The disc's origin: the entity's position is this far right of and below
    /// the disc's top-left corner (not the disc's centre).
    static constexpr float originOffset = 8.0f;

    /// Refuses, at registration, an entity without a TransformComponent.
    void checkEntity(Korvex::Entity& candidate) override;

    /// Looks up the input manager and the transform; sets up the disc.
    void initialize() override;

    /// Writes this step's movement: speed × dt along the unit direction of the
    /// axes (diagonals are as fast as straight moves), nothing without input.
    void update(sf::Time dt) override;

    /// Draws the disc at the interpolated position of this frame.
    void draw(float alpha, sf::RenderTarget& target) override;

    /// Distance moved per second, in pixels.
    float getSpeed() const { return speed; }

    /// The disc as last drawn (set up by initialize()).
    const sf::CircleShape& getShape() const { return shape; }

  private:
    float speed = 600.0f;
    Korvex::TransformComponent* transform = nullptr;
    Korvex::InputManager* input = nullptr;
    sf::CircleShape shape;
};

} // namespace Tallowin
