// Records the golden replays in tests/data from the scripted sessions of
// GoldenSessions.cpp. Run it only for a deliberate change of what the demo
// records or how it moves, and say so where the change is described:
//   tallowin_record_golden <repository>/tests/data
#include "GoldenSessions.hpp"

#include <exception>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::cerr << "usage: tallowin_record_golden <directory>\n";
        return 2;
    }
    const std::string directory = argv[1];
    try {
        std::ofstream expected(directory + "/golden-replays.txt");
        expected << "# <stream>: what replaying it through TallowinState must give (see README.md)\n";
        for (const TallowinTest::GoldenSession& session : TallowinTest::goldenSessions()) {
            const TallowinTest::RecordedSession recorded = TallowinTest::recordSession(session);
            const std::string name = session.name + ".demo";
            std::ofstream stream(directory + "/" + name, std::ios::binary);
            stream << recorded.stream;
            if (!stream)
                throw std::runtime_error("cannot write " + directory + "/" + name);
            expected << name << ": " << TallowinTest::describe(recorded.outcome) << '\n';
        }
        if (!expected)
            throw std::runtime_error("cannot write " + directory + "/golden-replays.txt");
    } catch (const std::exception& error) {
        std::cerr << "tallowin_record_golden: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
