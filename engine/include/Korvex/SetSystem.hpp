#pragma once

#include <Korvex/EntityManager.hpp>
#include <Korvex/EntitySet.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/System.hpp>

namespace Korvex {

/// A System that keeps its members in a set ordered by address.
///
/// Derive from it, implement wantsEntity() and override the hooks you need,
/// iterating `entities` (stable ascending address order between steps) and
/// skipping entities whose components are disabled. `entities` is an
/// EntitySet: it reads like a std::set<Entity*>, but, as in a sorted vector,
/// inserting or erasing invalidates its iterators. A system whose passes work
/// on one component of each member overrides memberComponent(); the passes
/// then read it from the iterator (EntitySet::const_iterator::component())
/// instead of looking it up in each entity.
class SetSystem : public System {
  public:
    /// See System::System().
    explicit SetSystem(World& owner) : System(owner) {}

    /// True when the entity is in the set.
    bool contains(Entity& entity) override { return entities.count(&entity) != 0; }

    /// The members, in ascending address order.
    const EntitySet& getEntities() const { return entities; }

    /// Applies the marks (System::applyMarked()), then gives back the room
    /// the set no longer needs.
    void applyMarked() override
    {
        System::applyMarked();
        entities.trim();
    }

  protected:
    /// Inserts the entity into the set, with its memberComponent().
    void internalAddEntity(Entity& entity) override
    {
        VLOG(2) << "Entity #" << entity.getId() << " added to SetSystem";
        entities.insert(&entity, memberComponent(entity));
    }

    /// The component of a newcomer that the passes work on, kept with it in
    /// `entities`; components stay attached for the entity's whole life, and
    /// the entity leaves the set before it is freed. Null by default.
    virtual Component* memberComponent(Entity& entity);

    /// Erases the entity from the set.
    void internalRemoveEntity(Entity& entity) override
    {
        VLOG(2) << "Entity #" << entity.getId() << " removed from SetSystem";
        entities.erase(&entity);
    }

    /// The members, in ascending address order, each with its
    /// memberComponent(). Change it only through internalAddEntity() and
    /// internalRemoveEntity(): inserting or erasing invalidates iterators.
    EntitySet entities;
};

inline Component* SetSystem::memberComponent(Entity&)
{
    return nullptr;
}

} // namespace Korvex
