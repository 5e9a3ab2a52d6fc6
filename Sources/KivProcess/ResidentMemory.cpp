/*
 * Adds up the resident memory of a process and its descendants from the text files in /proc. The
 * process tree is rebuilt only when the last walk is old enough, while the page counts are read
 * afresh on each call. Processes may end at any moment between these reads, so a file that cannot
 * be read counts as zero bytes or as no parent.
 */
#include "KivProcess/ResidentMemory.h"

#include "KivBase/Files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace kiv::process {

namespace {

std::uint64_t pageSize()
{
    static const auto size = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return size;
}

std::optional<pid_t> pidFromName(const std::string& name)
{
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a positive number, which passes over /proc entries such as "self". It
    // also turns a parent id of 0 into no parent.
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// The parent named in /proc/<pid>/stat, after the command name in brackets
// (which may itself hold spaces and brackets).
std::optional<pid_t> parentOf(pid_t pid)
{
    auto stat = base::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    // Searching from the end finds the bracket that closes the name. In "42 (a) b) S 7 42" it is
    // at 8, so the parent id starts at 12 and reads 7.
    auto close = stat->rfind(')');
    if (close == std::string::npos || close + 4 >= stat->size())
        return std::nullopt;
    // ") S <ppid> ..."
    auto begin = close + 4;
    auto end = stat->find(' ', begin);
    return pidFromName(stat->substr(begin, end == std::string::npos ? std::string::npos : end - begin));
}

} // namespace

std::uint64_t residentBytesOf(pid_t pid)
{
    auto statm = base::readFile("/proc/" + std::to_string(pid) + "/statm");
    if (!statm)
        return 0;
    auto space = statm->find(' ');
    if (space == std::string::npos)
        return 0;
    // The second field counts pages: "1200 300 80" with 4096-byte pages gives 300 * 4096 = 1228800
    // bytes. If it cannot be parsed, pages stays 0.
    std::uint64_t pages = 0;
    std::from_chars(statm->data() + space + 1, statm->data() + statm->size(), pages);
    return pages * pageSize();
}

ResidentMemoryWatch::ResidentMemoryWatch(pid_t root)
    : m_root(root)
{
}

std::uint64_t ResidentMemoryWatch::residentBytes()
{
    auto now = std::chrono::steady_clock::now();
    if (now - m_lookedAt >= treeRefresh) {
        refreshDescendants();
        m_lookedAt = now;
    }
    auto total = residentBytesOf(m_root);
    for (auto pid : m_descendants)
        total += residentBytesOf(pid);
    return total;
}

void ResidentMemoryWatch::refreshDescendants()
{
    std::unordered_map<pid_t, std::vector<pid_t>> children;
    std::error_code error;
    // All parent links are gathered before the tree is followed, since a child may be listed
    // before its parent. If /proc cannot be opened, the loop is empty and only the root is
    // counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        auto pid = pidFromName(entry.path().filename().string());
        if (!pid)
            continue;
        if (auto parent = parentOf(*pid))
            children[*parent].push_back(*pid);
    }
    m_descendants.clear();
    // A process id reused while /proc was read could close a loop.
    std::unordered_set<pid_t> seen { m_root };
    std::vector<pid_t> waiting { m_root };
    while (!waiting.empty()) {
        auto parent = waiting.back();
        waiting.pop_back();
        for (auto child : children[parent]) {
            if (!seen.insert(child).second)
                continue;
            m_descendants.push_back(child);
            waiting.push_back(child);
        }
    }
}

} // namespace kiv::process
