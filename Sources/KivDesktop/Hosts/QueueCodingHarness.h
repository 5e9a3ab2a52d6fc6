#pragma once

#include "KivDesktop/Hosts/AutonomyHost.h"

#include <chrono>
#include <memory>

namespace kiv::desktop {

// The coding-agent harness of the autonomy loops, over the attached brain's
// coding queue. Every prompt is queued as work from outside the program,
// with no permission bypass, whatever agent or caller the task names; a
// task whose window ended is followed by looking at the queue until it
// finishes.
class QueueCodingHarness final : public CodingHarness {
public:
    static constexpr std::chrono::seconds kFollowPoll { 2 };

    explicit QueueCodingHarness(std::shared_ptr<AttachedBrain> brain);

    brain::HarnessOutcome runAndWait(const std::string& prompt, const std::string& callerAgentID, const std::optional<std::string>& context,
        std::chrono::seconds wait, std::stop_token stop) override;
    std::optional<brain::HarnessOutcome> follow(const std::string& taskID, std::stop_token stop) override;

private:
    std::shared_ptr<AttachedBrain> m_brain;
};

} // namespace kiv::desktop
