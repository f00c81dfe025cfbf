// Tallowin: a white ball moved with the arrow keys, recorded and replayed.
// Its program is the engine's, for any replayed game: the demo states its
// replays and its usage.

#include "TallowinReplays.hpp"

#include <Korvex/GameProgram.hpp>
#include <Korvex/Logging.hpp>

int main(int argc, char* argv[])
{
    return Korvex::runGameProgram(Tallowin::gameProgram(), argc, argv, [] { LOG(INFO) << "Exiting"; });
}
