/*
 * Runs a body and turns an exception from it, whatever its type, into text for the log and an
 * error notice; a body that returns gives 0.
 */
#include <Korvex/GuardedRun.hpp>

#include <Korvex/ErrorNotice.hpp>
#include <Korvex/Logging.hpp>

#include <exception>
#include <string>

namespace Korvex {

int runGuarded(const std::function<void()>& body)
{
    std::string error;
    try {
        body();
        return 0;
    } catch (const std::exception& caught) {
        error = caught.what();
    } catch (...) {
        error = "Unknown error";
    }
    LOG(FATAL) << error;
    showErrorNotice(error);
    return 1;
}

} // namespace Korvex
