#pragma once

#include "KivAutonomy/Research/AutoResearcher.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivDesktop/Hosts/AutonomyHost.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace kiv::desktop {

// The host's proposal store: research.db in the data folder, opened at boot.
class OpenedProposalStore final : public ResearchProposalStore {
public:
    explicit OpenedProposalStore(std::shared_ptr<autonomy::research::ResearchProposalStore> store)
        : m_store(std::move(store))
    {
    }
    void initialize() override { m_store->initialize(); }
    const std::shared_ptr<autonomy::research::ResearchProposalStore>& store() const { return m_store; }

private:
    std::shared_ptr<autonomy::research::ResearchProposalStore> m_store;
};

// The daily self-improvement cycle as the host runs it: a call claims the
// cycle on the caller's thread (a second one while it runs is skipped with
// its log line) and the cycle itself, with its model call of up to two
// minutes, runs on the runner's own thread. Dropping the runner ends a
// model call in flight.
class AutoResearchRunner final : public Researcher {
public:
    explicit AutoResearchRunner(autonomy::research::AutoResearcher::Dependencies dependencies);
    ~AutoResearchRunner() override;
    AutoResearchRunner(const AutoResearchRunner&) = delete;
    AutoResearchRunner& operator=(const AutoResearchRunner&) = delete;

    void runCycle(std::string_view source) override;
    bool shouldRunScheduledCycle() override { return m_researcher->shouldRunScheduledCycle(); }

    autonomy::research::AutoResearcher& researcher() { return *m_researcher; }

private:
    using Claim = autonomy::research::AutoResearcher::Claim;
    void work(std::stop_token stop);

    std::unique_ptr<autonomy::research::AutoResearcher> m_researcher;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<Claim> m_claims;
    // Last: it stops and joins before the queue and the researcher go.
    std::jthread m_worker;
};

} // namespace kiv::desktop
