#pragma once

#include "KivBase/Channel.h"

#include <functional>
#include <thread>

namespace kiv::settings {

// The thread the Settings sections read slow services on (the usage ledger,
// the providers' balances), so the page never waits on a database or the
// network. Jobs run one at a time in the order given; each hands its result
// back through the main queue itself.
class SectionWorker {
public:
    SectionWorker();
    // Waits for the running job; jobs not yet started are dropped.
    ~SectionWorker();
    SectionWorker(const SectionWorker&) = delete;
    SectionWorker& operator=(const SectionWorker&) = delete;

    void run(std::function<void()> job);

private:
    Channel<std::function<void()>> m_jobs;
    std::jthread m_thread;
};

} // namespace kiv::settings
