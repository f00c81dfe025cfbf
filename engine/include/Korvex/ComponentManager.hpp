#pragma once

#include <Korvex/BulkObjectPool.hpp>
#include <Korvex/EntityManager.hpp>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Korvex {

/// Base of every component: data attached to one entity.
///
/// Derive from it with a default-constructible class; components are created
/// value-initialised by World::attachComponent() and live in their type's pool
/// until their entity is freed. While the entity is being destroyed (from
/// World::destroyEntity() to the end of that update) `enabled` is false and
/// systems skip the component.
class Component {
  public:
    Component() = default;
    virtual ~Component();

    /// Called once, right after the component has been put into the
    /// entity's component map. Does nothing by default.
    virtual void onAttach(Entity& entity);

    /// False from the moment the component's entity is marked for destruction.
    bool enabled = true;
};

/// Type-erased pool, so pools of different types can be owned together.
struct PoolBase {
    virtual ~PoolBase();

    /// The Component part of the live object of this pool whose place
    /// contains the address, or null.
    virtual Component* liveComponentAt(const void* address) const = 0;

    /// Destroys the live object of this pool whose place contains the
    /// address and returns the place, which it keeps until releaseStorage();
    /// null, destroying nothing, when there is no such object.
    virtual void* destroyKeepingStorage(const void* address) = 0;

    /// Links a place kept right after `previous` (see
    /// BulkObjectPool::chainKept()).
    virtual void chainKept(void* previous, void* place) = 0;

    /// Gives the places that destroyKeepingStorage() kept back to this pool,
    /// in the order they were kept, each chained to the one before it with
    /// chainKept() (the vector may be reordered).
    virtual void releaseStorage(std::vector<void*>& storage) = 0;

  private:
    friend class ComponentManager;
    /// Where the manager last kept this pool's destroyed storage: tried
    /// first, since a bulk destruction goes back and forth between pools.
    std::size_t waitingHint = 0;
};

/// The storage of every component of type T.
template <class T> struct Pool : PoolBase {
    /// Blocks of at least 32 objects, each an eighth of what the pool holds.
    BulkObjectPool<T> objects = BulkObjectPool<T>::proportional(32);

    Component* liveComponentAt(const void* address) const override { return objects.liveObjectAt(address); }
    void* destroyKeepingStorage(const void* address) override
    {
        return objects.destroyLiveKeepingPlace(address);
    }
    void chainKept(void* previous, void* place) override { BulkObjectPool<T>::chainKept(previous, place); }
    void releaseStorage(std::vector<void*>& storage) override { objects.releaseKept(storage); }
};

/// Owns one pool per component type, creates components from them and
/// destroys them.
///
/// A component type is identified by `typeid(T).hash_code()` (typeKey()).
/// Pools are made on first use of a type and live as long as the manager;
/// destroying the manager destroys every component still alive, pool by pool
/// in ascending key order. Each pool knows which of its places hold live
/// components, which is how deleteComponent() tells its own live components
/// from others.
class ComponentManager {
  public:
    ComponentManager();
    /// Destroys every component still alive, pool by pool.
    virtual ~ComponentManager();

    ComponentManager(const ComponentManager&) = delete;
    ComponentManager& operator=(const ComponentManager&) = delete;

    /// The pool of T's, made on first use.
    template <class T> Pool<T>& getPool()
    {
        const std::size_t key = typeKey<T>();
        std::size_t at = 0;
        while (at < pools.size() && pools[at].first < key)
            ++at;
        if (at == pools.size() || pools[at].first != key)
            pools.emplace(pools.begin() + static_cast<std::ptrdiff_t>(at), key, nullptr);
        std::unique_ptr<PoolBase>& slot = pools[at].second;
        if (!slot)
            slot = std::make_unique<Pool<T>>();
        return static_cast<Pool<T>&>(*slot);
    }

    /// Creates a value-initialised T in its pool. Throws std::runtime_error
    /// "Out of memory!" when the pool cannot provide storage.
    template <class T> T* createComponent()
    {
        T* component = getPool<T>().objects.construct();
        if (component == nullptr)
            throw std::runtime_error("Out of memory!");
        return component;
    }

    /// Destroys a component made by this manager and returns its storage.
    /// Throws std::runtime_error, changing nothing, when the component was not
    /// made here (or has already been deleted), and for any address other
    /// than a live component's own, such as a member's. The component's
    /// destructor may delete further components; their storage goes back
    /// together with this one's.
    void deleteComponent(Component* component);

  protected:
    /// Does what deleteComponent() does, except that the storage is kept
    /// back until releaseDestroyed(). Lets a bulk destruction run every
    /// destructor in its own order and then return all storage at once, which
    /// keeps its cost linear in the number of components.
    void destroyKeepingStorage(Component* component);

    /// Like destroyKeepingStorage() for a component attached under `key`,
    /// which names its pool, except that a component no longer alive (a
    /// destructor deleted it already) is left alone. Returns whether it was
    /// destroyed.
    bool destroyKeepingStorageIfAlive(Component* component, std::size_t key);

    /// Makes room, in every pool, for the storage of `count` components that
    /// a bulk destruction is about to keep back, so that the lists waiting
    /// for releaseDestroyed() do not grow while destructors free memory.
    /// Throws std::bad_alloc, changing nothing the caller relies on.
    void expectDestructions(std::size_t count);

    /// Returns the storage of every component destroyed by
    /// destroyKeepingStorage() to its pool. Does nothing while a destructor
    /// run by destroyKeepingStorage() is still running: the outermost
    /// destruction returns everything once it is done.
    void releaseDestroyed();

  private:
    /// Storage of destroyed components of one pool waiting to go back, and
    /// how many destructions still running will add theirs.
    struct Waiting {
        PoolBase* pool;
        std::vector<void*> storage;
        std::size_t promised;
    };

    bool destroyIn(PoolBase& pool, const Component* component);
    std::size_t promiseRoom(PoolBase* pool);
    std::size_t findWaiting(PoolBase* pool);

    /// One pool per type, in ascending key order.
    std::vector<std::pair<std::size_t, std::unique_ptr<PoolBase>>> pools;

    /// Storage waiting to go back, per pool. Entries stay where they are
    /// until releaseDestroyed(), so a destruction in progress finds its
    /// entry again by index whatever the destructors it runs add.
    std::vector<Waiting> destroyedStorage;
    /// Destructors run by destroyKeepingStorage() that have not returned yet.
    int destructorsRunning = 0;
};

} // namespace Korvex
