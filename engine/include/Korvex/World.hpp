#pragma once

#include <Korvex/ComponentManager.hpp>
#include <Korvex/EntityManager.hpp>
#include <Korvex/System.hpp>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <boost/unordered_map.hpp>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace Korvex {

class State;

/// The container of one simulation: entities, their components and an
/// ordered list of systems.
///
/// Build it in this order: add every system with addSystem<T>() (they run in
/// the order of addition in every pass); create entities with createEntity(),
/// give them components with attachComponent<T>() and show them to the
/// systems with registerEntity(). Then call preUpdate() at the start of every
/// fixed step, update() once per step and draw() once per frame (a WorldState
/// does this). The first update() starts the systems and lets them take in the
/// entities registered so far before any system's update(); from then on no
/// system may be added. Entities may be created, registered and destroyed at
/// any time: destruction is deferred to the end of the current (or next)
/// update, and until then the entity is hidden from getEntity() and
/// getEntities() and its components are disabled.
///
/// A game state whose world holds one entity drifting to the right:
/// \code
/// class Drift : public Korvex::Specialization {
///   public:
///     void update(sf::Time dt) override
///     {
///         entity->getComponent<Korvex::TransformComponent>()->positionDelta.x = 60 * dt.asSeconds();
///     }
/// };
///
/// class Arena : public Korvex::WorldState {
///   public:
///     explicit Arena(Korvex::Engine* runner) : WorldState(runner)
///     {
///         world.addSystem<Korvex::SpecializationSystem>();
///         world.addSystem<Korvex::TransformSystem>();
///
///         drifter = world.createEntity();
///         world.attachComponent<Korvex::TransformComponent>(drifter).position = {400, 300};
///         world.attachComponent<Korvex::SpecializationComponent>(drifter).setSpecialization(
///             std::make_unique<Drift>());
///         world.registerEntity(drifter); // joins the systems in the first update()
///     }
///
///     // Later, from any hook or task: freed at the end of the current update().
///     void removeDrifter() { world.destroyEntity(drifter); }
///
///   private:
///     Korvex::EntityID drifter = 0;
/// };
/// \endcode
class World : public EntityManager, public ComponentManager {
  public:
    /// A world owned by the given state (reachable through getState()).
    explicit World(State& state);
    /// Destroys the systems, then every component and entity still alive.
    ~World() override;

    /// The living entity with this id, or null; null also while the entity
    /// waits for destruction.
    Entity* getEntity(EntityID id) override;

    using EntityManager::destroyEntity;

    /// Deferred destruction: disables the entity's components at once, tells
    /// the systems that hold it and frees it at the end of the update. Throws
    /// std::runtime_error when there is no such living entity or it is
    /// already waiting for destruction.
    void destroyEntity(EntityID id) override;

    /// The living entities not waiting for destruction, in creation order.
    /// Builds a new vector on every call (an allocation and a pass over
    /// every entity); a system that visits its own members every step
    /// iterates SetSystem::getEntities() instead, which copies nothing.
    std::vector<Entity*> getEntities() override;

    /// One fixed step: on the first call starts the systems; then every
    /// system's update(), every system's applyMarked(), and the entities
    /// destroyed so far leave every system (also those destroyed by a hook
    /// that applyMarked() ran) and are freed.
    virtual void update(sf::Time dt);

    /// Every system's preUpdate(), in the order of addition.
    virtual void preUpdate();

    /// Every system's draw(), in the order of addition.
    virtual void draw(float alpha, sf::RenderTarget& target);

    /// Shows the entity to every system, which marks it to be added when it
    /// wants it, and fixes its set of components. Throws std::runtime_error
    /// when the id names no living entity (or one waiting for destruction),
    /// the entity is already registered, or a system refuses it
    /// (System::checkEntity()); the world is then unchanged.
    virtual Entity& registerEntity(EntityID id);

    /// Creates a T and attaches it to the entity, which must be alive and not
    /// yet registered; throws std::runtime_error otherwise, or when a T is
    /// already attached.
    template <class T> T& attachComponent(EntityID id)
    {
        Entity* entity = getEntity(id);
        if (entity == nullptr)
            throw std::runtime_error("Tried to attach a Component to an Entity with an invalid id (#" +
                                     std::to_string(id) + ")");
        if (entity->isRegistered())
            throw std::runtime_error(
                "Tried to attach a Component to an Entity which has already been registered (#" +
                std::to_string(id) + ")");
        T* component = createComponent<T>();
        entity->addComponent<T>(*component);
        return *component;
    }

    /// Creates a T (constructed with this world) and appends it to the
    /// systems. Only before the first update(), and once per type; throws
    /// std::runtime_error otherwise.
    template <class T> T& addSystem()
    {
        if (started)
            throw std::runtime_error("Tried to add a system after World has already started updating");
        const std::size_t key = typeKey<T>();
        const auto found = systemsByType.find(key);
        if (found != systemsByType.end() && found->second)
            throw std::runtime_error(std::string("Tried to add a \"") + typeid(T).name() +
                                     "\" system more than once");
        auto system = std::make_unique<T>(*this);
        T& result = *system;
        systemOrder.push_back(&result);
        try {
            systemsByType[key] = std::move(system);
        } catch (...) {
            systemOrder.pop_back();
            throw;
        }
        return result;
    }

    /// The system of type T, or null when none was added.
    template <class T> T* getSystem()
    {
        const auto found = systemsByType.find(typeKey<T>());
        if (found == systemsByType.end())
            return nullptr;
        return static_cast<T*>(found->second.get());
    }

    /// The state that owns the world.
    State& getState() const { return *state; }

    /// True once the first update() has begun.
    bool hasStarted() const { return started; }

  private:
    void dropDestroyedMembers();
    void freePendingEntities();

    using Slot = SlotPool<Entity>::Slot;

    void disableComponents(const Entity& entity);

    State* state;
    boost::unordered_map<std::size_t, std::unique_ptr<System>> systemsByType;
    std::vector<System*> systemOrder;
    bool started = false;
    /// The record slots of the entities destroyed since the last end of
    /// step, in the order of their destruction (their records are marked
    /// doomed); freed in ascending id order.
    std::vector<Slot> pendingDestruction;
    /// Those destroyed while pending entities are being freed; they wait for
    /// the next update.
    std::vector<Slot> destroyedWhileFreeing;
    bool freeing = false;
    /// True while pendingDestruction is in ascending id order.
    bool pendingInIdOrder = true;
};

} // namespace Korvex
