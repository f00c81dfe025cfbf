#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace Korvex {

/// Hooks called in the order they were added, each added and removed on its
/// own: a game, the replay service, a viewer and a test can all watch the
/// same engine without one switching another off.
///
/// A hook may add and remove hooks while it is being called, itself
/// included: a hook removed during a round is not called again, not even
/// later in that round; a hook added during a round is first called in the
/// next one.
///
/// \code
/// Korvex::HookList<std::function<void(int)>> hooks;
/// const auto id = hooks.add([](int value) { std::cout << value; });
/// hooks.forEach([](auto& hook) { hook(7); });
/// hooks.remove(id);
/// \endcode
template <class Hook> class HookList {
  public:
    /// Names one added hook; never 0 and never reused.
    using Id = std::uint64_t;

    /// Adds the hook after the others and returns what removes it.
    Id add(Hook hook)
    {
        entries.push_back(Entry{++lastId, std::move(hook), true});
        return lastId;
    }

    /// Removes the hook added as `id`; false when there is none (already
    /// removed, or never added here).
    bool remove(Id id)
    {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index].live && entries[index].id == id) {
                retire(index);
                return true;
            }
        }
        return false;
    }

    /// Removes the first live hook equal to `hook` (a pointer, say); false
    /// when there is none.
    template <class Value> bool removeValue(const Value& hook)
    {
        for (std::size_t index = 0; index < entries.size(); ++index) {
            if (entries[index].live && entries[index].hook == hook) {
                retire(index);
                return true;
            }
        }
        return false;
    }

    /// True when no hook is live.
    bool empty() const
    {
        for (const Entry& entry : entries) {
            if (entry.live)
                return false;
        }
        return true;
    }

    /// Calls `call(hook)` for every live hook, in the order they were added.
    template <class Call> void forEach(Call&& call)
    {
        Round round(*this);
        // Hooks added during the round are appended past `count`; a deque
        // keeps the hook being called in place while they are.
        const std::size_t count = entries.size();
        for (std::size_t index = 0; index < count; ++index) {
            if (entries[index].live)
                call(entries[index].hook);
        }
    }

  private:
    struct Entry {
        Id id;
        Hook hook;
        bool live;
    };

    // Counts the rounds running (a hook may start another), and drops the
    // removed entries once the last one ends: an entry being called must
    // stay where it is until then.
    class Round {
      public:
        explicit Round(HookList& hooks) : list(hooks) { ++list.rounds; }
        ~Round()
        {
            if (--list.rounds == 0 && list.retired) {
                list.retired = false;
                std::deque<Entry> kept;
                for (Entry& entry : list.entries) {
                    if (entry.live)
                        kept.push_back(std::move(entry));
                }
                list.entries.swap(kept);
            }
        }
        Round(const Round&) = delete;
        Round& operator=(const Round&) = delete;

      private:
        HookList& list;
    };

    void retire(std::size_t index)
    {
        entries[index].live = false;
        if (rounds == 0)
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
        else
            retired = true;
    }

    std::deque<Entry> entries;
    Id lastId = 0;
    unsigned rounds = 0;
    bool retired = false;
};

} // namespace Korvex
