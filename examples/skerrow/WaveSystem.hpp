#pragma once

#include "Components.hpp"
#include "KindSystem.hpp"

#include <cstdint>

namespace Skerrow {

/// Sends the waves in: after a calm, a wave's drones enter from the edges
/// in packs, at random places and random times, over Rules::waveEntrySteps;
/// once they have all entered and none is left, a calm, then the next wave.
/// The course of the waves lives in the arena entity's Arena component.
class WaveSystem : public KindSystem<Arena> {
  public:
    /// See Korvex::System::System().
    explicit WaveSystem(Korvex::World& owner);

    /// The arena, or null when there is none (or it is being destroyed).
    const Member* arena() const;

    /// The wave under way (or the last one, during a calm); 0 without an
    /// arena or before the first wave.
    std::int32_t wave() const;

  protected:
    /// One step of the waves.
    void simulate(sf::Time dt) override;

  private:
    void enterPack(Arena& arena);
    void scheduleNextPack(Arena& arena);
};

} // namespace Skerrow
