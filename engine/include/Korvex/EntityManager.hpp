#pragma once

#include <Korvex/BulkObjectPool.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Korvex {

class Component;
class EntityManager;
class World;

/// Entity id. 0 is never handed out and stands for "no entity".
using EntityID = std::uint64_t;

/// The identity of a component or system type T: `typeid(T).hash_code()`.
/// Two types are the same type exactly when their keys are equal. Worked out
/// once per type, since working it out hashes the type's name.
template <class T> std::size_t typeKey()
{
    static const std::size_t key = typeid(T).hash_code();
    return key;
}

/// A view of an entity's components by type key (see typeKey()), in
/// ascending key order; valid while the entity lives, and owning nothing.
///
/// Reads like a constant std::map: iteration yields `std::pair<std::size_t,
/// Component*>` entries (`first` the key, `second` the component), with
/// find(), count(), size() and empty().
class ComponentMap {
  public:
    /// A component type's key (typeKey()).
    using key_type = std::size_t;
    /// The component attached under a key.
    using mapped_type = Component*;
    /// An entry: key and component.
    using value_type = std::pair<std::size_t, Component*>;
    /// A number of entries.
    using size_type = std::size_t;
    /// Walks the entries in ascending key order.
    using const_iterator = const value_type*;
    /// Entries cannot be changed through the view: both iterators are const.
    using iterator = const_iterator;

    /// The entry with the lowest key.
    const_iterator begin() const { return first; }
    /// Past the entry with the highest key.
    const_iterator end() const { return first + used; }
    /// How many components the entity has.
    size_type size() const { return used; }
    /// True when it has none.
    bool empty() const { return used == 0; }

    /// The entry under the key, or end().
    const_iterator find(key_type key) const
    {
        for (const value_type* entry = first; entry != first + used; ++entry)
            if (entry->first == key)
                return entry;
        return end();
    }

    /// 1 when there is an entry under the key, else 0.
    size_type count(key_type key) const { return find(key) != end() ? 1 : 0; }

  private:
    friend class Entity;
    ComponentMap(const value_type* entries, std::size_t count) : first(entries), used(count) {}

    const value_type* first;
    std::size_t used;
};

/// A numbered record that components are attached to.
///
/// Entities are created and destroyed only by an EntityManager (in a game: the
/// World); everything else refers to them by pointer or reference. A record
/// stays at the same address from creation to destruction, so systems may keep
/// `Entity*`. Components are attached with World::attachComponent() before the
/// entity is registered; afterwards the set of components is fixed.
class Entity {
  public:
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    /// The entity's id.
    EntityID getId() const { return id; }

    /// True once World::registerEntity() has shown the entity to the systems.
    bool isRegistered() const { return registered; }

    /// The attached components, keyed by `typeid(T).hash_code()`; not owned.
    /// The view is valid while the entity lives.
    ComponentMap getComponents() const { return ComponentMap(entries(), componentCount); }

    /// The attached component of type T, or null when there is none.
    template <class T> T* getComponent()
    {
        const ComponentMap components = getComponents();
        const auto found = components.find(typeKey<T>());
        if (found == components.end())
            return nullptr;
        return static_cast<T*>(found->second);
    }

  private:
    friend class EntityManager;
    friend class System;
    friend class World;
    friend class BulkObjectPool<Entity>;

    using Entry = ComponentMap::value_type;
    struct Spilled {
        Entry* entries;
        std::size_t capacity;
    };
    static constexpr std::uint32_t inPlace = 2;

    Entity() : spilled{nullptr, 0} {}
    ~Entity();

    /// Puts the component into the map and calls its onAttach(). Throws
    /// std::runtime_error when a component of type T is already attached.
    template <class T> void addComponent(T& component)
    {
        const std::size_t key = typeKey<T>();
        if (getComponents().count(key) != 0)
            throw std::runtime_error(std::string("A Component of type \"") + typeid(T).name() +
                                     "\" is already attached to this Entity!");
        insertComponent(key, &component);
        component.onAttach(*this);
    }

    /// Adds an entry in key order; the key must not be there yet. Throws
    /// std::bad_alloc, changing nothing, when the entries outgrow their room.
    void insertComponent(std::size_t key, Component* component);

    const Entry* entries() const { return componentCount <= inPlace ? local : spilled.entries; }
    Entry* entries() { return componentCount <= inPlace ? local : spilled.entries; }

    /// The components by key, in ascending key order: here while there are
    /// at most two, else in a heap array. Most entities have no more, and
    /// their record stays one 48-byte piece.
    union {
        Entry local[inPlace];
        Spilled spilled;
    };
    EntityID id = 0;
    std::uint32_t componentCount = 0;
    bool registered = false;
    /// Set while the entity waits for the end of the update to be freed
    /// (World::destroyEntity()).
    bool doomed = false;
};

/// The living entity records by id: an open-addressing hash table of
/// records, each under the id it carries, so a lookup touches one or two
/// cache lines and creating an entity allocates nothing until the table
/// grows. Ids are handed out in sequence, and the hash keeps neighbouring
/// ids in neighbouring slots, so that work over many entities in id order
/// walks the table (and the records, which the pool lays out in the same
/// order) rather than jumping about. The resulting long runs of occupied
/// slots stay cheap because the table keeps Robin Hood order (an entry never
/// sits further from its home slot than the entries it passed): a lookup
/// stops as soon as the id would have been found, and an erasure as soon as
/// an entry sits at home.
class EntityIndex {
  public:
    /// The record under the id, or null.
    Entity* find(EntityID id) const
    {
        std::size_t slot;
        return find(id, slot);
    }

    /// find(), also telling where the record was found, for an erase()
    /// that follows.
    Entity* find(EntityID id, std::size_t& slot) const
    {
        slot = slotOf(id);
        return slot == absent ? nullptr : slots[slot];
    }

    /// Adds a record under its id, which must not be in the table yet.
    /// Throws std::bad_alloc, changing nothing, when the table cannot grow.
    void insert(Entity* entity);

    /// Removes the id's record, if there is one.
    void erase(EntityID id) { erase(id, absent); }

    /// erase(), starting from the slot where find() found the record; the
    /// record is searched for again if the table has changed since.
    void erase(EntityID id, std::size_t foundAt);

  private:
    static constexpr std::size_t absent = ~std::size_t(0);

    std::size_t mask() const { return slots.size() - 1; }
    /// How far the entry in the slot sits from its home slot.
    std::size_t distance(std::size_t slot) const { return (slot - home(slots[slot]->getId())) & mask(); }

    /// The slot holding the id, or `absent`.
    std::size_t slotOf(EntityID id) const
    {
        if (used == 0)
            return absent;
        std::size_t slot = home(id);
        for (std::size_t travelled = 0;; ++travelled, slot = (slot + 1) & mask()) {
            const Entity* entry = slots[slot];
            if (entry == nullptr)
                return absent;
            if (entry->getId() == id)
                return slot;
            if (distance(slot) < travelled)
                return absent;
        }
    }

    /// The id's low bits, with its higher bits folded onto them: the ids of
    /// an aligned run as long as the table get distinct slots, neighbours
    /// next to each other, and ids a multiple of the table's length apart
    /// are spread instead of meeting in one slot.
    std::size_t home(EntityID id) const
    {
        EntityID folded = id;
        for (EntityID rest = id >> bits; rest != 0; rest >>= bits)
            folded ^= rest;
        return static_cast<std::size_t>(folded) & mask();
    }

    void place(Entity* entity);

    /// Null: the slot is free.
    std::vector<Entity*> slots;
    std::size_t used = 0;
    /// log2 of the number of slots.
    unsigned bits = 0;
};

/// Hands out entity ids and owns the entity records.
///
/// A fresh manager hands out 2, 3, 4, ... When the counter wraps around the id
/// limit, the lowest free id is searched for; when none is left,
/// createEntity() throws "Out of Entity IDs!". Destruction here is immediate;
/// World overrides it to defer destruction to the end of its update.
class EntityManager {
  public:
    /// An empty manager; the first id handed out is 2.
    EntityManager();
    /// Destroys every entity record still alive (never their components).
    virtual ~EntityManager();

    EntityManager(const EntityManager&) = delete;
    EntityManager& operator=(const EntityManager&) = delete;

    /// Creates an entity without components and returns its id. Throws
    /// std::runtime_error "Out of Entity IDs!" when no id below getIdLimit()
    /// is free and "Out of memory!" when no record can be allocated.
    virtual EntityID createEntity();

    /// The living entity with this id, or null.
    virtual Entity* getEntity(EntityID id);

    /// Destroys the entity; forwards to the virtual destroyEntity(EntityID).
    virtual void destroyEntity(Entity& entity);

    /// Destroys the entity at once. Throws std::runtime_error when no living
    /// entity has this id.
    virtual void destroyEntity(EntityID id);

    /// A copy of the list of living entities, in creation order: an
    /// allocation and a pass over every entity on each call.
    virtual std::vector<Entity*> getEntities();

    /// The exclusive upper bound of ids; the largest 64-bit value unless a
    /// derived manager narrows the id space.
    virtual EntityID getIdLimit();

  protected:
    /// Gives back room in the list of entities beyond an eighth of their
    /// number (the list grows by doubling); keeps it when no smaller list can
    /// be had. A World calls it once per update.
    void trimEntityList() noexcept;

    /// Destroys the entities whose ids [first, last) lists, in that order,
    /// exactly as that many calls of the manager's own destroyEntity(EntityID)
    /// would, but returns their storage together so that the cost stays
    /// linear in their number. beforeEach(entity) runs right before each
    /// record is destroyed. Every id must name a living entity, each at most
    /// once; `count` is their number.
    template <class Iterator, class BeforeEach>
    void destroyEntitiesInOrder(Iterator first, Iterator last, std::size_t count, BeforeEach beforeEach);

  private:
    Entity& livingEntity(EntityID id, std::size_t& slot);
    void retire(Entity& entity, std::size_t slot);
    void releaseRetired(std::vector<Entity*>& retired, std::vector<Entity*>& scratch);

    std::uint64_t idCounter = 1;
    /// No id above this has ever been handed out, so none above it can be in
    /// use.
    EntityID highestId = 0;
    EntityIndex entitiesById;
    std::vector<Entity*> entities;
    BulkObjectPool<Entity> entityPool = BulkObjectPool<Entity>::proportional(32);
    /// During destroyEntitiesInOrder(): records destroyed but still listed.
    const std::vector<Entity*>* retiring = nullptr;
};

template <class Iterator, class BeforeEach>
void EntityManager::destroyEntitiesInOrder(Iterator first, Iterator last, std::size_t count,
                                           BeforeEach beforeEach)
{
    // All the room the release needs is taken before anything is destroyed.
    std::vector<Entity*> retired;
    retired.reserve(count);
    std::vector<Entity*> scratch;
    scratch.reserve(count);
    // Whatever happens half-way, records already destroyed leave the list
    // and give their storage back.
    struct Release {
        EntityManager& manager;
        std::vector<Entity*>& retired;
        std::vector<Entity*>& scratch;
        ~Release()
        {
            manager.retiring = nullptr;
            manager.releaseRetired(retired, scratch);
        }
    } release{*this, retired, scratch};
    retiring = &retired;

    for (; first != last; ++first) {
        std::size_t slot;
        Entity& entity = livingEntity(*first, slot);
        beforeEach(entity);
        retire(entity, slot);
        if (!retired.empty())
            BulkObjectPool<Entity>::chainKept(retired.back(), &entity);
        retired.push_back(&entity);
    }
}

} // namespace Korvex
