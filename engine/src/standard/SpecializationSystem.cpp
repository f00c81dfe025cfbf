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

SpecializationSystem::SpecializationSystem(World& owner) : SetSystem(owner) {}

template <class Hook> void SpecializationSystem::forEachEnabled(Hook hook)
{
    for (auto member = entities.begin(), end = entities.end(); member != end; ++member) {
        auto* component = static_cast<SpecializationComponent*>(member.component());
        if (component == nullptr)
            component = (*member)->getComponent<SpecializationComponent>();
        if (component != nullptr && component->enabled)
            hook(*component->getSpecialization());
    }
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

Component* SpecializationSystem::memberComponent(Entity& entity)
{
    return entity.getComponent<SpecializationComponent>();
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

void SpecializationSystem::internalAddEntity(Entity& entity)
{
    // Registration has checked already; this is for entities marked by hand.
    // Either way the hooks never meet a member without a behaviour.
    SpecializationComponent* component = entity.getComponent<SpecializationComponent>();
    if (component == nullptr)
        throw std::runtime_error("Entity #" + std::to_string(entity.getId()) +
                                 " has no SpecializationComponent");
    checkEntity(entity);
    Specialization* specialization = component->getSpecialization();
    SetSystem::internalAddEntity(entity);
    specialization->entity = &entity;
    specialization->world = world;
    specialization->initialize();
}

} // namespace Korvex
