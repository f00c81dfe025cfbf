#pragma once

#include "DemoTool.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/ReplayFile.hpp>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ostream>
#include <string>

// What korvex-demo's commands share: the files as they see them and the
// pieces of their output. Each command has a source of its own.
namespace Korvex::demoTool {

// A raw stream says nothing of the rate it was recorded at; the engine's
// games step at 60 per second unless they say otherwise.
constexpr std::uint32_t assumedRate = 60;

// Members keep the order they are set in: the output lists them as it always has.
using Json = nlohmann::ordered_json;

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

// The file named, read through `reader`: a replay file, which must be a
// valid one, or else a raw stream. Throws std::runtime_error naming it.
Source load(const DemoTool::FileReader& reader, const std::string& file);

// ---- text and JSON

// The bytes as lower-case hexadecimal digits, two a byte.
std::string hex(const std::string& bytes);
// `value` with `places` decimals.
std::string decimal(double value, int places);
// The number the text output shows, to as many places.
double rounded(double value, int places);
// One JSON value on one line, in plain ASCII. Text from the files that is
// not UTF-8 (a game's name, a file name) has each bad sequence replaced by
// U+FFFD, so that the output always parses; everything beyond ASCII is
// written as \u escapes, so that no C1 control reaches a terminal.
std::string dumped(const Json& json);
// dumped(), and the end of the line.
void writeJson(std::ostream& out, const Json& json);
// An input as "mode:id".
std::string inputName(std::uint8_t mode, std::uint8_t id);

// What a file is: "raw demo stream, ..." or "replay file of ..., ...".
std::string kindText(const Source& source);
// Where a stream broke off: "the stream ends at byte ...".
std::string brokenText(const DemoStream::Break& broken);
// The fields every command gives of a file, after those already in `json`.
Json sourceJson(const Source& source, Json json = Json::object());
// Whether the file has the fields of replay files from version 2 on.
bool hasVersion2Fields(const Source& source);
// The version 2 fields as text lines: the version, whether it was
// recovered, the build stamp, when the recording began and the checkpoints;
// then those of version 3.
void writeVersion2Text(const Source& source, std::ostream& out);
// The version 2 fields, and those of version 3, added to `json`.
void addVersion2Json(const Source& source, Json& json);

// ---- the commands: each returns the exit status

// check FILE: whether the stream is complete, and its totals.
int check(const Source& source, bool json, std::ostream& out);
// dump FILE: one line per record.
int dump(const Source& source, bool json, std::ostream& out);
// diff A B: the first step at which the inputs differ.
int diff(const Source& a, const Source& b, bool json, std::ostream& out);
// recover DIR: replays from what games left behind in the directory.
int recover(const std::string& directory, bool json, std::ostream& out);

} // namespace Korvex::demoTool
