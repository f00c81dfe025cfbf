#include <Korvex/SpecializationSystem.hpp>
#include <Korvex/World.hpp>

#include <stdexcept>
#include <string>

namespace Korvex {

Specialization::~Specialization() = default;

void Specialization::initialize() {}

void Specialization::update(sf::Time) {}

void Specialization::preUpdate() {}

void Specialization::draw(float, sf::RenderTarget&) {}

void Specialization::checkEntity(Entity&) {}

void SpecializationComponent::setSpecialization(std::unique_ptr<Specialization> newSpecialization)
{
    if (!newSpecialization)
        throw std::runtime_error("Specialization must not be null");
    if (specialization)
        throw std::runtime_error("Specialization already set");
    specialization = std::move(newSpecialization);
}

SpecializationSystem::SpecializationSystem(World& owner)
    : SetSystem(owner), components(&owner.getPool<SpecializationComponent>())
{
}

template <class Hook> void SpecializationSystem::forEachEnabled(Hook hook)
{
    // Entities are mostly made with their components, so that the members'
    // components lie in their pool in the members' own order: walking them
    // there visits each member in turn without touching its record.
    if (outOfOrder == 0 && componentMembers == entities.size()) {
        components->objects.forEachIn(componentBits, [&hook](SpecializationComponent& component) {
            if (component.enabled)
                hook(*component.getSpecialization());
        });
        return;
    }
    entities.forEach([&hook](Entity& member) {
        SpecializationComponent* component = member.getComponent<SpecializationComponent>();
        if (component != nullptr && component->enabled)
            hook(*component->getSpecialization());
    });
}

void SpecializationSystem::update(sf::Time dt)
{
    forEachEnabled([dt](Specialization& specialization) { specialization.update(dt); });
}

void SpecializationSystem::draw(float alpha, sf::RenderTarget& target)
{
    forEachEnabled([alpha, &target](Specialization& specialization) { specialization.draw(alpha, target); });
}

void SpecializationSystem::preUpdate()
{
    forEachEnabled([](Specialization& specialization) { specialization.preUpdate(); });
}

bool SpecializationSystem::wantsEntity(Entity& entity)
{
    return entity.getComponent<SpecializationComponent>() != nullptr;
}

void SpecializationSystem::checkEntity(Entity& entity)
{
    SpecializationComponent* component = entity.getComponent<SpecializationComponent>();
    if (component == nullptr)
        return;
    Specialization* specialization = component->getSpecialization();
    if (specialization == nullptr)
        throw std::runtime_error("Entity #" + std::to_string(entity.getId()) +
                                 " has a SpecializationComponent without a Specialization");
    specialization->checkEntity(entity);
}

std::size_t SpecializationSystem::slotOf(const Entity& entity) const
{
    return components->objects.slotOf(entity.getComponent<SpecializationComponent>());
}

int SpecializationSystem::descents(const Entity& entity, std::size_t slot) const
{
    // The members next to it in their order, and whether their components
    // come in the same order; with the pair they broke up, if it was one.
    const Entity* before = entities.neighbour(entity, false);
    const Entity* after = entities.neighbour(entity, true);
    const std::size_t beforeSlot = before == nullptr      ? 0
                                   : before == lastJoined ? lastJoinedSlot
                                                          : slotOf(*before);
    const std::size_t afterSlot = after != nullptr ? slotOf(*after) : 0;
    int count = 0;
    if (before != nullptr && beforeSlot > slot)
        ++count;
    if (after != nullptr && slot > afterSlot)
        ++count;
    if (before != nullptr && after != nullptr && beforeSlot > afterSlot)
        --count;
    return count;
}

void SpecializationSystem::internalAddEntity(Entity& entity)
{
    // Registration has checked already; entities marked by hand are checked
    // here. Either way the hooks never meet a member without a behaviour.
    SpecializationComponent* component = entity.getComponent<SpecializationComponent>();
    if (component == nullptr)
        throw std::runtime_error("Entity #" + std::to_string(entity.getId()) +
                                 " has no SpecializationComponent");
    if (!joiningWasChecked())
        checkEntity(entity);
    Specialization* specialization = component->getSpecialization();
    const std::size_t slot = components->objects.slotOf(component);
    if (slot / 64 >= componentBits.size())
        componentBits.resize(components->objects.capacity() / 64, 0);
    SetSystem::internalAddEntity(entity);
    componentBits[slot / 64] |= std::uint64_t(1) << (slot % 64);
    ++componentMembers;
    // Marks apply lowest slot first: a newcomer mostly joins last, right
    // after the one that joined before it.
    if (lastJoined != nullptr && EntityBitset::adjacent(*lastJoined, entity) && entities.isLast(entity))
        outOfOrder += lastJoinedSlot > slot ? 1 : 0;
    else
        outOfOrder += static_cast<std::size_t>(static_cast<std::ptrdiff_t>(descents(entity, slot)));
    // Newcomers mostly join right after the one before them.
    lastJoined = &entity;
    lastJoinedSlot = slot;
    specialization->entity = &entity;
    specialization->world = world;
    specialization->initialize();
}

void SpecializationSystem::internalRemoveEntity(Entity& entity)
{
    const SpecializationComponent* component = entity.getComponent<SpecializationComponent>();
    if (component != nullptr && entities.contains(entity)) {
        const std::size_t slot = components->objects.slotOf(component);
        const std::uint64_t bit = std::uint64_t(1) << (slot % 64);
        if (slot / 64 < componentBits.size() && (componentBits[slot / 64] & bit) != 0) {
            // While every pair is in order, taking one out leaves them so.
            if (outOfOrder != 0)
                outOfOrder -= static_cast<std::size_t>(static_cast<std::ptrdiff_t>(descents(entity, slot)));
            componentBits[slot / 64] &= ~bit;
            --componentMembers;
        }
    }
    if (&entity == lastJoined)
        lastJoined = nullptr;
    SetSystem::internalRemoveEntity(entity);
}

} // namespace Korvex
