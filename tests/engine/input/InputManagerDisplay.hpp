#pragma once

#include <SFML/Window/WindowHandle.hpp>

// Moves the keyboard focus and the pointer of the X display the tests run on,
// which a test cannot do through the window library alone. Kept apart so that
// the X headers' macros stay out of the test sources.
namespace KorvexTest {

/// Gives the keyboard focus to the window; false when the display refused.
bool focusWindow(sf::WindowHandle window);

/// Takes the keyboard focus away from every window.
bool dropFocus();

/// Puts the pointer at (x, y) in the window's coordinates.
bool movePointer(sf::WindowHandle window, int x, int y);

} // namespace KorvexTest
