#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace KorvexTest {

/// The whole of a file's bytes; throws std::runtime_error when it cannot be
/// opened.
inline std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

/// A list of golden files as tests/data keeps them: a line "file: expected"
/// for each, blank lines and lines that begin with # left out. Throws
/// std::runtime_error for a line of any other shape, naming it.
inline std::map<std::string, std::string> readGoldenList(const std::string& path)
{
    std::map<std::string, std::string> golden;
    std::istringstream lines(readFile(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos)
            throw std::runtime_error(path + ": malformed line: " + line);
        golden[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return golden;
}

} // namespace KorvexTest
