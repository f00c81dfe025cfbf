#include "Commands.hpp"

#include <Korvex/PrintableText.hpp>

#include <SFML/System/Vector2.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// diff A B: the first step at which two playbacks give the game different
// inputs, and where the checkpoints of two replays of one game part.

namespace Korvex::demoTool {
namespace {

using Input = std::pair<std::uint8_t, std::uint8_t>;

// What the game would read from a playback after some step: the mode, the
// mouse when the stream has it, and every input the stream has named so far.
struct InputState {
    bool started = false;
    bool ended = false;
    std::uint8_t mode = 0;
    std::optional<sf::Vector2i> mouse;
    std::map<Input, std::int8_t> values;
};

// Applies the records of a stream one after the other, as a walk reads
// them: only the record to come is held, never the whole list.
class Player {
  public:
    explicit Player(const Source& source) : walk(source.walk), bytes(source.stream), walker(bytes)
    {
        pending = walker.next(record);
    }

    // The step of the next record, if one is left. The snapshot is the
    // start, before step 0.
    std::optional<std::int64_t> nextStep() const
    {
        if (!pending)
            return std::nullopt;
        return record.step;
    }

    // Applies the next record and tells `touched` each input it sets.
    template <class Touched> void apply(Touched&& touched)
    {
        current.started = true;
        current.mode = record.mode;
        if (walk.mouse)
            current.mouse = record.mouse;
        for (const DemoStream::Change& change : record.changes) {
            const Input input(change.mode, change.id);
            current.values[input] = change.value;
            touched(input);
        }
        pending = walker.next(record);
    }

    void end() { current.ended = true; }
    const InputState& state() const { return current; }
    std::uint64_t steps() const { return walk.steps; }

  private:
    const DemoStream::Walk& walk;
    DemoStream::MemoryInput bytes;
    DemoStream::Walker walker;
    DemoStream::Entry record;
    bool pending = false;
    InputState current;
};

// Where two playbacks first part, if they do.
struct Difference {
    // The step; nothing for the start (the snapshots).
    std::optional<std::uint64_t> step;
    // 'A' or 'B' when that playback has ended and the other plays on.
    char ended = 0;
    // What differs: "mode", "mouse" and the inputs as mode:id.
    std::vector<std::string> what;
    InputState a;
    InputState b;
};

std::optional<Difference> compare(const Source& sourceA, const Source& sourceB)
{
    Player a(sourceA);
    Player b(sourceB);
    // The inputs whose values differ, kept up to date record by record, so
    // that a step costs what its records change, not the size of the state.
    std::set<Input> differing;
    auto touched = [&](const Input& input) {
        const auto& va = a.state().values;
        const auto& vb = b.state().values;
        const auto ia = va.find(input);
        const auto ib = vb.find(input);
        const bool same = ia == va.end() ? ib == vb.end() : ib != vb.end() && ia->second == ib->second;
        if (same)
            differing.erase(input);
        else
            differing.insert(input);
    };
    auto difference = [&](std::optional<std::uint64_t> step, char ended) {
        Difference found{step, ended, {}, a.state(), b.state()};
        if (a.state().started && b.state().started) {
            if (a.state().mode != b.state().mode)
                found.what.push_back("mode");
            if (a.state().mouse != b.state().mouse)
                found.what.push_back("mouse");
            for (const Input& input : differing)
                found.what.push_back(inputName(input.first, input.second));
        }
        return found;
    };
    auto differs = [&] {
        return a.state().mode != b.state().mode || a.state().mouse != b.state().mouse || !differing.empty();
    };

    // The start: both snapshots, or the lack of one.
    if (a.nextStep())
        a.apply(touched);
    if (b.nextStep())
        b.apply(touched);
    if (a.state().started != b.state().started) {
        (a.state().started ? b : a).end();
        return difference(std::nullopt, a.state().started ? 'B' : 'A');
    }
    if (!a.state().started)
        return std::nullopt;
    if (differs())
        return difference(std::nullopt, 0);

    // The state changes only where a record stands, however long the pauses
    // between them.
    const std::uint64_t end = std::min(a.steps(), b.steps());
    for (;;) {
        const std::optional<std::int64_t> nextA = a.nextStep();
        const std::optional<std::int64_t> nextB = b.nextStep();
        if (!nextA && !nextB)
            break;
        const std::int64_t step = !nextA ? *nextB : !nextB ? *nextA : std::min(*nextA, *nextB);
        if (static_cast<std::uint64_t>(step) >= end)
            break;
        if (nextA == step)
            a.apply(touched);
        if (nextB == step)
            b.apply(touched);
        if (differs())
            return difference(static_cast<std::uint64_t>(step), 0);
    }
    if (a.steps() == b.steps())
        return std::nullopt;

    // One playback has run out: the other plays on into a step of its own,
    // whose record (if one stands there) counts as well.
    Player& longer = a.steps() > b.steps() ? a : b;
    Player& shorter = a.steps() > b.steps() ? b : a;
    if (longer.nextStep() == static_cast<std::int64_t>(end))
        longer.apply(touched);
    shorter.end();
    return difference(end, &shorter == &a ? 'A' : 'B');
}

std::string stateText(const InputState& state)
{
    if (!state.started)
        return "no state: the stream breaks off before its snapshot";
    std::string text = state.ended ? "ended, after its last step: " : "";
    text += "mode " + std::to_string(state.mode);
    if (state.mouse)
        text += ", mouse (" + std::to_string(state.mouse->x) + ", " + std::to_string(state.mouse->y) + ")";
    if (state.values.empty())
        text += ", no inputs";
    else
        text += ",";
    for (const auto& [input, value] : state.values)
        text += " " + inputName(input.first, input.second) + "=" + std::to_string(value);
    return text;
}

Json stateJson(const InputState& state)
{
    if (!state.started)
        return nullptr;
    Json inputs = Json::array();
    for (const auto& [input, value] : state.values)
        inputs.push_back({{"mode", static_cast<int>(input.first)},
                          {"id", static_cast<int>(input.second)},
                          {"value", static_cast<int>(value)}});
    return {{"ended", state.ended},
            {"mode", static_cast<int>(state.mode)},
            {"mouse", state.mouse ? Json::array({state.mouse->x, state.mouse->y}) : Json(nullptr)},
            {"inputs", std::move(inputs)}};
}

// Where the checkpoints of two replay files of one game, taken at the same
// interval, first differ, and the last step through which they agree.
struct CheckpointComparison {
    std::uint32_t interval = 0;
    std::uint64_t agreeThroughStep = 0;
    std::optional<std::uint64_t> differAtStep;
};

std::optional<CheckpointComparison> compareCheckpoints(const Source& a, const Source& b)
{
    if (!hasVersion2Fields(a) || !hasVersion2Fields(b) || a.game != b.game ||
        a.details.checkpointInterval == 0 || a.details.checkpointInterval != b.details.checkpointInterval)
        return std::nullopt;
    CheckpointComparison compared;
    compared.interval = a.details.checkpointInterval;
    const std::size_t common = std::min(a.details.checkpoints.size(), b.details.checkpoints.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a.details.checkpoints[i] != b.details.checkpoints[i]) {
            compared.differAtStep = a.details.checkpointStep(i);
            break;
        }
        compared.agreeThroughStep = a.details.checkpointStep(i);
    }
    return compared;
}

} // namespace

int diff(const Source& a, const Source& b, bool json, std::ostream& out)
{
    const std::optional<Difference> found = compare(a, b);
    const std::optional<CheckpointComparison> checkpoints = compareCheckpoints(a, b);
    if (json) {
        Json result{{"command", "diff"}};
        result["files"] = {sourceJson(a), sourceJson(b)};
        result["files"][0]["records"] = a.walk.recordCount;
        result["files"][1]["records"] = b.walk.recordCount;
        result["same"] = !found;
        result["difference"] = nullptr;
        result["states"] = nullptr;
        if (found) {
            result["difference"] = {
                {"start", !found->step},
                {"step", found->step ? Json(*found->step) : Json(nullptr)},
                {"ended", found->ended ? Json(std::string(1, found->ended)) : Json(nullptr)},
                {"in", found->what}};
            result["states"] = {stateJson(found->a), stateJson(found->b)};
        }
        if (checkpoints)
            result["checkpoints"] = {{"interval", checkpoints->interval},
                                     {"agreeThroughStep", checkpoints->agreeThroughStep},
                                     {"differAtStep", checkpoints->differAtStep
                                                          ? Json(*checkpoints->differAtStep)
                                                          : Json(nullptr)}};
        writeJson(out, result);
        return found ? DemoTool::different : DemoTool::success;
    }

    out << "A: " << printableName(a.file) << ": " << kindText(a) << "\n"
        << "B: " << printableName(b.file) << ": " << kindText(b) << "\n";
    if (!found) {
        if (a.walk.recordCount == 0)
            out << "the inputs never differ: neither stream reaches its snapshot\n";
        else
            out << "the inputs never differ: the start and " << a.walk.steps << " steps\n";
    } else {
        out << "the inputs differ ";
        if (found->step)
            out << "at step " << *found->step;
        else
            out << "at the start (the snapshots)";
        if (found->ended) {
            const Source& shorter = found->ended == 'A' ? a : b;
            const char other = found->ended == 'A' ? 'B' : 'A';
            if (found->step)
                out << ": " << found->ended << " has ended (its playback ran " << shorter.walk.steps
                    << " steps), " << other << " plays on";
            else
                out << ": " << found->ended << " breaks off before its snapshot";
        }
        if (!found->what.empty()) {
            out << (found->ended ? "; they differ in" : ", in");
            for (const std::string& what : found->what)
                out << " " << what;
        }
        out << "\n"
            << "A: " << stateText(found->a) << "\n"
            << "B: " << stateText(found->b) << "\n";
    }
    for (const auto& [label, source] : {std::pair<char, const Source*>('A', &a), {'B', &b}})
        if (source->walk.broken)
            out << "note: " << label << " is broken: " << brokenText(*source->walk.broken)
                << "; compared as far as it goes\n";
    if (checkpoints) {
        if (checkpoints->differAtStep)
            out << "the checkpoints differ first at step " << *checkpoints->differAtStep << " (every "
                << checkpoints->interval << " steps; they agree through step "
                << checkpoints->agreeThroughStep << ")\n";
        else
            out << "the checkpoints agree through step " << checkpoints->agreeThroughStep << " (every "
                << checkpoints->interval << " steps)\n";
    }
    if (a.rate != b.rate)
        out << "note: the step rates differ: A " << a.rate << ", B " << b.rate << " steps per second\n";
    return found ? DemoTool::different : DemoTool::success;
}

} // namespace Korvex::demoTool
