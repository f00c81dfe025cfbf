#pragma once

#include <cstdlib>
#include <string>

namespace KorvexTest {

/// Takes the display away for its lifetime: code that would show a window or
/// a notice meanwhile finds no display. Given a name, DISPLAY names that
/// instead: a display where no server answers.
class NoDisplay {
  public:
    explicit NoDisplay(const char* instead = nullptr)
    {
        if (const char* display = std::getenv("DISPLAY"))
            saved = display;
        if (instead)
            setenv("DISPLAY", instead, 1);
        else
            unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        if (!saved.empty())
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

  private:
    std::string saved;
};

} // namespace KorvexTest
