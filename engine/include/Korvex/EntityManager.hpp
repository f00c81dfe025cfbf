#pragma once

#include <Korvex/SlotPool.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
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

/// A component type's number in this program: 1, 2, ... in the order the
/// types are first used, one number per typeKey(). 0 stands for none. An
/// entity keeps the numbers of its components' types, two bytes each,
/// instead of their keys.
using ComponentType = std::uint16_t;

/// What the core knows about a component type by its number.
struct ComponentTypeInfo {
    /// typeKey() of the type.
    std::size_t key;
    /// True for a type derived from Component; an entity then holds the
    /// component by its Component part. False for a plain component.
    bool derivedFromComponent;
    /// Clears the `enabled` flag of a component held as the entity holds it
    /// (does nothing for a plain type without one).
    void (*disable)(void* held);
};

/// The number of the type with the key, given it on first use. Safe to call
/// from any thread. Throws std::length_error when a program uses more than
/// 4095 component types.
ComponentType registerComponentType(const ComponentTypeInfo& info);

/// Every registered type by number; entries never change once given out.
/// Read it through componentTypeInfo().
extern const ComponentTypeInfo* const componentTypeTable;

/// What was registered under a number that registerComponentType() gave.
inline const ComponentTypeInfo& componentTypeInfo(ComponentType type)
{
    return componentTypeTable[type];
}

/// Clears a plain component's `enabled` flag; see disableHeld().
template <class T> auto clearEnabled(T* object, int) -> decltype(object->enabled = false, void())
{
    object->enabled = false;
}

/// A plain component without an `enabled` flag has nothing to clear.
inline void clearEnabled(const void*, long) {}

/// ComponentTypeInfo::disable for T. (Base stands for Component, which is
/// complete wherever a type derived from it is used.)
template <class T, class Base = Component> void disableHeld(void* held)
{
    if constexpr (std::is_base_of<Base, T>::value)
        static_cast<Base*>(held)->enabled = false;
    else
        clearEnabled(static_cast<T*>(held), 0);
}

/// The number of T (registerComponentType()), worked out once per type.
/// Asked on every lookup of a component: after the first call, one load.
template <class T> ComponentType componentType()
{
    static std::atomic<ComponentType> known{0};
    ComponentType type = known.load(std::memory_order_acquire);
    if (type == 0) {
        type = registerComponentType({typeKey<T>(), std::is_base_of<Component, T>::value, &disableHeld<T>});
        known.store(type, std::memory_order_release);
    }
    return type;
}

class Entity;

/// A view of an entity's components by type key (see typeKey()), in
/// ascending key order; valid while the entity lives and keeps its
/// components, and owning nothing.
///
/// Reads like a constant std::map: iteration yields `std::pair<std::size_t,
/// Component*>` entries (`first` the key, `second` the component), with
/// find(), count(), size() and empty(). A plain component (a class not
/// derived from Component, such as TransformComponent) is listed with a null
/// `second`: fetch it with Entity::getComponent().
class ComponentMap {
  public:
    /// A component type's key (typeKey()).
    using key_type = std::size_t;
    /// The component attached under a key; null for a plain component.
    using mapped_type = Component*;
    /// An entry: key and component.
    using value_type = std::pair<std::size_t, Component*>;
    /// A number of entries.
    using size_type = std::size_t;

    /// Walks the entries in ascending key order.
    class const_iterator {
      public:
        /// Forward only.
        using iterator_category = std::forward_iterator_tag;
        /// An entry: key and component.
        using value_type = ComponentMap::value_type;
        /// The distance between two iterators.
        using difference_type = std::ptrdiff_t;
        /// Points at the entry, which the iterator holds.
        using pointer = const value_type*;
        /// The entry, which the iterator holds.
        using reference = const value_type&;

        /// An iterator into no map, equal only to others of its kind.
        const_iterator() = default;
        /// The entry.
        reference operator*() const { return current; }
        /// The entry.
        pointer operator->() const { return &current; }
        /// Moves to the entry with the next key.
        const_iterator& operator++()
        {
            ++index;
            load();
            return *this;
        }
        /// Moves to the next entry; returns where it was.
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        /// True when both point at the same entry of the same map.
        bool operator==(const const_iterator& other) const
        {
            return entity == other.entity && index == other.index;
        }
        /// The opposite of operator==().
        bool operator!=(const const_iterator& other) const { return !(*this == other); }

      private:
        friend class ComponentMap;
        const_iterator(const Entity* owner, std::size_t at) : entity(owner), index(at) { load(); }
        void load();

        const Entity* entity = nullptr;
        std::size_t index = 0;
        value_type current{0, nullptr};
    };
    /// Entries cannot be changed through the view: both iterators are const.
    using iterator = const_iterator;

    /// The entry with the lowest key.
    const_iterator begin() const { return const_iterator(entity, 0); }
    /// Past the entry with the highest key.
    const_iterator end() const { return const_iterator(entity, size()); }
    /// How many components the entity has.
    size_type size() const;
    /// True when it has none.
    bool empty() const { return size() == 0; }

    /// The entry under the key, or end().
    const_iterator find(key_type key) const
    {
        for (const_iterator entry = begin(), last = end(); entry != last; ++entry)
            if (entry->first == key)
                return entry;
        return end();
    }

    /// 1 when there is an entry under the key, else 0.
    size_type count(key_type key) const { return find(key) != end() ? 1 : 0; }

  private:
    friend class Entity;
    explicit ComponentMap(const Entity& owner) : entity(&owner) {}

    const Entity* entity;
};

/// A numbered record that components are attached to.
///
/// Entities are created and destroyed only by an EntityManager (in a game: the
/// World); everything else refers to them by pointer or reference. A record
/// stays at the same address from creation to destruction, so systems may keep
/// `Entity*`. Components are attached with World::attachComponent() before the
/// entity is registered; afterwards the set of components is fixed.
///
/// A record is 32 bytes: the id, its slot in the manager's pool and flags,
/// and the first two components with their types' numbers. An entity with
/// more components keeps them in an array of their own.
class Entity {
  public:
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    /// The entity's id.
    EntityID getId() const { return id; }

    /// True once World::registerEntity() has shown the entity to the systems.
    bool isRegistered() const { return (slotAndFlags & registeredFlag) != 0; }

    /// The attached components, keyed by `typeid(T).hash_code()`; not owned.
    /// The view is valid while the entity lives.
    ComponentMap getComponents() const { return ComponentMap(*this); }

    /// The attached component of type T, or null when there is none.
    template <class T> T* getComponent() const
    {
        void* object = find(componentType<T>());
        if (object == nullptr)
            return nullptr;
        if constexpr (std::is_base_of<Component, T>::value)
            return static_cast<T*>(static_cast<Component*>(object));
        else
            return static_cast<T*>(object);
    }

  private:
    friend class ComponentMap;
    friend class EntityManager;
    friend class EntityBitset;
    friend class System;
    friend class World;
    friend class SlotPool<Entity>;

    /// An entry of a spilled component array.
    struct Entry {
        ComponentType type;
        void* object;
    };

    static constexpr std::uint32_t slotMask = (std::uint32_t(1) << 28) - 1;
    /// Destroyed in a bulk destruction still running; the record goes at
    /// its end.
    static constexpr std::uint32_t retiredFlag = std::uint32_t(1) << 28;
    static constexpr std::uint32_t registeredFlag = std::uint32_t(1) << 29;
    static constexpr std::uint32_t doomedFlag = std::uint32_t(1) << 30;
    static constexpr std::uint32_t spilledFlag = std::uint32_t(1) << 31;

    Entity() = default;
    ~Entity();

    /// Puts the component into the map and calls its onAttach(), if it has
    /// one. Throws std::runtime_error when a component of type T is already
    /// attached, std::bad_alloc when the map cannot grow; nothing changes then.
    template <class T> void addComponent(T& component)
    {
        const ComponentType type = componentType<T>();
        if (find(type) != nullptr)
            throw std::runtime_error(std::string("A Component of type \"") + typeid(T).name() +
                                     "\" is already attached to this Entity!");
        if constexpr (std::is_base_of<Component, T>::value) {
            Component& base = component;
            insertComponent(type, &base);
            component.onAttach(*this);
        } else {
            insertComponent(type, &component);
        }
    }

    /// The component of the type, as stored (a Component part or a plain
    /// object), or null.
    void* find(ComponentType type) const
    {
        if ((slotAndFlags & spilledFlag) == 0) {
            if (types[0] == type)
                return objects[0];
            if (types[1] == type)
                return objects[1];
            return nullptr;
        }
        return findSpilled(type);
    }
    void* findSpilled(ComponentType type) const;

    /// Adds an entry in key order; the type must not be there yet. Throws
    /// std::bad_alloc, changing nothing, when the entries outgrow their room.
    void insertComponent(ComponentType type, void* object)
    {
        if (slotAndFlags >= spilledFlag || types[1] != 0) {
            insertAmongOthers(type, object);
        } else if (types[0] == 0) {
            types[0] = type;
            objects[0] = object;
        } else if (componentTypeInfo(type).key < componentTypeInfo(types[0]).key) {
            // The second component: before or after the first.
            types[1] = types[0];
            objects[1] = objects[0];
            types[0] = type;
            objects[0] = object;
        } else {
            types[1] = type;
            objects[1] = object;
        }
    }
    void insertAmongOthers(ComponentType type, void* object);

    std::size_t componentCount() const
    {
        if ((slotAndFlags & spilledFlag) != 0)
            return types[0];
        return std::size_t(types[0] != 0) + std::size_t(types[1] != 0);
    }
    ComponentType typeAt(std::size_t index) const
    {
        return (slotAndFlags & spilledFlag) != 0 ? static_cast<const Entry*>(objects[0])[index].type
                                                 : types[index];
    }
    void* objectAt(std::size_t index) const
    {
        return (slotAndFlags & spilledFlag) != 0 ? static_cast<const Entry*>(objects[0])[index].object
                                                 : objects[index];
    }

    std::uint32_t slot() const { return slotAndFlags & slotMask; }
    bool isDoomed() const { return (slotAndFlags & doomedFlag) != 0; }
    bool isRetired() const { return (slotAndFlags & retiredFlag) != 0; }
    void setFlag(std::uint32_t flag) { slotAndFlags |= flag; }

    EntityID id = 0;
    /// The record's slot in its pool, and the flags above it.
    std::uint32_t slotAndFlags = 0;
    /// The first two components' type numbers (0: none), in ascending key
    /// order; spilled, the number of components and the array's room.
    ComponentType types[2] = {0, 0};
    /// The first two components; spilled, objects[0] is an Entry array.
    void* objects[2] = {nullptr, nullptr};
};

inline std::size_t ComponentMap::size() const
{
    return entity == nullptr ? 0 : entity->componentCount();
}

inline void ComponentMap::const_iterator::load()
{
    if (entity == nullptr || index >= entity->componentCount())
        return;
    const ComponentType type = entity->typeAt(index);
    const ComponentTypeInfo& info = componentTypeInfo(type);
    current.first = info.key;
    current.second = info.derivedFromComponent ? static_cast<Component*>(entity->objectAt(index)) : nullptr;
}

/// The living entity records by id: an open-addressing hash table of record
/// slots (four bytes each), each under the id of the record it names, so a
/// lookup touches the table and the record it finds. Ids are handed out in
/// sequence, and the hash keeps neighbouring ids in neighbouring buckets, so
/// that work over many entities in id order walks the table (and the
/// records, which the pool lays out in the same order) rather than jumping
/// about. The resulting long runs of occupied buckets stay cheap because the
/// table keeps Robin Hood order (an entry never sits further from its home
/// bucket than the entries it passed): a lookup stops as soon as the id
/// would have been found, and an erasure as soon as an entry sits at home.
class EntityIndex {
  public:
    /// The record pool the slots refer to.
    using Records = SlotPool<Entity>;
    /// A record's slot.
    using Slot = Records::Slot;

    /// The slot of the id's record, or Records::none; `bucket` tells where
    /// it was found, for an erase() that follows.
    Slot find(EntityID id, const Records& records, std::size_t& bucket) const
    {
        if (used == 0)
            return Records::none;
        std::size_t at = home(id);
        for (std::size_t travelled = 0;; ++travelled, at = (at + 1) & mask()) {
            const std::uint32_t entry = buckets[at];
            if (entry == 0)
                return Records::none;
            const EntityID occupant = records.at(entry - 1)->getId();
            if (occupant == id) {
                bucket = at;
                return entry - 1;
            }
            if (((at - home(occupant)) & mask()) < travelled)
                return Records::none;
        }
    }

    /// Adds a living record, under its id, which must not be in the table
    /// yet. Throws std::bad_alloc, changing nothing, when the table cannot
    /// grow.
    void insert(Slot slot, const Records& records);

    /// Removes the id's entry, starting from the bucket where find() found
    /// it; it is searched for again if the table has changed since.
    void erase(EntityID id, std::size_t foundAt, const Records& records);

    /// The number of entries.
    std::size_t size() const { return used; }

    /// Makes the table hold exactly the records in the slots listed, which
    /// must all be in it now: the buckets it has are room enough, so this
    /// allocates nothing.
    void rebuild(const std::vector<Slot>& slots, const Records& records) noexcept;

  private:
    std::size_t mask() const { return buckets.size() - 1; }

    /// The id's low bits, with its higher bits folded onto them: the ids of
    /// an aligned run as long as the table get distinct buckets, neighbours
    /// next to each other, and ids a multiple of the table's length apart
    /// are spread instead of meeting in one bucket.
    std::size_t home(EntityID id) const
    {
        EntityID folded = id;
        for (EntityID rest = id >> bits; rest != 0; rest >>= bits)
            folded ^= rest;
        return static_cast<std::size_t>(folded) & mask();
    }

    void place(std::uint32_t entry, const Records& records) noexcept;

    /// A record's slot plus one; 0: the bucket is free.
    std::vector<std::uint32_t> buckets;
    std::size_t used = 0;
    /// log2 of the number of buckets.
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

    /// The pool of entity records: systems keep their members as bitmaps
    /// over its slots and walk them in slot order.
    const SlotPool<Entity>& getRecords() const { return records; }

  protected:
    /// Gives back room in the list of entities beyond an eighth of their
    /// number (the list grows by doubling); keeps it when no smaller list can
    /// be had. A World calls it in every update that frees no entity.
    void trimEntityList() noexcept;

    /// The living entity with this id, found without the virtual call.
    Entity* findLiving(EntityID id) const
    {
        // A game asks again for the entity it has just made or asked for
        // (createEntity(), then attachComponent() for each component, then
        // registerEntity()), or for the one made right after it, which
        // mostly has the next record.
        if (id - recentId <= 1 && id != 0) {
            const SlotPool<Entity>::Slot guess =
                recentSlot + static_cast<SlotPool<Entity>::Slot>(id - recentId);
            if (guess < records.capacity() && records.isLive(guess)) {
                Entity* entity = records.at(guess);
                if (entity->id == id) {
                    recentId = id;
                    recentSlot = guess;
                    return entity->isRetired() ? nullptr : entity;
                }
            }
        }
        std::size_t bucket = 0;
        const SlotPool<Entity>::Slot slot = entitiesById.find(id, records, bucket);
        if (slot == SlotPool<Entity>::none)
            return nullptr;
        recentId = id;
        recentSlot = slot;
        Entity* entity = records.at(slot);
        return entity->isRetired() ? nullptr : entity;
    }

    /// Destroys the entities in the slots [first, last), in that order,
    /// exactly as that many calls of the manager's own destroyEntity(EntityID)
    /// would, but keeps their slots out of use until all are destroyed and
    /// takes them off the list in one pass; when they are many, the table of
    /// ids is rebuilt from the survivors instead of losing them one by one.
    /// beforeEach(entity) runs right before each record is destroyed. Every
    /// slot must hold a living entity, each at most once. Allocates nothing
    /// itself.
    template <class Iterator, class BeforeEach>
    void destroyEntitiesInOrder(Iterator first, Iterator last, BeforeEach beforeEach);

  private:
    void releaseRetired(bool rebuildIndex) noexcept;

    std::uint64_t idCounter = 1;
    /// No id above this has ever been handed out, so none above it can be in
    /// use.
    EntityID highestId = 0;
    SlotPool<Entity> records;
    EntityIndex entitiesById;
    /// The living entities' slots in creation order.
    std::vector<SlotPool<Entity>::Slot> entities;
    /// While destroyEntitiesInOrder() runs: records destroyed stay listed
    /// until it ends.
    bool retiring = false;
    /// The entity found or made last, while it lives.
    mutable EntityID recentId = 0;
    mutable SlotPool<Entity>::Slot recentSlot = 0;
};

template <class Iterator, class BeforeEach>
void EntityManager::destroyEntitiesInOrder(Iterator first, Iterator last, BeforeEach beforeEach)
{
    const auto count = static_cast<std::size_t>(std::distance(first, last));
    const bool rebuild = 2 * count >= entitiesById.size();
    // Whatever happens half-way, records already destroyed leave the list
    // and give their slots back.
    struct Release {
        EntityManager& manager;
        bool rebuild;
        ~Release() { manager.releaseRetired(rebuild); }
    } release{*this, rebuild};
    retiring = true;

    for (; first != last; ++first) {
        const SlotPool<Entity>::Slot slot = *first;
        Entity& entity = *records.at(slot);
        beforeEach(entity);
        if (rebuild) {
            // Hidden now, destroyed with the others at the end: the table
            // still names it until then.
            entity.setFlag(Entity::retiredFlag);
            continue;
        }
        // The hooks may have reshaped the table: the bucket is looked up now.
        std::size_t bucket = 0;
        entitiesById.find(entity.id, records, bucket);
        entitiesById.erase(entity.id, bucket, records);
        records.destroy(slot, true);
    }
}

} // namespace Korvex
