/*
 * Builds a recording's journal in memory, writes it to disk from a worker thread, and turns a
 * journal's bytes back into a replay. Entries are built with an empty CRC, queued through
 * Writer::post() and sealed by the worker just before they are written; recover() checks the same
 * CRCs when reading. The mutex guards the queue, its counters and flags, and the results waiting
 * to be taken. The worker swaps the queue out under that mutex and processes it unlocked, so code
 * that runs there may take the mutex for itself but must not already hold it.
 */
#include "replay/ReplayJournal.hpp"

#include "platform/DurableFile.hpp"
#include "platform/FileLock.hpp"
#include "replay/format/Checksum.hpp"

#include <Korvex/DemoStream.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Korvex::journal {
namespace {

constexpr std::size_t lengthSize = 4;
constexpr std::size_t crcSize = 4;
constexpr char streamKind = 'S';
constexpr char checkpointKind = 'C';
constexpr char frameKind = 'F';

void putUint32(std::string& out, std::uint64_t value)
{
    // Lowest byte first, whatever the machine's own order: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t uint32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    // The step through unsigned char matters: a plain char of 0x80 or more may be negative, and
    // widening it would set the higher bytes too. The caller must have checked that four bytes are
    // there.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

std::uint32_t crcOf(const char* bytes, std::size_t size)
{
    return crc32(bytes, size);
}

void appendEntry(std::string& out, char kind, const char* bytes, std::size_t size)
{
    out += kind;
    putUint32(out, size);
    out.append(bytes, size);
    // Zeros hold the CRC's place, so that seal() can fill it in without moving anything. A frame
    // entry takes 1 + 4 + 4 + 4 = 13 bytes in all.
    out.append(crcSize, '\0');
}

// Fills in the CRC of each entry in `entries`, whole entries only.
void seal(std::string& entries)
{
    std::size_t at = 0;
    // Steps from entry to entry by their stored lengths, since post() may have joined several
    // appends into one string. The condition also keeps the subtraction of crcSize below from
    // wrapping.
    while (entries.size() - at >= 1 + lengthSize + crcSize) {
        const std::size_t whole = 1 + lengthSize + uint32At(entries, at + 1);
        if (entries.size() - at - crcSize < whole)
            break;
        const std::uint32_t crc = crcOf(entries.data() + at, whole);
        for (std::size_t i = 0; i < crcSize; ++i)
            entries[at + whole + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
        at += whole + crcSize;
    }
}

std::string errorText()
{
    return std::strerror(errno);
}

} // namespace

const std::string magic("KVXJOURN", 8);
const std::string extension = ".replay-journal";

std::string begin(const Replay& header)
{
    Replay bare = header;
    bare.stream.clear();
    bare.digest.clear();
    bare.checkpoints.clear();
    bare.recovered = false;
    const std::string encoded = ReplayFile::encode(bare);
    // An encoded header of 100 bytes gives 8 + 4 + 100 + 4 = 116 bytes. The CRC is complete here,
    // which is why open() posts these bytes as data and not as entries to be sealed.
    std::string out = magic;
    putUint32(out, encoded.size());
    out += encoded;
    putUint32(out, crcOf(encoded.data(), encoded.size()));
    return out;
}

void appendStreamEntry(std::string& out, const char* bytes, std::size_t size)
{
    appendEntry(out, streamKind, bytes, size);
}

void appendCheckpointEntry(std::string& out, const std::string& digest)
{
    appendEntry(out, checkpointKind, digest.data(), digest.size());
}

void appendFrameEntry(std::string& out, std::uint32_t frame)
{
    std::string bytes;
    putUint32(bytes, frame);
    appendEntry(out, frameKind, bytes.data(), bytes.size());
}

Recovered recover(const std::string& bytes, const std::string& file)
{
    // compare() stops at the end of the bytes, so a file shorter than the magic fails here as
    // well, and its size then picks the message.
    if (bytes.compare(0, magic.size(), magic) != 0)
        throw std::runtime_error(bytes.size() < magic.size() ? "it ends before its first 8 bytes"
                                                             : "it does not begin as a journal");
    std::size_t at = magic.size();
    if (bytes.size() - at < lengthSize)
        throw std::runtime_error("it ends inside its header");
    const std::uint32_t headerSize = uint32At(bytes, at);
    at += lengthSize;
    if (bytes.size() - at < std::size_t{headerSize} + crcSize)
        throw std::runtime_error("it ends inside its header");
    const std::string encoded = bytes.substr(at, headerSize);
    if (uint32At(bytes, at + headerSize) != crcOf(encoded.data(), encoded.size()))
        throw std::runtime_error("its header is damaged");
    at += headerSize + crcSize;
    Recovered recovered;
    Replay& replay = recovered.replay;
    replay = ReplayFile::decode(encoded, file);
    // The frames the journal says the recording reached.
    std::uint64_t reached = 0;

    // Whole entries, up to the first that is cut or damaged.
    while (bytes.size() - at >= 1 + lengthSize + crcSize) {
        const char kind = bytes[at];
        const std::uint32_t size = uint32At(bytes, at + 1);
        // The stored size is compared with what is left, rather than added to `at`; the loop's
        // condition keeps this subtraction from wrapping.
        if (bytes.size() - at - 1 - lengthSize - crcSize < size)
            break;
        const std::size_t whole = 1 + lengthSize + size;
        if (uint32At(bytes, at + whole) != crcOf(bytes.data() + at, whole))
            break;
        const char* payload = bytes.data() + at + 1 + lengthSize;
        // An entry of another kind, or a frame entry that is not four bytes long, ends the reading
        // even when its CRC holds. What was gathered before it is kept.
        if (kind == streamKind)
            replay.stream.append(payload, size);
        else if (kind == checkpointKind)
            replay.checkpoints.emplace_back(payload, size);
        else if (kind == frameKind && size == 4)
            reached = std::max<std::uint64_t>(reached, uint32At(bytes, at + 1 + lengthSize));
        else
            break;
        at += whole + crcSize;
    }

    // Entries hold whole records, but a stream that breaks anyway keeps
    // what comes before the break.
    const auto nothingKept = [](const DemoStream::Entry&) {};
    DemoStream::Walk walk = DemoStream::walk(replay.stream, nothingKept);
    // A break in the header leaves nothing worth cutting back to, so it is left for the complete()
    // test below to judge. For any other break the stream is cut where the broken part starts and
    // walked again, so that `walk` describes what remains.
    if (walk.broken && std::string(walk.broken->part) != "the header") {
        replay.stream.resize(static_cast<std::size_t>(walk.broken->partStart));
        walk = DemoStream::walk(replay.stream, nothingKept);
    }
    // Measured before closeAt() can add to the stream.
    recovered.journaledBytes = replay.stream.size();

    // A checkpoint was taken once the recording had run to its step, so
    // the checkpoints show how far it ran as well as the frame entries do
    // (and are all that says so in a journal written before there were
    // frame entries). The stream is closed there, as a stop would have.
    reached = std::max<std::uint64_t>(reached,
                                      replay.checkpoints.size() * std::uint64_t{replay.checkpointInterval});
    // With a last frame entry of 2900 and 5 checkpoints 600 steps apart, `reached` is 3000. It is
    // held in 64 bits because that product may exceed 32, and is capped for closeAt(). When
    // closeAt() returns true the stream is walked again, since the step count is needed below.
    if (reached > 0 &&
        DemoStream::closeAt(replay.stream, static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                               reached, std::numeric_limits<std::uint32_t>::max()))))
        walk = DemoStream::walk(replay.stream, nothingKept);
    if (!walk.complete())
        throw std::runtime_error("it holds no whole start of a recording");

    // Only ever shortens the list: checkpoints past the final stream's steps are dropped.
    replay.checkpoints.resize(std::min(replay.checkpoints.size(), replay.reachableCheckpoints(walk.steps)));
    replay.version = ReplayFile::version;
    replay.statedSteps.reset();
    replay.recovered = true;
    replay.digest.clear();
    return recovered;
}

Writer::Writer(std::chrono::milliseconds flushPeriod) : period(flushPeriod), thread([this] { run(); }) {}

Writer::~Writer()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    // run() returns only once it has seen `stopping` and found the queue empty, so everything
    // posted is processed first. After the join no other thread uses `file`, and it needs no lock.
    thread.join();
    if (file)
        std::fclose(file);
}

// Joins a command to the last one only when both are data or both are entries, which keeps the
// order and keeps bytes that are already complete away from seal(). A joined command still counts
// in `posted`. The worker is not woken: appends wait for the end of the period.
void Writer::post(Command command)
{
    std::lock_guard<std::mutex> lock(mutex);
    if ((command.kind == Command::Kind::data || command.kind == Command::Kind::entries) && !queue.empty() &&
        queue.back().kind == command.kind)
        queue.back().text += command.text;
    else
        queue.push_back(std::move(command));
    ++posted;
}

// If the file cannot be created, process() skips the data command that follows.
void Writer::open(const std::string& journalPath, std::string bytes)
{
    post({Command::Kind::open, journalPath});
    post({Command::Kind::data, std::move(bytes)});
}

void Writer::appendEntries(std::string entries)
{
    post({Command::Kind::entries, std::move(entries)});
}

void Writer::close(bool remove)
{
    post({remove ? Command::Kind::remove : Command::Kind::close, std::string()});
}

void Writer::save(std::string directory, std::string prefix, Replay replay, bool closeJournal)
{
    Command command{Command::Kind::save, std::string()};
    command.save =
        std::make_unique<SaveJob>(SaveJob{std::move(directory), std::move(prefix), std::move(replay), closeJournal});
    post(std::move(command));
    // Saved at once, not at the next flush: the game waits for nothing, the
    // player for as little as can be.
    std::lock_guard<std::mutex> lock(mutex);
    urgent = true;
    wake.notify_one();
}

std::vector<SaveOutcome> Writer::takeSaves()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<SaveOutcome> taken;
    taken.swap(saves);
    return taken;
}

void Writer::sync()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Commands posted after this point are not waited for. With 7 posted so far, the wait ends
    // once `processed` is 7 or more.
    const std::uint64_t target = posted;
    urgent = true;
    wake.notify_one();
    done.wait(lock, [&] { return processed >= target; });
}

std::string Writer::takeProblem()
{
    std::lock_guard<std::mutex> lock(mutex);
    std::string taken;
    taken.swap(problem);
    return taken;
}

// Locks the mutex, so it must be called without it. Closing the file makes process() skip further
// writes until the next open. A later problem does not replace one that has not been taken yet.
void Writer::fail(const std::string& what)
{
    broken = true;
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (problem.empty())
        problem = what;
    news.store(true, std::memory_order_release);
}

void Writer::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait_for(lock, period, [this] { return stopping || urgent; });
        std::vector<Command> batch;
        batch.swap(queue);
        // Read under the same lock as the swap, so it counts exactly the commands taken up to now.
        // Publishing `posted` after the batch instead would let sync() return before newer
        // commands were written.
        const std::uint64_t reached = posted;
        const bool stop = stopping;
        urgent = false;
        lock.unlock();
        process(batch);
        lock.lock();
        processed = reached;
        done.notify_all();
        // Commands may have been posted while the batch was processed; they get another pass,
        // which starts at once because `stopping` stays set.
        if (stop && queue.empty())
            return;
    }
}

void Writer::process(std::vector<Command>& batch)
{
    bool wrote = false;
    for (Command& command : batch) {
        switch (command.kind) {
        case Command::Kind::open:
            if (file)
                std::fclose(file);
            path = command.text;
            broken = false;
            // Locked before it carries a journal's name, for as long as it
            // is open, so that recovery never takes it for a leftover; and
            // never replacing a file that is there already.
            file = platform::createLockedAs(path);
            // Stays true when a later write fails, so that a close with removal can still delete
            // the broken journal. It is false when creation failed, so that a file already at
            // `path` is not deleted.
            created = file != nullptr;
            if (!file)
                fail("Cannot create the journal " + path + ": " + errorText());
            break;
        case Command::Kind::entries:
            seal(command.text);
            [[fallthrough]];
        case Command::Kind::data:
            if (!file || broken)
                break;
            if (std::fwrite(command.text.data(), 1, command.text.size(), file) != command.text.size())
                fail("Cannot write the journal " + path + ": " + errorText());
            else
                wrote = true;
            break;
        case Command::Kind::close:
        case Command::Kind::remove:
            closeJournal(command.kind == Command::Kind::remove, wrote);
            break;
        case Command::Kind::save:
            runSave(*command.save, wrote);
            break;
        }
    }
    // One flush serves all the batch's writes to the journal still open.
    if (wrote && file && !broken && !platform::flushToDisk(file))
        fail("Cannot write the journal " + path + ": " + errorText());
}

void Writer::closeJournal(bool remove, bool& wrote)
{
    if (file) {
        // A journal about to go need not reach the disk first.
        if (!remove && wrote && !broken && !platform::flushToDisk(file))
            fail("Cannot write the journal " + path + ": " + errorText());
        // The final flush in process() then depends only on what is written to a journal opened
        // later in the batch.
        wrote = false;
    }
    // Removed while still locked: recovery never finds it unlocked under its
    // name.
    if (remove && created)
        std::remove(path.c_str());
    // Tested again because a failed flush above makes fail() close the file and clear the pointer.
    if (file)
        std::fclose(file);
    file = nullptr;
    path.clear();
    created = false;
}

void Writer::runSave(const SaveJob& job, bool& wrote)
{
    SaveOutcome outcome;
    try {
        // An exception leaving the worker thread would end the program, so it becomes the
        // outcome's problem, and the empty path then keeps the journal.
        outcome.path = ReplayFile::save(job.directory, job.prefix, job.replay);
    } catch (const std::exception& error) {
        outcome.problem = error.what();
    }
    if (job.closeJournal) {
        // A journal that could not be created keeps nothing.
        if (created)
            outcome.journal = path;
        closeJournal(!outcome.path.empty(), wrote);
    }
    // Locked only now, because closeJournal() may reach fail(), which takes the same mutex. The
    // outcome is stored before `news` is set, so whoever sees the news finds it.
    std::lock_guard<std::mutex> lock(mutex);
    saves.push_back(std::move(outcome));
    news.store(true, std::memory_order_release);
}

} // namespace Korvex::journal
