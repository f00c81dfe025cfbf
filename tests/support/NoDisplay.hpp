#pragma once

#include <cstdlib>
#include <string>

namespace KorvexTest {

/// Takes the display away for its lifetime: code that would show a window or
/// a notice meanwhile finds no display.
class NoDisplay {
  public:
    NoDisplay()
    {
        if (const char* display = std::getenv("DISPLAY"))
            saved = display;
        unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (!saved.empty())
            setenv("DISPLAY", saved.c_str(), 1);
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

  private:
    std::string saved;
};

} // namespace KorvexTest
