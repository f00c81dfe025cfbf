// Skerrow: a top-down arena where the player's craft holds off waves of
// drones. Its program is the engine's, for any replayed game: the game
// states its replays, its switch and its usage.

#include "SkerrowReplays.hpp"

#include <Korvex/GameProgram.hpp>
#include <Korvex/Logging.hpp>

int main(int argc, char* argv[])
{
    return Korvex::runGameProgram(Skerrow::gameProgram(), argc, argv, [] { LOG(INFO) << "Exiting"; });
}
