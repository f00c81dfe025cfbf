#pragma once

namespace KorvexTest {

/// Whether tests can open windows here (DISPLAY is set). The first call that
/// answers yes also keeps one graphics context alive for the rest of the run:
/// Mesa's software driver keeps a few blocks per context for good and would
/// otherwise be unloaded before the leak checker looks, which then sees them
/// allocated by an unknown module that no suppression can name.
bool hasDisplay();

} // namespace KorvexTest

/// Skips the running test when there is no display.
#define KORVEX_REQUIRE_DISPLAY()                                                                             \
    if (!::KorvexTest::hasDisplay())                                                                         \
    GTEST_SKIP() << "needs a display (scripts/test starts Xvfb)"
