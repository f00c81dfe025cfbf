#include "TallowinReplays.hpp"

#include "DemoInputs.hpp"
#include "HeadlessDemo.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/InputManager.hpp>
#include <Korvex/Logging.hpp>
#include <Korvex/PrintableText.hpp>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace Tallowin {
namespace {

constexpr std::uint32_t stepsPerSecond = 60;

void putBits(std::string& out, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

float bitsAt(const std::string& in, std::size_t at)
{
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool sameBits(sf::Vector2f a, sf::Vector2f b)
{
    return ballDigest(a) == ballDigest(b);
}

// Nine significant digits tell any two floats apart.
std::string text(sf::Vector2f position)
{
    std::ostringstream out;
    out << std::setprecision(9) << '(' << position.x << ", " << position.y << ')';
    return out.str();
}

} // namespace

const std::string gameName = "Tallowin";

std::string ballDigest(sf::Vector2f ball)
{
    std::string digest;
    putBits(digest, ball.x);
    putBits(digest, ball.y);
    return digest;
}

std::optional<sf::Vector2f> ballOfDigest(const std::string& digest)
{
    if (digest.size() != 8)
        return std::nullopt;
    return sf::Vector2f(bitsAt(digest, 0), bitsAt(digest, 4));
}

Korvex::Replay replayOf(const std::string& stream, sf::Vector2f ballAtEnd)
{
    Korvex::Replay replay;
    replay.game = gameName;
    replay.stepsPerSecond = stepsPerSecond;
    replay.stream = stream;
    replay.digest = ballDigest(ballAtEnd);
    return replay;
}

ReplaySaver::ReplaySaver(std::string replayDirectory) : directory(std::move(replayDirectory))
{
    boost::system::error_code error;
    boost::filesystem::create_directories(directory, error);
    if (error || !boost::filesystem::is_directory(directory))
        LOG(WARNING) << "Cannot make the replay directory \"" << directory
                     << "\"; recordings will not be saved until it can be made";
}

void ReplaySaver::save(const std::string& stream, sf::Vector2f ballAtEnd)
{
    try {
        const std::string path = Korvex::ReplayFile::save(directory, "tallowin", replayOf(stream, ballAtEnd));
        LOG(INFO) << "Saved replay to \"" << path << "\"";
    } catch (const std::exception& error) {
        LOG(WARNING) << "Failed to save the replay: " << error.what();
    }
}

namespace {

// Checks that the replay is one the demo can play; returns the number of
// steps its playback runs.
std::uint64_t checkPlayable(const std::string& path, const Korvex::Replay& replay)
{
    if (replay.game != gameName)
        throw std::runtime_error(path + " is a replay of \"" + Korvex::printableText(replay.game) + "\", not of " +
                                 gameName);
    if (replay.stepsPerSecond != stepsPerSecond)
        throw std::runtime_error(path + " was recorded at " + std::to_string(replay.stepsPerSecond) +
                                 " steps per second; " + gameName + " runs at " +
                                 std::to_string(stepsPerSecond));
    const Korvex::DemoStream::Walk walk =
        Korvex::DemoStream::walk(replay.stream, [](const Korvex::DemoStream::Entry&) {});
    if (!walk.complete())
        throw std::runtime_error(path + ": its demo stream " +
                                 (walk.broken ? walk.broken->describe() : std::string("is empty")) +
                                 " (counted from the stream's first byte)");
    // Checked against the demo's own bindings: a stream naming anything else
    // would end the playback in a lookup error half-way.
    Korvex::InputManager bound;
    bindDemoInputs(bound);
    Korvex::DemoStream::MemoryInput stream(replay.stream);
    if (const std::optional<Korvex::InputManager::Unplayable> problem = bound.checkPlayable(stream))
        throw std::runtime_error(path + ": its demo stream cannot be played by " + gameName + ": " +
                                 problem->reason + " (counted from the stream's first byte)");
    return walk.steps;
}

} // namespace

Korvex::Replay readReplayToPlay(const std::string& path)
{
    Korvex::Replay replay = Korvex::ReplayFile::read(path);
    checkPlayable(path, replay);
    return replay;
}

std::uint64_t defaultMaxSteps(std::uint32_t rate)
{
    return std::uint64_t{24} * 60 * 60 * rate;
}

int verifyReplay(const std::string& path, std::ostream& out, std::ostream& error,
                 std::optional<std::uint64_t> maxSteps)
{
    Korvex::Replay replay;
    std::uint64_t steps = 0;
    try {
        replay = Korvex::ReplayFile::read(path);
        steps = checkPlayable(path, replay);
    } catch (const std::exception& failure) {
        error << "tallowin: " << failure.what() << '\n';
        return 2;
    }
    const std::uint64_t limit = maxSteps ? *maxSteps : defaultMaxSteps(replay.stepsPerSecond);
    if (steps > limit) {
        error << "tallowin: " << path << ": the replay announces " << steps << " steps, more than the limit of "
              << limit << (maxSteps ? "" : " (one day at its step rate)") << "; --max-steps N raises it\n";
        return 2;
    }
    const std::optional<sf::Vector2f> stored = ballOfDigest(replay.digest);
    if (!replay.digest.empty() && !stored) {
        error << "tallowin: " << path << ": a digest of " << replay.digest.size()
              << " bytes; the demo's hold the ball's position in 8\n";
        return 2;
    }

    // The playback runs out in the step in which the stream's last record
    // applies; a step more than that means something else is wrong.
    HeadlessDemo demo;
    const ReplayOutcome outcome = demo.replay(replay.stream, steps + 1);

    out << "replay: " << path << " (" << Korvex::printableText(replay.game) << ", " << replay.stepsPerSecond << " steps per second, "
        << replay.stream.size() << " bytes of stream)\n";
    out << "steps: " << outcome.steps << '\n';
    out << "ball: " << text(outcome.finalPosition) << '\n';
    if (!stored) {
        out << "digest: none stored; nothing to compare with\n";
        return 1;
    }
    const bool match = sameBits(outcome.finalPosition, *stored);
    out << "digest: " << text(*stored) << (match ? ", matches" : ", does not match") << '\n';
    return match ? 0 : 1;
}

} // namespace Tallowin
