#pragma once

#include "KivDesktop/Core/DesktopServices.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kiv {
class MainQueue;
}
namespace kiv::brain {
class Brain;
}

namespace kiv::desktop {

// The brain's coding-agent queue for the shell's send path: ready while the
// brain runs and its harness says a coding agent can take work; a job waits
// for its task's result on a thread of its own and answers on the main
// queue. Without a running brain no coding agent is ready. Dropping it ends
// the waits (each answers with the queue's notice) and joins them.
class BrainCodingAgentQueue final : public CodingAgentQueue {
public:
    using BrainLookup = std::function<std::shared_ptr<brain::Brain>()>;

    BrainCodingAgentQueue(BrainLookup brain, MainQueue& mainQueue);
    ~BrainCodingAgentQueue() override;
    BrainCodingAgentQueue(const BrainCodingAgentQueue&) = delete;
    BrainCodingAgentQueue& operator=(const BrainCodingAgentQueue&) = delete;

    bool zuraziruReady() override;
    void runAndWait(Job job, std::function<void(brain::HarnessOutcome)> answer) override;

private:
    struct Wait {
        std::shared_ptr<std::atomic<bool>> done { std::make_shared<std::atomic<bool>>(false) };
        std::jthread thread;
    };

    BrainLookup m_brain;
    MainQueue& m_mainQueue;
    std::mutex m_mutex;
    std::list<Wait> m_waits;
};

} // namespace kiv::desktop
