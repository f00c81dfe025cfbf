#include <Korvex/ErrorNotice.hpp>

#include "support/NoDisplay.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(ErrorNotice, WithoutADisplayTheCaptionAndTextGoToStandardError)
{
    KorvexTest::NoDisplay noDisplay;
    testing::internal::CaptureStderr();
    Korvex::showErrorNotice("No State left in the stack!");
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("Error! No State left in the stack!\n"), std::string::npos)
        << "the notice must not vanish silently; standard error was: " << error;
}
