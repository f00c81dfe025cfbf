/*
 * Holds a World and passes each update, preUpdate and draw on to it; an update steps the world
 * before the base State.
 */
#include <Korvex/WorldState.hpp>

namespace Korvex {

WorldState::WorldState(Engine* runner) : State(runner), world(*this) {}

WorldState::~WorldState() = default;

void WorldState::update(sf::Time dt)
{
    world.update(dt);
    State::update(dt);
}

void WorldState::preUpdate()
{
    world.preUpdate();
}

void WorldState::draw(float alpha, sf::RenderTarget& target)
{
    world.draw(alpha, target);
}

std::string WorldState::getName()
{
    return "WorldState";
}

} // namespace Korvex
