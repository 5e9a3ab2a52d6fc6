#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::agents {

// One avatar image file per agent, at <baseDirectory>/<agent id>/avatar.png.
// The bytes are stored as given, never decoded or converted. An id that is
// empty, "." or "..", or holds a separator, names no folder: nothing outside
// an agent's own folder is written, tested or removed.
class AvatarStorage {
public:
    static constexpr std::string_view fileName = "avatar.png";

    struct Configuration {
        std::string baseDirectory;
    };

    enum class LogLevel {
        info,
        warn,
        error,
    };

    // May be called from any thread.
    using Log = std::function<void(LogLevel, const std::string&)>;
    // The bytes of an image library reference, or nothing when it resolves
    // to none. Called without the storage's lock held.
    using ImageResolver = std::function<std::optional<std::string>(const std::string& imageReference)>;

    explicit AvatarStorage(Configuration configuration, Log log = {}, ImageResolver imageResolver = {});

    std::string avatarPath(std::string_view agentID) const;

    // Replaces the agent's avatar through a temporary file, so a reader never
    // sees half an image. The written path, or nothing on failure.
    std::optional<std::string> saveAvatar(std::string_view agentID, std::string_view imageData);

    std::optional<std::string> saveAvatarFromLibrary(std::string_view agentID, const std::string& imageReference);

    bool avatarExists(std::string_view agentID) const;

    // Fails when there is no avatar to remove.
    Expected<void> deleteAvatar(std::string_view agentID);

    static bool isValidAgentID(std::string_view agentID);

private:
    void write(LogLevel level, const std::string& message) const;
    std::string agentFolder(std::string_view agentID) const;

    Configuration m_configuration;
    Log m_log;
    ImageResolver m_imageResolver;
    mutable std::mutex m_mutex;
};

} // namespace kiv::agents
