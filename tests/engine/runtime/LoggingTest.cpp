#include <Korvex/Logging.hpp>

#include "support/WorkingDirectory.hpp"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#endif

namespace fs = boost::filesystem;

namespace {

// Runs each test in an empty working directory of its own. The logging
// library keeps a file's stream open for the life of the process, so these
// cases rely on CTest running each of them in a process of its own.
class Logging : public ::testing::Test {
  protected:
    static void initialise()
    {
        char name[] = "korvex-test";
        char* argv[] = {name, nullptr};
        Korvex::init_logging(1, argv);
    }

    static std::string today()
    {
        const std::time_t now = std::time(nullptr);
        std::ostringstream date;
        date << std::put_time(std::localtime(&now), "%Y-%m-%d");
        return date.str();
    }

    static std::string logFile() { return "logs/log-" + today() + ".log"; }

    static std::vector<std::string> fileLines()
    {
        el::Loggers::flushAll();
        std::ifstream file(logFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line);
        return lines;
    }

    KorvexTest::ScopedWorkingDirectory directory;
};

// The prefix every line carries, up to the source location.
const std::string stamp = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})";

// Built with AddressSanitizer (GCC names it by a macro, clang by a feature test).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// Matches a death test's output that holds none of the given texts.
class SaysNoneOf : public testing::MatcherInterface<const std::string&> {
  public:
    explicit SaysNoneOf(std::vector<std::string> forbidden) : texts(std::move(forbidden)) {}

    bool MatchAndExplain(const std::string& output, testing::MatchResultListener* listener) const override
    {
        for (const std::string& text : texts)
            if (output.find(text) != std::string::npos) {
                *listener << "which says \"" << text << "\"";
                return false;
            }
        return true;
    }
    void DescribeTo(std::ostream* out) const override { *out << "says none of the forbidden texts"; }

  private:
    std::vector<std::string> texts;
};

#ifndef _WIN32
// A crash after the logger is gone: an exit handler registered before any
// static object was made runs after all of them are destroyed, the logger's
// storage included, and raises a signal there when asked to.
volatile std::sig_atomic_t crashAfterStaticDestructors = 0;

void crashIfAsked()
{
    if (crashAfterStaticDestructors)
        std::raise(SIGILL);
}

__attribute__((constructor(101))) void registerCrashAfterStaticDestructors()
{
    std::atexit(crashIfAsked);
}
#endif

} // namespace

TEST_F(Logging, CreatesTheLogDirectoryAndOneFileNamedAfterTheDay)
{
    ASSERT_FALSE(fs::exists("logs"));
    initialise();
    ASSERT_TRUE(fs::is_directory("logs"));

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("logs"))
        names.push_back(entry.path().filename().string());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(log-\d{4}-\d{2}-\d{2}\.log)"))) << names[0];
    EXPECT_EQ(names[0], "log-" + today() + ".log");

    const auto lines = fileLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(stamp + R"( \[I\] Logging\.cpp:\d+: === Logging initialized ===)")))
        << lines[0];
}

TEST_F(Logging, EachRunStartsTheDaysFileAfresh)
{
    fs::create_directory("logs");
    {
        std::ofstream old(logFile());
        old << "a line of an earlier run\n";
    }
    initialise();
    LOG(INFO) << "second run";

    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Logging initialized"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("=== second run ==="), std::string::npos) << lines[1];
}

TEST_F(Logging, EveryLevelWritesItsOwnLineFormat)
{
    initialise();
    el::Loggers::setVerboseLevel(2);
    const int line = __LINE__;
    LOG(TRACE) << "trace text";
    LOG(DEBUG) << "debug text";
    LOG(INFO) << "info text";
    LOG(WARNING) << "warning text";
    LOG(ERROR) << "error text";
    LOG(FATAL) << "fatal text";
    VLOG(2) << "verbose text";
    el::Loggers::setVerboseLevel(0);

    struct Expected {
        const char* level;
        int offset;
        const char* body;
    };
    const Expected expected[] = {
        {"T", 1, "trace text"},           {"D", 2, R"(\* debug text \*)"}, {"I", 3, "=== info text ==="},
        {"W", 4, "@@@ warning text @@@"}, {"E", 5, "!!! error text !!!"},  {"F", 6, "x_x fatal text x_x"},
        {"V", 7, "verbose text"},
    };
    const auto lines = fileLines();
    ASSERT_EQ(lines.size(), 1u + std::size(expected)) << "initialisation line plus one per statement";
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        const std::string pattern = stamp + R"( \[)" + e.level + R"(\] LoggingTest\.cpp:)" +
                                    std::to_string(line + e.offset) + ": " + e.body;
        EXPECT_TRUE(std::regex_match(lines[i + 1], std::regex(pattern)))
            << "line " << lines[i + 1] << " does not match " << pattern;
    }
}

TEST_F(Logging, FatalMessageDoesNotEndTheProgram)
{
    initialise();
    LOG(FATAL) << "still alive after this";
    LOG(INFO) << "and logging";
    const auto lines = fileLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.back().find("=== and logging ==="), std::string::npos);
}

TEST_F(Logging, LogsThatIsNoDirectoryThrowsAndIsLeftAlone)
{
    struct Case {
        const char* what;
        void (*make)();
        void (*check)();
    };
    const Case cases[] = {
        {"a regular file", [] { std::ofstream("logs") << "not a directory\n"; },
         [] {
             std::ifstream file("logs");
             std::string text;
             std::getline(file, text);
             EXPECT_EQ(text, "not a directory");
         }},
        // Root ignores permissions, but not these.
        {"a dangling link", [] { fs::create_symlink("does/not/exist", "logs"); },
         [] {
             EXPECT_EQ(fs::read_symlink("logs"), "does/not/exist");
             EXPECT_FALSE(fs::exists("does"));
         }},
        {"a dangling link whose target could be made", [] { fs::create_symlink("elsewhere", "logs"); },
         [] { EXPECT_FALSE(fs::exists("elsewhere")); }},
        {"a link to itself", [] { fs::create_symlink("logs", "logs"); },
         [] { EXPECT_EQ(fs::read_symlink("logs"), "logs"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all("logs");
        c.make();
        try {
            initialise();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Failed to create the logs diretory!");
        }
        c.check();
    }
}

TEST_F(Logging, UnwritableLogFileIsSaidOnceAndLoggingGoesOnToTheStandardOutput)
{
    // The day's file is a directory with something in it: it can be neither
    // removed nor opened, whoever runs the test.
    fs::create_directories(logFile() + "/kept");
    testing::internal::CaptureStdout();
    initialise();
    LOG(INFO) << "still logging";
    LOG(WARNING) << "and warning";
    const std::string out = testing::internal::GetCapturedStdout();

    const std::string notice =
        "Cannot write the log file ./" + logFile() + " (Is a directory); logging to the standard output only";
    std::vector<std::string> notices;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.find("Cannot write") != std::string::npos)
            notices.push_back(line);
    ASSERT_EQ(notices.size(), 1u) << out;
    EXPECT_TRUE(std::regex_match(notices[0], std::regex(stamp + R"( \[W\] Logging\.cpp:\d+: @@@ .* @@@)")))
        << notices[0];
    EXPECT_NE(notices[0].find("@@@ " + notice + " @@@"), std::string::npos) << notices[0];
    EXPECT_NE(out.find("=== Logging initialized ==="), std::string::npos) << out;
    EXPECT_NE(out.find("=== still logging ==="), std::string::npos) << out;
    EXPECT_NE(out.find("@@@ and warning @@@"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_directory(logFile() + "/kept"));
}

TEST_F(Logging, WritableLogFileIsNotWarnedAbout)
{
    testing::internal::CaptureStdout();
    initialise();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("=== Logging initialized ==="), std::string::npos) << out;
    EXPECT_EQ(out.find("Cannot write"), std::string::npos) << out;
}

TEST_F(Logging, RemovedWorkingDirectoryThrows)
{
    const fs::path doomed = directory.get() / "doomed";
    fs::create_directory(doomed);
    fs::current_path(doomed);
    fs::remove(doomed);
    EXPECT_THROW(initialise(), std::runtime_error);
    fs::current_path(directory.get());
}

TEST_F(Logging, CrashSignalsAreLoggedAtFatalLevelAndEndTheProgram)
{
    struct Case {
        int signal;
        const char* name;
        bool sanitizerHandles; // by default, in a build with AddressSanitizer
    };
    const Case cases[] = {
        {SIGABRT, "SIGABRT", false},
        {SIGFPE, "SIGFPE", true},
        {SIGILL, "SIGILL", false},
        {SIGSEGV, "SIGSEGV", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all("logs");
        if (sanitized && c.sanitizerHandles) {
            // The sanitizer keeps these and reports them itself.
            EXPECT_DEATH(
                {
                    initialise();
                    std::raise(c.signal);
                },
                "AddressSanitizer:DEADLYSIGNAL");
            continue;
        }
        // The handler ends the program with abort(), whichever signal it caught.
        EXPECT_EXIT(
            {
                initialise();
                std::raise(c.signal);
            },
            testing::KilledBySignal(SIGABRT), "");

        const std::regex crash(stamp +
                               R"( \[F\] [^ ]+:\d+: x_x CRASH HANDLED; Application has crashed due to \[)" +
                               c.name + R"(\] signal x_x)");
        int crashLines = 0;
        for (const std::string& line : fileLines())
            if (line.find("CRASH HANDLED") != std::string::npos) {
                ++crashLines;
                EXPECT_TRUE(std::regex_match(line, crash)) << line;
            }
        EXPECT_EQ(crashLines, 1)
            << "one FATAL line in the day's file, not one per abort() the handler causes";
    }
}

#ifndef _WIN32
// A sanitizer's check at exit that fails raises its signal after the logger's
// storage is destroyed: the handler must not log through it (a use after
// free), only end the program as it always does.
TEST_F(Logging, ACrashAfterTheLoggerIsDestroyedOnlyEndsTheProgram)
{
    EXPECT_EXIT(
        {
            initialise();
            crashAfterStaticDestructors = 1;
            std::exit(0);
        },
        testing::KilledBySignal(SIGABRT), testing::MakeMatcher(new SaysNoneOf({"AddressSanitizer", "runtime error", "CRASH HANDLED"})));
}
#endif

#ifndef _WIN32
// Ctrl+C asks the program to end; it is no crash. Until an engine takes it as
// a stop, it does what it did when the program began (the default, or
// nothing in a job started in the background), never the crash handler's
// abort().
TEST_F(Logging, InterruptIsLeftAsTheProgramBegan)
{
    initialise();
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGINT, nullptr, &now), 0);
    EXPECT_TRUE(now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN)
        << "SIGINT is handled by something: the crash handler would abort() the program";
}
#endif
