/*
 * Writes a recording's journal and saves replays on a thread of its own, so that callers wait for
 * the disk only in sync() and the destructor. The public methods queue commands under the mutex;
 * run() takes the whole queue each period, or sooner when woken, and process() carries it out in
 * order with the mutex released. The open file, its path and the broken and created flags
 * therefore belong to that thread until it is joined. Outcomes return through saves and problem,
 * with news set to announce them.
 */
#include "replay/JournalWriter.hpp"

#include "platform/DurableFile.hpp"
#include "platform/FileLock.hpp"

#include <cerrno>
#include <cstring>
#include <exception>

namespace Korvex::journal {
namespace {

std::string errorText()
{
    return std::strerror(errno);
}

} // namespace

// The thread starts within the initialiser list, so the members run() uses must be declared ahead
// of it in the class.
Writer::Writer(std::chrono::milliseconds flushPeriod) : period(flushPeriod), thread([this] { run(); }) {}

// run() returns only with an empty queue, so what was posted before is still carried out. A
// journal left open is closed but not removed.
Writer::~Writer()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_one();
    thread.join();
    if (file)
        std::fclose(file);
}

// Neighbouring commands of the same kind are joined: entries "ab" and "cd" become one command
// "abcd", sealed as one. posted still rises by two, as it counts calls and not places in the
// queue. The thread is not woken; the text waits for the next flush.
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
    // Waits for what was posted up to now, not for later posts: with posted at 5 and processed at
    // 3, it returns once a batch reaching 5 is done. Called on the writer's own thread it would
    // wait forever.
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

// Takes the mutex itself, so it must be called without it. Until the next open, data is dropped;
// path and created stay, so that the broken journal can still be removed or named in a save's
// outcome.
void Writer::fail(const std::string& what)
{
    broken = true;
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    // The first problem is kept until takeProblem() fetches it, as later ones tend to follow from
    // it.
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
        // Read under the same lock as the swap, so it counts exactly the posts this batch
        // completes. urgent is cleared here too: a request made while the batch runs stays set for
        // the next round.
        const std::uint64_t reached = posted;
        const bool stop = stopping;
        urgent = false;
        lock.unlock();
        process(batch);
        lock.lock();
        processed = reached;
        done.notify_all();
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
            // Tells a file made here from one that was there already, which must not be removed on
            // closing.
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
    // One flush serves all the writes of a batch. closeJournal() clears wrote, having dealt with
    // its own file.
    if (wrote && file && !broken && !platform::flushToDisk(file))
        fail("Cannot write the journal " + path + ": " + errorText());
}

void Writer::closeJournal(bool remove, bool& wrote)
{
    if (file) {
        // A journal about to go need not reach the disk first.
        if (!remove && wrote && !broken && !platform::flushToDisk(file))
            fail("Cannot write the journal " + path + ": " + errorText());
        wrote = false;
    }
    // Removed while still locked: recovery never finds it unlocked under its
    // name.
    if (remove && created)
        std::remove(path.c_str());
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
        // A failed save leaves outcome.path empty, and that alone decides below whether the
        // journal is removed or kept.
        outcome.path = ReplayFile::save(job.directory, job.prefix, job.replay);
    } catch (const std::exception& error) {
        outcome.problem = error.what();
    }
    if (job.closeJournal) {
        // A journal that could not be created keeps nothing.
        if (created)
            outcome.journal = path;
        // The journal's name is copied before this call, which clears path.
        closeJournal(!outcome.path.empty(), wrote);
    }
    std::lock_guard<std::mutex> lock(mutex);
    saves.push_back(std::move(outcome));
    news.store(true, std::memory_order_release);
}

} // namespace Korvex::journal
