#include <Korvex/TransformSystem.hpp>
#include <Korvex/World.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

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

void rotateAround(sf::Vector2f& point, sf::Vector2f origin, float angle)
{
    const sf::Vector2f d = point - origin;
    const float c = cosOf(angle);
    const float s = sinOf(angle);
    point = {c * d.x + s * d.y, c * d.y - s * d.x};
}

TransformSystem::TransformSystem(World& owner) : SetSystem(owner) {}

void TransformSystem::preUpdate()
{
    for (auto member = entities.begin(), end = entities.end(); member != end; ++member) {
        auto* transform = static_cast<TransformComponent*>(member.component());
        if (transform == nullptr)
            transform = (*member)->getComponent<TransformComponent>();
        if (transform == nullptr || !transform->enabled)
            continue;
        transform->position += transform->positionDelta;
        transform->rotation += transform->rotationDelta;
        transform->positionDelta = {0, 0};
        transform->rotationDelta = 0;
        transform->skipInterpolation = false;
    }
}

void TransformSystem::markToRemove(Entity& entity)
{
    detachFromHierarchy(entity);
    SetSystem::markToRemove(entity);
}

Component* TransformSystem::memberComponent(Entity& entity)
{
    return entity.getComponent<TransformComponent>();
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

Entity& TransformSystem::parentOf(const TransformComponent& transform)
{
    Entity* parent = world->getEntity(transform.parent);
    if (parent == nullptr)
        throw std::runtime_error("Parent entity (#" + idText(transform.parent) + ") does not exist");
    return *parent;
}

float TransformSystem::getGlobalRotation(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    if (transform.parent == 0)
        return transform.rotation;
    return getGlobalRotation(parentOf(transform)) + transform.rotation;
}

sf::Vector2f TransformSystem::getGlobalPosition(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    if (transform.parent == 0)
        return transform.position;
    Entity& parent = parentOf(transform);
    const float parentRotation = getGlobalRotation(parent);
    return getGlobalPosition(parent) + rotated(transform.position, parentRotation);
}

float TransformSystem::getNextGlobalRotation(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    if (transform.parent == 0)
        return transform.rotation + transform.rotationDelta;
    return getNextGlobalRotation(parentOf(transform)) + (transform.rotation + transform.rotationDelta);
}

sf::Vector2f TransformSystem::getNextGlobalPosition(Entity& entity)
{
    const TransformComponent& transform = transformOf(entity);
    const sf::Vector2f local = transform.position + transform.positionDelta;
    if (transform.parent == 0)
        return local;
    Entity& parent = parentOf(transform);
    const float parentRotation = getNextGlobalRotation(parent);
    return getNextGlobalPosition(parent) + rotated(local, parentRotation);
}

void TransformSystem::unparent(Entity& entity)
{
    TransformComponent* transform = entity.getComponent<TransformComponent>();
    if (transform == nullptr)
        throw std::runtime_error("Child entity (#" + idText(entity.getId()) +
                                 ") does not have a transform component");
    const EntityID parentId = transform->parent;
    if (parentId == 0)
        throw std::runtime_error("Tried to unparent parentless entity (#" + idText(entity.getId()) + ")");
    TransformComponent& parentTransform = transformOf(parentOf(*transform));

    sf::Vector2f global = getGlobalPosition(entity);
    const float globalRotation = getGlobalRotation(entity);
    sf::Vector2f nextGlobal = getNextGlobalPosition(entity);
    const float nextGlobalRotation = getNextGlobalRotation(entity);
    // The world frame is the new parent.
    rotateAround(global, {0, 0}, 0);
    rotateAround(nextGlobal, {0, 0}, 0);

    transform->position = global;
    transform->rotation = globalRotation;
    transform->positionDelta = nextGlobal - global;
    transform->rotationDelta = nextGlobalRotation - globalRotation;
    transform->skipInterpolation = false;
    transform->parent = 0;

    std::vector<EntityID>& siblings = parentTransform.children;
    const auto listed = std::find(siblings.begin(), siblings.end(), entity.getId());
    if (listed == siblings.end())
        throw std::runtime_error("Parent entity (#" + idText(parentId) + ") does not have child #" +
                                 idText(entity.getId()));
    siblings.erase(listed);
}

void TransformSystem::setParent(Entity& child, Entity& parent)
{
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
    if (childTransform->parent != 0)
        throw std::runtime_error("Child entity (#" + idText(child.getId()) + ") already has a parent (#" +
                                 idText(childTransform->parent) + ")");
    for (Entity* ancestor = &parent; ancestor != nullptr;) {
        if (ancestor == &child)
            throw std::runtime_error("Making entity #" + idText(parent.getId()) + " the parent of entity #" +
                                     idText(child.getId()) + " would create a cycle");
        const EntityID next = transformOf(*ancestor).parent;
        ancestor = next == 0 ? nullptr : world->getEntity(next);
    }

    // The child is a root: its own transform is its world transform.
    sf::Vector2f local = childTransform->position;
    sf::Vector2f nextLocal = childTransform->position + childTransform->positionDelta;
    const float nextRotation = childTransform->rotation + childTransform->rotationDelta;
    const float parentRotation = getGlobalRotation(parent);
    const float parentNextRotation = getNextGlobalRotation(parent);
    rotateAround(local, getGlobalPosition(parent), parentRotation);
    rotateAround(nextLocal, getNextGlobalPosition(parent), parentNextRotation);

    parentTransform->children.push_back(child.getId());
    const float localRotation = childTransform->rotation - parentRotation;
    childTransform->position = local;
    childTransform->rotation = localRotation;
    childTransform->positionDelta = nextLocal - local;
    childTransform->rotationDelta = (nextRotation - parentNextRotation) - localRotation;
    childTransform->skipInterpolation = false;
    childTransform->parent = parent.getId();
}

void TransformSystem::detachFromHierarchy(Entity& entity)
{
    TransformComponent* transform = entity.getComponent<TransformComponent>();
    if (transform == nullptr)
        return;
    if (transform->parent != 0)
        unparent(entity);
    if (transform->children.empty())
        return;
    // Destroying or detaching a child edits the live list.
    const std::vector<EntityID> children = transform->children;
    for (EntityID childId : children) {
        Entity* child = world->getEntity(childId);
        if (child == nullptr)
            throw std::runtime_error("Child with id #" + idText(childId) + " does not exist");
        if (transformOf(*child).destroyWithParent)
            world->destroyEntity(childId);
        else
            unparent(*child);
    }
}

} // namespace Korvex
