#pragma once

#include <Korvex/ReplayFile.hpp>

#include <SFML/System/Vector2.hpp>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace Tallowin {

/// The name the demo's replay files carry.
extern const std::string gameName;

/// The digest the demo stores in its replay files: where the recording left
/// the ball, the bits of x and then of y, each as four little-endian bytes.
std::string ballDigest(sf::Vector2f ball);

/// The ball's position in a digest; empty when the digest is not one of the
/// demo's (not eight bytes).
std::optional<sf::Vector2f> ballOfDigest(const std::string& digest);

/// The replay of a recording the demo made: its stream, the demo's name and
/// step rate, and the ball's position as the digest.
Korvex::Replay replayOf(const std::string& stream, sf::Vector2f ballAtEnd);

/// Saves every recording that the demo stops into one directory, each under
/// a new name, and says so in the log. Failures are logged as warnings; the
/// demo goes on.
class ReplaySaver {
  public:
    /// Makes the directory when it is missing (a warning when it cannot).
    explicit ReplaySaver(std::string replayDirectory);

    /// Saves the replay; logs the file's name, or a warning.
    void save(const std::string& stream, sf::Vector2f ballAtEnd);

  private:
    std::string directory;
};

/// Reads a replay file for the demo to play: it must be a whole replay of
/// this demo at 60 steps per second whose stream ends on a record boundary
/// and names only the modes and inputs the demo binds. Throws
/// std::runtime_error saying what is wrong (Korvex::ReplayFileError for the
/// file itself).
Korvex::Replay readReplayToPlay(const std::string& path);

/// The most steps --verify replays unless told otherwise: one day at the
/// replay's step rate.
std::uint64_t defaultMaxSteps(std::uint32_t stepsPerSecond);

/// Replays the file through TallowinState without a window, as fast as it
/// goes, and reports the steps, where the ball ends and whether that matches
/// the stored digest. Returns 0 on a match, 1 on a mismatch (or no digest to
/// match), 2 for a file that is not a whole replay of this demo, or one whose
/// playback would run more than `maxSteps` steps (by default
/// defaultMaxSteps() of its rate): that is refused before a step is taken.
int verifyReplay(const std::string& path, std::ostream& out, std::ostream& error,
                 std::optional<std::uint64_t> maxSteps = std::nullopt);

} // namespace Tallowin
