#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// scripts/test runs several tests at once, each on an X server of its own so
// that no test moves another's keyboard focus. CTest says which one this test
// was lent as "id:<display number>,slots:1"; without it the test keeps the
// DISPLAY it was started with.
void useTheLentDisplay()
{
    const char* lent = std::getenv("CTEST_RESOURCE_GROUP_0_DISPLAYS");
    if (lent == nullptr)
        return;
    const std::string group(lent);
    if (group.rfind("id:", 0) != 0)
        return;
    const std::string number = group.substr(3, group.find(',') - 3);
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

} // namespace

int main(int argc, char** argv)
{
    useTheLentDisplay();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
