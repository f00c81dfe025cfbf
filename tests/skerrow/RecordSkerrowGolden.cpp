// Records Skerrow's golden replays in tests/data from the scripted sessions
// of SkerrowGoldenSessions.cpp. Run it only for a deliberate change of what
// the game records or how it plays, and say so where the change is
// described:
//   skerrow_record_golden <repository>/tests/data
#include "SkerrowGoldenSessions.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: skerrow_record_golden <directory>\n";
        return 2;
    }
    const std::string directory = argv[1];
    try {
        std::ofstream expected(directory + "/skerrow-golden-replays.txt");
        expected
            << "# <stream>: what replaying it from its seed through SkerrowState must give (see README.md)\n";
        for (const SkerrowTest::GoldenSession& session : SkerrowTest::goldenSessions()) {
            const SkerrowTest::GoldenOutcome recorded = SkerrowTest::recordSession(session);
            const std::string name = session.name + ".demo";
            std::ofstream stream(directory + "/" + name, std::ios::binary);
            stream << recorded.stream;
            if (!stream)
                throw std::runtime_error("cannot write " + directory + "/" + name);
            expected << name << ": " << SkerrowTest::describe(recorded) << '\n';
        }
        if (!expected)
            throw std::runtime_error("cannot write " + directory + "/skerrow-golden-replays.txt");
    } catch (const std::exception& error) {
        std::cerr << "skerrow_record_golden: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
