#pragma once

#include <Korvex/EntityManager.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/System.hpp>

#include <functional>
#include <set>

namespace Korvex {

/// A System that keeps its members in a set ordered by address.
///
/// Derive from it, implement wantsEntity() and override the hooks you need,
/// iterating `entities` (stable ascending address order between steps) and
/// skipping entities whose components are disabled.
class SetSystem : public System {
  public:
    /// See System::System().
    explicit SetSystem(World& world) : System(world) {}

    /// True when the entity is in the set.
    bool contains(Entity& entity) override { return entities.count(&entity) != 0; }

    /// The members, in ascending address order.
    const std::set<Entity*>& getEntities() const { return entities; }

  protected:
    /// Inserts the entity into the set.
    void internalAddEntity(Entity& entity) override
    {
        VLOG(2) << "Entity #" << entity.getId() << " added to SetSystem";
        // Records come from pools in address order, so a newcomer usually
        // belongs at the end; the hint then spares the walk down the tree.
        if (entities.empty() || std::less<Entity*>()(*entities.rbegin(), &entity))
            entities.insert(entities.end(), &entity);
        else
            entities.insert(&entity);
    }

    /// Erases the entity from the set.
    void internalRemoveEntity(Entity& entity) override
    {
        VLOG(2) << "Entity #" << entity.getId() << " removed from SetSystem";
        const auto found = entities.find(&entity);
        if (found != entities.end())
            entities.erase(found);
    }

    std::set<Entity*> entities;
};

} // namespace Korvex
