#include "platform/ErrorNotice.hpp"

#include <SDL.h>

namespace Korvex::platform {

bool showModalWarning(const std::string& caption, const std::string& text)
{
    // The simple message box needs no SDL_Init; it opens its own connection
    // to the display and fails cleanly when there is none.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, caption.c_str(), text.c_str(), nullptr) == 0;
}

} // namespace Korvex::platform
