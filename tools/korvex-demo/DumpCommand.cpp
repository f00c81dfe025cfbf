/*
 * Prints a demo stream record by record, as text or as one JSON object. The totals and the break
 * state come from the walk already stored in the source, while the records come from a second walk
 * over the same stream, printed from its callback. Both forms share the exit status, which depends
 * only on whether the stored walk is complete.
 */
#include "Commands.hpp"

#include <Korvex/PrintableText.hpp>

#include <string>

// dump FILE: one line, or one JSON object, per record.

namespace Korvex::demoTool {

int dump(const Source& source, bool json, std::ostream& out)
{
    const DemoStream::Walk& walk = source.walk;
    if (json) {
        // The records are written one by one as the walk reaches them, so a
        // long stream never stands in memory as one JSON tree.
        Json result = sourceJson(source, {{"command", "dump"}});
        // Every other key has to be in place before "records" is added, because the text is cut
        // open at its end below.
        addVersion2Json(source, result);
        result["records"] = Json::array();
        std::string text = dumped(result);
        // With no records yet the text ends in "records":[]}, and dropping two characters leaves
        // "records":[ open. This holds only while "records" is the last key and dumped() adds no
        // space or newline after the closing brace.
        text.erase(text.size() - 2); // "]}": the records go in between
        out << text;
        bool first = true;
        DemoStream::walk(source.stream, [&](const DemoStream::Entry& record) {
            Json changes = Json::array();
            for (const DemoStream::Change& change : record.changes)
                changes.push_back({{"mode", static_cast<int>(change.mode)},
                                   {"id", static_cast<int>(change.id)},
                                   {"value", static_cast<int>(change.value)}});
            // The comma goes before each record but the first, so no trailing comma is left and an
            // empty stream still gives a valid empty array. A snapshot has a null step, and a
            // stream without mouse data a null mouse.
            out << (first ? "" : ",")
                << dumped(
                       {{"offset", record.offset},
                        {"frame", record.frame},
                        {"step", record.snapshot ? Json(nullptr) : Json(record.step)},
                        {"snapshot", record.snapshot},
                        {"mouse", walk.mouse ? Json::array({record.mouse.x, record.mouse.y}) : Json(nullptr)},
                        {"mode", static_cast<int>(record.mode)},
                        {"changes", std::move(changes)}});
            first = false;
        });
        // Puts back the two characters cut off above, so both must change together.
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
        // The break reason is dereferenced only when the walk is not complete. The totals are
        // printed either way.
        if (walk.complete())
            out << "complete: " << totals << "\n";
        else
            out << "broken: " << brokenText(*walk.broken) << "; " << totals << "\n";
    }
    // A broken stream still has its records printed, but the status tells scripts that it did not
    // read to the end.
    return walk.complete() ? DemoTool::success : DemoTool::different;
}

} // namespace Korvex::demoTool
