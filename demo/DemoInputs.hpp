#pragma once

#include <Korvex/InputManager.hpp>

#include <SFML/Window/Keyboard.hpp>

namespace Tallowin {

/// Horizontal axis: -1 left, 1 right.
constexpr Korvex::InputId horizontalAxis = 0;
/// Vertical axis in screen coordinates: -1 up, 1 down.
constexpr Korvex::InputId verticalAxis = 1;
/// The demo's one button: starts and stops recording, restarts the cycle.
constexpr Korvex::InputId button = 2;
/// Every demo input lives in this input mode.
constexpr Korvex::InputMode demoMode = 0;

/// Reads a keyboard axis from two keys: -1 while only the negative key is
/// down, 1 while only the positive key is down, 0 otherwise (both keys held
/// cancel out). The keyboard is asked at the moment of the call.
class AxisReader {
  public:
    /// Holds the two keys; nothing is read yet.
    AxisReader(sf::Keyboard::Key negativeKey, sf::Keyboard::Key positiveKey);

    /// The axis as the keyboard shows it right now.
    signed char operator()() const;

  private:
    sf::Keyboard::Key negative;
    sf::Keyboard::Key positive;
};

/// Whether SPACE is down right now.
bool readSpace();

/// Binds the demo's three inputs in mode 0: id 0 to the Left/Right axis, id 1
/// to the Up/Down axis, id 2 to SPACE, in that order.
///
/// Call it once, right after the engine is constructed and before its first
/// tick. The readers are not called here: all three inputs read 0 until the
/// first step's input update polls them. A second call throws, as the input
/// manager refuses to bind a (mode, id) twice.
void bindDemoInputs(Korvex::InputManager& input);

} // namespace Tallowin
