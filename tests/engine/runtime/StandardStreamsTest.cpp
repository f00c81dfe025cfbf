#include <Korvex/StandardStreams.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What a program started with the descriptors in `closing` closed finds,
// told from a child process over a pipe: the descriptor the next file it
// opens gets, the closed ones the guard reported, and whether a report
// written to std::cout was written.
std::string startedWithout(std::initializer_list<int> closing)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // An open standard output goes nowhere; a closed one is closed.
        ::dup2(::open("/dev/null", O_WRONLY), 1);
        for (const int fd : closing)
            ::close(fd);
        const Korvex::StandardStreams found = Korvex::guardStandardStreams();
        const int next = ::open("/dev/null", O_RDONLY);
        std::cout << "a report" << std::flush;
        const std::string told = std::to_string(next) + " " + (found.inputClosed ? "0" : "-") +
                                 (found.outputClosed ? "1" : "-") + (found.errorClosed ? "2" : "-") + " " +
                                 (std::cout ? "written" : "failed");
        const ssize_t written = ::write(channel[1], told.data(), told.size());
        ::_exit(written == static_cast<ssize_t>(told.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    std::string told;
    char buffer[256];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        told.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return told;
}

} // namespace

// A program started without its standard output must not hand descriptor 1
// to the next file it opens (its log, a replay), nor report success for a
// report that went nowhere.
TEST(StandardStreams, ClosedOnesAreParkedOnTheNullDeviceAndTheirReportsFail)
{
    struct Case {
        std::initializer_list<int> closing;
        const char* found; // the closed ones reported, and the report
    };
    const Case cases[] = {
        {{}, "--- written"},     {{1}, "-1- failed"},       {{1, 2}, "-12 failed"},
        {{0, 2}, "0-2 written"}, {{0, 1, 2}, "012 failed"},
    };
    for (const Case& c : cases) {
        std::string closing;
        for (const int fd : c.closing)
            closing += std::to_string(fd) + " ";
        SCOPED_TRACE("closed: " + closing);
        const std::string told = startedWithout(c.closing);
        const std::size_t space = told.find(' ');
        ASSERT_NE(space, std::string::npos) << told;
        EXPECT_EQ(told.substr(space + 1), c.found);
        // The lowest free descriptor, above 0 to 2 whatever else is open.
        EXPECT_GE(std::stoi(told.substr(0, space)), 3) << told;
    }
}
