#pragma once

#include "KindSystem.hpp"
#include "UniformGrid.hpp"

#include <cstdint>
#include <vector>

namespace Skerrow {

/// Settles what the step's movement ran into, through a uniform grid of the
/// drones (never all pairs): a shot ends on the first drone its path crosses,
/// which splits into two of the next size down (or, at size 1, is gone) and
/// scores for the craft; a drone that reaches an unshielded craft costs it a
/// life and raises its shield, and a craft without lives left breaks up.
/// Debris flies off everything that breaks.
///
/// Who hits whom never depends on where things lie in memory: shots are
/// taken in id order, each takes the drone of lowest id among those it
/// crosses that no earlier shot took, and the results are applied in that
/// order.
class CollisionSystem : public GameSystem {
  public:
    /// See Korvex::System::System().
    explicit CollisionSystem(Korvex::World& owner);

    /// Holds no entities.
    bool contains(Korvex::Entity&) override { return false; }
    /// Wants none.
    bool wantsEntity(Korvex::Entity&) override { return false; }

  protected:
    /// Finds and settles the step's hits.
    void simulate(sf::Time dt) override;
    void internalAddEntity(Korvex::Entity&) override {}
    void internalRemoveEntity(Korvex::Entity&) override {}

  private:
    UniformGrid grid;
    /// Per drone (by its place among the drone system's members): 0 free,
    /// 1 shot, 2 rammed the craft.
    std::vector<std::uint8_t> struck;
    /// Drones shot this step, by place.
    std::vector<std::uint32_t> shotDown;
};

} // namespace Skerrow
