/*
 * Runs the replay service over a directory and reports each leftover through a callback. Text
 * lines go out as results arrive, while JSON is gathered and written once at the end. The callback
 * also keeps two flags, which decide the exit status and the message for an empty directory.
 */
#include "Commands.hpp"

#include <Korvex/PrintableText.hpp>
#include <Korvex/ReplayService.hpp>

#include <boost/filesystem.hpp>

#include <stdexcept>

// recover DIR: every journal and unfinished save a game left in DIR, made a
// replay through the replay service, one line or JSON object each.

namespace Korvex::demoTool {

int recover(const std::string& directory, bool json, std::ostream& out)
{
    // Taking the error code keeps this check from throwing its own exception, so a missing path
    // gets the same message as a plain file.
    boost::system::error_code error;
    if (!boost::filesystem::is_directory(directory, error))
        throw std::runtime_error(printableName(directory) + ": not a directory");
    bool allWell = true;
    bool any = false;
    Json leftovers = Json::array();
    ReplayService::recover(directory, [&](const Recovery& result) {
        // Indexed by the number of the outcome, so the names must stay in the order of the enum.
        static const char* const outcomes[] = {"recovered", "alreadySaved", "movedAside", "failed", "inUse"};
        const auto outcome = static_cast<std::size_t>(result.outcome);
        any = true;
        // One movedAside or failed result turns this false for good; a leftover in use does not
        // count against the run.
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
    // JSON with no results needs no special case, as the list is simply empty.
    if (json)
        writeJson(out, {{"command", "recover"}, {"directory", directory}, {"leftovers", leftovers}});
    else if (!any)
        out << printableName(directory) << ": nothing left behind to recover\n";
    return allWell ? DemoTool::success : DemoTool::different;
}

} // namespace Korvex::demoTool
