#include <Korvex/EntityManager.hpp>

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

namespace Korvex {

Entity::~Entity()
{
    if (componentCount > inPlace)
        delete[] spilled.entries;
}

void Entity::insertComponent(std::size_t key, Component* component)
{
    Entry* entry = entries();
    std::size_t at = 0;
    while (at < componentCount && entry[at].first < key)
        ++at;
    if (componentCount < inPlace) {
        // The entries are in place; shift the higher one up.
        for (std::size_t i = componentCount; i > at; --i)
            new (&local[i]) Entry(local[i - 1]);
        new (&local[at]) Entry(key, component);
    } else if (componentCount == inPlace || componentCount == spilled.capacity) {
        const std::size_t capacity = 2 * componentCount;
        auto* grown = new Entry[capacity];
        std::copy(entry, entry + at, grown);
        grown[at] = Entry(key, component);
        std::copy(entry + at, entry + componentCount, grown + at + 1);
        if (componentCount > inPlace)
            delete[] spilled.entries;
        new (&spilled) Spilled{grown, capacity};
    } else {
        std::copy_backward(entry + at, entry + componentCount, entry + componentCount + 1);
        entry[at] = Entry(key, component);
    }
    ++componentCount;
}

void EntityIndex::insert(Entity* entity)
{
    // Grown at four fifths full: short probe runs, and 100,000 ids still
    // fit in 2^17 slots.
    if (5 * (used + 1) > 4 * slots.size()) {
        const std::size_t capacity = slots.empty() ? 16 : 2 * slots.size();
        std::vector<Entity*> old(capacity, nullptr);
        std::swap(slots, old);
        bits = 0;
        for (std::size_t size = capacity; size > 1; size /= 2)
            ++bits;
        for (Entity* entry : old)
            if (entry != nullptr)
                place(entry);
    }
    place(entity);
    ++used;
}

void EntityIndex::place(Entity* entity)
{
    // An entry that has travelled further than the one in its way takes the
    // slot, and the one it displaced travels on.
    std::size_t travelled = 0;
    for (std::size_t slot = home(entity->getId());; slot = (slot + 1) & mask(), ++travelled) {
        if (slots[slot] == nullptr) {
            slots[slot] = entity;
            return;
        }
        const std::size_t settled = distance(slot);
        if (settled < travelled) {
            std::swap(entity, slots[slot]);
            travelled = settled;
        }
    }
}

void EntityIndex::erase(EntityID id, std::size_t foundAt)
{
    // Records added or erased since find() may have moved the entry.
    const bool stillThere =
        foundAt < slots.size() && slots[foundAt] != nullptr && slots[foundAt]->getId() == id;
    std::size_t hole = stillThere ? foundAt : slotOf(id);
    if (hole == absent)
        return;
    // Backward shift: the entries after it move back one slot each, up to an
    // empty slot or an entry at home. No tombstones pile up.
    for (std::size_t next = (hole + 1) & mask(); slots[next] != nullptr && distance(next) != 0;
         next = (next + 1) & mask()) {
        slots[hole] = slots[next];
        hole = next;
    }
    slots[hole] = nullptr;
    --used;
}

EntityManager::EntityManager() = default;

EntityManager::~EntityManager() = default;

EntityID EntityManager::createEntity()
{
    ++idCounter;
    EntityID candidate = idCounter % getIdLimit();
    if (candidate == 0)
        candidate = 1;

    // The registry itself decides: ids waiting for deferred destruction in a
    // derived manager are still in use. Until the counter wraps around, the
    // candidate is above every id handed out and needs no lookup.
    if (candidate <= highestId && EntityManager::getEntity(candidate) != nullptr) {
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
            entitiesById.insert(entity);
        } catch (...) {
            entities.pop_back();
            throw;
        }
    } catch (...) {
        entityPool.destroy(entity);
        throw;
    }
    highestId = std::max(highestId, candidate);
    return candidate;
}

Entity* EntityManager::getEntity(EntityID id)
{
    return entitiesById.find(id);
}

void EntityManager::destroyEntity(Entity& entity)
{
    destroyEntity(entity.id);
}

void EntityManager::destroyEntity(EntityID id)
{
    std::size_t slot;
    Entity& entity = livingEntity(id, slot);
    entitiesById.erase(id, slot);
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

void EntityManager::trimEntityList() noexcept
{
    const std::size_t wanted = entities.size() + entities.size() / 8 + 16;
    if (entities.capacity() <= wanted)
        return;
    try {
        std::vector<Entity*> trimmed;
        trimmed.reserve(wanted);
        trimmed.assign(entities.begin(), entities.end());
        entities.swap(trimmed);
    } catch (const std::bad_alloc&) {
        // The longer list serves as well.
    }
}

EntityID EntityManager::getIdLimit()
{
    return std::numeric_limits<EntityID>::max();
}

Entity& EntityManager::livingEntity(EntityID id, std::size_t& slot)
{
    Entity* entity = entitiesById.find(id, slot);
    if (entity == nullptr)
        throw std::runtime_error("Tried to remove entity with ID #" + std::to_string(id) +
                                 " which does not exist!");
    return *entity;
}

void EntityManager::retire(Entity& entity, std::size_t slot)
{
    // A freed id is simply forgotten: a missing entry means "free" just as a
    // null one would, and long runs do not pile up one entry per id ever used.
    entitiesById.erase(entity.id, slot);
    entityPool.destroyKeepingPlace(&entity);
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

    entityPool.releaseKept(retired);
    retired.clear();
}

} // namespace Korvex
