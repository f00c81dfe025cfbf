#pragma once

// What the tests of saving, verifying, journaling and recovering the walker's
// replays share (the walker itself is in support/WalkerGame.hpp).

#include "support/WalkerGame.hpp"

#include <Korvex/DemoStream.hpp>
#include <Korvex/Engine.hpp>
#include <Korvex/ReplayFile.hpp>
#include <Korvex/ReplayService.hpp>

#include <boost/crc.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace WalkerReplayTests {

namespace fs = boost::filesystem;

using KorvexTest::randomSteering;
using KorvexTest::Script;
using KorvexTest::Walker;

constexpr std::uint32_t interval = KorvexTest::walkerCheckpointInterval;

inline std::vector<std::string> filesIn(const std::string& directory, const std::string& ending)
{
    std::vector<std::string> found;
    for (fs::directory_iterator entry(directory), end; entry != end; ++entry) {
        const std::string name = entry->path().filename().string();
        if (name.size() >= ending.size() &&
            name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(entry->path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

inline std::string bytesOf(const std::string& path)
{
    return Korvex::ReplayFile::readBytes(path);
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A walk recorded with the journal on, halfway through which the journal's
// bytes on the disk are taken, as a program killed there would leave them.
struct JournaledWalk {
    std::string journalHalfway; // the journal's bytes halfway
    std::string stream;         // the whole recording's stream
    std::string saved;          // the replay saved when it stopped
    std::vector<std::string> journalsAfterSave;
};

inline bool isPrefix(const std::string& part, const std::string& whole)
{
    return whole.compare(0, part.size(), part) == 0;
}

// Whether a stream recovered from a journal holds what the recording,
// whose whole stream is `whole`, held: the journal's records, and then,
// where recovery closed it, a record of no change at a frame that the
// recording reached before its next change, with the mode in force.
inline testing::AssertionResult heldByRecording(const std::string& recovered, const std::string& whole)
{
    if (isPrefix(recovered, whole))
        return testing::AssertionSuccess();
    const Korvex::DemoStream::Walk walk = Korvex::DemoStream::walk(recovered);
    if (!walk.complete() || walk.records.size() < 2)
        return testing::AssertionFailure() << "not a whole stream, or no more than its snapshot";
    const Korvex::DemoStream::Entry& closing = walk.records.back();
    const Korvex::DemoStream::Entry& before = walk.records[walk.records.size() - 2];
    const std::string journaled = recovered.substr(0, static_cast<std::size_t>(closing.offset));
    if (!isPrefix(journaled, whole))
        return testing::AssertionFailure() << "its records are not the recording's";
    if (!closing.changes.empty() || closing.mode != before.mode)
        return testing::AssertionFailure() << "it ends in a record that changes something";
    const Korvex::DemoStream::Walk recording = Korvex::DemoStream::walk(whole);
    for (const Korvex::DemoStream::Entry& entry : recording.records)
        if (entry.offset >= journaled.size() && entry.frame < closing.frame)
            return testing::AssertionFailure() << "closed at frame " << closing.frame
                                               << ", past the recording's change at frame " << entry.frame;
    if (recording.steps < closing.frame + 1u)
        return testing::AssertionFailure()
               << "closed at frame " << closing.frame << ", past the recording's end";
    return testing::AssertionSuccess();
}

// A journal's parts, as its layout (format/ReplayFile.md) has them: the
// header, a replay file of an empty stream, and the entries.
struct JournalEntry {
    char kind;
    std::string bytes;
};

inline std::uint32_t crcOf(const std::string& bytes)
{
    boost::crc_32_type crc;
    crc.process_bytes(bytes.data(), bytes.size());
    return crc.checksum();
}

inline std::string littleEndian32(std::uint32_t value)
{
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

inline std::uint32_t number32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
    return value;
}

inline std::vector<JournalEntry> journalEntries(const std::string& journal, std::string& header)
{
    const std::uint32_t headerSize = number32(journal, 8);
    header = journal.substr(12, headerSize);
    std::vector<JournalEntry> entries;
    for (std::size_t at = 12 + headerSize + 4; at < journal.size();) {
        const std::uint32_t size = number32(journal, at + 1);
        entries.push_back({journal[at], journal.substr(at + 5, size)});
        at += 5 + size + 4;
    }
    return entries;
}

inline std::string journalOf(const std::string& header, const std::vector<JournalEntry>& entries)
{
    std::string journal = "KVXJOURN" + littleEndian32(static_cast<std::uint32_t>(header.size())) + header +
                          littleEndian32(crcOf(header));
    for (const JournalEntry& entry : entries) {
        const std::string sealed = std::string(1, entry.kind) +
                                   littleEndian32(static_cast<std::uint32_t>(entry.bytes.size())) +
                                   entry.bytes;
        journal += sealed + littleEndian32(crcOf(sealed));
    }
    return journal;
}

#ifndef _WIN32
// What a program writing a file holds on it: an exclusive lock on an open
// file of its own (a second open here conflicts as another program's would).
class HeldLock {
  public:
    explicit HeldLock(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() { ::close(fd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int fd;
};
#endif

// The walker and its inputs (the fixture's, so that a failed assertion
// leaves nothing set for the next test), and the service's recordings.
class WalkerReplays : public KorvexTest::WalkerTest {
  protected:
    // Records `steps` steps of a walk that changes direction at random, and
    // saves it through the service into the working directory; returns where,
    // once the save has landed, when `waitForSave` is set.
    std::string recordWalk(Korvex::ReplayService& replays, std::uint32_t steps, unsigned seed,
                           bool waitForSave = true);
    // `halfway` runs once the journal's bytes are taken, the recording still on.
    JournaledWalk journaledWalk(std::uint32_t steps, unsigned seed, const std::function<void()>& halfway = {},
                                Script script = {});
};

inline std::string WalkerReplays::recordWalk(Korvex::ReplayService& replays, std::uint32_t steps,
                                             unsigned seed, bool waitForSave)
{
    Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
    engine.getInputManager().setRequireFocus(false);
    auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
    replays.watch(engine);
    engine.begin();
    walker.recordNow = true;
    walker.onStop = [&](const std::string& stream) { replays.save(stream, walker); };
    std::mt19937 random(seed);
    for (std::uint32_t step = 0; step <= steps + 1; ++step) {
        held = static_cast<signed char>(static_cast<int>(random() % 3) - 1);
        stopHeld = step == steps + 1;
        engine.simulateStep();
    }
    held = 0;
    stopHeld = false;
    replays.unwatch(engine);
    EXPECT_FALSE(engine.getInputManager().isRecording());
    if (!waitForSave)
        return std::string();
    const std::vector<std::string> saved = replays.finishSaves();
    return saved.empty() ? std::string() : saved.back();
}

inline JournaledWalk WalkerReplays::journaledWalk(std::uint32_t steps, unsigned seed,
                                                  const std::function<void()>& halfway, Script script)
{
    if (!script)
        script = randomSteering(seed);
    JournaledWalk walk;
    Korvex::ReplayService replays(walkerGame());
    replays.saveInto("replays");
    Korvex::Engine engine({1, 1}, "Walker", 1.0f, 60, true, true);
    engine.getInputManager().setRequireFocus(false);
    auto& walker = static_cast<Walker&>(replays.getGame().start(engine));
    replays.watch(engine);
    engine.begin();
    walker.recordNow = true;
    walker.onStop = [&](const std::string& stream) {
        walk.stream = stream;
        replays.save(stream, walker);
    };
    for (std::uint32_t step = 0; step <= steps + 1; ++step) {
        held = script(step);
        stopHeld = step == steps + 1;
        engine.simulateStep();
        if (step == steps / 2) {
            replays.syncJournal();
            const std::vector<std::string> journals = filesIn("replays", ".replay-journal");
            EXPECT_EQ(journals.size(), 1u);
            if (!journals.empty())
                walk.journalHalfway = bytesOf(journals.front());
            if (halfway)
                halfway();
        }
    }
    held = 0;
    stopHeld = false;
    const std::vector<std::string> saved = replays.finishSaves();
    walk.saved = saved.empty() ? std::string() : saved.back();
    walk.journalsAfterSave = filesIn("replays", ".replay-journal");
    replays.unwatch(engine);
    return walk;
}

} // namespace WalkerReplayTests
