#include "KivBase/DebugTrace.h"

#include "KivBase/Environment.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Time.h"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::base {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string stateHome()
{
    if (auto state = environmentValue("XDG_STATE_HOME"); state && !state->empty())
        return *state;
    return homeDirectory() + "/.local/state";
}

// Every missing folder on the way is made private to the user.
void makeFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return;
    makeFolder(folder.parent_path());
    ::mkdir(folder.c_str(), kFolderMode);
}

} // namespace

std::string DebugTrace::defaultPath()
{
    if (auto file = environmentValue("KIV_DEBUG_TRACE_FILE"); file && !file->empty())
        return *file;
    return stateHome() + "/ai.qavo.Kiv/logs/kiv-debug.log";
}

void DebugTrace::append(std::string_view tag, std::string_view message, IfMissing ifMissing) const
{
    int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    if (ifMissing == IfMissing::create) {
        flags |= O_CREAT;
        makeFolder(std::filesystem::path(m_path).parent_path());
    }
    FileDescriptor file(::open(m_path.c_str(), flags, kFileMode));
    if (!file.valid())
        return;
    auto line = fmt::format("[{}] [{}] {}\n", time::iso8601(time::Clock::now()), tag, message);
    std::string_view rest = line;
    while (!rest.empty()) {
        auto written = ::write(file.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace kiv::base
