#include "DemoTool.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/PrintableText.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>
#include <Korvex/TimeText.hpp>

#include <SFML/System/Vector2.hpp>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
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

// Members keep the order they are set in: the output lists them as it always has.
using Json = nlohmann::ordered_json;

std::string hex(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

std::string decimal(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

// The number the text output shows, to as many places.
double rounded(double value, int places)
{
    return std::strtod(decimal(value, places).c_str(), nullptr);
}

// One JSON value on one line, in plain ASCII. Text from the files that is
// not UTF-8 (a game's name, a file name) has each bad sequence replaced by
// U+FFFD, so that the output always parses; everything beyond ASCII is
// written as \u escapes, so that no C1 control reaches a terminal.
std::string dumped(const Json& json)
{
    return json.dump(-1, ' ', true, Json::error_handler_t::replace);
}

void writeJson(std::ostream& out, const Json& json)
{
    out << dumped(json) << "\n";
}

std::string inputName(std::uint8_t mode, std::uint8_t id)
{
    return std::to_string(mode) + ":" + std::to_string(id);
}

// ---- files ---------------------------------------------------------------------

// One file as the commands see it: what kind it is and its stream, walked
// once for its totals. The commands walk the stream again record by record,
// so a file costs its own size and no more.
struct Source {
    std::string file;
    bool replay = false;
    std::string game;
    std::uint32_t rate = assumedRate;
    std::string digest;
    // Where the stream begins in the file; the offsets count from there.
    std::uint64_t streamOffset = 0;
    std::string stream;
    DemoStream::Walk walk;
    // A replay file's other fields (its stream moved out to `stream`).
    Replay details;
};

Source load(const DemoTool::FileReader& reader, const std::string& file)
{
    std::string bytes = reader(file);
    if (bytes.empty())
        throw std::runtime_error(printableName(file) +
                                 ": the file is empty: neither a replay file nor a demo stream");
    Source source;
    source.file = file;
    if (ReplayFile::looksLikeReplay(bytes)) {
        const std::size_t fileSize = bytes.size();
        Replay replay = ReplayFile::decode(std::move(bytes), file);
        source.replay = true;
        source.game = replay.game;
        source.rate = replay.stepsPerSecond;
        source.digest = replay.digest;
        // A replay file ends with the last byte of its stream.
        source.streamOffset = fileSize - replay.stream.size();
        source.stream = std::move(replay.stream);
        source.details = std::move(replay);
    } else {
        source.stream = std::move(bytes);
    }
    source.walk = DemoStream::walk(source.stream, [](const DemoStream::Entry&) {});
    // A file that disagrees with itself is no valid replay file, whatever
    // its stream holds.
    if (source.replay)
        ReplayFile::checkSteps(source.details, source.walk.steps, file);
    return source;
}

std::string kindText(const Source& source)
{
    if (!source.replay)
        return "raw demo stream, no step rate: " + std::to_string(assumedRate) + " assumed";
    return "replay file of " +
           (source.game.empty() ? std::string("an unnamed game") : printableText(source.game)) + ", " +
           std::to_string(source.rate) + " steps per second; the stream begins at file byte " +
           std::to_string(source.streamOffset);
}

std::string brokenText(const DemoStream::Break& broken)
{
    return "the stream " + broken.describe();
}

// The fields every command gives of a file, after those already in `json`.
Json sourceJson(const Source& source, Json json = Json::object())
{
    const DemoStream::Walk& walk = source.walk;
    json["file"] = source.file;
    json["kind"] = source.replay ? "replay" : "raw";
    json["game"] = source.replay ? Json(source.game) : Json(nullptr);
    json["stepsPerSecond"] = source.rate;
    json["rateAssumed"] = !source.replay;
    json["streamOffset"] = source.streamOffset;
    json["mouse"] = walk.mouse;
    json["complete"] = walk.complete();
    json["broken"] = nullptr;
    if (walk.broken)
        json["broken"] = Json{{"part", walk.broken->part},
                              {"partStart", walk.broken->partStart},
                              {"end", walk.broken->end},
                              {"reason", brokenText(*walk.broken)}};
    json["steps"] = walk.steps;
    json["bytes"] = walk.bytes;
    return json;
}

// Whether the file has the fields of replay files from version 2 on.
bool hasVersion2Fields(const Source& source)
{
    return source.replay && source.details.version >= 2;
}

// The fields of version 3 on: the steps and the checksum stored (both held
// against the stream when it was read), the seed and the parts' names.
void writeVersion3Text(const Replay& replay, std::ostream& out)
{
    if (replay.version < 3)
        return;
    out << "steps stored: " << replay.statedSteps.value_or(0) << "\n"
        << "checksum: ok\n"
        << "seed: " << replay.seed << "\n";
    if (replay.parts.empty())
        return;
    out << "parts:";
    const char* separator = " ";
    for (const std::string& part : replay.parts) {
        out << separator << printableText(part);
        separator = ", ";
    }
    out << "\n";
}

// The version 2 fields as text lines: the version, whether it was
// recovered, the build stamp, when the recording began and the checkpoints;
// then those of version 3.
void writeVersion2Text(const Source& source, std::ostream& out)
{
    if (!hasVersion2Fields(source))
        return;
    const Replay& replay = source.details;
    out << "version: " << replay.version << "\n";
    if (replay.recovered)
        out << "recovered: yes, from what a recording left behind\n";
    out << "build:";
    const char* separator = " ";
    for (const auto& [name, field] : {std::pair<const char*, const std::string*>("engine", &replay.build.engine),
                                      {"game", &replay.build.game},
                                      {"compiler", &replay.build.compiler},
                                      {"build type", &replay.build.buildType},
                                      {"system", &replay.build.system},
                                      {"processor", &replay.build.processor}}) {
        out << separator << name << " " << (field->empty() ? std::string("unknown") : printableText(*field));
        separator = "; ";
    }
    out << "\n"
        << "recorded: " << (replay.recordedAt != 0 ? utcText(replay.recordedAt) : std::string("not known")) << "\n";
    if (replay.checkpointInterval == 0)
        out << "checkpoints: none\n";
    else
        out << "checkpoints: " << replay.checkpoints.size() << ", every " << replay.checkpointInterval
            << " steps\n";
    writeVersion3Text(replay, out);
}

// The version 2 fields, added to `json`.
void addVersion2Json(const Source& source, Json& json)
{
    if (!hasVersion2Fields(source))
        return;
    const Replay& replay = source.details;
    json["version"] = replay.version;
    json["recovered"] = replay.recovered;
    json["build"] = {{"engine", replay.build.engine},       {"game", replay.build.game},
                     {"compiler", replay.build.compiler},   {"buildType", replay.build.buildType},
                     {"system", replay.build.system},       {"processor", replay.build.processor}};
    json["recordedAt"] = replay.recordedAt != 0 ? Json(utcText(replay.recordedAt)) : Json(nullptr);
    json["checkpointInterval"] = replay.checkpointInterval;
    json["checkpoints"] = replay.checkpoints.size();
    if (replay.version < 3)
        return;
    json["stepsStored"] = replay.statedSteps.value_or(0);
    json["checksum"] = "ok";
    json["seed"] = replay.seed;
    json["parts"] = replay.parts;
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
        Json result = sourceJson(source, {{"command", "check"}});
        result["records"] = walk.recordCount;
        result["seconds"] = rounded(seconds, 6);
        result["bytesPerMinute"] = perMinute ? Json(rounded(*perMinute, 3)) : Json(nullptr);
        result["digest"] = source.replay ? Json(hex(source.digest)) : Json(nullptr);
        addVersion2Json(source, result);
        writeJson(out, result);
    } else {
        out << printableName(source.file) << ": " << kindText(source) << "\n";
        if (walk.complete())
            out << "complete: the stream ends on a record boundary\n";
        else
            out << "broken: " << brokenText(*walk.broken) << "\n";
        out << "records: " << walk.recordCount << "\n"
            << "steps: " << walk.steps << "\n"
            << "duration: " << decimal(seconds, 3) << " s at " << source.rate << " steps per second\n"
            << "bytes: " << walk.bytes << "\n"
            << "bytes per minute: " << (perMinute ? decimal(*perMinute, 1) : "none (no steps)") << "\n";
        if (source.replay)
            out << "digest: " << source.digest.size() << " bytes\n";
        writeVersion2Text(source, out);
    }
    return walk.complete() ? DemoTool::success : DemoTool::different;
}

// ---- dump ----------------------------------------------------------------------

int dump(const Source& source, bool json, std::ostream& out)
{
    const DemoStream::Walk& walk = source.walk;
    if (json) {
        // The records are written one by one as the walk reaches them, so a
        // long stream never stands in memory as one JSON tree.
        Json result = sourceJson(source, {{"command", "dump"}});
        addVersion2Json(source, result);
        result["records"] = Json::array();
        std::string text = dumped(result);
        text.erase(text.size() - 2); // "]}": the records go in between
        out << text;
        bool first = true;
        DemoStream::walk(source.stream, [&](const DemoStream::Entry& record) {
            Json changes = Json::array();
            for (const DemoStream::Change& change : record.changes)
                changes.push_back({{"mode", static_cast<int>(change.mode)},
                                   {"id", static_cast<int>(change.id)},
                                   {"value", static_cast<int>(change.value)}});
            out << (first ? "" : ",")
                << dumped({{"offset", record.offset},
                           {"frame", record.frame},
                           {"step", record.snapshot ? Json(nullptr) : Json(record.step)},
                           {"snapshot", record.snapshot},
                           {"mouse", walk.mouse ? Json::array({record.mouse.x, record.mouse.y}) : Json(nullptr)},
                           {"mode", static_cast<int>(record.mode)},
                           {"changes", std::move(changes)}});
            first = false;
        });
        out << "]}\n";
    } else {
        out << printableName(source.file) << ": " << kindText(source) << "\n";
        writeVersion2Text(source, out);
        DemoStream::walk(source.stream, [&](const DemoStream::Entry& record) {
            out << "byte " << record.offset << ": frame " << record.frame;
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
        });
        const std::string totals = std::to_string(walk.recordCount) + " records, " +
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

// Applies the records of a stream one after the other, as a walk reads
// them: only the record to come is held, never the whole list.
class Player {
  public:
    explicit Player(const Source& source) : walk(source.walk), bytes(source.stream), walker(bytes)
    {
        pending = walker.next(record);
    }

    // The step of the next record, if one is left. The snapshot is the
    // start, before step 0.
    std::optional<std::int64_t> nextStep() const
    {
        if (!pending)
            return std::nullopt;
        return record.step;
    }

    // Applies the next record and tells `touched` each input it sets.
    template <class Touched> void apply(Touched&& touched)
    {
        current.started = true;
        current.mode = record.mode;
        if (walk.mouse)
            current.mouse = record.mouse;
        for (const DemoStream::Change& change : record.changes) {
            const Input input(change.mode, change.id);
            current.values[input] = change.value;
            touched(input);
        }
        pending = walker.next(record);
    }

    void end() { current.ended = true; }
    const InputState& state() const { return current; }
    std::uint64_t steps() const { return walk.steps; }

  private:
    const DemoStream::Walk& walk;
    DemoStream::MemoryInput bytes;
    DemoStream::Walker walker;
    DemoStream::Entry record;
    bool pending = false;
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

std::optional<Difference> compare(const Source& sourceA, const Source& sourceB)
{
    Player a(sourceA);
    Player b(sourceB);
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

Json stateJson(const InputState& state)
{
    if (!state.started)
        return nullptr;
    Json inputs = Json::array();
    for (const auto& [input, value] : state.values)
        inputs.push_back({{"mode", static_cast<int>(input.first)},
                          {"id", static_cast<int>(input.second)},
                          {"value", static_cast<int>(value)}});
    return {{"ended", state.ended},
            {"mode", static_cast<int>(state.mode)},
            {"mouse", state.mouse ? Json::array({state.mouse->x, state.mouse->y}) : Json(nullptr)},
            {"inputs", std::move(inputs)}};
}

// Where the checkpoints of two replay files of one game, taken at the same
// interval, first differ, and the last step through which they agree.
struct CheckpointComparison {
    std::uint32_t interval = 0;
    std::uint64_t agreeThroughStep = 0;
    std::optional<std::uint64_t> differAtStep;
};

std::optional<CheckpointComparison> compareCheckpoints(const Source& a, const Source& b)
{
    if (!hasVersion2Fields(a) || !hasVersion2Fields(b) || a.game != b.game ||
        a.details.checkpointInterval == 0 || a.details.checkpointInterval != b.details.checkpointInterval)
        return std::nullopt;
    CheckpointComparison compared;
    compared.interval = a.details.checkpointInterval;
    const std::size_t common = std::min(a.details.checkpoints.size(), b.details.checkpoints.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a.details.checkpoints[i] != b.details.checkpoints[i]) {
            compared.differAtStep = a.details.checkpointStep(i);
            break;
        }
        compared.agreeThroughStep = a.details.checkpointStep(i);
    }
    return compared;
}

int diff(const Source& a, const Source& b, bool json, std::ostream& out)
{
    const std::optional<Difference> found = compare(a, b);
    const std::optional<CheckpointComparison> checkpoints = compareCheckpoints(a, b);
    if (json) {
        Json result{{"command", "diff"}};
        result["files"] = {sourceJson(a), sourceJson(b)};
        result["files"][0]["records"] = a.walk.recordCount;
        result["files"][1]["records"] = b.walk.recordCount;
        result["same"] = !found;
        result["difference"] = nullptr;
        result["states"] = nullptr;
        if (found) {
            result["difference"] = {
                {"start", !found->step},
                {"step", found->step ? Json(*found->step) : Json(nullptr)},
                {"ended", found->ended ? Json(std::string(1, found->ended)) : Json(nullptr)},
                {"in", found->what}};
            result["states"] = {stateJson(found->a), stateJson(found->b)};
        }
        if (checkpoints)
            result["checkpoints"] = {
                {"interval", checkpoints->interval},
                {"agreeThroughStep", checkpoints->agreeThroughStep},
                {"differAtStep", checkpoints->differAtStep ? Json(*checkpoints->differAtStep) : Json(nullptr)}};
        writeJson(out, result);
        return found ? DemoTool::different : DemoTool::success;
    }

    out << "A: " << printableName(a.file) << ": " << kindText(a) << "\n"
        << "B: " << printableName(b.file) << ": " << kindText(b) << "\n";
    if (!found) {
        if (a.walk.recordCount == 0)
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
    if (checkpoints) {
        if (checkpoints->differAtStep)
            out << "the checkpoints differ first at step " << *checkpoints->differAtStep
                << " (every " << checkpoints->interval << " steps; they agree through step "
                << checkpoints->agreeThroughStep << ")\n";
        else
            out << "the checkpoints agree through step " << checkpoints->agreeThroughStep << " (every "
                << checkpoints->interval << " steps)\n";
    }
    if (a.rate != b.rate)
        out << "note: the step rates differ: A " << a.rate << ", B " << b.rate << " steps per second\n";
    return found ? DemoTool::different : DemoTool::success;
}

// ---- recover -------------------------------------------------------------------

int recover(const std::string& directory, bool json, std::ostream& out)
{
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(directory, error))
        throw std::runtime_error(printableName(directory) + ": not a directory");
    bool allWell = true;
    bool any = false;
    Json leftovers = Json::array();
    ReplayService::recover(directory, [&](const Recovery& result) {
        static const char* const outcomes[] = {"recovered", "alreadySaved", "movedAside", "failed", "inUse"};
        const auto outcome = static_cast<std::size_t>(result.outcome);
        any = true;
        allWell = allWell && (result.outcome == Recovery::Outcome::recovered ||
                              result.outcome == Recovery::Outcome::alreadySaved ||
                              result.outcome == Recovery::Outcome::inUse);
        if (json)
            leftovers.push_back({{"leftover", result.leftover},
                                 {"outcome", outcomes[outcome]},
                                 {"replay", result.replay},
                                 {"message", result.message}});
        else
            out << result.message << "\n";
    });
    if (json)
        writeJson(out, {{"command", "recover"}, {"directory", directory}, {"leftovers", leftovers}});
    else if (!any)
        out << printableName(directory) << ": nothing left behind to recover\n";
    return allWell ? DemoTool::success : DemoTool::different;
}

// ---- the command line -------------------------------------------------------

struct CommandLine {
    bool json = false;
    bool help = false;
    // The command and its files.
    std::vector<std::string> words;
    // The first thing wrong with the switches, if anything is.
    std::string problem;
};

CommandLine readCommandLine(const std::vector<std::string>& arguments)
{
    namespace po = boost::program_options;
    CommandLine line;
    // clang-format off
    po::options_description switches;
    switches.add_options()
        ("json",   po::bool_switch(&line.json))
        ("help,h", po::bool_switch(&line.help));
    // clang-format on
    // Switches spelled out in full, not abbreviated or bundled.
    const int style = po::command_line_style::unix_style & ~po::command_line_style::allow_guessing &
                      ~po::command_line_style::allow_sticky;
    try {
        const po::parsed_options parsed =
            po::command_line_parser(arguments).options(switches).style(style).allow_unregistered().run();
        for (const po::option& option : parsed.options) {
            if (option.position_key >= 0)
                line.words.push_back(option.value.front());
            else if (option.unregistered && line.problem.empty())
                line.problem = "unknown option " + option.original_tokens.front();
        }
        po::variables_map values;
        po::store(parsed, values);
        po::notify(values);
    } catch (const po::error& problem) {
        line.problem = problem.what();
    }
    return line;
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
        "  2  a usage error, a file that is missing, empty or unreadable, an invalid\n"
        "     replay file (of version 3: one whose stream disagrees with the steps or\n"
        "     the checksum it stores), or an output that cannot be written\n";
    return text;
}

std::string DemoTool::readFile(const std::string& path)
{
    boost::system::error_code ignored;
    if (boost::filesystem::status(path, ignored).type() == boost::filesystem::file_not_found)
        throw std::runtime_error(printableName(path) + ": no such file");
    return ReplayFile::readBytes(path);
}

int DemoTool::run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) const
{
    const CommandLine line = readCommandLine(arguments);
    if (line.help) {
        out << usage();
        return success;
    }

    auto fail = [&](const std::string& message, bool showUsage) {
        err << "korvex-demo: " << message << "\n";
        if (showUsage)
            err << usage();
        if (line.json)
            writeJson(out, {{"error", message}});
        return error;
    };
    try {
        if (!line.problem.empty())
            throw UsageError(line.problem);
        const std::vector<std::string>& words = line.words;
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
            return recover(words[1], line.json, out);
        }
        const Source first = load(reader, words[1]);
        if (command == "check")
            return check(first, line.json, out);
        if (command == "dump")
            return dump(first, line.json, out);
        return diff(first, load(reader, words[2]), line.json, out);
    } catch (const UsageError& problem) {
        return fail(problem.what(), true);
    } catch (const std::exception& problem) {
        // A file that cannot be read or is no valid replay file: the message
        // names it (and the byte, for replay files).
        return fail(problem.what(), false);
    }
}

} // namespace Korvex
