#pragma once

#include <chrono>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace kiv::process {

// The memory a running program and everything it started hold in RAM
// (their resident pages), read from /proc. Unlike an address-space limit it
// counts no reservation: thread stacks and allocator arenas that were mapped
// but never touched, which grow with the number of cores, are not memory
// used. A process started after the last look at the tree is counted from
// the next look on.
class ResidentMemoryWatch {
public:
    // How long the list of the root's descendants is trusted before /proc is
    // walked again; the root itself is read on every call.
    static constexpr std::chrono::milliseconds treeRefresh { 250 };

    explicit ResidentMemoryWatch(pid_t root);

    // The resident bytes of the root and its descendants now; 0 once the
    // root has ended.
    std::uint64_t residentBytes();

private:
    void refreshDescendants();

    pid_t m_root;
    std::vector<pid_t> m_descendants;
    std::chrono::steady_clock::time_point m_lookedAt {};
};

// One process's resident bytes (statm's resident pages), 0 when it is gone.
std::uint64_t residentBytesOf(pid_t pid);

} // namespace kiv::process
