#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/types.h>

#include "KivProcess/ResidentMemory.h"

namespace kiv::process {

// /proc/meminfo's MemTotal in bytes, nothing when the text has none.
std::optional<std::uint64_t> memTotalBytes(std::string_view meminfo);

// A cgroup's memory limit as its file states it (memory.max or
// memory.limit_in_bytes); nothing for "max" or cgroup v1's "no limit".
std::optional<std::uint64_t> cgroupLimitBytes(std::string_view text);

// The memory this process may have: MemTotal, or the limit of its cgroup
// (or of one above it) where that is lower. `root` is where /proc and /sys
// are found.
std::uint64_t machineMemoryBytes(const std::filesystem::path& root = "/");

// The memory a family of programs (the ffmpeg runs Kiv starts for its
// callers and its video tools) may hold in RAM together. Each run takes a
// Share while it lives and tells it, look by look, what it holds. When the
// runs together reach the budget, the one that grew most in the last
// second or two is told to end: a run that fills memory without bound ends,
// and one that holds steady beside it goes on.
class MemoryBudget {
public:
    // What the runs may hold of the machine's memory: the rest is for Kiv,
    // the desktop and the user's other programs.
    static constexpr std::uint64_t machineShareDivisor = 2;
    // How much a run may grow between two looks; a run is ended once the
    // total comes within this of the budget, so it never holds more.
    static constexpr std::uint64_t growthPerLook = 128ULL * 1024 * 1024;
    static constexpr std::chrono::milliseconds growthWindow { 1000 };

    explicit MemoryBudget(std::uint64_t bytes);
    // Half of the machine's memory.
    static std::uint64_t bytesForMachine(std::uint64_t machineBytes) { return machineBytes / machineShareDivisor; }

    std::uint64_t bytes() const { return m_bytes; }
    // What the runs hold together at their last looks.
    std::uint64_t heldBytes() const;

    class Share {
    public:
        Share(Share&& other) noexcept;
        Share& operator=(Share&&) = delete;
        Share(const Share&) = delete;
        ~Share();

        // Records what the run holds now; false once it must end.
        [[nodiscard]] bool hold(std::uint64_t bytes);

    private:
        friend class MemoryBudget;
        Share(MemoryBudget& budget, std::uint64_t id);

        MemoryBudget* m_budget;
        std::uint64_t m_id;
    };

    Share share();

private:
    struct Entry {
        std::uint64_t held { 0 };
        // What it held at the start of the last window, and of this one.
        std::uint64_t base { 0 };
        std::uint64_t nextBase { 0 };
        std::chrono::steady_clock::time_point windowStart;
        bool mustEnd { false };
    };

    bool hold(std::uint64_t id, std::uint64_t bytes);
    void leave(std::uint64_t id);
    void chooseOneToEnd();

    std::uint64_t m_bytes;
    std::uint64_t m_mark;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Entry> m_entries;
    std::uint64_t m_nextID { 0 };
};

// One running program (and what it starts) watched against a budget.
class BudgetedMemoryWatch {
public:
    BudgetedMemoryWatch(MemoryBudget& budget, pid_t root);
    // Looks at what the program holds now; false once it must end.
    [[nodiscard]] bool withinBudget();

private:
    ResidentMemoryWatch m_watch;
    MemoryBudget::Share m_share;
};

} // namespace kiv::process
