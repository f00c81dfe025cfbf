/*
 * Turns a file's bytes into the Source that the commands work on, and formats the pieces of text
 * and JSON they print. load() tells a replay file from a raw stream, splits off the stream and
 * walks it once; the other functions format what it filled in or plain values. The version 2
 * writers return at once for raw streams and older replays, and go on to the version 3 fields only
 * when the file has them.
 */
#include "Commands.hpp"

#include <Korvex/PrintableText.hpp>
#include <Korvex/TimeText.hpp>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace Korvex::demoTool {
namespace {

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
    // The first name follows a space and each later one a comma, so parts a and b give "parts: a,
    // b".
    const char* separator = " ";
    for (const std::string& part : replay.parts) {
        out << separator << printableText(part);
        separator = ", ";
    }
    out << "\n";
}

} // namespace

std::string hex(const std::string& bytes)
{
    std::string text;
    for (const char byte : bytes) {
        // Two digits and the terminating zero.
        char digits[3];
        // Without the cast a negative char would be sign-extended: byte 0x80 would format as
        // ffffff80 and be cut to "ff" instead of giving "80".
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

double rounded(double value, int places)
{
    // Going through the text makes the JSON number agree with the printed one: 2.0 / 3 to 3 places
    // becomes "0.667" and then 0.667. Both conversions follow the same C locale, so they agree on
    // the decimal point.
    return std::strtod(decimal(value, places).c_str(), nullptr);
}

std::string dumped(const Json& json)
{
    // An indent of -1 keeps the value on one line. Without the replace handler dump() would throw
    // on text that is not UTF-8.
    return json.dump(-1, ' ', true, Json::error_handler_t::replace);
}

void writeJson(std::ostream& out, const Json& json)
{
    out << dumped(json) << "\n";
}

std::string inputName(std::uint8_t mode, std::uint8_t id)
{
    // std::to_string takes the bytes as integers, so they come out as numbers and not as
    // characters: mode 1 and id 12 give "1:12".
    return std::to_string(mode) + ":" + std::to_string(id);
}

Source load(const DemoTool::FileReader& reader, const std::string& file)
{
    std::string bytes = reader(file);
    if (bytes.empty())
        throw std::runtime_error(printableName(file) +
                                 ": the file is empty: neither a replay file nor a demo stream");
    Source source;
    source.file = file;
    if (ReplayFile::looksLikeReplay(bytes)) {
        // Taken before bytes is moved into decode(). The offset is counted back from this size: a
        // file of 1000 bytes with a stream of 400 has its stream at byte 600.
        const std::size_t fileSize = bytes.size();
        Replay replay = ReplayFile::decode(std::move(bytes), file);
        source.replay = true;
        source.game = replay.game;
        source.rate = replay.stepsPerSecond;
        source.digest = replay.digest;
        // A replay file ends with the last byte of its stream.
        source.streamOffset = fileSize - replay.stream.size();
        // The stream may be moved only after its size has been used for the offset, and before the
        // rest of the replay goes into details, so that it is not held twice.
        source.stream = std::move(replay.stream);
        source.details = std::move(replay);
    } else {
        // The rate and the offset keep their defaults: the assumed rate, and 0 because the whole
        // file is the stream.
        source.stream = std::move(bytes);
    }
    // The callback does nothing because only the totals are wanted here.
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

// `json` is taken by value and added to, so members the caller put in, such as "command", stay
// ahead of these in the output.
Json sourceJson(const Source& source, Json json)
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
    // Set to null first, so that the member is there for a whole stream too; the object below
    // replaces the value and keeps its place.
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

bool hasVersion2Fields(const Source& source)
{
    // The version is looked at only for replay files, since a raw stream leaves details at its
    // defaults.
    return source.replay && source.details.version >= 2;
}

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
    // The pairs point at the fields instead of copying them. The first is spelled out because the
    // list's element type is deduced from it; the braced ones convert to that type.
    for (const auto& [name, field] :
         {std::pair<const char*, const std::string*>("engine", &replay.build.engine),
          {"game", &replay.build.game},
          {"compiler", &replay.build.compiler},
          {"build type", &replay.build.buildType},
          {"system", &replay.build.system},
          {"processor", &replay.build.processor}}) {
        out << separator << name << " " << (field->empty() ? std::string("unknown") : printableText(*field));
        separator = "; ";
    }
    out << "\n"
        << "recorded: " << (replay.recordedAt != 0 ? utcText(replay.recordedAt) : std::string("not known"))
        << "\n";
    // An interval of 0 stands for a recording without checkpoints, whatever the list holds.
    if (replay.checkpointInterval == 0)
        out << "checkpoints: none\n";
    else
        out << "checkpoints: " << replay.checkpoints.size() << ", every " << replay.checkpointInterval
            << " steps\n";
    writeVersion3Text(replay, out);
}

void addVersion2Json(const Source& source, Json& json)
{
    // For other files the members are left out altogether, not set to null.
    if (!hasVersion2Fields(source))
        return;
    const Replay& replay = source.details;
    json["version"] = replay.version;
    json["recovered"] = replay.recovered;
    json["build"] = {{"engine", replay.build.engine},     {"game", replay.build.game},
                     {"compiler", replay.build.compiler}, {"buildType", replay.build.buildType},
                     {"system", replay.build.system},     {"processor", replay.build.processor}};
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

} // namespace Korvex::demoTool
