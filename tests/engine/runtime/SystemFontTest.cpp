#include <Korvex/SystemFont.hpp>

#include <SFML/Graphics/Font.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The demo asks for "Arial"; where it is not installed a metric-compatible
// face (Liberation Sans from fonts-liberation) must stand in for it.
TEST(SystemFont, FindsALoadableFaceForArial)
{
    const std::string path = Korvex::findSystemFont("Arial");
    ASSERT_FALSE(path.empty()) << "no font at all; is fonts-liberation installed?";
    EXPECT_TRUE(std::ifstream(path).good()) << path;

    sf::Font font;
    ASSERT_TRUE(font.loadFromFile(path)) << path;
    const std::string family = font.getInfo().family;
    EXPECT_TRUE(family == "Arial" || family == "Liberation Sans") << "got " << family << " from " << path;
}

// An unknown family still yields the closest face there is, never a path
// that cannot be opened.
TEST(SystemFont, AnUnknownFamilyGetsTheBestMatchThatExists)
{
    const std::string path = Korvex::findSystemFont("No Such Family 7f3a");
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(std::ifstream(path).good()) << path;
}

} // namespace
