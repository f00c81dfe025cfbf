#pragma once

#include <Korvex/EntityManager.hpp>
#include <Korvex/SlotPool.hpp>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace Korvex {

/// Base of components that need a hook or a destructor of their own: data
/// attached to one entity.
///
/// Derive from it with a default-constructible class; components are created
/// value-initialised by World::attachComponent() and live in their type's pool
/// until their entity is freed. While the entity is being destroyed (from
/// World::destroyEntity() to the end of that update) `enabled` is false and
/// systems skip the component.
///
/// A component may also be a plain class that does not derive from
/// Component: it then has no vtable pointer, which keeps small components
/// small (the engine's TransformComponent and SpecializationComponent are
/// plain). A plain component has no onAttach(); its destructor is called by
/// its pool; when it has a public `bool enabled`, the world clears it as it
/// clears Component::enabled; and ComponentMap lists it with a null
/// Component pointer.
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

/// Data kept with a pool for all of its components, shared by every system
/// of the world; derive from it.
struct PoolData {
    virtual ~PoolData();
};

/// Type-erased pool, so pools of different types can be owned together.
/// Objects are named as an entity holds them: by their Component part, or,
/// plain, by themselves.
struct PoolBase {
    virtual ~PoolBase();

    /// The Component part of the live object of this pool whose place
    /// contains the address, or null (always null for plain components).
    virtual Component* liveComponentAt(const void* address) const = 0;

    /// Destroys the live object held as `object`, keeping its place out of
    /// use when `keepPlace` is set; returns false, destroying nothing, when
    /// no live object of this pool is held so.
    virtual bool destroyHeld(const void* object, bool keepPlace) = 0;

    /// Frees the places that destroyHeld() kept.
    virtual void releaseKept() = 0;

    /// Data every system of the world shares about this pool's components
    /// (the transforms' parents and children); null until a system sets it.
    std::unique_ptr<PoolData> shared;
};

/// The storage of every component of type T.
template <class T> struct Pool : PoolBase {
    /// The components, in blocks of about 32 KiB.
    SlotPool<T> objects;

    /// How an entity holds an object of this pool.
    static void* held(T* object)
    {
        if constexpr (std::is_base_of<Component, T>::value)
            return static_cast<Component*>(object);
        else
            return object;
    }

    Component* liveComponentAt(const void* address) const override
    {
        if constexpr (std::is_base_of<Component, T>::value)
            return objects.liveObjectAt(address);
        else
            return nullptr;
    }

    bool destroyHeld(const void* object, bool keepPlace) override
    {
        const typename SlotPool<T>::Slot slot = objects.slotOf(object);
        if (slot == SlotPool<T>::none || !objects.isLive(slot) || held(objects.at(slot)) != object)
            return false;
        objects.destroy(slot, keepPlace);
        return true;
    }

    void releaseKept() override { objects.releaseKept(); }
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
        const ComponentType type = componentType<T>();
        if (type < poolsByType.size() && poolsByType[type] != nullptr)
            return static_cast<Pool<T>&>(*poolsByType[type]);
        return static_cast<Pool<T>&>(addPool(type, std::make_unique<Pool<T>>()));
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
    /// The pool of a type registered with registerComponentType(), or null.
    PoolBase* poolOf(ComponentType type) const
    {
        return type < poolsByType.size() ? poolsByType[type] : nullptr;
    }

    /// While it lives, destroyed components keep their places out of use, so
    /// that nothing made meanwhile (by a destructor) takes the place of a
    /// component another entity still names; the outermost one frees them.
    class KeepPlaces {
      public:
        /// Keeps the places of the components `owner` destroys from now on.
        explicit KeepPlaces(ComponentManager& owner) : manager(owner) { ++manager.keeping; }
        /// The outermost one frees the places kept.
        ~KeepPlaces()
        {
            if (--manager.keeping == 0)
                manager.releaseKept();
        }
        KeepPlaces(const KeepPlaces&) = delete;
        KeepPlaces& operator=(const KeepPlaces&) = delete;

      private:
        ComponentManager& manager;
    };

  private:
    PoolBase& addPool(ComponentType type, std::unique_ptr<PoolBase> pool);
    void releaseKept() noexcept;

    /// One pool per type, in ascending key order.
    std::vector<std::pair<std::size_t, std::unique_ptr<PoolBase>>> pools;
    /// The same pools by type number.
    std::vector<PoolBase*> poolsByType;
    /// KeepPlaces alive.
    int keeping = 0;
};

} // namespace Korvex
