#include <Korvex/ComponentManager.hpp>

#include <algorithm>
#include <stdexcept>

namespace Korvex {

Component::~Component() = default;

void Component::onAttach(Entity&) {}

PoolData::~PoolData() = default;

PoolBase::~PoolBase() = default;

ComponentManager::ComponentManager() = default;

ComponentManager::~ComponentManager()
{
    // Places kept by a destruction cut short must be free before the pools
    // go, and the pools go one by one in key order, each destroying the
    // components still alive in it.
    releaseKept();
    for (auto& entry : pools)
        entry.second.reset();
}

void ComponentManager::deleteComponent(Component* component)
{
    // The Component part need not sit where the object starts, but it lies
    // inside the object's place, and only one pool has that place. Other
    // addresses inside the place (a member's) are not the component.
    if (component != nullptr)
        for (auto& entry : pools)
            if (entry.second && entry.second->liveComponentAt(component) == component) {
                // The place stays taken until the destructor, and any it sets
                // off, have returned.
                const KeepPlaces keep(*this);
                entry.second->destroyHeld(component, true);
                return;
            }
    throw std::runtime_error("Attempted to delete a component which was not created by this manager");
}

PoolBase& ComponentManager::addPool(ComponentType type, std::unique_ptr<PoolBase> pool)
{
    const std::size_t key = componentTypeInfo(type).key;
    // Room first, so that nothing can fail once the pool is listed.
    if (poolsByType.size() <= type)
        poolsByType.resize(std::size_t(type) + 1, nullptr);
    auto at = std::lower_bound(pools.begin(), pools.end(), key,
                               [](const auto& entry, std::size_t wanted) { return entry.first < wanted; });
    if (at == pools.end() || at->first != key)
        at = pools.emplace(at, key, nullptr);
    at->second = std::move(pool);
    poolsByType[type] = at->second.get();
    return *at->second;
}

void ComponentManager::releaseKept() noexcept
{
    for (auto& entry : pools)
        if (entry.second)
            entry.second->releaseKept();
}

} // namespace Korvex
