#pragma once

#include "KivBase/Channel.h"
#include "KivConfabulation/Confabulation.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::confabulation::learning {

using LearnerCallback = std::function<void(const std::string& agentID, const std::string& note)>;

// Receives the notes the learning guard writes about agents and hands each to
// the registered callback; notes that arrive with none registered are
// dropped. Notes handed over with `post` are delivered on the learner's own
// thread, so the caller never waits for the callback. The composition root
// makes the one learner and passes it down.
class ConfabulationLearner {
public:
    ConfabulationLearner();
    ~ConfabulationLearner();
    ConfabulationLearner(const ConfabulationLearner&) = delete;
    ConfabulationLearner& operator=(const ConfabulationLearner&) = delete;

    // Replaces the callback; an empty one clears it.
    void registerCallback(LearnerCallback callback);
    // Calls the callback registered now, without holding the learner's lock,
    // so a `registerCallback` meanwhile affects only later notes.
    void emit(const std::string& agentID, const std::string& note);
    // Queues a note for `emit` on the learner's thread and returns at once.
    void post(std::string agentID, std::string note);

private:
    struct Note {
        std::string agentID;
        std::string note;
    };

    std::mutex m_mutex;
    LearnerCallback m_callback;
    Channel<Note> m_queue;
    std::jthread m_worker;
};

// The guard build that reports to the learner and logs what it finds. Its
// detection and filtering are those of `confabulationguard`; its capability
// boundary has its own rows and the compact constitution.
class ConfabulationGuard {
public:
    explicit ConfabulationGuard(ConfabulationLearner& learner)
        : m_learner(learner)
    {
    }

    static std::vector<Confabulation> detect(std::string_view responseText, const ToolSet& toolCallsMade);
    // Logs each finding as a warning and posts one note naming them all.
    void logAndLearn(const std::vector<Confabulation>& findings, std::string_view agentID) const;
    static std::string capabilityBoundary(const ToolSet& availableTools, int accessLevel);

private:
    ConfabulationLearner& m_learner;
};

} // namespace kiv::confabulation::learning
