#include <Korvex/ComponentManager.hpp>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace Korvex {

Component::~Component() = default;

void Component::onAttach(Entity&) {}

PoolBase::~PoolBase() = default;

ComponentManager::ComponentManager() = default;

ComponentManager::~ComponentManager()
{
    // Storage of components already destroyed must be back in its pool before
    // the pool's own destructor decides which of its objects are still alive.
    releaseDestroyed();
    for (auto& entry : pools)
        entry.second.reset();
}

void ComponentManager::deleteComponent(Component* component)
{
    destroyKeepingStorage(component);
    releaseDestroyed();
}

void ComponentManager::destroyKeepingStorage(Component* component)
{
    // The Component part need not sit where the object starts, but it lies
    // inside the object's place, and only one pool has that place. Other
    // addresses inside the place (a member's) are not the component.
    if (component != nullptr)
        for (auto& entry : pools)
            if (entry.second && entry.second->liveComponentAt(component) == component) {
                destroyIn(*entry.second, component);
                return;
            }
    throw std::runtime_error("Attempted to delete a component which was not created by this manager");
}

bool ComponentManager::destroyKeepingStorageIfAlive(Component* component, std::size_t key)
{
    for (auto& entry : pools)
        if (entry.first == key)
            return entry.second && destroyIn(*entry.second, component);
    return false;
}

bool ComponentManager::destroyIn(PoolBase& pool, const Component* component)
{
    // Room first, so nothing can fail once the component is destroyed.
    const std::size_t waiting = promiseRoom(&pool);
    // The pool forgets the component at once, so that a second deletion is
    // an error instead of a second destruction, also from the destructor.
    ++destructorsRunning;
    void* place = pool.destroyKeepingStorage(component);
    --destructorsRunning;
    // The destructor may have deleted further components, which can have
    // moved the entries but not taken the room promised here.
    Waiting& entry = destroyedStorage[waiting];
    --entry.promised;
    if (place == nullptr)
        return false;
    if (!entry.storage.empty())
        entry.pool->chainKept(entry.storage.back(), place);
    entry.storage.push_back(place);
    return true;
}

void ComponentManager::expectDestructions(std::size_t count)
{
    for (auto& entry : pools) {
        if (!entry.second)
            continue;
        const std::size_t index = promiseRoom(entry.second.get());
        Waiting& waiting = destroyedStorage[index];
        --waiting.promised;
        waiting.storage.reserve(waiting.storage.size() + waiting.promised + count);
    }
}

std::size_t ComponentManager::promiseRoom(PoolBase* pool)
{
    // Every component of a bulk destruction comes here: the pool's own hint
    // and room already made are the rule.
    std::size_t index = pool->waitingHint;
    if (index >= destroyedStorage.size() || destroyedStorage[index].pool != pool)
        index = findWaiting(pool);
    Waiting& entry = destroyedStorage[index];
    const std::size_t needed = entry.storage.size() + entry.promised + 1;
    if (needed > entry.storage.capacity())
        entry.storage.reserve(std::max<std::size_t>({16, needed, 2 * entry.storage.capacity()}));
    ++entry.promised;
    return index;
}

std::size_t ComponentManager::findWaiting(PoolBase* pool)
{
    // A handful of component types at most: a scan beats any lookup.
    std::size_t index = 0;
    while (index < destroyedStorage.size() && destroyedStorage[index].pool != pool)
        ++index;
    if (index == destroyedStorage.size())
        destroyedStorage.push_back(Waiting{pool, {}, 0});
    pool->waitingHint = index;
    return index;
}

void ComponentManager::releaseDestroyed()
{
    if (destructorsRunning != 0)
        return;
    for (Waiting& entry : destroyedStorage)
        entry.pool->releaseStorage(entry.storage);
    destroyedStorage.clear();
}

} // namespace Korvex
