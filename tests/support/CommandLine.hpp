#pragma once

#include <string>
#include <vector>

namespace KorvexTest {

/// A command line as main() gets it: the program's name, then `arguments`.
class CommandLine {
  public:
    CommandLine(const char* program, const std::vector<const char*>& arguments) : argv{program}
    {
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        for (const char* argument : arguments)
            shown += std::string(argument) + " ";
    }

    int argc() const { return static_cast<int>(argv.size()); }
    const char* const* data() const { return argv.data(); }
    /// The arguments as a trace names the case: each followed by a blank.
    const std::string& text() const { return shown; }

  private:
    std::vector<const char*> argv;
    std::string shown;
};

} // namespace KorvexTest
