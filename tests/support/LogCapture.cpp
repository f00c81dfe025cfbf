/*
 * Gathers what easylogging++ dispatches in one list shared by the whole file, which LogCapture
 * objects open and read. The constructor empties the list and installs the callback; from then on
 * handle() appends to it. The objects hold no lines themselves, so the list stays filled after a
 * destructor and is emptied by the next constructor.
 */
#include "support/LogCapture.hpp"

#include <stdexcept>

namespace KorvexTest {
namespace {

std::vector<LogLine> captured;
const char* const callbackName = "KorvexTestLogCapture";

class Dispatch : public el::LogDispatchCallback {
  protected:
    void handle(const el::LogDispatchData* data) override
    {
        const el::LogMessage* message = data->logMessage();
        captured.push_back({message->level(), message->verboseLevel(), message->message()});
    }
};

} // namespace

LogCapture::LogCapture(int verboseLevel)
{
    captured.clear();
    el::Loggers::setVerboseLevel(static_cast<el::base::type::VerboseLevel>(verboseLevel));
    // Installing gives false when the name is already registered. After the throw this object's
    // destructor does not run, so the earlier callback stays installed.
    if (!el::Helpers::installLogDispatchCallback<Dispatch>(callbackName))
        throw std::logic_error("only one LogCapture may live at a time");
}

LogCapture::~LogCapture()
{
    el::Helpers::uninstallLogDispatchCallback<Dispatch>(callbackName);
    el::Loggers::setVerboseLevel(0);
}

const std::vector<LogLine>& LogCapture::lines() const
{
    // A reference to the live list: later messages grow it and may move its elements.
    return captured;
}

std::vector<std::string> LogCapture::messages(el::Level level) const
{
    std::vector<std::string> result;
    for (const LogLine& line : captured)
        if (line.level == level)
            result.push_back(line.message);
    return result;
}

std::vector<std::string> LogCapture::messages() const
{
    std::vector<std::string> result;
    for (const LogLine& line : captured)
        result.push_back(line.message);
    return result;
}

void LogCapture::clear()
{
    captured.clear();
}

} // namespace KorvexTest
