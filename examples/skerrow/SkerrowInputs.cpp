/*
 * Binds the game's four inputs to one of two sources: functions that poll SFML's keyboard and
 * mouse, or lambdas that read a Controls value. Both use the same ids and mode, so the game reads
 * its inputs alike whichever was bound.
 */
#include "SkerrowInputs.hpp"

#include <SFML/Window/Mouse.hpp>

namespace Skerrow {

KeyAxis::KeyAxis(sf::Keyboard::Key negative, sf::Keyboard::Key negativeToo, sf::Keyboard::Key positive,
                 sf::Keyboard::Key positiveToo)
    : negativeKeys{negative, negativeToo}, positiveKeys{positive, positiveToo}
{
}

signed char KeyAxis::operator()() const
{
    const bool towards =
        sf::Keyboard::isKeyPressed(positiveKeys[0]) || sf::Keyboard::isKeyPressed(positiveKeys[1]);
    const bool away =
        sf::Keyboard::isKeyPressed(negativeKeys[0]) || sf::Keyboard::isKeyPressed(negativeKeys[1]);
    // Each side counts once and opposite sides cancel: A with Left gives 0 - 1 = -1, A with D
    // gives 1 - 1 = 0.
    return static_cast<signed char>((towards ? 1 : 0) - (away ? 1 : 0));
}

bool readFire()
{
    return sf::Mouse::isButtonPressed(sf::Mouse::Left) || sf::Keyboard::isKeyPressed(sf::Keyboard::Space);
}

// True for as long as the key is held; SkerrowState finds the press itself, where getInputDelta()
// is 1.
bool readNewGame()
{
    return sf::Keyboard::isKeyPressed(sf::Keyboard::R);
}

void bindSkerrowInputs(Korvex::InputManager& input)
{
    input.bind(moveAcross, playMode,
               KeyAxis(sf::Keyboard::A, sf::Keyboard::Left, sf::Keyboard::D, sf::Keyboard::Right));
    input.bind(moveDown, playMode,
               KeyAxis(sf::Keyboard::W, sf::Keyboard::Up, sf::Keyboard::S, sf::Keyboard::Down));
    input.bind(fire, playMode, &readFire);
    input.bind(newGame, playMode, &readNewGame);
}

void bindControls(Korvex::InputManager& input, const Controls& controls)
{
    // Captured by reference, so that a later change to `controls` shows at the next read.
    input.bind(moveAcross, playMode, [&controls] { return controls.across; });
    input.bind(moveDown, playMode, [&controls] { return controls.down; });
    input.bind(fire, playMode, [&controls] { return controls.fire; });
    input.bind(newGame, playMode, [&controls] { return controls.newGame; });
    input.setMouseSource([&controls] { return controls.pointer; });
}

} // namespace Skerrow
