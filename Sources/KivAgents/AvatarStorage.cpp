/*
 * Stores one avatar file per agent, in a folder named after the agent id below a configured base
 * directory. Saving, checking and deleting first validate the id, then take m_mutex and work on
 * the path that avatarPath builds. Images come in as bytes or as a reference that the optional
 * resolver turns into bytes.
 */
#include "KivAgents/AvatarStorage.h"

#include "KivBase/Files.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace kiv::agents {

namespace {

std::string withoutTrailingSeparators(std::string path)
{
    // Stops at one character so that the root stays "/", while "/data//" becomes "/data".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

AvatarStorage::AvatarStorage(Configuration configuration, Log log, ImageResolver imageResolver)
    : m_configuration(std::move(configuration))
    , m_log(std::move(log))
    , m_imageResolver(std::move(imageResolver))
{
    m_configuration.baseDirectory = withoutTrailingSeparators(std::move(m_configuration.baseDirectory));
}

// The id becomes a single path component, so anything that would lead to another folder is
// refused, such as ".." or "a/b". A NUL byte would end the path early in the system calls.
bool AvatarStorage::isValidAgentID(std::string_view agentID)
{
    return !agentID.empty() && agentID != "." && agentID != ".." && agentID.find('/') == std::string_view::npos
        && agentID.find('\0') == std::string_view::npos;
}

void AvatarStorage::write(LogLevel level, const std::string& message) const
{
    if (m_log)
        m_log(level, message);
}

// After the constructor's trimming, a base ending in a slash can only be the root, which gives
// "/nova" and not "//nova". The id is not checked here; callers do that first.
std::string AvatarStorage::agentFolder(std::string_view agentID) const
{
    const auto& base = m_configuration.baseDirectory;
    return base + (base.ends_with('/') ? "" : "/") + std::string(agentID);
}

std::string AvatarStorage::avatarPath(std::string_view agentID) const
{
    return agentFolder(agentID) + "/" + std::string(fileName);
}

std::optional<std::string> AvatarStorage::saveAvatar(std::string_view agentID, std::string_view imageData)
{
    const std::string agent(agentID);
    if (!isValidAgentID(agentID)) {
        write(LogLevel::error, "avatar.save_failed agent=" + agent + ": the agent id does not name a folder");
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    // A folder that cannot be made shows up as the write's failure.
    (void)base::createDirectories(agentFolder(agentID));
    const auto path = avatarPath(agentID);
    // Written atomically, so a failed write does not leave a half-written avatar in place of the
    // old one.
    if (auto written = base::writeFileAtomically(path, imageData); !written) {
        write(LogLevel::error, "avatar.save_failed agent=" + agent + ": " + written.error().message);
        return std::nullopt;
    }
    write(LogLevel::info, "avatar.saved agent=" + agent + " bytes=" + std::to_string(imageData.size()));
    return path;
}

std::optional<std::string> AvatarStorage::saveAvatarFromLibrary(std::string_view agentID, const std::string& imageReference)
{
    const std::string agent(agentID);
    if (!m_imageResolver) {
        write(LogLevel::warn, "avatar.no_resolver agent=" + agent + " ref=" + imageReference);
        return std::nullopt;
    }
    // The resolver runs before saveAvatar takes the lock, so a slow lookup does not hold up other
    // avatar calls. The agent id is checked only after it, in saveAvatar.
    auto bytes = m_imageResolver(imageReference);
    if (!bytes) {
        write(LogLevel::error, "avatar.lookup_missed agent=" + agent + " ref=" + imageReference);
        return std::nullopt;
    }
    return saveAvatar(agentID, *bytes);
}

bool AvatarStorage::avatarExists(std::string_view agentID) const
{
    if (!isValidAgentID(agentID))
        return false;
    std::lock_guard lock(m_mutex);
    struct stat info {};
    // Any stat failure counts as no avatar, including a folder that may not be searched.
    return ::stat(avatarPath(agentID).c_str(), &info) == 0;
}

// Deleting an avatar that does not exist is an error, as unlink fails then. The agent's folder is
// left in place.
Expected<void> AvatarStorage::deleteAvatar(std::string_view agentID)
{
    if (!isValidAgentID(agentID))
        return fail(fmt::format("\"{}\" is not an agent id that names an avatar folder", agentID));
    std::lock_guard lock(m_mutex);
    const auto path = avatarPath(agentID);
    if (::unlink(path.c_str()) != 0)
        return std::unexpected(systemError("unlink", path));
    return {};
}

} // namespace kiv::agents
