#include <Korvex/EntityManager.hpp>

#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace Korvex {

static_assert(sizeof(Entity) <= 32, "an entity record is meant to fit in half a cache line");

namespace {

// Every component type a program uses, by number. Numbers are handed out
// once and never move, so an entity can hold them instead of keys, and
// reading an entry needs no lock. A fixed table: registering allocates
// nothing, whenever it happens.
struct TypeTable {
    static constexpr std::size_t capacity = 4096;
    std::mutex lock;
    std::size_t count = 1; // 0 stands for no type
    ComponentTypeInfo types[capacity] = {};
};

TypeTable typeTable;

} // namespace

const ComponentTypeInfo* const componentTypeTable = typeTable.types;

ComponentType registerComponentType(const ComponentTypeInfo& info)
{
    const std::lock_guard<std::mutex> guard(typeTable.lock);
    for (std::size_t type = 1; type < typeTable.count; ++type)
        if (typeTable.types[type].key == info.key)
            return static_cast<ComponentType>(type);
    if (typeTable.count == TypeTable::capacity)
        throw std::length_error("More than " + std::to_string(TypeTable::capacity - 1) +
                                " component types in one program");
    typeTable.types[typeTable.count] = info;
    return static_cast<ComponentType>(typeTable.count++);
}

Entity::~Entity()
{
    if ((slotAndFlags & spilledFlag) != 0)
        delete[] static_cast<Entry*>(objects[0]);
}

void* Entity::findSpilled(ComponentType type) const
{
    const auto* entries = static_cast<const Entry*>(objects[0]);
    for (std::size_t i = 0; i < types[0]; ++i)
        if (entries[i].type == type)
            return entries[i].object;
    return nullptr;
}

void Entity::insertAmongOthers(ComponentType type, void* object)
{
    // Two or more already: the entries spill into an array, or it grows.
    const std::size_t key = componentTypeInfo(type).key;
    const std::size_t count = componentCount();
    std::size_t at = 0;
    while (at < count && componentTypeInfo(typeAt(at)).key < key)
        ++at;

    const std::size_t room = (slotAndFlags & spilledFlag) != 0 ? types[1] : 2;
    if (count == room) {
        const std::size_t grown = 2 * room;
        auto* entries = new Entry[grown];
        for (std::size_t i = 0, from = 0; i <= count; ++i)
            entries[i] = i == at ? Entry{type, object} : Entry{typeAt(from), objectAt(from++)};
        if ((slotAndFlags & spilledFlag) != 0)
            delete[] static_cast<Entry*>(objects[0]);
        objects[0] = entries;
        objects[1] = nullptr;
        types[1] = static_cast<ComponentType>(grown);
        slotAndFlags |= spilledFlag;
    } else {
        auto* entries = static_cast<Entry*>(objects[0]);
        std::copy_backward(entries + at, entries + count, entries + count + 1);
        entries[at] = Entry{type, object};
    }
    types[0] = static_cast<ComponentType>(count + 1);
}

void EntityIndex::insert(Slot slot, const Records& records)
{
    // Grown at seven eighths full: short probe runs, and 100,000 ids still
    // fit in 2^17 buckets.
    if (8 * (used + 1) > 7 * buckets.size()) {
        const std::size_t capacity = buckets.empty() ? 16 : 2 * buckets.size();
        std::vector<std::uint32_t> old(capacity, 0);
        std::swap(buckets, old);
        bits = 0;
        for (std::size_t size = capacity; size > 1; size /= 2)
            ++bits;
        for (std::uint32_t entry : old)
            if (entry != 0)
                place(entry, records);
    }
    place(slot + 1, records);
    ++used;
}

void EntityIndex::rebuild(const std::vector<Slot>& slots, const Records& records) noexcept
{
    std::fill(buckets.begin(), buckets.end(), 0);
    used = 0;
    for (Slot slot : slots) {
        place(slot + 1, records);
        ++used;
    }
}

void EntityIndex::place(std::uint32_t entry, const Records& records) noexcept
{
    // An entry that has travelled further than the one in its way takes the
    // bucket, and the one it displaced travels on.
    std::size_t travelled = 0;
    for (std::size_t at = home(records.at(entry - 1)->getId());; at = (at + 1) & mask(), ++travelled) {
        if (buckets[at] == 0) {
            buckets[at] = entry;
            return;
        }
        const std::size_t settled = (at - home(records.at(buckets[at] - 1)->getId())) & mask();
        if (settled < travelled) {
            std::swap(entry, buckets[at]);
            travelled = settled;
        }
    }
}

void EntityIndex::erase(EntityID id, std::size_t foundAt, const Records& records)
{
    const auto idAt = [&](std::size_t at) { return records.at(buckets[at] - 1)->getId(); };
    std::size_t hole = foundAt;
    if (hole >= buckets.size() || buckets[hole] == 0 || idAt(hole) != id) {
        const Slot slot = find(id, records, hole);
        if (slot == Records::none)
            return;
    }
    // Backward shift: the entries after it move back one bucket each, up to
    // an empty bucket or an entry at home. No tombstones pile up.
    for (std::size_t next = (hole + 1) & mask();
         buckets[next] != 0 && ((next - home(idAt(next))) & mask()) != 0; next = (next + 1) & mask()) {
        buckets[hole] = buckets[next];
        hole = next;
    }
    buckets[hole] = 0;
    --used;
}

EntityManager::EntityManager() = default;

EntityManager::~EntityManager() = default;

EntityID EntityManager::createEntity()
{
    ++idCounter;
    // The remainder by the full id space needs no division.
    const EntityID limit = getIdLimit();
    EntityID candidate = limit == std::numeric_limits<EntityID>::max() ? (idCounter == limit ? 0 : idCounter)
                                                                       : idCounter % limit;
    if (candidate == 0)
        candidate = 1;

    // The registry itself decides: ids waiting for deferred destruction in a
    // derived manager are still in use. Until the counter wraps around, the
    // candidate is above every id handed out and needs no lookup.
    if (candidate <= highestId && findLiving(candidate) != nullptr) {
        // Only reached after the counter has wrapped: take the lowest free id.
        EntityID k = 1;
        for (;;) {
            if (k >= getIdLimit())
                throw std::runtime_error("Out of Entity IDs!");
            if (findLiving(k) == nullptr)
                break;
            ++k;
        }
        candidate = k;
        idCounter = k + 1;
    }

    SlotPool<Entity>::Slot slot = SlotPool<Entity>::none;
    Entity* entity = records.construct(slot);
    if (entity == nullptr || slot > Entity::slotMask) {
        if (entity != nullptr)
            records.destroy(slot);
        throw std::runtime_error("Out of memory!");
    }
    entity->id = candidate;
    entity->slotAndFlags = slot;
    try {
        entities.push_back(slot);
        try {
            entitiesById.insert(slot, records);
        } catch (...) {
            entities.pop_back();
            throw;
        }
    } catch (...) {
        records.destroy(slot);
        throw;
    }
    highestId = std::max(highestId, candidate);
    recentId = candidate;
    recentSlot = slot;
    return candidate;
}

Entity* EntityManager::getEntity(EntityID id)
{
    return findLiving(id);
}

void EntityManager::destroyEntity(Entity& entity)
{
    destroyEntity(entity.id);
}

void EntityManager::destroyEntity(EntityID id)
{
    std::size_t bucket = 0;
    const SlotPool<Entity>::Slot slot = entitiesById.find(id, records, bucket);
    if (slot == SlotPool<Entity>::none)
        throw std::runtime_error("Tried to remove entity with ID #" + std::to_string(id) +
                                 " which does not exist!");
    entitiesById.erase(id, bucket, records);
    entities.erase(std::find(entities.begin(), entities.end(), slot));
    // In the middle of a bulk destruction the slot waits with the others.
    records.destroy(slot, retiring);
}

std::vector<Entity*> EntityManager::getEntities()
{
    std::vector<Entity*> living;
    living.reserve(entities.size());
    // Asked from a destructor in the middle of a bulk destruction: records
    // already destroyed leave the list only at its end.
    for (SlotPool<Entity>::Slot slot : entities)
        if (!retiring || (records.isLive(slot) && !records.at(slot)->isRetired()))
            living.push_back(records.at(slot));
    return living;
}

void EntityManager::trimEntityList() noexcept
{
    const std::size_t wanted = entities.size() + entities.size() / 8 + 16;
    if (entities.capacity() <= wanted)
        return;
    try {
        std::vector<SlotPool<Entity>::Slot> trimmed;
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

void EntityManager::releaseRetired(bool rebuildIndex) noexcept
{
    retiring = false;
    // One pass over the list instead of one search and shift per entity;
    // records retired wholesale are destroyed on the way. The table still
    // names them until it is rebuilt from the survivors, and nothing looks
    // anything up in between.
    entities.erase(std::remove_if(entities.begin(), entities.end(),
                                  [this](SlotPool<Entity>::Slot slot) {
                                      if (!records.isLive(slot))
                                          return true;
                                      Entity& entity = *records.at(slot);
                                      if (!entity.isRetired())
                                          return false;
                                      records.destroy(slot, true);
                                      return true;
                                  }),
                   entities.end());
    if (rebuildIndex)
        entitiesById.rebuild(entities, records);
    records.releaseKept();
}

} // namespace Korvex
