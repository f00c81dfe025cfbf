/*
 * Checks that an error notice raised where no display can be reached is written to standard error,
 * caption before text.
 */
#include <Korvex/ErrorNotice.hpp>

#include "support/NoDisplay.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(ErrorNotice, WithoutADisplayTheCaptionAndTextGoToStandardError)
{
    // None set, or one where no server answers.
    for (const char* display : {static_cast<const char*>(nullptr), ":999"}) {
        SCOPED_TRACE(display ? display : "no DISPLAY");
        KorvexTest::NoDisplay noDisplay(display);
        // Capturing must begin before the call, since a notice written earlier would be missing
        // from the string checked below.
        testing::internal::CaptureStderr();
        Korvex::showErrorNotice("No State left in the stack!");
        const std::string error = testing::internal::GetCapturedStderr();
        EXPECT_NE(error.find("Error! No State left in the stack!\n"), std::string::npos)
            << "the notice must not vanish silently; standard error was: " << error;
    }
}
