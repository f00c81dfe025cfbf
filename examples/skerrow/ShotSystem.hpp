#pragma once

#include "Components.hpp"
#include "Drawing.hpp"
#include "KindSystem.hpp"

namespace Skerrow {

/// Moves the shots and ends each when its time is up or it has left the
/// arena; draws them as short streaks, in one batch.
class ShotSystem : public KindSystem<Shot> {
  public:
    /// See Korvex::System::System().
    explicit ShotSystem(Korvex::World& owner);

    /// Draws every shot.
    void draw(float alpha, sf::RenderTarget& target) override;

  protected:
    /// One step of flight.
    void simulate(sf::Time dt) override;

  private:
    Batch batch;
};

/// Moves the fragments, slowing them down, and ends each when its time is
/// up; draws them as small squares fading out, in one batch.
class DebrisSystem : public KindSystem<Debris> {
  public:
    /// See Korvex::System::System().
    explicit DebrisSystem(Korvex::World& owner);

    /// Draws every fragment.
    void draw(float alpha, sf::RenderTarget& target) override;

  protected:
    /// One step of flight.
    void simulate(sf::Time dt) override;

  private:
    Batch batch;
};

} // namespace Skerrow
