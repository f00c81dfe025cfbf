#include "DemoTool.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <SFML/System/Vector2.hpp>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Korvex {
namespace {

// A raw stream says nothing of the rate it was recorded at; the engine's
// games step at 60 per second unless they say otherwise.
constexpr std::uint32_t assumedRate = 60;

// A command line that cannot be run: the usage text follows the message.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// ---- text --------------------------------------------------------------------

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

// `prefix`, then the byte in `digits` hexadecimal digits.
std::string hexByte(unsigned char byte, const char* prefix, int digits)
{
    static const char hex[] = "0123456789abcdef";
    std::string text = prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += hex[(byte >> shift) & 0xF];
    return text;
}

// Text from a file (a game's name) as one printable line: control characters,
// backslashes and bytes that are not UTF-8 are written as \xNN.
std::string printable(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Length(text, at);
        if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '\\') {
            shown += hexByte(byte, "\\x", 2);
            ++at;
        } else {
            shown.append(text, at, length);
            at += length;
        }
    }
    return shown;
}

// A JSON string. Bytes that are not UTF-8 become U+FFFD, so that the output
// always parses.
std::string quoted(const std::string& text)
{
    std::string json = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        const std::size_t length = utf8Length(text, at);
        if (length == 0) {
            json += "\\ufffd";
            ++at;
            continue;
        }
        if (byte == '"' || byte == '\\')
            json += std::string("\\") + static_cast<char>(byte);
        else if (byte == '\n')
            json += "\\n";
        else if (byte < 0x20)
            json += hexByte(byte, "\\u", 4);
        else
            json.append(text, at, length);
        at += length;
    }
    return json + "\"";
}

std::string hex(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes)
        text += hexByte(static_cast<unsigned char>(byte), "", 2);
    return text;
}

std::string decimal(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

const char* boolean(bool value)
{
    return value ? "true" : "false";
}

std::string inputName(std::uint8_t mode, std::uint8_t id)
{
    return std::to_string(mode) + ":" + std::to_string(id);
}

// ---- files ---------------------------------------------------------------------

// One file as the commands see it: what kind it is and its stream, walked.
struct Source {
    std::string file;
    bool replay = false;
    std::string game;
    std::uint32_t rate = assumedRate;
    std::string digest;
    bool recovered = false;
    // Where the stream begins in the file; the offsets count from there.
    std::uint64_t streamOffset = 0;
    DemoStream::Walk walk;
};

Source load(const DemoTool::FileReader& reader, const std::string& file)
{
    const std::string bytes = reader(file);
    if (bytes.empty())
        throw std::runtime_error(file + ": the file is empty: neither a replay file nor a demo stream");
    Source source;
    source.file = file;
    if (ReplayFile::looksLikeReplay(bytes)) {
        const Replay replay = ReplayFile::decode(bytes, file);
        source.replay = true;
        source.game = replay.game;
        source.rate = replay.stepsPerSecond;
        source.digest = replay.digest;
        source.recovered = replay.recovered;
        // A replay file ends with the last byte of its stream.
        source.streamOffset = bytes.size() - replay.stream.size();
        source.walk = DemoStream::walk(replay.stream);
    } else {
        source.walk = DemoStream::walk(bytes);
    }
    return source;
}

std::string kindText(const Source& source)
{
    if (!source.replay)
        return "raw demo stream, no step rate: " + std::to_string(assumedRate) + " assumed";
    return "replay file of " +
           (source.game.empty() ? std::string("an unnamed game") : printable(source.game)) + ", " +
           std::to_string(source.rate) + " steps per second; the stream begins at file byte " +
           std::to_string(source.streamOffset);
}

std::string brokenText(const DemoStream::Break& broken)
{
    return "the stream " + broken.describe();
}

// The fields every command gives of a file, without the braces.
std::string sourceJson(const Source& source)
{
    const DemoStream::Walk& walk = source.walk;
    std::ostringstream json;
    json << "\"file\":" << quoted(source.file) << ",\"kind\":" << (source.replay ? "\"replay\"" : "\"raw\"")
         << ",\"game\":" << (source.replay ? quoted(source.game) : "null")
         << ",\"stepsPerSecond\":" << source.rate << ",\"rateAssumed\":" << boolean(!source.replay)
         << ",\"streamOffset\":" << source.streamOffset << ",\"mouse\":" << boolean(walk.mouse)
         << ",\"complete\":" << boolean(walk.complete()) << ",\"broken\":";
    if (walk.broken)
        json << "{\"part\":" << quoted(walk.broken->part) << ",\"partStart\":" << walk.broken->partStart
             << ",\"end\":" << walk.broken->end << ",\"reason\":" << quoted(brokenText(*walk.broken)) << "}";
    else
        json << "null";
    json << ",\"steps\":" << walk.steps << ",\"bytes\":" << walk.bytes;
    return json.str();
}

// ---- check ---------------------------------------------------------------------

int check(const Source& source, bool json, std::ostream& out)
{
    const DemoStream::Walk& walk = source.walk;
    const double seconds = static_cast<double>(walk.steps) / source.rate;
    std::optional<double> perMinute;
    if (walk.steps != 0)
        perMinute = static_cast<double>(walk.bytes) / (seconds / 60);

    if (json) {
        out << "{\"command\":\"check\"," << sourceJson(source) << ",\"records\":" << walk.records.size()
            << ",\"seconds\":" << decimal(seconds, 6)
            << ",\"bytesPerMinute\":" << (perMinute ? decimal(*perMinute, 3) : "null")
            << ",\"digest\":" << (source.replay ? quoted(hex(source.digest)) : "null")
            << ",\"recovered\":" << boolean(source.recovered) << "}\n";
    } else {
        out << source.file << ": " << kindText(source) << "\n";
        if (source.recovered)
            out << "recovered: put together from what a recording left behind when its program ended early"
                << (source.digest.empty() ? "; no end digest" : "") << "\n";
        if (walk.complete())
            out << "complete: the stream ends on a record boundary\n";
        else
            out << "broken: " << brokenText(*walk.broken) << "\n";
        out << "records: " << walk.records.size() << "\n"
            << "steps: " << walk.steps << "\n"
            << "duration: " << decimal(seconds, 3) << " s at " << source.rate << " steps per second\n"
            << "bytes: " << walk.bytes << "\n"
            << "bytes per minute: " << (perMinute ? decimal(*perMinute, 1) : "none (no steps)") << "\n";
        if (source.replay)
            out << "digest: "
                << (source.digest.empty() ? std::string("none")
                                          : std::to_string(source.digest.size()) + " bytes")
                << "\n";
    }
    return walk.complete() ? DemoTool::success : DemoTool::different;
}

// ---- dump ----------------------------------------------------------------------

int dump(const Source& source, bool json, std::ostream& out)
{
    const DemoStream::Walk& walk = source.walk;
    if (json) {
        out << "{\"command\":\"dump\"," << sourceJson(source) << ",\"records\":[";
        for (std::size_t i = 0; i < walk.records.size(); ++i) {
            const DemoStream::Entry& record = walk.records[i];
            out << (i == 0 ? "" : ",") << "{\"offset\":" << record.offset << ",\"frame\":" << record.frame
                << ",\"step\":";
            if (record.snapshot)
                out << "null";
            else
                out << record.step;
            out << ",\"snapshot\":" << boolean(record.snapshot) << ",\"mouse\":";
            if (walk.mouse)
                out << "[" << record.mouse.x << "," << record.mouse.y << "]";
            else
                out << "null";
            out << ",\"mode\":" << static_cast<int>(record.mode) << ",\"changes\":[";
            for (std::size_t c = 0; c < record.changes.size(); ++c) {
                const DemoStream::Change& change = record.changes[c];
                out << (c == 0 ? "" : ",") << "{\"mode\":" << static_cast<int>(change.mode)
                    << ",\"id\":" << static_cast<int>(change.id)
                    << ",\"value\":" << static_cast<int>(change.value) << "}";
            }
            out << "]}";
        }
        out << "]}\n";
    } else {
        out << source.file << ": " << kindText(source) << "\n";
        for (const DemoStream::Entry& record : walk.records) {
            out << "byte " << record.offset << ": frame " << record.frame;
            // Only a garbled stream's frames wrap around and part from the steps.
            if (!record.snapshot && record.step != static_cast<std::int64_t>(record.frame))
                out << " (step " << record.step << ")";
            if (record.snapshot)
                out << ", snapshot";
            if (walk.mouse)
                out << ", mouse (" << record.mouse.x << ", " << record.mouse.y << ")";
            out << ", mode " << static_cast<int>(record.mode);
            if (record.changes.empty())
                out << ", no changes";
            else
                out << ", changes";
            for (const DemoStream::Change& change : record.changes)
                out << ' ' << inputName(change.mode, change.id) << '=' << static_cast<int>(change.value);
            out << "\n";
        }
        const std::string totals = std::to_string(walk.records.size()) + " records, " +
                                   std::to_string(walk.steps) + " steps, " + std::to_string(walk.bytes) +
                                   " bytes";
        if (walk.complete())
            out << "complete: " << totals << "\n";
        else
            out << "broken: " << brokenText(*walk.broken) << "; " << totals << "\n";
    }
    return walk.complete() ? DemoTool::success : DemoTool::different;
}

// ---- diff ----------------------------------------------------------------------

using Input = std::pair<std::uint8_t, std::uint8_t>;

// What the game would read from a playback after some step: the mode, the
// mouse when the stream has it, and every input the stream has named so far.
struct InputState {
    bool started = false;
    bool ended = false;
    std::uint8_t mode = 0;
    std::optional<sf::Vector2i> mouse;
    std::map<Input, std::int8_t> values;
};

// Applies the records of a walked stream one after the other.
class Player {
  public:
    explicit Player(const DemoStream::Walk& stream) : walk(stream) {}

    // The step of the next record, if one is left. The snapshot is the
    // start, before step 0.
    std::optional<std::int64_t> nextStep() const
    {
        if (next == walk.records.size())
            return std::nullopt;
        return walk.records[next].step;
    }

    // Applies the next record and tells `touched` each input it sets.
    template <class Touched> void apply(Touched&& touched)
    {
        const DemoStream::Entry& record = walk.records[next++];
        current.started = true;
        current.mode = record.mode;
        if (walk.mouse)
            current.mouse = record.mouse;
        for (const DemoStream::Change& change : record.changes) {
            const Input input(change.mode, change.id);
            current.values[input] = change.value;
            touched(input);
        }
    }

    void end() { current.ended = true; }
    const InputState& state() const { return current; }
    std::uint64_t steps() const { return walk.steps; }

  private:
    const DemoStream::Walk& walk;
    std::size_t next = 0;
    InputState current;
};

// Where two playbacks first part, if they do.
struct Difference {
    // The step; nothing for the start (the snapshots).
    std::optional<std::uint64_t> step;
    // 'A' or 'B' when that playback has ended and the other plays on.
    char ended = 0;
    // What differs: "mode", "mouse" and the inputs as mode:id.
    std::vector<std::string> what;
    InputState a;
    InputState b;
};

std::optional<Difference> compare(const DemoStream::Walk& walkA, const DemoStream::Walk& walkB)
{
    Player a(walkA);
    Player b(walkB);
    // The inputs whose values differ, kept up to date record by record, so
    // that a step costs what its records change, not the size of the state.
    std::set<Input> differing;
    auto touched = [&](const Input& input) {
        const auto& va = a.state().values;
        const auto& vb = b.state().values;
        const auto ia = va.find(input);
        const auto ib = vb.find(input);
        const bool same = ia == va.end() ? ib == vb.end() : ib != vb.end() && ia->second == ib->second;
        if (same)
            differing.erase(input);
        else
            differing.insert(input);
    };
    auto difference = [&](std::optional<std::uint64_t> step, char ended) {
        Difference found{step, ended, {}, a.state(), b.state()};
        if (a.state().started && b.state().started) {
            if (a.state().mode != b.state().mode)
                found.what.push_back("mode");
            if (a.state().mouse != b.state().mouse)
                found.what.push_back("mouse");
            for (const Input& input : differing)
                found.what.push_back(inputName(input.first, input.second));
        }
        return found;
    };
    auto differs = [&] {
        return a.state().mode != b.state().mode || a.state().mouse != b.state().mouse || !differing.empty();
    };

    // The start: both snapshots, or the lack of one.
    if (a.nextStep())
        a.apply(touched);
    if (b.nextStep())
        b.apply(touched);
    if (a.state().started != b.state().started) {
        (a.state().started ? b : a).end();
        return difference(std::nullopt, a.state().started ? 'B' : 'A');
    }
    if (!a.state().started)
        return std::nullopt;
    if (differs())
        return difference(std::nullopt, 0);

    // The state changes only where a record stands, however long the pauses
    // between them.
    const std::uint64_t end = std::min(a.steps(), b.steps());
    for (;;) {
        const std::optional<std::int64_t> nextA = a.nextStep();
        const std::optional<std::int64_t> nextB = b.nextStep();
        if (!nextA && !nextB)
            break;
        const std::int64_t step = !nextA ? *nextB : !nextB ? *nextA : std::min(*nextA, *nextB);
        if (static_cast<std::uint64_t>(step) >= end)
            break;
        if (nextA == step)
            a.apply(touched);
        if (nextB == step)
            b.apply(touched);
        if (differs())
            return difference(static_cast<std::uint64_t>(step), 0);
    }
    if (a.steps() == b.steps())
        return std::nullopt;

    // One playback has run out: the other plays on into a step of its own,
    // whose record (if one stands there) counts as well.
    Player& longer = a.steps() > b.steps() ? a : b;
    Player& shorter = a.steps() > b.steps() ? b : a;
    if (longer.nextStep() == static_cast<std::int64_t>(end))
        longer.apply(touched);
    shorter.end();
    return difference(end, &shorter == &a ? 'A' : 'B');
}

std::string stateText(const InputState& state)
{
    if (!state.started)
        return "no state: the stream breaks off before its snapshot";
    std::string text = state.ended ? "ended, after its last step: " : "";
    text += "mode " + std::to_string(state.mode);
    if (state.mouse)
        text += ", mouse (" + std::to_string(state.mouse->x) + ", " + std::to_string(state.mouse->y) + ")";
    if (state.values.empty())
        text += ", no inputs";
    else
        text += ",";
    for (const auto& [input, value] : state.values)
        text += " " + inputName(input.first, input.second) + "=" + std::to_string(value);
    return text;
}

std::string stateJson(const InputState& state)
{
    if (!state.started)
        return "null";
    std::ostringstream json;
    json << "{\"ended\":" << boolean(state.ended) << ",\"mode\":" << static_cast<int>(state.mode)
         << ",\"mouse\":";
    if (state.mouse)
        json << "[" << state.mouse->x << "," << state.mouse->y << "]";
    else
        json << "null";
    json << ",\"inputs\":[";
    bool first = true;
    for (const auto& [input, value] : state.values) {
        json << (first ? "" : ",") << "{\"mode\":" << static_cast<int>(input.first)
             << ",\"id\":" << static_cast<int>(input.second) << ",\"value\":" << static_cast<int>(value)
             << "}";
        first = false;
    }
    json << "]}";
    return json.str();
}

int diff(const Source& a, const Source& b, bool json, std::ostream& out)
{
    const std::optional<Difference> found = compare(a.walk, b.walk);
    if (json) {
        out << "{\"command\":\"diff\",\"files\":[{" << sourceJson(a)
            << ",\"records\":" << a.walk.records.size() << "},{" << sourceJson(b)
            << ",\"records\":" << b.walk.records.size() << "}],\"same\":" << boolean(!found)
            << ",\"difference\":";
        if (found) {
            out << "{\"start\":" << boolean(!found->step) << ",\"step\":";
            if (found->step)
                out << *found->step;
            else
                out << "null";
            out << ",\"ended\":" << (found->ended ? std::string("\"") + found->ended + "\"" : "null")
                << ",\"in\":[";
            for (std::size_t i = 0; i < found->what.size(); ++i)
                out << (i == 0 ? "" : ",") << quoted(found->what[i]);
            out << "]},\"states\":[" << stateJson(found->a) << "," << stateJson(found->b) << "]}\n";
        } else {
            out << "null,\"states\":null}\n";
        }
        return found ? DemoTool::different : DemoTool::success;
    }

    out << "A: " << a.file << ": " << kindText(a) << "\n"
        << "B: " << b.file << ": " << kindText(b) << "\n";
    if (!found) {
        if (a.walk.records.empty())
            out << "the inputs never differ: neither stream reaches its snapshot\n";
        else
            out << "the inputs never differ: the start and " << a.walk.steps << " steps\n";
    } else {
        out << "the inputs differ ";
        if (found->step)
            out << "at step " << *found->step;
        else
            out << "at the start (the snapshots)";
        if (found->ended) {
            const Source& shorter = found->ended == 'A' ? a : b;
            const char other = found->ended == 'A' ? 'B' : 'A';
            if (found->step)
                out << ": " << found->ended << " has ended (its playback ran " << shorter.walk.steps
                    << " steps), " << other << " plays on";
            else
                out << ": " << found->ended << " breaks off before its snapshot";
        }
        if (!found->what.empty()) {
            out << (found->ended ? "; they differ in" : ", in");
            for (const std::string& what : found->what)
                out << " " << what;
        }
        out << "\n"
            << "A: " << stateText(found->a) << "\n"
            << "B: " << stateText(found->b) << "\n";
    }
    for (const auto& [label, source] : {std::pair<char, const Source*>('A', &a), {'B', &b}})
        if (source->walk.broken)
            out << "note: " << label << " is broken: " << brokenText(*source->walk.broken)
                << "; compared as far as it goes\n";
    if (a.rate != b.rate)
        out << "note: the step rates differ: A " << a.rate << ", B " << b.rate << " steps per second\n";
    return found ? DemoTool::different : DemoTool::success;
}

// ---- recover -------------------------------------------------------------------

int recover(const std::string& directory, bool json, std::ostream& out)
{
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(directory, error))
        throw std::runtime_error(directory + ": not a directory");
    bool allWell = true;
    if (json)
        out << "{\"command\":\"recover\",\"directory\":" << quoted(directory) << ",\"leftovers\":[";
    bool first = true;
    ReplayService::recover(directory, [&](const Recovery& result) {
        static const char* const outcomes[] = {"recovered", "alreadySaved", "movedAside", "failed"};
        const auto outcome = static_cast<std::size_t>(result.outcome);
        allWell = allWell && (result.outcome == Recovery::Outcome::recovered ||
                              result.outcome == Recovery::Outcome::alreadySaved);
        if (json)
            out << (first ? "" : ",") << "{\"leftover\":" << quoted(result.leftover) << ",\"outcome\":\""
                << outcomes[outcome] << "\",\"replay\":" << quoted(result.replay)
                << ",\"message\":" << quoted(result.message) << "}";
        else
            out << result.message << "\n";
        first = false;
    });
    if (json)
        out << "]}\n";
    else if (first)
        out << directory << ": nothing left behind to recover\n";
    return allWell ? DemoTool::success : DemoTool::different;
}

} // namespace

DemoTool::DemoTool() : reader(readFile), onDisk(true) {}

DemoTool::DemoTool(FileReader fileReader) : reader(std::move(fileReader)) {}

const std::string& DemoTool::usage()
{
    static const std::string text =
        "usage: korvex-demo [--json] check FILE\n"
        "       korvex-demo [--json] dump FILE\n"
        "       korvex-demo [--json] diff A B\n"
        "       korvex-demo [--json] recover DIR\n"
        "\n"
        "Reads the demo streams that games built on the Korvex engine record.\n"
        "\n"
        "  check FILE   whether the stream is complete (ends on a record boundary);\n"
        "               its records, steps, duration, bytes and bytes per minute\n"
        "  dump FILE    one line per record: byte offset, frame, mouse position when\n"
        "               recorded, mode, and the changes as mode:id=value\n"
        "  diff A B     the first step at which the input states of two streams\n"
        "               differ (mode, mouse and every input given so far), with both\n"
        "               states; the start is the snapshot, step 0 the first update\n"
        "               after it\n"
        "  recover DIR  turns every journal and unfinished save that a game left in\n"
        "               the replay directory DIR when it ended early into a replay\n"
        "               file marked recovered, one line each; a leftover holding\n"
        "               nothing usable is renamed *.unusable\n"
        "\n"
        "  --json       one JSON object on standard output, errors included\n"
        "  --help       this text\n"
        "  --           the arguments after it are files, whatever they look like\n"
        "\n"
        "A file that begins with the replay magic number (KVXRPLAY) is read as a\n"
        "replay file and must be a valid one. Any other file is read as a raw demo\n"
        "stream, which is all a raw stream is: garbage reads as a stream that breaks\n"
        "off somewhere, and check says where. A raw stream has no step rate: 60 steps\n"
        "per second are assumed. Byte offsets count from the start of the stream.\n"
        "\n"
        "Exit status:\n"
        "  0  check, dump: the stream is complete; diff: the inputs never differ\n"
        "  1  check, dump: the stream breaks off; diff: the inputs differ;\n"
        "     recover: a leftover was moved aside or could not be recovered\n"
        "  2  a usage error, or a file that is missing, empty or unreadable, or an\n"
        "     invalid replay file\n";
    return text;
}

std::string DemoTool::readFile(const std::string& path)
{
    boost::system::error_code ignored;
    if (boost::filesystem::status(path, ignored).type() == boost::filesystem::file_not_found)
        throw std::runtime_error(path + ": no such file");
    return ReplayFile::readBytes(path);
}

int DemoTool::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) const
{
    bool json = false;
    bool help = false;
    std::string unknownOption;
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (optionsEnded || argument.size() < 2 || argument[0] != '-')
            words.push_back(argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--json")
            json = true;
        else if (argument == "--help" || argument == "-h")
            help = true;
        else if (unknownOption.empty())
            unknownOption = argument;
    }
    if (help) {
        out << usage();
        return success;
    }

    auto fail = [&](const std::string& message, bool showUsage) {
        err << "korvex-demo: " << message << "\n";
        if (showUsage)
            err << usage();
        if (json)
            out << "{\"error\":" << quoted(message) << "}\n";
        return error;
    };
    try {
        if (!unknownOption.empty())
            throw UsageError("unknown option " + unknownOption);
        if (words.empty())
            throw UsageError("no command given");
        const std::string& command = words[0];
        const std::size_t files = command == "diff" ? 2 : 1;
        if (command != "check" && command != "dump" && command != "diff" && command != "recover")
            throw UsageError("unknown command " + command);
        if (words.size() != files + 1)
            throw UsageError(command + " takes " + (files == 1 ? "one file" : "two files") + ", not " +
                             std::to_string(words.size() - 1));

        if (command == "recover") {
            // It writes and removes files: never from memory (tests, fuzzing).
            if (!onDisk)
                throw UsageError("recover works on the disk only");
            return recover(words[1], json, out);
        }
        const Source first = load(reader, words[1]);
        if (command == "check")
            return check(first, json, out);
        if (command == "dump")
            return dump(first, json, out);
        return diff(first, load(reader, words[2]), json, out);
    } catch (const UsageError& problem) {
        return fail(problem.what(), true);
    } catch (const std::exception& problem) {
        // A file that cannot be read or is no valid replay file: the message
        // names it (and the byte, for replay files).
        return fail(problem.what(), false);
    }
}

} // namespace Korvex
