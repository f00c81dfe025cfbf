#include "ControllableBall.hpp"

#include "DemoInputs.hpp"

#include <Korvex/Engine.hpp>
#include <Korvex/World.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Tallowin {

void ControllableBall::checkEntity(Korvex::Entity& candidate)
{
    // Without a transform every step would write through a null pointer: say
    // so where the entity is set up, before it joins anything.
    if (candidate.getComponent<Korvex::TransformComponent>() == nullptr)
        throw std::runtime_error("ControllableBall needs a TransformComponent on its entity (id " +
                                 std::to_string(candidate.getId()) + ")");
}

void ControllableBall::initialize()
{
    input = &world->getState().getEngine()->getInputManager();

    shape.setFillColor(sf::Color(255, 255, 255, 255));
    shape.setRadius(radius);
    shape.setOrigin(originOffset, originOffset);

    // Present: checkEntity() refused the entity otherwise.
    transform = entity->getComponent<Korvex::TransformComponent>();
}

void ControllableBall::update(sf::Time dt)
{
    float y = static_cast<float>(input->getInput(verticalAxis));
    float x = static_cast<float>(input->getInput(horizontalAxis));

    // The sum in single precision and the root in double, rounded back: a
    // replay on another machine or compiler must land on the same bits, so
    // the rounding steps are spelled out rather than left to std::hypot.
    const float sum = x * x + y * y;
    const float length = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    if (length > 0.0f) {
        x /= length;
        y /= length;
    }

    const float w = dt.asSeconds() * speed;
    transform->skipInterpolation = false;
    transform->positionDelta = sf::Vector2f(x * w, y * w);
}

void ControllableBall::draw(float alpha, sf::RenderTarget& target)
{
    const sf::Vector2f position = transform->skipInterpolation
                                      ? transform->position + transform->positionDelta
                                      : transform->position + alpha * transform->positionDelta;
    shape.setPosition(position);
    target.draw(shape, sf::RenderStates::Default);
}

} // namespace Tallowin
