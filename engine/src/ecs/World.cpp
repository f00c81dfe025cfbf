#include <Korvex/World.hpp>

#include <algorithm>
#include <functional>
#include <string>

namespace Korvex {

World::World(State& owner) : state(&owner) {}

World::~World() = default;

Entity* World::getEntity(EntityID id)
{
    Entity* entity = EntityManager::getEntity(id);
    return entity == nullptr || entity->doomed ? nullptr : entity;
}

void World::destroyEntity(EntityID id)
{
    Entity* entity = getEntity(id);
    if (entity == nullptr)
        throw std::runtime_error("Tried to destroy an Entity with an invalid ID (" + std::to_string(id) +
                                 ")");

    // Whatever may run out of memory comes before the first change, so that
    // a destruction that fails leaves the world as it was.
    std::vector<EntityID>& pending = freeing ? destroyedWhileFreeing : pendingDestruction;
    if (pending.size() == pending.capacity())
        pending.reserve(std::max<std::size_t>(16, 2 * pending.capacity()));
    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->makeRoomForMarks();

    for (const auto& entry : entity->getComponents())
        entry.second->enabled = false;
    for (std::size_t i = 0; i < count; ++i) {
        System& system = *systemOrder[i];
        if (system.contains(*entity))
            system.markToRemove(*entity);
        else if (system.isMarkedForAdding(*entity))
            // Registered in this step and gone before the marks apply: the
            // system must not take in a record that is freed at the end of it.
            system.cancelAdding(*entity);
    }
    pending.push_back(id);
    entity->doomed = true;
}

std::vector<Entity*> World::getEntities()
{
    std::vector<Entity*> living = EntityManager::getEntities();
    if (!pendingDestruction.empty() || !destroyedWhileFreeing.empty())
        living.erase(
            std::remove_if(living.begin(), living.end(), [](Entity* entity) { return entity->doomed; }),
            living.end());
    return living;
}

void World::update(sf::Time dt)
{
    // Every pass takes the number of systems once: a system's start() may
    // still add systems, which then wait for the next pass.
    if (!started) {
        const std::size_t count = systemOrder.size();
        for (std::size_t i = 0; i < count; ++i) {
            systemOrder[i]->start();
            systemOrder[i]->applyMarked();
        }
        started = true;
    }
    {
        const std::size_t count = systemOrder.size();
        for (std::size_t i = 0; i < count; ++i)
            systemOrder[i]->update(dt);
    }
    {
        const std::size_t count = systemOrder.size();
        for (std::size_t i = 0; i < count; ++i)
            systemOrder[i]->applyMarked();
    }
    dropDestroyedMembers();
    freePendingEntities();
    trimEntityList();
}

void World::preUpdate()
{
    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->preUpdate();
}

void World::draw(float alpha, sf::RenderTarget& target)
{
    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->draw(alpha, target);
}

Entity& World::registerEntity(EntityID id)
{
    Entity* entity = getEntity(id);
    if (entity == nullptr)
        throw std::runtime_error("Tried to register an Entity with an invalid ID (" + std::to_string(id) +
                                 ")");
    if (entity->registered)
        throw std::runtime_error("Entity already registered (id " + std::to_string(id) + ")");
    // Every system has its say before any marks the entity, so a refusal
    // leaves the world as it was.
    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->checkEntity(*entity);
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->makeRoomForMarks();
    for (auto& entry : systemsByType)
        if (entry.second)
            entry.second->inspectEntity(*entity);
    entity->registered = true;
    return *entity;
}

void World::dropDestroyedMembers()
{
    // Hooks run by applyMarked() (a behaviour's initialize(), for one) may
    // destroy entities that systems earlier in the order hold: their marks
    // to remove came after those systems' turn, and the records are freed
    // next. Removing can destroy further entities, so this goes on until no
    // system has anything left to remove.
    for (bool removed = true; removed;) {
        removed = false;
        const std::size_t count = systemOrder.size();
        for (std::size_t i = 0; i < count; ++i)
            if (systemOrder[i]->hasMarkedRemovals()) {
                systemOrder[i]->applyMarkedRemovals();
                removed = true;
            }
    }
}

void World::freePendingEntities()
{
    if (pendingDestruction.empty())
        return;

    // Freed in ascending id order; ids are mostly destroyed in that order.
    if (!std::is_sorted(pendingDestruction.begin(), pendingDestruction.end()))
        std::sort(pendingDestruction.begin(), pendingDestruction.end());

    // The due ids stay in pendingDestruction (their records doomed, hidden
    // from getEntity) while they are freed; entities destroyed by the
    // destructors below go to a list of their own and are freed by the next
    // update.
    std::size_t freed = 0;
    freeing = true;
    struct Finish {
        World& world;
        const std::size_t& freed;
        ~Finish()
        {
            world.releaseDestroyed();
            std::vector<EntityID>& pending = world.pendingDestruction;
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(freed));
            pending.insert(pending.end(), world.destroyedWhileFreeing.begin(),
                           world.destroyedWhileFreeing.end());
            world.destroyedWhileFreeing.clear();
            world.freeing = false;
        }
    } finish{*this, freed};

    // Room for every component first: growing the lists in the middle of
    // the destructors would have the allocator sweep the memory they free.
    expectDestructions(pendingDestruction.size());
    std::vector<ComponentMap::value_type> components;
    destroyEntitiesInOrder(pendingDestruction.begin(), pendingDestruction.end(), pendingDestruction.size(),
                           [this, &components, &freed](Entity& entity) {
                               const ComponentMap attached = entity.getComponents();
                               components.assign(attached.begin(), attached.end());
                               std::sort(components.begin(), components.end(),
                                         [](const auto& l, const auto& r) {
                                             return std::less<Component*>()(l.second, r.second);
                                         });
                               // A destructor may already have deleted a component of an entity
                               // freed after it.
                               for (const auto& [key, component] : components)
                                   destroyKeepingStorageIfAlive(component, key);
                               ++freed;
                           });
}

} // namespace Korvex
