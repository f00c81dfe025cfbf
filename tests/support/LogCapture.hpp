#pragma once

#include <easylogging++.h>

#include <string>
#include <vector>

namespace KorvexTest {

/// One message as the logger dispatched it.
struct LogLine {
    el::Level level;
    el::base::type::VerboseLevel verboseLevel;
    std::string message;
};

/// Collects every message logged through easylogging++ while it lives.
/// Verbose logging up to `verboseLevel` is switched on for its lifetime.
class LogCapture {
  public:
    explicit LogCapture(int verboseLevel = 9);
    ~LogCapture();

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Every captured message, oldest first.
    const std::vector<LogLine>& lines() const;

    /// The texts of the messages of one level, oldest first.
    std::vector<std::string> messages(el::Level level) const;

    /// The texts of every captured message, oldest first.
    std::vector<std::string> messages() const;

    /// Forgets what was captured so far.
    void clear();
};

} // namespace KorvexTest
