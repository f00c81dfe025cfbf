#include <Korvex/EntityManager.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace Korvex {

EntityManager::EntityManager() = default;

EntityManager::~EntityManager() = default;

EntityID EntityManager::createEntity()
{
    ++idCounter;
    EntityID candidate = idCounter % getIdLimit();
    if (candidate == 0)
        candidate = 1;

    // The registry itself decides: ids waiting for deferred destruction in a
    // derived manager are still in use.
    if (EntityManager::getEntity(candidate) != nullptr) {
        // Only reached after the counter has wrapped: take the lowest free id.
        EntityID k = 1;
        for (;;) {
            if (k >= getIdLimit())
                throw std::runtime_error("Out of Entity IDs!");
            if (EntityManager::getEntity(k) == nullptr)
                break;
            ++k;
        }
        candidate = k;
        idCounter = k + 1;
    }

    Entity* entity = entityPool.construct();
    if (entity == nullptr)
        throw std::runtime_error("Out of memory!");
    entity->id = candidate;
    try {
        entities.push_back(entity);
        try {
            entitiesById[candidate] = entity;
        } catch (...) {
            entities.pop_back();
            throw;
        }
    } catch (...) {
        entityPool.destroy(entity);
        throw;
    }
    return candidate;
}

Entity* EntityManager::getEntity(EntityID id)
{
    const auto found = entitiesById.find(id);
    return found == entitiesById.end() ? nullptr : found->second;
}

void EntityManager::destroyEntity(Entity& entity)
{
    destroyEntity(entity.id);
}

void EntityManager::destroyEntity(EntityID id)
{
    Entity& entity = livingEntity(id);
    entitiesById.erase(id);
    entities.erase(std::find(entities.begin(), entities.end(), &entity));
    entityPool.destroy(&entity);
}

std::vector<Entity*> EntityManager::getEntities()
{
    std::vector<Entity*> living = entities;
    // Asked from a destructor in the middle of a bulk destruction: records
    // already destroyed leave the list only at its end.
    if (retiring != nullptr && !retiring->empty())
        living.erase(std::remove_if(living.begin(), living.end(),
                                    [this](Entity* entity) {
                                        return std::find(retiring->begin(), retiring->end(), entity) !=
                                               retiring->end();
                                    }),
                     living.end());
    return living;
}

EntityID EntityManager::getIdLimit()
{
    return std::numeric_limits<EntityID>::max();
}

Entity& EntityManager::livingEntity(EntityID id)
{
    const auto found = entitiesById.find(id);
    if (found == entitiesById.end() || found->second == nullptr)
        throw std::runtime_error("Tried to remove entity with ID #" + std::to_string(id) +
                                 " which does not exist!");
    return *found->second;
}

void EntityManager::retire(Entity& entity)
{
    // A freed id is simply forgotten: a missing entry means "free" just as a
    // null one would, and long runs do not pile up one entry per id ever used.
    entitiesById.erase(entity.id);
    entity.~Entity();
}

void EntityManager::releaseRetired(std::vector<Entity*>& retired, std::vector<Entity*>& scratch)
{
    if (retired.empty())
        return;

    // One pass over the list instead of one search and shift per entity.
    // Records were retired in list order, so the next one retired is the
    // likely match; anything else is looked up in a sorted copy.
    const std::less<Entity*> below;
    auto next = retired.begin();
    entities.erase(std::remove_if(entities.begin(), entities.end(),
                                  [&](Entity* entity) {
                                      if (next != retired.end() && *next == entity) {
                                          ++next;
                                          return true;
                                      }
                                      if (scratch.empty()) {
                                          scratch.assign(retired.begin(), retired.end());
                                          std::sort(scratch.begin(), scratch.end(), below);
                                      }
                                      return std::binary_search(scratch.begin(), scratch.end(), entity,
                                                                below);
                                  }),
                   entities.end());

    entityPool.release(retired);
    retired.clear();
}

} // namespace Korvex
