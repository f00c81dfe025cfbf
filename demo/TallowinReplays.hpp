#pragma once

#include <Korvex/GameProgram.hpp>
#include <Korvex/ReplayService.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Tallowin {

/// The name the demo's replay files carry.
extern const std::string gameName;
/// The demo's version, in the build stamp of its replays.
extern const std::string gameVersion;

/// The digest the demo stores in its replay files: where the ball is, the
/// bits of x and then of y, each as four little-endian bytes.
std::string ballDigest(sf::Vector2f ball);

/// The ball's position in a digest; empty when the digest is not one of the
/// demo's (not eight bytes).
std::optional<sf::Vector2f> ballOfDigest(const std::string& digest);

/// A position as the reports show it: "(848.474365, 448.486176)", nine
/// significant digits, which tell any two floats apart.
std::string positionText(sf::Vector2f position);

/// Tallowin as the engine's replay service knows it: its start state, how it
/// plays a stream, the ball's position as its digest, a checkpoint every 60
/// steps (once a second). A headless engine, and a replay checked before it
/// plays, get inputs that read nothing held in place of the keyboard, as
/// there is none to read.
Korvex::ReplayGame replayGame();

/// What --verify was asked to do.
struct VerifyRequest {
    /// Files and directories (every *.replay inside, in name order).
    std::vector<std::string> paths;
    /// One JSON document instead of lines.
    bool json = false;
    /// The most steps a replay may announce; 0: one day at its step rate.
    std::uint64_t maxSteps = 0;
};

/// Replays each file through the demo without a window and reports, as
/// `tallowin --verify` does (Korvex::verifyReplays(), the ball's position as
/// the digest's line).
int verifyReplays(const VerifyRequest& request, std::ostream& out, std::ostream& error);

/// The `tallowin` program: its usage, the demo's replayed game, the window
/// ("Marrowfen", 800 × 600), and each recording SPACE stops saved and then
/// watched as it plays back.
Korvex::GameProgram gameProgram();

} // namespace Tallowin
