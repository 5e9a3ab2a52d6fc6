#pragma once

#include "KivMemory/MemoryHealth.h"
#include "RunningBrain.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace kiv::brain::test {

// Waits, at most the fixture's limit, until `settled` holds, looking again
// each time the brain's memory health is reported.
inline bool memoryHealthSettles(RunningBrain& running, const std::function<bool(const memory::MemoryHealth&)>& settled)
{
    auto& health = *running.brain->context().memory->memoryHealth;
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto observing = health.addObserver([state](const memory::MemoryHealthSnapshot&) {
        std::lock_guard lock(state->first);
        state->second.notify_all();
    });
    std::unique_lock lock(state->first);
    return state->second.wait_for(lock, RunningBrain::waitLimit, [&] { return settled(health); });
}

} // namespace kiv::brain::test
