#include <Korvex/World.hpp>

#include <algorithm>
#include <functional>
#include <string>

namespace Korvex {

World::World(State& owner) : state(&owner) {}

World::~World() = default;

Entity* World::getEntity(EntityID id)
{
    Entity* entity = findLiving(id);
    return entity == nullptr || entity->isDoomed() ? nullptr : entity;
}

void World::destroyEntity(EntityID id)
{
    Entity* entity = getEntity(id);
    if (entity == nullptr)
        throw std::runtime_error("Tried to destroy an Entity with an invalid ID (" + std::to_string(id) +
                                 ")");

    // Whatever may run out of memory comes before the first change, so that
    // a destruction that fails leaves the world as it was.
    std::vector<Slot>& pending = freeing ? destroyedWhileFreeing : pendingDestruction;
    if (pending.size() == pending.capacity())
        pending.reserve(std::max<std::size_t>(16, 2 * pending.capacity()));
    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->makeRoomToRemove();

    disableComponents(*entity);
    for (std::size_t i = 0; i < count; ++i) {
        System& system = *systemOrder[i];
        if (system.contains(*entity))
            system.markToRemove(*entity);
        else if (system.isMarkedForAdding(*entity))
            // Registered in this step and gone before the marks apply: the
            // system must not take in a record that is freed at the end of it.
            system.cancelAdding(*entity);
    }
    if (!freeing && !pending.empty() && getRecords().at(pending.back())->getId() > id)
        pendingInIdOrder = false;
    pending.push_back(entity->slot());
    entity->setFlag(Entity::doomedFlag);
}

void World::disableComponents(const Entity& entity)
{
    if ((entity.slotAndFlags & Entity::spilledFlag) == 0) {
        // Two at most, in place; an empty place has type 0.
        for (std::size_t i = 0; i < 2 && entity.types[i] != 0; ++i)
            componentTypeInfo(entity.types[i]).disable(entity.objects[i]);
        return;
    }
    const std::size_t count = entity.componentCount();
    for (std::size_t i = 0; i < count; ++i)
        componentTypeInfo(entity.typeAt(i)).disable(entity.objectAt(i));
}

std::vector<Entity*> World::getEntities()
{
    std::vector<Entity*> living = EntityManager::getEntities();
    if (!pendingDestruction.empty() || !destroyedWhileFreeing.empty())
        living.erase(
            std::remove_if(living.begin(), living.end(), [](Entity* entity) { return entity->isDoomed(); }),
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
    // Giving a large block back right after freeing many small ones makes
    // the allocator merge every one of them there and then, in the step that
    // is already the busiest: the list is trimmed in a step that frees
    // nothing.
    if (pendingDestruction.empty())
        trimEntityList();
    else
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
    if (entity->isRegistered())
        throw std::runtime_error("Entity already registered (id " + std::to_string(id) + ")");
    // Every system has its say, and makes room for its mark, before any
    // marks the entity, so that a refusal or a failure leaves the world as
    // it was. The systems inspect it in the order of their addition, as in
    // every other pass.
    const std::size_t count = systemOrder.size();
    for (std::size_t i = 0; i < count; ++i) {
        systemOrder[i]->checkEntity(*entity);
        systemOrder[i]->makeRoomToAdd();
    }
    for (std::size_t i = 0; i < count; ++i)
        systemOrder[i]->inspectChecked(*entity);
    entity->setFlag(Entity::registeredFlag);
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
    if (!pendingInIdOrder) {
        const SlotPool<Entity>& entityRecords = getRecords();
        std::sort(pendingDestruction.begin(), pendingDestruction.end(), [&entityRecords](Slot l, Slot r) {
            return entityRecords.at(l)->getId() < entityRecords.at(r)->getId();
        });
    }

    // The due entities stay in pendingDestruction (their records doomed,
    // hidden from getEntity) while they are freed; entities destroyed by the
    // destructors below go to a list of their own and are freed by the next
    // update.
    std::size_t freed = 0;
    freeing = true;
    struct Finish {
        World& world;
        const std::size_t& freed;
        ~Finish()
        {
            std::vector<Slot>& pending = world.pendingDestruction;
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(freed));
            pending.insert(pending.end(), world.destroyedWhileFreeing.begin(),
                           world.destroyedWhileFreeing.end());
            world.destroyedWhileFreeing.clear();
            world.freeing = false;
            world.pendingInIdOrder = pending.size() <= 1;
        }
    } finish{*this, freed};

    // Until every entity is freed, no place of a destroyed component is
    // handed out again: a destructor may make components, and an entity
    // freed later must not find one of them where its own component was.
    const KeepPlaces keep(*this);
    std::vector<std::pair<void*, ComponentType>> many;
    destroyEntitiesInOrder(pendingDestruction.begin(), pendingDestruction.end(), [&](Entity& entity) {
        // Each entity's components in ascending address order. A destructor
        // may already have deleted a component of an entity freed after it.
        const std::less<void*> below;
        const std::size_t count = entity.componentCount();
        if (count <= 2) {
            std::pair<void*, ComponentType> pair[2];
            for (std::size_t i = 0; i < count; ++i)
                pair[i] = {entity.objectAt(i), entity.typeAt(i)};
            if (count == 2 && below(pair[1].first, pair[0].first))
                std::swap(pair[0], pair[1]);
            for (std::size_t i = 0; i < count; ++i)
                if (PoolBase* pool = poolOf(pair[i].second))
                    pool->destroyHeld(pair[i].first, true);
        } else {
            many.clear();
            for (std::size_t i = 0; i < count; ++i)
                many.emplace_back(entity.objectAt(i), entity.typeAt(i));
            std::sort(many.begin(), many.end(),
                      [&below](const auto& l, const auto& r) { return below(l.first, r.first); });
            for (const auto& [object, type] : many)
                if (PoolBase* pool = poolOf(type))
                    pool->destroyHeld(object, true);
        }
        ++freed;
    });
}

} // namespace Korvex
