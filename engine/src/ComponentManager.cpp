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
}

void ComponentManager::deleteComponent(Component* component)
{
    destroyKeepingStorage(component);
    releaseDestroyed();
}

bool ComponentManager::madeHereAndAlive(Component* component) const
{
    return poolOfComponent.find(component) != poolOfComponent.end();
}

void ComponentManager::destroyKeepingStorage(Component* component)
{
    const auto found = poolOfComponent.find(component);
    if (found == poolOfComponent.end())
        throw std::runtime_error("Attempted to delete a component which was not created by this manager");
    // The pool's storage starts at the most derived object, which need not be
    // where the Component part sits.
    void* storage = dynamic_cast<void*>(component);
    // Room first, so nothing can fail once the component is destroyed.
    const std::size_t waiting = promiseRoom(found->second);
    // Forgetting the component makes a second deletion an error instead of a
    // second destruction, also from the destructor below.
    poolOfComponent.erase(found);
    ++destructorsRunning;
    component->~Component();
    --destructorsRunning;
    // The destructor may have deleted further components, which can have
    // moved the entries but not taken the room promised here.
    Waiting& entry = destroyedStorage[waiting];
    entry.storage.push_back(storage);
    --entry.promised;
}

std::size_t ComponentManager::promiseRoom(PoolBase* pool)
{
    // A handful of component types at most: a scan beats any lookup.
    std::size_t index = destroyedStorage.size();
    for (std::size_t i = destroyedStorage.size(); i-- > 0;)
        if (destroyedStorage[i].pool == pool) {
            index = i;
            break;
        }
    if (index == destroyedStorage.size())
        destroyedStorage.push_back(Waiting{pool, {}, 0});
    Waiting& entry = destroyedStorage[index];
    const std::size_t needed = entry.storage.size() + entry.promised + 1;
    if (needed > entry.storage.capacity())
        entry.storage.reserve(std::max<std::size_t>({16, needed, 2 * entry.storage.capacity()}));
    ++entry.promised;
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
