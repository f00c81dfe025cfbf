/*
 * Checks that with DISPLAY removed from the environment an error notice is written to standard
 * error, caption first.
 */
#include <Korvex/ErrorNotice.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Takes the display away for its lifetime.
class NoDisplay {
  public:
    NoDisplay()
    {
        // The value is copied before unsetenv, since the pointer getenv returns belongs to the
        // environment.
        if (const char* display = std::getenv("DISPLAY"))
            saved = display;
        unsetenv("DISPLAY");
    }
    ~NoDisplay()
    {
        // An empty saved means DISPLAY was unset or empty, and it then stays unset.
        if (!saved.empty())
            setenv("DISPLAY", saved.c_str(), 1);
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

  private:
    std::string saved;
};

} // namespace

TEST(ErrorNotice, WithoutADisplayTheCaptionAndTextGoToStandardError)
{
    NoDisplay noDisplay;
    testing::internal::CaptureStderr();
    Korvex::showErrorNotice("No State left in the stack!");
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Error! No State left in the stack!\n"), std::string::npos)
        << "the notice must not vanish silently; standard error was: " << error;
}
