/*
 * Finds which process listens on a TCP port by joining two views of /proc: the kernel's socket
 * tables give the inodes of the listening sockets, and each process's fd directory holds links
 * that name the sockets it has open. The tables alone tell whether the port is taken; the walk
 * over the processes starts only when they give an inode. Nothing is kept between calls, so an
 * answer holds only for the moment it was read.
 */
#include "KivBase/PortHolder.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>

namespace kiv::base {

namespace {

// A socket's state in /proc/net/tcp: 0A is LISTEN.
constexpr std::string_view kListenState = "0A";

// The inodes of the sockets listening on `port`, from the kernel's table
// lines: "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode".
std::set<std::string> listeningInodes(std::uint16_t port)
{
    std::set<std::string> inodes;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        // A table that cannot be opened yields no lines and so adds no inodes; the other one still
        // counts.
        std::ifstream file(table);
        std::string line;
        // The first line holds the column headings.
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode) || state != kListenState)
                continue;
            // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 0x1F90,
            // which is 8080.
            const auto colon = local.rfind(':');
            unsigned value = 0;
            if (colon == std::string::npos)
                continue;
            const auto [end, error] = std::from_chars(local.data() + colon + 1, local.data() + local.size(), value, 16);
            if (error == std::errc() && end == local.data() + local.size() && value == port)
                inodes.insert(inode);
        }
    }
    return inodes;
}

std::string processName(const std::filesystem::path& process)
{
    std::ifstream file(process / "comm");
    std::string name;
    std::getline(file, name);
    return name;
}

bool holdsOneOf(const std::filesystem::path& process, const std::set<std::string>& inodes)
{
    std::error_code error;
    for (std::filesystem::directory_iterator fd(process / "fd", error), end; !error && fd != end; fd.increment(error)) {
        // Has its own error code, so that a descriptor closed during the walk skips one link
        // instead of ending the loop.
        std::error_code unreadable;
        const auto target = std::filesystem::read_symlink(fd->path(), unreadable).string();
        // In "socket:[12345]", 14 characters long, the inode starts at 8 and is 14 - 9 = 5
        // characters long.
        if (!unreadable && target.starts_with("socket:[") && target.ends_with(']') && inodes.contains(target.substr(8, target.size() - 9)))
            return true;
    }
    return false;
}

} // namespace

bool tcpPortListened(std::uint16_t port)
{
    return !listeningInodes(port).empty();
}

std::optional<PortHolder> tcpPortHolder(std::uint16_t port)
{
    const auto inodes = listeningInodes(port);
    if (inodes.empty())
        return std::nullopt;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto name = entry->path().filename().string();
        int pid = 0;
        const auto [last, bad] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // Only names that are numbers throughout are processes; "self" and "net" are passed over.
        if (bad != std::errc() || last != name.data() + name.size())
            continue;
        if (holdsOneOf(entry->path(), inodes))
            return PortHolder { processName(entry->path()), pid };
    }
    // The port is taken here, but no process that could be read holds it. The result is the same
    // as for a free port; tcpPortListened tells the two apart.
    return std::nullopt;
}

std::string describedPortHolder(std::uint16_t port)
{
    const auto holder = tcpPortHolder(port);
    if (!holder)
        return "another program";
    if (holder->name == "Kiv")
        return "another Kiv (process " + std::to_string(holder->pid) + ")";
    return "another program (" + holder->name + ", process " + std::to_string(holder->pid) + ")";
}

} // namespace kiv::base
