#include "support/Display.hpp"

#include <SFML/Window/Context.hpp>

#include <cstdlib>

namespace KorvexTest {

// Reachable from a global for the whole run, so the leak checker counts it as
// live; a function-local static that nothing reads may be optimised away.
sf::Context* keptGraphicsContext = nullptr;

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    if (!keptGraphicsContext)
        keptGraphicsContext = new sf::Context();
    return true;
}

} // namespace KorvexTest
