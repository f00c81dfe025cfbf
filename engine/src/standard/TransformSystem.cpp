/*
 * Moves entities in two stages and keeps their parent-child tree. A transform holds the current
 * pose and the deltas still to come; preUpdate adds the deltas and clears them. A child's numbers
 * are relative to its parent, so the global getters climb the chain of parents, with or without
 * the deltas. Parenting and unparenting rewrite the child's numbers so that its world pose, now
 * and after the commit, stays put up to rounding. The tree lies beside the transform pool, keyed
 * by entity id, and an entity is unlinked before its removal is marked.
 */
#include <Korvex/TransformSystem.hpp>
#include <Korvex/World.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace Korvex {

namespace {

// Cosine and sine in double precision, rounded once, so that results do not
// depend on which single-precision routines the platform offers.
float cosOf(float angle)
{
    return static_cast<float>(std::cos(static_cast<double>(angle)));
}

float sinOf(float angle)
{
    return static_cast<float>(std::sin(static_cast<double>(angle)));
}

// Turns from the x axis towards the y axis: (10, 0) by a quarter turn gives (0, 10). rotateAround
// turns the other way.
sf::Vector2f rotated(sf::Vector2f local, float angle)
{
    const float c = cosOf(angle);
    const float s = sinOf(angle);
    return {c * local.x - s * local.y, s * local.x + c * local.y};
}

std::string idText(EntityID id)
{
    return std::to_string(id);
}

TransformComponent& transformOf(Entity& entity)
{
    TransformComponent* transform = entity.getComponent<TransformComponent>();
    if (transform == nullptr)
        throw std::runtime_error("Entity (#" + idText(entity.getId()) +
                                 ") does not have a transform component");
    return *transform;
}

} // namespace

// Parent and children are kept in Hierarchy for this reason; the component itself only carries the
// linked flag.
static_assert(sizeof(TransformComponent) <= 28, "a transform is meant to stay as small as its data");

/// An entity's place in the hierarchy.
struct TransformSystem::Links {
    // 0 stands for no parent.
    EntityID parent = 0;
    std::vector<EntityID> children;
};

/// The links of every entity that has a parent or children, by id. Looked
/// up, never walked.
struct TransformSystem::Hierarchy : PoolData {
    std::unordered_map<EntityID, Links> links;
};

// Leaves the point relative to the origin, turned by minus the angle; the origin is not added
// back. This takes a world position into a parent's frame: (10, 5) around (10, 0) by a quarter
// turn becomes (5, 0), and getGlobalPosition turns that back into (0, 5) and adds the parent's
// (10, 0).
void rotateAround(sf::Vector2f& point, sf::Vector2f origin, float angle)
{
    const sf::Vector2f d = point - origin;
    const float c = cosOf(angle);
    const float s = sinOf(angle);
    point = {c * d.x + s * d.y, c * d.y - s * d.x};
}

TransformSystem::TransformSystem(World& owner)
    : SetSystem(owner), transforms(&owner.getPool<TransformComponent>()), hierarchy(nullptr)
{
    // The pool owns the hierarchy, and systems over the same pool share it: the first makes it,
    // later ones find it. The cast below holds only while nothing but a Hierarchy is stored here.
    std::unique_ptr<PoolData>& shared = transforms->shared;
    if (!shared)
        shared = std::make_unique<Hierarchy>();
    hierarchy = static_cast<Hierarchy*>(shared.get());
}

void TransformSystem::preUpdate()
{
    // A disabled transform keeps its deltas, which are added at the first commit after it is
    // enabled again.
    transforms->objects.forEachIn(committed, [](TransformComponent& transform) {
        if (!transform.enabled)
            return;
        transform.position += transform.positionDelta;
        transform.rotation += transform.rotationDelta;
        transform.positionDelta = {0, 0};
        transform.rotationDelta = 0;
        transform.skipInterpolation = false;
    });
}

// Unlinking comes first, so that the children are destroyed or set free while this entity's pose
// can still be read.
void TransformSystem::markToRemove(Entity& entity)
{
    detachFromHierarchy(entity);
    SetSystem::markToRemove(entity);
}

void TransformSystem::internalAddEntity(Entity& entity)
{
    // The order of the commit shows nowhere, so it runs over the transforms
    // in their pool's order instead of the members' order.
    const TransformComponent* transform = entity.getComponent<TransformComponent>();
    std::size_t slot = 0;
    if (transform != nullptr) {
        slot = transforms->objects.slotOf(transform);
        // One bit per pool slot: slot 130 is bit 2 of word 2. The words grow before the entity
        // joins, so a failed allocation leaves it out of both the members and the bits.
        if (slot / 64 >= committed.size())
            committed.resize(transforms->objects.capacity() / 64, 0);
    }
    SetSystem::internalAddEntity(entity);
    if (transform != nullptr)
        committed[slot / 64] |= std::uint64_t(1) << (slot % 64);
}

void TransformSystem::internalRemoveEntity(Entity& entity)
{
    if (const TransformComponent* transform = entity.getComponent<TransformComponent>()) {
        const std::size_t slot = transforms->objects.slotOf(transform);
        // An entity that never joined may have a slot beyond the words; clearing a bit that is not
        // set does nothing.
        if (slot / 64 < committed.size())
            committed[slot / 64] &= ~(std::uint64_t(1) << (slot % 64));
    }
    SetSystem::internalRemoveEntity(entity);
}

bool TransformSystem::wantsEntity(Entity& entity)
{
    return entity.getComponent<TransformComponent>() != nullptr;
}

void TransformSystem::cancelAdding(Entity& entity)
{
    // Not a member yet, but it may already sit in a hierarchy.
    detachFromHierarchy(entity);
    SetSystem::cancelAdding(entity);
}

// The flag spares unlinked entities the lookup and hides entries left under a reused id. The
// pointer lasts until dropLinksIfEmpty erases the entry; adding other entries does not move it.
TransformSystem::Links* TransformSystem::linksOf(const Entity& entity,
                                                 const TransformComponent& transform) const
{
    if (!transform.linked)
        return nullptr;
    const auto found = hierarchy->links.find(entity.getId());
    return found == hierarchy->links.end() ? nullptr : &found->second;
}

TransformSystem::Links& TransformSystem::makeLinks(Entity& entity, TransformComponent& transform)
{
    // The flag is set only after the entry exists, so a throwing insertion leaves the transform
    // unlinked.
    Links& links = hierarchy->links[entity.getId()];
    if (!transform.linked) {
        // Left by an entity of the same id that went without unlinking.
        links = Links();
        transform.linked = true;
    }
    return links;
}

// Keeps entry and flag in step: both go once there is neither parent nor child. Pointers from
// linksOf must not be used after this.
void TransformSystem::dropLinksIfEmpty(Entity& entity, TransformComponent& transform)
{
    const Links* links = linksOf(entity, transform);
    if (links != nullptr && links->parent == 0 && links->children.empty()) {
        hierarchy->links.erase(entity.getId());
        transform.linked = false;
    }
}

EntityID TransformSystem::getParent(Entity& entity) const
{
    const TransformComponent* transform = entity.getComponent<TransformComponent>();
    const Links* links = transform == nullptr ? nullptr : linksOf(entity, *transform);
    return links == nullptr ? 0 : links->parent;
}

// Returns the live list, which changes with the hierarchy and may be erased with its entry; copy
// it before changing links during a walk.
const std::vector<EntityID>& TransformSystem::getChildren(Entity& entity) const
{
    static const std::vector<EntityID> none;
    const TransformComponent* transform = entity.getComponent<TransformComponent>();
    const Links* links = transform == nullptr ? nullptr : linksOf(entity, *transform);
    return links == nullptr ? none : links->children;
}

// For entities known to have a parent: callers check getParent first.
Entity& TransformSystem::parentOf(Entity& entity)
{
    const EntityID parentId = getParent(entity);
    Entity* parent = world->getEntity(parentId);
    if (parent == nullptr)
        throw std::runtime_error("Parent entity (#" + idText(parentId) + ") does not exist");
    return *parent;
}

// Sums the rotations up to the root. The recursion ends because setParent refuses cycles.
float TransformSystem::getGlobalRotation(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    if (getParent(entity) == 0)
        return transform.rotation;
    return getGlobalRotation(parentOf(entity)) + transform.rotation;
}

// Turns the local position by the parent's global rotation and adds the parent's global position.
// With a root parent at (100, 50) turned a quarter, a child at (10, 0) is at (100, 60).
sf::Vector2f TransformSystem::getGlobalPosition(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    if (getParent(entity) == 0)
        return transform.position;
    Entity& parent = parentOf(entity);
    const float parentRotation = getGlobalRotation(parent);
    return getGlobalPosition(parent) + rotated(transform.position, parentRotation);
}

// As getGlobalRotation, but with the pending delta added at each level.
float TransformSystem::getNextGlobalRotation(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    if (getParent(entity) == 0)
        return transform.rotation + transform.rotationDelta;
    return getNextGlobalRotation(parentOf(entity)) + (transform.rotation + transform.rotationDelta);
}

sf::Vector2f TransformSystem::getNextGlobalPosition(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    const sf::Vector2f local = transform.position + transform.positionDelta;
    if (getParent(entity) == 0)
        return local;
    Entity& parent = parentOf(entity);
    const float parentRotation = getNextGlobalRotation(parent);
    // Both parent terms are the next ones too, so a child with no delta of its own still follows
    // its parent's coming movement.
    return getNextGlobalPosition(parent) + rotated(local, parentRotation);
}

void TransformSystem::unparent(Entity& entity)
{
    TransformComponent* transform = entity.getComponent<TransformComponent>();
    if (transform == nullptr)
        throw std::runtime_error("Child entity (#" + idText(entity.getId()) +
                                 ") does not have a transform component");
    const EntityID parentId = getParent(entity);
    if (parentId == 0)
        throw std::runtime_error("Tried to unparent parentless entity (#" + idText(entity.getId()) + ")");
    Entity& parent = parentOf(entity);
    TransformComponent& parentTransform = transformOf(parent);

    // All four values climb through the parent, so they are read before the link or the transform
    // changes.
    sf::Vector2f global = getGlobalPosition(entity);
    const float globalRotation = getGlobalRotation(entity);
    sf::Vector2f nextGlobal = getNextGlobalPosition(entity);
    const float nextGlobalRotation = getNextGlobalRotation(entity);
    // The world frame is the new parent. Turning by nothing leaves finite
    // values as they are but can still turn -0 into +0: kept, so that results
    // stay what they were bit for bit.
    rotateAround(global, {0, 0}, 0);
    rotateAround(nextGlobal, {0, 0}, 0);

    transform->position = global;
    transform->rotation = globalRotation;
    // The delta is what remains between the two world poses, so the next commit ends where it
    // would have ended under the parent.
    transform->positionDelta = nextGlobal - global;
    transform->rotationDelta = nextGlobalRotation - globalRotation;
    transform->skipInterpolation = false;
    linksOf(entity, *transform)->parent = 0;
    dropLinksIfEmpty(entity, *transform);

    // The parent's side goes last. Its entry is erased too if this was its last child and it has
    // no parent itself.
    Links* parentLinks = linksOf(parent, parentTransform);
    if (parentLinks != nullptr) {
        std::vector<EntityID>& siblings = parentLinks->children;
        const auto listed = std::find(siblings.begin(), siblings.end(), entity.getId());
        if (listed != siblings.end()) {
            siblings.erase(listed);
            dropLinksIfEmpty(parent, parentTransform);
            return;
        }
    }
    throw std::runtime_error("Parent entity (#" + idText(parentId) + ") does not have child #" +
                             idText(entity.getId()));
}

void TransformSystem::setParent(Entity& child, Entity& parent)
{
    // The world must know this very object under its id; an equal id on another object is not
    // enough.
    for (Entity* entity : {&child, &parent})
        if (world->getEntity(entity->getId()) != entity)
            throw std::runtime_error("Tried to parent an Entity with an invalid ID (" +
                                     idText(entity->getId()) + ")");
    TransformComponent* childTransform = child.getComponent<TransformComponent>();
    if (childTransform == nullptr)
        throw std::runtime_error("Child entity (#" + idText(child.getId()) +
                                 ") does not have a transform component");
    TransformComponent* parentTransform = parent.getComponent<TransformComponent>();
    if (parentTransform == nullptr)
        throw std::runtime_error("Parent entity (#" + idText(parent.getId()) +
                                 ") does not have a transform component");
    // Only members (or entities about to become members) are told when they
    // are destroyed, which is what keeps the links sound.
    for (Entity* entity : {&child, &parent})
        if (!contains(*entity) && !isMarkedForAdding(*entity))
            throw std::runtime_error("Entity #" + idText(entity->getId()) +
                                     " must be registered before it joins a hierarchy");
    if (getParent(child) != 0)
        throw std::runtime_error("Child entity (#" + idText(child.getId()) + ") already has a parent (#" +
                                 idText(getParent(child)) + ")");
    // Climbs from the new parent to its root. Starting at the parent itself also refuses an entity
    // as its own parent.
    for (Entity* ancestor = &parent; ancestor != nullptr;) {
        if (ancestor == &child)
            throw std::runtime_error("Making entity #" + idText(parent.getId()) + " the parent of entity #" +
                                     idText(child.getId()) + " would create a cycle");
        const EntityID next = getParent(*ancestor);
        ancestor = next == 0 ? nullptr : world->getEntity(next);
    }

    // The child is a root: its own transform is its world transform.
    sf::Vector2f local = childTransform->position;
    sf::Vector2f nextLocal = childTransform->position + childTransform->positionDelta;
    const float nextRotation = childTransform->rotation + childTransform->rotationDelta;
    const float parentRotation = getGlobalRotation(parent);
    const float parentNextRotation = getNextGlobalRotation(parent);
    rotateAround(local, getGlobalPosition(parent), parentRotation);
    // The next pose is measured against the parent's next pose. With unturned root parent at (100,
    // 0) moving by (5, 0) and a resting child at (110, 0), local is (10, 0) and nextLocal (5, 0),
    // so the delta (-5, 0) keeps the child at 110.
    rotateAround(nextLocal, getNextGlobalPosition(parent), parentNextRotation);

    // Room for both links before either changes.
    try {
        makeLinks(parent, *parentTransform).children.push_back(child.getId());
        try {
            makeLinks(child, *childTransform);
        } catch (...) {
            // The child's id is still the last entry, so popping restores the list; the outer
            // handler then drops an entry made only for this call.
            linksOf(parent, *parentTransform)->children.pop_back();
            throw;
        }
    } catch (...) {
        dropLinksIfEmpty(parent, *parentTransform);
        throw;
    }
    // Nothing from here on allocates, so the transform and the parent link change together. The
    // old rotation is read before it is overwritten.
    const float localRotation = childTransform->rotation - parentRotation;
    childTransform->position = local;
    childTransform->rotation = localRotation;
    childTransform->positionDelta = nextLocal - local;
    // For a child at 1.0 turning by 0.2 and a parent at 0.4 turning by 0.1, the local rotation is
    // 0.6 and its next value 0.7, which leaves a delta of 0.1.
    childTransform->rotationDelta = (nextRotation - parentNextRotation) - localRotation;
    childTransform->skipInterpolation = false;
    linksOf(child, *childTransform)->parent = parent.getId();
}

void TransformSystem::detachFromHierarchy(Entity& entity)
{
    TransformComponent* transform = entity.getComponent<TransformComponent>();
    if (transform == nullptr || !transform->linked)
        return;
    // This writes the entity's world pose into its own transform, so the children below still work
    // out the same world poses through it.
    if (getParent(entity) != 0)
        unparent(entity);
    if (getChildren(entity).empty())
        return;
    // Destroying or detaching a child edits the live list.
    const std::vector<EntityID> children = getChildren(entity);
    for (EntityID childId : children) {
        Entity* child = world->getEntity(childId);
        if (child == nullptr)
            throw std::runtime_error("Child with id #" + idText(childId) + " does not exist");
        // A child not bound to its parent's end becomes a root at its present world pose and keeps
        // its own children.
        if (transformOf(*child).destroyWithParent)
            world->destroyEntity(childId);
        else
            unparent(*child);
    }
}

} // namespace Korvex
