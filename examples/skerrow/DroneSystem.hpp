#pragma once

#include "Components.hpp"
#include "Drawing.hpp"
#include "KindSystem.hpp"

namespace Skerrow {

/// Steers every drone toward its own point around the craft (the craft's
/// position plus the drone's offset), each with the top speed and the
/// turning of its size, and draws them all in one batch: darts pointing
/// where they fly, coloured by size.
class DroneSystem : public KindSystem<Drone> {
  public:
    /// See Korvex::System::System().
    explicit DroneSystem(Korvex::World& owner);

    /// Draws every drone.
    void draw(float alpha, sf::RenderTarget& target) override;

  protected:
    /// One step of steering and flight.
    void simulate(sf::Time dt) override;

  private:
    Batch batch;
};

} // namespace Skerrow
