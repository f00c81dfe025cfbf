/*
 * Turns the live keyboard state into two signed axes and a button, through callables that the
 * input manager is given under a mode and an id.
 */
#include "DemoInputs.hpp"

namespace Tallowin {

AxisReader::AxisReader(sf::Keyboard::Key negativeKey, sf::Keyboard::Key positiveKey)
    : negative(negativeKey), positive(positiveKey)
{
}

signed char AxisReader::operator()() const
{
    const int down = sf::Keyboard::isKeyPressed(positive) ? 1 : 0;
    const int up = sf::Keyboard::isKeyPressed(negative) ? 1 : 0;
    // Right alone gives 1 - 0 = 1, Left alone 0 - 1 = -1.
    return static_cast<signed char>(down - up);
}

bool readSpace()
{
    return sf::Keyboard::isKeyPressed(sf::Keyboard::Space);
}

void bindDemoInputs(Korvex::InputManager& input)
{
    input.bind(horizontalAxis, demoMode, AxisReader(sf::Keyboard::Left, sf::Keyboard::Right));
    input.bind(verticalAxis, demoMode, AxisReader(sf::Keyboard::Up, sf::Keyboard::Down));
    input.bind(button, demoMode, &readSpace);
}

} // namespace Tallowin
