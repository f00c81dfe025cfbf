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

void ComponentManager::destroyKeepingStorage(Component* component)
{
    const auto found = poolOfComponent.find(component);
    if (found == poolOfComponent.end())
        throw std::runtime_error("Attempted to delete a component which was not created by this manager");
    // The pool's storage starts at the most derived object, which need not be
    // where the Component part sits.
    void* storage = dynamic_cast<void*>(component);
    // Room first, so nothing can fail once the component is destroyed.
    std::vector<void*>& waiting = destroyedIn(found->second);
    if (waiting.size() == waiting.capacity())
        waiting.reserve(std::max<std::size_t>(16, 2 * waiting.capacity()));
    // Forgetting the component makes a second deletion an error instead of a
    // second destruction.
    poolOfComponent.erase(found);
    component->~Component();
    waiting.push_back(storage);
}

std::vector<void*>& ComponentManager::destroyedIn(PoolBase* pool)
{
    // A handful of component types at most: a scan beats any lookup.
    for (auto it = destroyedStorage.rbegin(); it != destroyedStorage.rend(); ++it)
        if (it->first == pool)
            return it->second;
    destroyedStorage.emplace_back(pool, std::vector<void*>());
    return destroyedStorage.back().second;
}

void ComponentManager::releaseDestroyed()
{
    for (auto& [pool, waiting] : destroyedStorage)
        pool->releaseStorage(waiting);
    destroyedStorage.clear();
}

} // namespace Korvex
