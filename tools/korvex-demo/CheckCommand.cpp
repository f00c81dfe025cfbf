/*
 * Reports the totals of one file that load() has already read and walked, as one JSON object or as
 * text lines. Nothing is read again here: both forms take their figures from the walk kept in the
 * source and share the same duration and bytes per minute. The exit status depends on the walk
 * alone.
 */
#include "Commands.hpp"

#include <Korvex/PrintableText.hpp>

#include <optional>

// check FILE: whether the stream ends on a record boundary, and its totals.

namespace Korvex::demoTool {

int check(const Source& source, bool json, std::ostream& out)
{
    const DemoStream::Walk& walk = source.walk;
    const double seconds = static_cast<double>(walk.steps) / source.rate;
    // Stays empty for a stream without steps, where the division would be by zero. Otherwise 1200
    // bytes over 600 steps at 60 per second last 10 s and give 7200 bytes per minute.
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
        // The else branch dereferences walk.broken, so it relies on broken being set whenever
        // complete() is false.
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

} // namespace Korvex::demoTool
