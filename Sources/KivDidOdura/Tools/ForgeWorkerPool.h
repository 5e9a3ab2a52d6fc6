#pragma once

#include "KivBase/Channel.h"

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace kiv::didodura {

// A fixed number of worker threads over one queue, for module installs that
// run for seconds to minutes: a burst of work waits its turn instead of
// starting one build per call.
class ForgeWorkerPool {
public:
    static constexpr std::size_t kDefaultWorkers = 2;

    explicit ForgeWorkerPool(std::size_t workers = kDefaultWorkers);
    // Stops: see `stop`.
    ~ForgeWorkerPool();
    ForgeWorkerPool(const ForgeWorkerPool&) = delete;
    ForgeWorkerPool& operator=(const ForgeWorkerPool&) = delete;

    // False once the pool has stopped; the work is then not run.
    bool submit(std::function<void()> work);
    // Drops the work still waiting and returns once the running work has
    // ended. Later submissions are refused.
    void stop();

private:
    void workerLoop(std::stop_token token);

    Channel<std::function<void()>> m_queue;
    std::vector<std::jthread> m_workers;
};

} // namespace kiv::didodura
