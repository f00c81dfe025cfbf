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
    PoolBase* pool = found->second;
    // The pool's storage starts at the most derived object, which need not be
    // where the Component part sits.
    void* storage = dynamic_cast<void*>(component);
    destroyedStorage.reserve(destroyedStorage.size() + 1);
    // Forgetting the component makes a second deletion an error instead of a
    // second destruction.
    poolOfComponent.erase(found);
    component->~Component();
    destroyedStorage.emplace_back(storage, pool);
}

void ComponentManager::releaseDestroyed()
{
    // Each pool keeps its free list sorted by address and walks it on every
    // free; returning storage from the highest address down puts each chunk in
    // front of the ones just returned, so a bulk destruction stays linear.
    std::sort(destroyedStorage.begin(), destroyedStorage.end(), std::greater<>());
    for (const auto& [storage, pool] : destroyedStorage)
        pool->releaseStorage(storage);
    destroyedStorage.clear();
}

} // namespace Korvex
