#include "support/Display.hpp"

#include <SFML/Window/Context.hpp>

#include <cstdlib>

namespace KorvexTest {

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    // Stays reachable through this pointer, so it is no leak itself.
    static const sf::Context* const keepDriverLoaded = new sf::Context();
    (void)keepDriverLoaded;
    return true;
}

} // namespace KorvexTest
