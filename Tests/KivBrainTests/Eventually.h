#pragma once

#include <chrono>
#include <thread>

namespace kiv::brain::test {

// Polls `condition` until it holds or `limit` has passed; whether it held.
// It pauses between looks rather than spinning: on a machine of two cores a
// spinning waiter takes one of them from the threads it waits for.
template <typename Condition>
bool eventually(Condition condition, std::chrono::steady_clock::duration limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace kiv::brain::test
