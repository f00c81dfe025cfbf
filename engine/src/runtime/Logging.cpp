#include <Korvex/Logging.hpp>

#include <Korvex/TimeText.hpp>

#include <boost/filesystem.hpp>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

// GCC names an AddressSanitizer build by a macro, clang by a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define KORVEX_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEX_ADDRESS_SANITIZER
#endif
#endif

#if defined(KORVEX_ADDRESS_SANITIZER) && !defined(_WIN32)
#include <signal.h>
#endif

// The logging library keeps one storage object for the whole program; the
// engine library is where it lives, so games only include the header.
INITIALIZE_EASYLOGGINGPP

namespace Korvex {
namespace {

// The library's default crash handler (the build leaves that one out), with
// two changes. SIGABRT goes back to its default action first: the handler ends
// the program with abort(), and glibc's abort() raises SIGABRT through
// whatever handler is installed, so the library's own handler, installed for
// SIGABRT too, logs and aborts again and again until the stack overflows. And
// no stack trace: the library is built here without one to give, and would
// log an empty heading for it.
//
// Static destructors run after main() returns, the logger's among them; a
// crash after that (a sanitizer's check at exit that fails, say) must not log
// through the destroyed logger: it only ends the program, as ever.
volatile std::sig_atomic_t loggerDestroyed = 0;

void logCrashAndAbort(int signalNumber)
{
    std::signal(SIGABRT, SIG_DFL);
    if (loggerDestroyed)
        std::abort();
    el::Helpers::logCrashReason(signalNumber, false, el::Level::Fatal, "default");
    el::Helpers::crashAbort(signalNumber);
}

// Defined after the library's storage, so it runs right after the storage is
// made, before main().
struct CrashHandlerInstaller {
    CrashHandlerInstaller()
    {
        // The library takes SIGINT for a crash as well. Ctrl+C is a request
        // to end, not a crash: it keeps what it did when the program began,
        // until a windowed engine takes it for a stop (StopSignals).
        const auto interrupt = std::signal(SIGINT, SIG_DFL);
        install();
        if (interrupt != SIG_ERR)
            std::signal(SIGINT, interrupt);
    }
    // Destroyed before the logger's storage, which is defined before it.
    ~CrashHandlerInstaller() { loggerDestroyed = 1; }

    static void install()
    {
#if defined(KORVEX_ADDRESS_SANITIZER) && !defined(_WIN32)
        // A sanitized build: AddressSanitizer already handles some of these
        // signals (SIGSEGV and SIGFPE unless told otherwise) and reports them
        // with the faulting address and the stack, which says far more than
        // the crash line. Those stay with it.
        const int signals[] = {SIGABRT, SIGFPE, SIGILL, SIGSEGV};
        struct sigaction before[std::size(signals)];
        for (std::size_t i = 0; i < std::size(signals); ++i)
            sigaction(signals[i], nullptr, &before[i]);
        el::Helpers::setCrashHandler(logCrashAndAbort);
        for (std::size_t i = 0; i < std::size(signals); ++i)
            if (before[i].sa_handler != SIG_DFL && before[i].sa_handler != SIG_IGN)
                sigaction(signals[i], &before[i], nullptr);
#else
        el::Helpers::setCrashHandler(logCrashAndAbort);
#endif
    }
} const crashHandlerInstaller;

const std::string logDirectory = "./logs";
const std::string linePrefix = "%datetime{%Y-%M-%d %H:%m:%s:%g} [%levshort] %fbase:%line: ";

std::string todaysLogFile()
{
    return logDirectory + "/log-" + localDate(millisecondsNow()) + ".log";
}

// Makes sure ./logs is a directory. Anything else by that name, a dangling or
// looping link included, is left alone rather than replaced: it is the user's.
void makeLogDirectory()
{
    namespace fs = boost::filesystem;
    boost::system::error_code ignored;
    const fs::file_status target = fs::status(logDirectory, ignored);
    if (fs::is_directory(target))
        return;
    if (target.type() != fs::file_not_found ||
        fs::symlink_status(logDirectory, ignored).type() != fs::file_not_found)
        throw std::runtime_error("Failed to create the logs diretory!");
    if (!fs::create_directory(logDirectory))
        throw std::runtime_error("Failed to create the logs diretory!");
}

// Opens the file the way the library will (appending, created when missing),
// because the library keeps its own failure to itself. Returns why it could
// not be opened, or an empty text.
std::string whyUnwritable(const std::string& file)
{
    std::FILE* stream = std::fopen(file.c_str(), "a");
    if (!stream)
        return std::error_code(errno, std::generic_category()).message();
    std::fclose(stream);
    return {};
}

} // namespace

void init_logging(int argc, char* argv[])
{
    el::Helpers::setArgs(argc, argv);

    makeLogDirectory();

    el::Loggers::addFlag(el::LoggingFlag::DisableApplicationAbortOnFatalLog);

    el::Configurations configuration;
    configuration.setToDefault();

    // Each run starts the day's file afresh. A file that cannot be removed
    // is not worth failing over: the library then appends to it.
    const std::string logFile = todaysLogFile();
    try {
        if (boost::filesystem::exists(logFile))
            boost::filesystem::remove(logFile);
    } catch (const std::exception&) {
    }

    configuration.setGlobally(el::ConfigurationType::Filename, logFile);
    // A log file that cannot be written does not end the run: the standard
    // output still gets every line, and says once why the file does not.
    const std::string unwritable = whyUnwritable(logFile);
    if (!unwritable.empty())
        configuration.setGlobally(el::ConfigurationType::ToFile, "false");
    configuration.setGlobally(el::ConfigurationType::Format, linePrefix + "%msg");
    configuration.set(el::Level::Debug, el::ConfigurationType::Format, linePrefix + "* %msg *");
    configuration.set(el::Level::Trace, el::ConfigurationType::Format, linePrefix + "%msg");
    configuration.set(el::Level::Info, el::ConfigurationType::Format, linePrefix + "=== %msg ===");
    configuration.set(el::Level::Warning, el::ConfigurationType::Format, linePrefix + "@@@ %msg @@@");
    configuration.set(el::Level::Error, el::ConfigurationType::Format, linePrefix + "!!! %msg !!!");
    configuration.set(el::Level::Fatal, el::ConfigurationType::Format, linePrefix + "x_x %msg x_x");
    el::Loggers::reconfigureLogger("default", configuration);

    LOG(INFO) << "Logging initialized";
    if (!unwritable.empty())
        LOG(WARNING) << "Cannot write the log file " << logFile << " (" << unwritable
                     << "); logging to the standard output only";
}

} // namespace Korvex
