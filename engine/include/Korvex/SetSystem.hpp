#pragma once

#include <Korvex/EntityBitset.hpp>
#include <Korvex/EntityManager.hpp>
#include <Korvex/System.hpp>

namespace Korvex {

/// A System that keeps its members in a set walked in the order of their
/// records' slots.
///
/// Derive from it, implement wantsEntity() and override the hooks you need,
/// iterating `entities` (the same order from step to step: the records'
/// slots, which follow from what the world did, not from where memory lies)
/// and skipping entities whose components are disabled. `entities` is an
/// EntityBitset: it reads like a std::set<Entity*>, with a bit per entity
/// record of the world, so joining and leaving cost one bit each.
class SetSystem : public System {
  public:
    /// See System::System().
    explicit SetSystem(World& owner);

    /// True when the entity is in the set.
    bool contains(Entity& entity) override { return entities.contains(entity); }

    /// The members, in the order of their records' slots.
    const EntityBitset& getEntities() const { return entities; }

  protected:
    /// Inserts the entity into the set. Throws std::bad_alloc, changing
    /// nothing, when the set cannot grow.
    void internalAddEntity(Entity& entity) override;

    /// Erases the entity from the set.
    void internalRemoveEntity(Entity& entity) override;

    /// The members, in the order of their records' slots. Change it only through
    /// internalAddEntity() and internalRemoveEntity(), never while walking
    /// it.
    EntityBitset entities;
};

} // namespace Korvex
