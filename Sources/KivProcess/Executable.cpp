#include "KivProcess/Executable.h"

#include "KivProcess/ChildProcess.h"

#include <chrono>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::process {

namespace {

// Long enough for a cold start of a large program (node, ffmpeg) on a busy
// computer; a program that takes longer to say its version is not one a
// tool can lean on.
constexpr std::chrono::seconds cheapRunLimit { 10 };
constexpr std::size_t cheapRunOutput = 64 * 1024;

// Which file a path names now: a program replaced in place is another.
struct FileIdentity {
    dev_t device {};
    ino_t inode {};
    off_t size {};
    std::int64_t changedSeconds {};
    long changedNanoseconds {};
    auto operator<=>(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity { info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec };
}

bool startsNow(const std::string& path, const std::vector<std::string>& cheapRun)
{
    SpawnOptions spawn { .program = path, .arguments = cheapRun, .output = OutputMode::Null, .error = OutputMode::Null,
        .parentDeath = ParentDeath::EndChild };
    RunOptions run;
    run.timeout = cheapRunLimit;
    run.terminateGrace = std::chrono::milliseconds(200);
    run.outputLimit = cheapRunOutput;
    auto result = process::run(spawn, run);
    return result && !result->timedOut && result->status.success();
}

struct StartRecord {
    FileIdentity identity;
    bool starts { false };
};

// What the session has learnt, by path and the way it was run.
class StartMemory {
public:
    std::optional<bool> recalled(const std::string& key, const FileIdentity& identity) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_records.find(key);
        if (found == m_records.end() || found->second.identity != identity)
            return std::nullopt;
        return found->second.starts;
    }
    void remember(const std::string& key, const FileIdentity& identity, bool starts)
    {
        std::lock_guard lock(m_mutex);
        m_records[key] = { identity, starts };
    }

private:
    mutable std::mutex m_mutex;
    std::map<std::string, StartRecord> m_records;
};

StartMemory& startMemory()
{
    static StartMemory memory;
    return memory;
}

} // namespace

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool programStarts(const std::string& path, const std::vector<std::string>& cheapRun)
{
    if (!isExecutableFile(path))
        return false;
    auto identity = identityOf(path);
    if (!identity)
        return false;
    std::string key = path;
    for (const auto& argument : cheapRun)
        key += '\0' + argument;
    if (auto known = startMemory().recalled(key, *identity))
        return *known;
    // Two callers asking at once may both run it; the answers agree.
    const bool starts = startsNow(path, cheapRun);
    startMemory().remember(key, *identity, starts);
    return starts;
}

std::optional<std::string> firstShellThatStarts(std::span<const std::string_view> shells)
{
    for (auto shell : shells)
        if (programStarts(std::string(shell), { "-c", "true" }))
            return std::string(shell);
    return std::nullopt;
}

} // namespace kiv::process
