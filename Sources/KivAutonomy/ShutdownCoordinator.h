#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy {

// Who writes the quit's one line: the shutdown, when it is all the quit
// there is, or the process, at its last step, when more of the quit follows
// the shutdown (the brain's parts ending, the window closing).
enum class QuitLine {
    here,
    atTheProcessEnd,
};

// One piece of clean-up. The work is asked to stop (its token) when it
// overruns its time-out; the sequence still waits for it to return.
struct ShutdownStep {
    std::string name;
    std::chrono::seconds timeout { 0 };
    std::function<void(std::stop_token)> work;
};

// Runs the registered clean-up steps of the process once, in registration
// order, each under its own time-out, then the rest of the process's stop,
// and guarantees the whole of it ends within 10 seconds: past that a
// watchdog logs and exits the process with status 1. The limit is the one
// quitting promises, so the desktop waits for the brain exactly as long.
// Lines are logged under "Shutdown".
class ShutdownCoordinator {
public:
    static constexpr std::chrono::seconds kShutdownTimeout { 10 };
    static constexpr std::chrono::seconds kCallbackTimeout { 3 };

    struct Options {
        // How long the machine has been up, in seconds.
        std::function<double()> systemUptime = bootUptimeSeconds;
        // Waits `limit` unless `stop` is requested first; true when the limit passed.
        std::function<bool(std::chrono::seconds limit, std::stop_token stop)> watchdogWait = stoppableWait;
    };

    ShutdownCoordinator();
    explicit ShutdownCoordinator(Options options);
    ShutdownCoordinator(const ShutdownCoordinator&) = delete;
    ShutdownCoordinator& operator=(const ShutdownCoordinator&) = delete;

    // A negative time-out counts as zero.
    void onShutdown(std::string name, std::chrono::seconds timeout, std::function<void(std::stop_token)> work);
    // Named "Callback <position>", with three seconds.
    void onShutdown(std::function<void(std::stop_token)> work);

    // Only the first call runs the steps registered by then, and `rest`
    // after them under the same limit; later calls log and return. The
    // line it ends with counts from `askedAt`, when the person asked to quit
    // (the call's own start when not given).
    using AskedAt = std::optional<std::chrono::steady_clock::time_point>;
    void shutdown(const std::function<void()>& rest = {}, AskedAt askedAt = std::nullopt, QuitLine line = QuitLine::here);

    // The quit's line, for a process that ends its quit after the shutdown,
    // as its last step writes it: the time from `askedAt` (the signal or the
    // key) to this call.
    static std::string quitLine(std::chrono::steady_clock::time_point askedAt);

    bool shuttingDown() const;
    int stepCount() const;

    static double bootUptimeSeconds();
    static bool stoppableWait(std::chrono::seconds limit, std::stop_token stop);
    static std::string_view farewell(double uptimeSeconds);

private:
    static void timedStep(const ShutdownStep& step);

    Options m_options;
    mutable std::mutex m_mutex;
    bool m_isShuttingDown { false };
    std::vector<ShutdownStep> m_steps;
};

} // namespace kiv::autonomy
