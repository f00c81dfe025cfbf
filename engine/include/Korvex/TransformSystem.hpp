#pragma once

#include <Korvex/ComponentManager.hpp>
#include <Korvex/EntityManager.hpp>
#include <Korvex/SetSystem.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <vector>

namespace Korvex {

/// Position and rotation of an entity relative to its parent (or the world),
/// plus the movement decided during the current step.
///
/// Behaviours write the step's movement into `positionDelta` and
/// `rotationDelta`; the TransformSystem adds it in at the start of the next
/// step. A frame drawn in between shows `position` + alpha × `positionDelta`,
/// or `position` + `positionDelta` when `skipInterpolation` is set. Angles are
/// radians; a positive angle turns +x toward +y. Build hierarchies with
/// TransformSystem::setParent() and break them with unparent(); ask them with
/// TransformSystem::getParent() and getChildren().
///
/// A plain component (see Component): 28 bytes, no vtable pointer. The
/// parents and children of the few entities that have them are kept apart.
class TransformComponent {
  public:
    /// False from the moment the entity is marked for destruction; the
    /// commit skips the transform then.
    bool enabled = true;
    /// When the parent is destroyed: true destroys this entity too, false
    /// detaches it, keeping its world transform.
    bool destroyWithParent = true;
    /// Makes frames show the end-of-step position; cleared by every commit.
    bool skipInterpolation = false;

  private:
    friend class TransformSystem;
    /// True while the entity has a parent or children.
    bool linked = false;

  public:
    /// Movement decided in this step, in the parent's frame.
    sf::Vector2f positionDelta;
    /// Rotation decided in this step.
    float rotationDelta = 0;
    /// Position relative to the parent as of the start of the step.
    sf::Vector2f position;
    /// Rotation relative to the parent as of the start of the step.
    float rotation = 0;
};

/// Turns a world point into the local frame of a parent placed at `origin`
/// with rotation `angle`: expresses the point relative to the origin and
/// rotates it by minus the angle.
void rotateAround(sf::Vector2f& point, sf::Vector2f origin, float angle);

/// Holds every entity with a TransformComponent: commits pending movement at
/// the start of every step, answers world-space queries and keeps the
/// parent/child hierarchy consistent when entities are destroyed.
///
/// Add it with World::addSystem<TransformSystem>(). Hierarchy operations
/// (setParent(), unparent()) and queries work on any living entity with a
/// transform; setParent() further needs both entities registered.
class TransformSystem : public SetSystem {
  public:
    /// See System::System().
    explicit TransformSystem(World& owner);

    /// Commits the pending movement of every member's enabled transform.
    void preUpdate() override;

    /// Detaches the entity from its parent and destroys or detaches its
    /// children (per their `destroyWithParent`), then marks it for removal.
    void markToRemove(Entity& entity) override;

    /// True when the entity has a TransformComponent.
    bool wantsEntity(Entity& entity) override;

    /// Keeps the hierarchy sound for an entity destroyed before it joined.
    void cancelAdding(Entity& entity) override;

    /// \name World-space queries
    /// Each walks the chain of parents up to the root and combines their
    /// transforms, so a query costs one step per ancestor and nothing is
    /// cached between calls. Deep hierarchies queried every step pay that
    /// walk each time: keep a result within the step when it is needed more
    /// than once.
    /// @{

    /// World position at the start of the step.
    sf::Vector2f getGlobalPosition(Entity& entity);
    /// World rotation at the start of the step.
    float getGlobalRotation(Entity& entity);
    /// World position at the end of the current step.
    sf::Vector2f getNextGlobalPosition(Entity& entity);
    /// World rotation at the end of the current step.
    float getNextGlobalRotation(Entity& entity);
    /// @}

    /// Detaches the entity from its parent, keeping its world position and
    /// rotation and where its pending movement ends. Throws
    /// std::runtime_error when it has no transform, no parent, or the parent
    /// is gone or does not list it (in the last case it stays detached).
    void unparent(Entity& entity);

    /// Makes `child` a child of `parent`, keeping its world position and
    /// rotation and where its pending movement ends. Throws
    /// std::runtime_error, changing nothing, when either entity lacks a
    /// transform or is not registered, the child already has a parent, or
    /// the link would make a cycle.
    void setParent(Entity& child, Entity& parent);

    /// The entity's parent, or 0 when it has none (or no transform).
    EntityID getParent(Entity& entity) const;

    /// The entity's children, in the order they were added (empty when it
    /// has none, or no transform).
    const std::vector<EntityID>& getChildren(Entity& entity) const;

  protected:
    /// Takes the entity in, and its transform into the commit.
    void internalAddEntity(Entity& entity) override;
    /// Lets the entity and its transform go.
    void internalRemoveEntity(Entity& entity) override;

  private:
    struct Links;
    struct Hierarchy;

    void detachFromHierarchy(Entity& entity);
    Entity& parentOf(Entity& entity);
    Links* linksOf(const Entity& entity, const TransformComponent& transform) const;
    Links& makeLinks(Entity& entity, TransformComponent& transform);
    void dropLinksIfEmpty(Entity& entity, TransformComponent& transform);

    /// The world's transforms.
    Pool<TransformComponent>* transforms;
    /// The parents and children, shared by every transform system of the
    /// world (they live with the transforms' pool).
    Hierarchy* hierarchy;
    /// The members' transforms, a bit per slot of the pool: the commit walks
    /// the transforms in place and touches nothing else.
    std::vector<std::uint64_t> committed;
};

} // namespace Korvex
