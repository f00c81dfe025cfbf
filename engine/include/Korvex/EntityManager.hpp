#pragma once

#include <Korvex/BulkObjectPool.hpp>

#include <boost/pool/object_pool.hpp>
#include <boost/unordered_map.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace Korvex {

class Component;
class EntityManager;
class World;

/// Entity id. 0 is never handed out and stands for "no entity".
using EntityID = std::uint64_t;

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
    const boost::unordered_map<std::size_t, Component*>& getComponents() const { return components; }

    /// The attached component of type T, or null when there is none.
    template <class T> T* getComponent()
    {
        const auto found = components.find(typeid(T).hash_code());
        if (found == components.end())
            return nullptr;
        return static_cast<T*>(found->second);
    }

  private:
    friend class EntityManager;
    friend class World;
    friend class boost::object_pool<Entity>;

    Entity() = default;
    ~Entity() = default;

    /// Puts the component into the map and calls its onAttach(). Throws
    /// std::runtime_error when a component of type T is already attached.
    template <class T> void addComponent(T& component)
    {
        const std::size_t key = typeid(T).hash_code();
        if (components.find(key) != components.end())
            throw std::runtime_error(std::string("A Component of type \"") + typeid(T).name() +
                                     "\" is already attached to this Entity!");
        components.emplace(key, &component);
        component.onAttach(*this);
    }

    boost::unordered_map<std::size_t, Component*> components;
    EntityID id = 0;
    bool registered = false;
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

    /// A copy of the list of living entities, in creation order.
    virtual std::vector<Entity*> getEntities();

    /// The exclusive upper bound of ids; the largest 64-bit value unless a
    /// derived manager narrows the id space.
    virtual EntityID getIdLimit();

  protected:
    /// Destroys the entities whose ids [first, last) lists, in that order,
    /// exactly as that many calls of the manager's own destroyEntity(EntityID)
    /// would, but returns their storage together so that the cost stays
    /// linear in their number. beforeEach(entity) runs right before each
    /// record is destroyed. Every id must name a living entity, each at most
    /// once; `count` is their number.
    template <class Iterator, class BeforeEach>
    void destroyEntitiesInOrder(Iterator first, Iterator last, std::size_t count, BeforeEach beforeEach);

  private:
    Entity& livingEntity(EntityID id);
    void retire(Entity& entity);
    void releaseRetired(std::vector<Entity*>& retired, std::vector<Entity*>& scratch);

    std::uint64_t idCounter = 1;
    std::unordered_map<EntityID, Entity*> entitiesById;
    std::vector<Entity*> entities;
    BulkObjectPool<Entity> entityPool{32, 0};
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
        Entity& entity = livingEntity(*first);
        beforeEach(entity);
        retire(entity);
        retired.push_back(&entity);
    }
}

} // namespace Korvex
