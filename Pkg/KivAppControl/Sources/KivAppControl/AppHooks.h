#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kiv::appcontrol {

// Slots through which lower layers reach the desktop. The desktop fills them
// when it builds its main window; callers skip the step while a slot is
// empty. Called on the main thread.
struct DockNavigationBridge {
    // Makes the app the active app of the main window, with a history entry.
    std::function<void(const std::string& appId)> setActiveAppID;
    // Whether the dock has an app of that id to show.
    std::function<bool(const std::string& appId)> hasApp;
    // Deletes the first module draft whose target app id matches; true when
    // one was deleted.
    std::function<bool(const std::string& appId)> deleteDraftByTargetAppID;
};

// Posted by the Creations gallery, with the user-info keys "mediaType" and
// "id", to ask the app that made a creation to open it.
inline constexpr const char* kivCreationsRequestOpenByID = "ai.qavo.creations.requestOpenByID";

// Builders of a 3-D page per media type. Main thread only.
class Creations3DRendererRegistry {
public:
    using Builder = std::function<std::optional<std::string>(const std::string& creationId)>;

    // Replaces an earlier builder of the same media type.
    void registerBuilder(const std::string& mediaType, Builder builder) { m_builders[mediaType] = std::move(builder); }
    bool hasBuilder(const std::string& mediaType) const { return m_builders.contains(mediaType); }
    std::optional<std::string> htmlFor(const std::string& mediaType, const std::string& creationId) const
    {
        auto found = m_builders.find(mediaType);
        if (found == m_builders.end())
            return std::nullopt;
        return found->second(creationId);
    }

private:
    std::map<std::string, Builder> m_builders;
};

} // namespace kiv::appcontrol
