#pragma once

#include <chrono>
#include <thread>

namespace kiv::brain::test {

// Polls `condition` until it holds or `limit` has passed; whether it held.
template <typename Condition>
bool eventually(Condition condition, std::chrono::steady_clock::duration limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace kiv::brain::test
