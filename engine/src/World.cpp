#include <Korvex/World.hpp>

#include <algorithm>
#include <iterator>
#include <string>

namespace Korvex {

World::World(State& state) : state(&state) {}

World::~World() = default;

Entity* World::getEntity(EntityID id)
{
    if (!pendingDestruction.empty() && pendingDestruction.find(id) != pendingDestruction.end())
        return nullptr;
    if (freeing && destroyedWhileFreeing.find(id) != destroyedWhileFreeing.end())
        return nullptr;
    return EntityManager::getEntity(id);
}

void World::destroyEntity(EntityID id)
{
    Entity* entity = getEntity(id);
    if (entity == nullptr)
        throw std::runtime_error("Tried to destroy an Entity with an invalid ID (" + std::to_string(id) +
                                 ")");

    for (auto& entry : entity->components)
        entry.second->enabled = false;

    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i) {
        System& system = *systemOrder[i];
        if (system.contains(*entity))
            system.markToRemove(*entity);
        else if (system.isMarkedForAdding(*entity))
            // Registered in this step and gone before the marks apply: the
            // system must not take in a record that is freed at the end of it.
            system.cancelAdding(*entity);
    }
    // Ids mostly grow, so the hint usually spares the walk down the tree.
    std::set<EntityID>& pending = freeing ? destroyedWhileFreeing : pendingDestruction;
    pending.insert(pending.end(), id);
}

std::vector<Entity*> World::getEntities()
{
    std::vector<Entity*> living = EntityManager::getEntities();
    if (!pendingDestruction.empty() || !destroyedWhileFreeing.empty())
        living.erase(std::remove_if(living.begin(), living.end(),
                                    [this](Entity* entity) { return getEntity(entity->getId()) == nullptr; }),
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
    freePendingEntities();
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
    for (auto& entry : systemsByType)
        if (entry.second)
            entry.second->inspectEntity(*entity);
    entity->registered = true;
    return *entity;
}

void World::freePendingEntities()
{
    if (pendingDestruction.empty())
        return;

    // The due ids stay in pendingDestruction (hidden from getEntity) while
    // they are freed; entities destroyed by the destructors below go to a set
    // of their own and are freed by the next update.
    std::size_t freed = 0;
    freeing = true;
    struct Finish {
        World& world;
        const std::size_t& freed;
        ~Finish()
        {
            world.releaseDestroyed();
            std::set<EntityID>& pending = world.pendingDestruction;
            if (freed == pending.size())
                pending.clear();
            else
                pending.erase(pending.begin(),
                              std::next(pending.begin(), static_cast<std::ptrdiff_t>(freed)));
            pending.insert(world.destroyedWhileFreeing.begin(), world.destroyedWhileFreeing.end());
            world.destroyedWhileFreeing.clear();
            world.freeing = false;
        }
    } finish{*this, freed};

    std::vector<Component*> components;
    destroyEntitiesInOrder(pendingDestruction.begin(), pendingDestruction.end(), pendingDestruction.size(),
                           [this, &components, &freed](Entity& entity) {
                               components.clear();
                               for (const auto& entry : entity.components)
                                   components.push_back(entry.second);
                               std::sort(components.begin(), components.end());
                               components.erase(std::unique(components.begin(), components.end()),
                                                components.end());
                               // A destructor may already have deleted a
                               // component of an entity freed after it.
                               for (Component* component : components)
                                   if (madeHereAndAlive(component))
                                       destroyKeepingStorage(component);
                               ++freed;
                           });
}

} // namespace Korvex
