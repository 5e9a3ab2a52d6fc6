#pragma once

#include "KivMesh/Transport/MeshTransportError.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::mesh {

// One way of reaching a peer in a race: the transport's id and the dial,
// which should give up when its stop token is asked to stop.
template <typename Result>
struct MeshTransportAttempt {
    std::string transportID;
    std::function<MeshExpected<Result>(std::stop_token)> attempt;
};

struct MeshConnectFallbackError {
    enum class Case {
        allTransportsFailed,
        noTransports,
        cancelled,
    };
    Case kind;
    // Every transport of the race, in the order they were due.
    std::vector<std::string> attempted;
    bool operator==(const MeshConnectFallbackError&) const = default;
};

template <typename Result>
struct MeshRaceWinner {
    Result result;
    std::string transportID;
};

// A hedged race over the transports that can reach a peer: attempt k is due
// k half-seconds after the start, the preferred transport first; the first
// success wins and the rest are asked to stop; a success that still comes
// after the winner is handed to `cleanup`. The race returns once every
// attempt has ended.
namespace MeshConnectFallback {

inline constexpr double hedgeDelaySeconds = 0.5;

// Returns at once when stopped.
using Sleep = std::function<void(double seconds, std::stop_token)>;

inline void sleepFor(double seconds, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)), [] { return false; });
}

// The attempts with the first whose id equals `preferring` exactly moved to
// the front; the others keep their order.
template <typename Result>
std::vector<MeshTransportAttempt<Result>> reorder(std::vector<MeshTransportAttempt<Result>> attempts, const std::optional<std::string>& preferring)
{
    if (!preferring)
        return attempts;
    auto preferred = std::find_if(attempts.begin(), attempts.end(), [&](const auto& attempt) { return attempt.transportID == *preferring; });
    if (preferred != attempts.end())
        std::rotate(attempts.begin(), preferred, preferred + 1);
    return attempts;
}

template <typename Result>
std::expected<MeshRaceWinner<Result>, MeshConnectFallbackError> race(std::vector<MeshTransportAttempt<Result>> attempts,
    const std::optional<std::string>& cachedPreference, const std::function<void(Result)>& cleanup, Sleep sleep = sleepFor)
{
    if (attempts.empty())
        return std::unexpected(MeshConnectFallbackError { MeshConnectFallbackError::Case::noTransports, {} });
    attempts = reorder(std::move(attempts), cachedPreference);

    struct Delivery {
        std::string transportID;
        std::optional<Result> result;
    };
    std::mutex mutex;
    std::condition_variable delivered;
    std::deque<Delivery> deliveries;
    std::stop_source cancelAll;
    std::vector<std::jthread> children;
    children.reserve(attempts.size());
    for (std::size_t position = 0; position < attempts.size(); ++position) {
        children.emplace_back([&, position, stop = cancelAll.get_token()] {
            const auto& attempt = attempts[position];
            Delivery delivery { attempt.transportID, std::nullopt };
            if (position > 0)
                sleep(static_cast<double>(position) * hedgeDelaySeconds, stop);
            if (!stop.stop_requested()) {
                if (auto result = attempt.attempt(stop))
                    delivery.result = std::move(*result);
            }
            std::lock_guard lock(mutex);
            deliveries.push_back(std::move(delivery));
            delivered.notify_one();
        });
    }

    std::optional<MeshRaceWinner<Result>> winner;
    for (std::size_t finished = 0; finished < attempts.size(); ++finished) {
        std::unique_lock lock(mutex);
        delivered.wait(lock, [&] { return !deliveries.empty(); });
        auto delivery = std::move(deliveries.front());
        deliveries.pop_front();
        lock.unlock();
        if (!delivery.result)
            continue;
        if (!winner) {
            winner = MeshRaceWinner<Result> { std::move(*delivery.result), delivery.transportID };
            cancelAll.request_stop();
            continue;
        }
        if (cleanup)
            cleanup(std::move(*delivery.result));
    }
    children.clear();
    if (winner)
        return std::move(*winner);
    std::vector<std::string> attempted;
    for (const auto& attempt : attempts)
        attempted.push_back(attempt.transportID);
    return std::unexpected(MeshConnectFallbackError { MeshConnectFallbackError::Case::allTransportsFailed, std::move(attempted) });
}

} // namespace MeshConnectFallback

} // namespace kiv::mesh
