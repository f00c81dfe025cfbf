#pragma once

// What the engine's tests share: states that write each call they get into
// the test's journal, and a headless engine to push them on.

#include <Korvex/Engine.hpp>

#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Time.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace KorvexTest {

/// A state that writes every call it gets into a shared journal.
class JournalState : public Korvex::State {
  public:
    JournalState(Korvex::Engine* runner, std::vector<std::string>& calls, std::string stateName)
        : State(runner), journal(calls), name(std::move(stateName))
    {
    }
    ~JournalState() override { journal.push_back(name + ".destroyed"); }

    void activate() override
    {
        journal.push_back(name + ".activate");
        if (onActivate)
            onActivate();
    }
    void deactivate() override
    {
        journal.push_back(name + ".deactivate");
        if (onDeactivate)
            onDeactivate();
    }
    void preUpdate() override { journal.push_back(name + ".preUpdate"); }
    void update(sf::Time dt) override
    {
        journal.push_back(name + ".update");
        lastDt = dt;
        if (onUpdate)
            onUpdate();
        State::update(dt);
    }
    void draw(float alpha, sf::RenderTarget&) override
    {
        journal.push_back(name + ".draw");
        alphas.push_back(alpha);
    }
    std::string getName() override { return name; }

    std::vector<std::string>& journal;
    std::string name;
    sf::Time lastDt;
    std::vector<float> alphas;
    std::function<void()> onUpdate;
    std::function<void()> onActivate;
    std::function<void()> onDeactivate;
};

/// Constructed with the engine alone, these bind the journal through this.
inline std::vector<std::string>* currentJournal = nullptr;

/// Binds a test's journal for as long as the test runs, however it ends.
class BoundJournal {
  public:
    explicit BoundJournal(std::vector<std::string>& journal) { currentJournal = &journal; }
    ~BoundJournal() { currentJournal = nullptr; }
    BoundJournal(const BoundJournal&) = delete;
    BoundJournal& operator=(const BoundJournal&) = delete;
};

/// Three states told apart by name, each writing into the bound journal.
class StateA : public JournalState {
  public:
    explicit StateA(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "A") {}
};

class StateB : public JournalState {
  public:
    explicit StateB(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "B") {}
};

class StateC : public JournalState {
  public:
    explicit StateC(Korvex::Engine* runner) : JournalState(runner, *currentJournal, "C") {}
};

/// A headless engine, with the test's journal bound for the states it makes.
class HeadlessEngine : public ::testing::Test {
  protected:
    void SetUp() override { currentJournal = &journal; }
    void TearDown() override { currentJournal = nullptr; }

    std::vector<std::string> count(const std::string& call) const
    {
        std::vector<std::string> result;
        for (const std::string& entry : journal)
            if (entry.find(call) != std::string::npos)
                result.push_back(entry);
        return result;
    }

    std::vector<std::string> journal;
    Korvex::Engine engine{{800, 600}, "test", 1.0f, 60, true};
};

} // namespace KorvexTest
