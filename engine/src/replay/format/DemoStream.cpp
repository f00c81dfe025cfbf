#include <Korvex/DemoStream.hpp>

#include <Korvex/LittleEndian.hpp>

#include <cstring>
#include <limits>
#include <sstream>

namespace Korvex {

DemoStream::Change DemoStream::Record::change(std::size_t i) const
{
    const std::uint8_t* entry = changes.data() + i * 3;
    return {entry[0], entry[1], littleEndian::load<std::int8_t>(entry + 2)};
}

std::string DemoStream::Break::describe() const
{
    std::ostringstream text;
    if (frameOverflow)
        text << "breaks at byte " << partStart << ", where " << part << " would carry the frame past "
             << std::numeric_limits<std::uint32_t>::max();
    else if (end == partStart)
        text << "ends at byte " << end << " where " << part << " is due";
    else
        text << "ends at byte " << end << " inside " << part << " starting at byte " << partStart;
    return text.str();
}

std::uint8_t DemoStream::Writer::begin(bool withMouse)
{
    mouse = withMouse;
    snapshotWritten = false;
    snapshotIsLast = false;
    lastRecordFrame = 0;
    return mouse ? 1 : 0;
}

std::size_t DemoStream::Writer::encode(std::uint8_t* out, std::uint32_t frame, sf::Vector2i position,
                                       std::uint8_t mode, const std::uint8_t* changes, std::size_t count)
{
    std::size_t size = 0;
    // Playback reads the first delta after the snapshot at frame 0 and counts
    // it from there; every later one counts from the frame after the record
    // before it. With an input bound the first step always writes a record at
    // frame 0, so only a recording with nothing bound tells the two apart.
    const std::uint32_t delta = frame == 0 ? 0 : snapshotIsLast ? frame : frame - lastRecordFrame - 1;
    if (delta >= frameEscape) {
        out[size++] = frameEscape;
        littleEndian::store<4>(out + size, frame);
        size += 4;
    } else {
        out[size++] = static_cast<std::uint8_t>(delta);
    }
    if (mouse) {
        littleEndian::store<4>(out + size, position.x);
        littleEndian::store<4>(out + size + 4, position.y);
        size += 8;
    }
    out[size++] = mode;
    out[size++] = static_cast<std::uint8_t>(count);
    std::memcpy(out + size, changes, count * 3);
    size += count * 3;

    lastRecordFrame = frame;
    snapshotIsLast = !snapshotWritten;
    snapshotWritten = true;
    return size;
}

bool DemoStream::Writer::needsClosingRecord(std::uint32_t frame) const
{
    // The snapshot stands before the first step: a recording whose steps
    // wrote nothing still needs the record that says how long it ran.
    return snapshotIsLast || lastRecordFrame != frame - 1u;
}

std::size_t DemoStream::Writer::close(std::uint8_t* out, std::uint32_t frame, sf::Vector2i position,
                                      std::uint8_t mode)
{
    if (!needsClosingRecord(frame))
        return 0;
    const std::uint8_t noChanges[1] = {};
    return encode(out, frame, position, mode, noChanges, 0);
}

void DemoStream::Writer::resume(bool withMouse, std::optional<std::uint32_t> lastStepRecord)
{
    mouse = withMouse;
    snapshotWritten = true;
    snapshotIsLast = !lastStepRecord;
    lastRecordFrame = lastStepRecord.value_or(0);
}

void DemoStream::Reader::reset(std::istream& stream)
{
    input = &stream;
    origin = stream.tellg();
    mouse = false;
    nextFrame = 0;
    lastFrameUsed = false;
    taken = 0;
    partStart = 0;
    broken = Break();
}

DemoStream::Reader::Position DemoStream::Reader::position() const
{
    return Position{mouse, lastFrameUsed, nextFrame, taken, partStart, current};
}

bool DemoStream::Reader::seek(const Position& at)
{
    if (!input || origin < 0 || at.taken > static_cast<std::uint64_t>(std::numeric_limits<std::streamoff>::max() - origin))
        return false;
    input->clear();
    if (!input->seekg(origin + static_cast<std::streamoff>(at.taken))) {
        input->clear();
        return false;
    }
    mouse = at.mouse;
    lastFrameUsed = at.lastFrameUsed;
    nextFrame = at.nextFrame;
    taken = at.taken;
    partStart = at.partStart;
    current = at.current;
    broken = Break();
    return true;
}

bool DemoStream::Reader::readHeader()
{
    partStart = 0;
    std::uint8_t header = 0;
    if (!readBytes(&header, 1))
        return fail("the header");
    mouse = header != 0;
    return true;
}

bool DemoStream::Reader::readSnapshot()
{
    // The snapshot's frame delta is always 0 and carries nothing.
    partStart = taken;
    std::uint8_t delta = 0;
    if (!readBytes(&delta, 1))
        return fail("a frame record");
    return readRecord();
}

DemoStream::Reader::Step DemoStream::Reader::step(std::uint32_t frame)
{
    // After a record at the last frame there is, the next step would be
    // frame 2^32; a counter that wrapped around would replay whatever follows
    // only 2^32 steps later, and then again every 2^32 steps.
    if (lastFrameUsed) {
        partStart = taken;
        return overflow("a record");
    }
    if (nextFrame < frame || nextFrame == 0) {
        partStart = taken;
        std::uint8_t delta = 0;
        if (!readBytes(&delta, 1)) {
            fail("a frame delta");
            return Step::broken;
        }
        if (delta == frameEscape) {
            std::uint8_t absolute[4];
            if (!readBytes(absolute, sizeof absolute)) {
                fail("a frame delta");
                return Step::broken;
            }
            nextFrame = littleEndian::load<std::uint32_t>(absolute);
        } else {
            if (delta > std::numeric_limits<std::uint32_t>::max() - frame)
                return overflow("a frame delta");
            nextFrame = frame + delta;
        }
    }
    if (nextFrame != frame)
        return Step::idle;
    if (!readRecord())
        return Step::broken;
    lastFrameUsed = frame == std::numeric_limits<std::uint32_t>::max();
    return Step::record;
}

DemoStream::Reader::Step DemoStream::Reader::overflow(const char* part)
{
    broken = Break{part, partStart, taken, true};
    return Step::broken;
}

bool DemoStream::Reader::atEnd()
{
    return input->peek() == std::istream::traits_type::eof();
}

bool DemoStream::Reader::readRecord()
{
    // Read whole before any of it is handed out: a record that breaks off
    // leaves the last one as it was.
    std::uint8_t fixed[10];
    const std::size_t fixedSize = (mouse ? 8 : 0) + 2;
    if (!readBytes(fixed, fixedSize))
        return fail("a frame record");
    const std::size_t count = fixed[fixedSize - 1];
    std::array<std::uint8_t, maxChanges * 3> changes;
    if (!readBytes(changes.data(), count * 3))
        return fail("a frame record");

    current.mouse = mouse ? sf::Vector2i(littleEndian::load<std::int32_t>(fixed),
                                         littleEndian::load<std::int32_t>(fixed + 4))
                          : sf::Vector2i();
    current.mode = fixed[fixedSize - 2];
    current.count = count;
    std::memcpy(current.changes.data(), changes.data(), count * 3);
    return true;
}

bool DemoStream::Reader::readBytes(std::uint8_t* buffer, std::size_t count)
{
    if (count == 0)
        return true;
    input->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
    const std::streamsize got = input->gcount();
    taken += static_cast<std::uint64_t>(got);
    return got == static_cast<std::streamsize>(count);
}

bool DemoStream::Reader::fail(const char* part)
{
    broken = Break{part, partStart, taken, false};
    return false;
}

DemoStream::Walker::Walker(std::istream& input)
{
    reader.reset(input);
}

void DemoStream::Walker::fill(Entry& entry, std::uint64_t offset, std::uint32_t recordFrame,
                              std::int64_t recordStep)
{
    const Record& record = reader.record();
    entry.offset = offset;
    entry.frame = recordFrame;
    entry.step = recordStep;
    entry.snapshot = recordStep < 0;
    entry.mouse = record.mouse;
    entry.mode = record.mode;
    entry.modeOffset = reader.offset() - 2 - 3 * record.count;
    entry.changes.clear();
    for (std::size_t i = 0; i < record.count; ++i)
        entry.changes.push_back(record.change(i));
    ++found.recordCount;
}

bool DemoStream::Walker::finish(bool brokenOff)
{
    if (brokenOff)
        found.broken = reader.brokenAt();
    found.bytes = reader.offset();
    done = true;
    return false;
}

bool DemoStream::Walker::next(Entry& entry)
{
    if (done)
        return false;
    if (!started) {
        started = true;
        if (!reader.readHeader())
            return finish(true);
        found.mouse = reader.hasMouse();
        if (!reader.readSnapshot())
            return finish(true);
        fill(entry, 1, 0, -1);
        recordStart = reader.offset();
        return true;
    }
    if (ended)
        return finish(false);

    // Frames where no record stands are skipped in one go: playback reads
    // nothing there.
    for (;;) {
        const bool deltaDue = reader.nextRecordFrame() < frame || reader.nextRecordFrame() == 0;
        if (deltaDue)
            recordStart = reader.offset();
        const Reader::Step stepFound = reader.step(frame);
        if (stepFound == Reader::Step::broken) {
            found.steps = static_cast<std::uint64_t>(step) + 1;
            return finish(true);
        }
        const bool record = stepFound == Reader::Step::record;
        if (record) {
            fill(entry, recordStart, frame, step);
            if (reader.atEnd()) {
                found.steps = static_cast<std::uint64_t>(step) + 1;
                ended = true;
                return true;
            }
            recordStart = reader.offset();
        }
        // A record at the last frame there is moves the frame on to 0 here;
        // the reader breaks the stream at its next step.
        const std::uint32_t nextFrame = reader.nextRecordFrame();
        const std::uint32_t ahead = !record && nextFrame > frame ? nextFrame - frame : 1;
        frame += ahead;
        step += ahead;
        if (record)
            return true;
    }
}

DemoStream::Walk DemoStream::walk(std::istream& input, const std::function<void(const Entry&)>& visit)
{
    Walker walker(input);
    Entry entry;
    while (walker.next(entry))
        visit(entry);
    return walker.summary();
}

DemoStream::Walk DemoStream::walk(std::istream& input)
{
    std::vector<Entry> records;
    Walk found = walk(input, [&records](const Entry& entry) { records.push_back(entry); });
    found.records = std::move(records);
    return found;
}

DemoStream::Walk DemoStream::walk(const std::string& bytes)
{
    MemoryInput input(bytes);
    return walk(input);
}

DemoStream::Walk DemoStream::walk(const std::string& bytes, const std::function<void(const Entry&)>& visit)
{
    MemoryInput input(bytes);
    return walk(input, visit);
}

bool DemoStream::closeAt(std::string& stream, std::uint32_t frame)
{
    Entry last;
    const Walk found = walk(stream, [&last](const Entry& entry) { last = entry; });
    // A recording with nothing bound writes no record in its steps: cut off,
    // its stream holds the snapshot alone, and ends where the next frame
    // delta is due.
    const bool snapshotAlone = found.recordCount == 1 && found.broken && !found.broken->frameOverflow &&
                               found.broken->partStart == stream.size();
    if ((!found.complete() && !snapshotAlone) || (!last.snapshot && frame <= last.frame))
        return false;
    Writer writer;
    writer.resume(found.mouse, last.snapshot ? std::nullopt : std::optional<std::uint32_t>(last.frame));
    std::array<std::uint8_t, maxRecordSize> record;
    const std::size_t size = writer.close(record.data(), frame, last.mouse, last.mode);
    stream.append(reinterpret_cast<const char*>(record.data()), size);
    return size != 0;
}

DemoStream::MemoryInput::Buffer::Buffer(const std::string& bytes)
{
    // The get area is only ever read; std::streambuf merely asks for char*.
    char* begin = const_cast<char*>(bytes.data());
    setg(begin, begin, begin + bytes.size());
}

DemoStream::MemoryInput::MemoryInput(const std::string& bytes) : std::istream(nullptr), buffer(bytes)
{
    rdbuf(&buffer);
}

} // namespace Korvex
