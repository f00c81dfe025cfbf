#pragma once

#include <Korvex/ComponentManager.hpp>
#include <Korvex/EntityManager.hpp>
#include <Korvex/SetSystem.hpp>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Korvex {

class World;

/// Behaviour of one entity: derive from it and override the hooks you need.
///
/// Hand it to the entity's SpecializationComponent before registering the
/// entity. When the entity joins the SpecializationSystem, `entity` and
/// `world` are set and initialize() runs once; for entities registered before
/// the world's first update that is at the start of that update, before the
/// first update() call. Then preUpdate() runs at the start of every step,
/// update() once per step and draw() once per frame. From the moment the
/// entity is destroyed no hook runs any more; the behaviour is destroyed with
/// its component at the end of that step.
class Specialization {
  public:
    Specialization() = default;
    virtual ~Specialization();

    Specialization(const Specialization&) = delete;
    Specialization& operator=(const Specialization&) = delete;

    /// Called once when the entity joins the world; `entity` and `world` are set.
    virtual void initialize();
    /// Called once per fixed step with the step length.
    virtual void update(sf::Time dt);
    /// Called at the start of every fixed step.
    virtual void preUpdate();
    /// Called once per frame with the interpolation factor and the target.
    virtual void draw(float alpha, sf::RenderTarget& target);
    /// Called when the entity is registered, before it joins any system
    /// (`entity` and `world` are not set yet): throw std::runtime_error to
    /// refuse an entity that lacks what the behaviour needs. Does nothing by
    /// default.
    virtual void checkEntity(Entity& entity);

  protected:
    /// The entity this behaviour belongs to; null until it joins the system.
    Entity* entity = nullptr;
    /// The entity's world; null until the entity joins the system.
    World* world = nullptr;

  private:
    friend class SpecializationSystem;
};

/// Carries, and owns, an entity's Specialization.
///
/// A plain component (see Component): 16 bytes, no vtable pointer.
class SpecializationComponent {
  public:
    /// False from the moment the entity is marked for destruction; the
    /// system's hooks skip the behaviour then.
    bool enabled = true;

    /// Takes ownership of the behaviour. Throws std::runtime_error "Specialization
    /// must not be null" or "Specialization already set"; the component then
    /// keeps what it held and the offered behaviour is destroyed.
    void setSpecialization(std::unique_ptr<Specialization> newSpecialization);

    /// The behaviour, or null when none was set.
    Specialization* getSpecialization() const { return specialization.get(); }

  private:
    std::unique_ptr<Specialization> specialization;
};

/// Holds every entity with a SpecializationComponent and forwards its hooks
/// to each entity's behaviour, skipping entities being destroyed.
///
/// Add it with World::addSystem<SpecializationSystem>(). An entity whose
/// component holds no behaviour, or whose behaviour refuses it
/// (Specialization::checkEntity()), is refused by World::registerEntity().
class SpecializationSystem : public SetSystem {
  public:
    /// See System::System().
    explicit SpecializationSystem(World& owner);

    /// Every enabled behaviour's update(dt).
    void update(sf::Time dt) override;
    /// Every enabled behaviour's draw(alpha, target).
    void draw(float alpha, sf::RenderTarget& target) override;
    /// Every enabled behaviour's preUpdate().
    void preUpdate() override;
    /// True when the entity has a SpecializationComponent.
    bool wantsEntity(Entity& entity) override;
    /// Refuses an entity whose SpecializationComponent holds no behaviour,
    /// and lets the behaviour refuse its entity.
    void checkEntity(Entity& entity) override;

  protected:
    /// Takes the entity in, wires its behaviour and calls initialize().
    void internalAddEntity(Entity& entity) override;
    /// Lets the entity go.
    void internalRemoveEntity(Entity& entity) override;

  private:
    template <class Hook> void forEachEnabled(Hook hook);
    std::size_t slotOf(const Entity& entity) const;
    int descents(const Entity& entity, std::size_t slot) const;

    /// The world's SpecializationComponents.
    Pool<SpecializationComponent>* components;
    /// The members' components, a bit per slot of their pool.
    std::vector<std::uint64_t> componentBits;
    /// How many bits are set in componentBits.
    std::size_t componentMembers = 0;
    /// How many members, next to each other in the members' order, have
    /// their components the other way round in the pool. While there are
    /// none, the hooks walk the components alone.
    std::size_t outOfOrder = 0;
    /// The member that joined last and its component's slot.
    const Entity* lastJoined = nullptr;
    std::size_t lastJoinedSlot = 0;
};

} // namespace Korvex
