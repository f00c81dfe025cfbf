#pragma once

#include <Korvex/InputManager.hpp>

#include <SFML/System/Vector2.hpp>
#include <SFML/Window/Keyboard.hpp>

namespace Skerrow {

/// Across: -1 left (A or Left), 1 right (D or Right).
constexpr Korvex::InputId moveAcross = 0;
/// Down the screen: -1 up (W or Up), 1 down (S or Down).
constexpr Korvex::InputId moveDown = 1;
/// Fire: the left mouse button or SPACE.
constexpr Korvex::InputId fire = 2;
/// R: ends the game in progress; after a game, starts a new one.
constexpr Korvex::InputId newGame = 3;
/// Every input lives in this mode.
constexpr Korvex::InputMode playMode = 0;

/// An axis read off four keys, two on each side: -1 while a negative key is
/// down and no positive one, 1 the other way round, 0 otherwise.
class KeyAxis {
  public:
    /// Holds the keys; nothing is read yet.
    KeyAxis(sf::Keyboard::Key negative, sf::Keyboard::Key negativeToo, sf::Keyboard::Key positive,
            sf::Keyboard::Key positiveToo);

    /// The axis as the keyboard shows it now.
    signed char operator()() const;

  private:
    sf::Keyboard::Key negativeKeys[2];
    sf::Keyboard::Key positiveKeys[2];
};

/// Whether the left mouse button or SPACE is down now.
bool readFire();

/// Whether R is down now.
bool readNewGame();

/// Binds the game's four inputs in mode 0 to the keyboard and the mouse,
/// ids 0 to 3 in that order. The pointer needs no binding: the input
/// manager samples it every step and, as Skerrow records with it, keeps it
/// in the stream. Call once, before the first tick.
void bindSkerrowInputs(Korvex::InputManager& input);

/// The game's inputs as a program rather than a person gives them: the
/// headless game, its tests and its benchmarks.
struct Controls {
    signed char across = 0;
    signed char down = 0;
    bool fire = false;
    bool newGame = false;
    /// The pointer, in arena pixels.
    sf::Vector2i pointer{640, 360};
};

/// Binds the same four inputs to readers of `controls`, and the pointer to
/// its `pointer` (Korvex::InputManager::setMouseSource()); `controls` must
/// outlive the bindings.
void bindControls(Korvex::InputManager& input, const Controls& controls);

} // namespace Skerrow
