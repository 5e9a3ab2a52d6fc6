#pragma once

#include "KivAutonomy/Research/ModResearcher.h"
#include "KivDesktop/Hosts/AutonomyHost.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kiv::desktop {

// The mod research cycle as the host runs it: a call returns at once and
// the cycle, with its model call of up to 90 seconds, runs on the runner's
// own thread, one after another. Dropping the runner ends a model call in
// flight.
class ModResearchRunner final : public Researcher {
public:
    explicit ModResearchRunner(autonomy::research::ModResearcher::Dependencies dependencies);
    ~ModResearchRunner() override;
    ModResearchRunner(const ModResearchRunner&) = delete;
    ModResearchRunner& operator=(const ModResearchRunner&) = delete;

    void runCycle(std::string_view source) override;
    bool shouldRunScheduledCycle() override { return m_researcher->shouldRunScheduledCycle(); }

    autonomy::research::ModResearcher& researcher() { return *m_researcher; }

private:
    void work(std::stop_token stop);

    std::unique_ptr<autonomy::research::ModResearcher> m_researcher;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<autonomy::research::ResearchSource> m_requests;
    // Last: it stops and joins before the queue and the researcher go.
    std::jthread m_worker;
};

} // namespace kiv::desktop
