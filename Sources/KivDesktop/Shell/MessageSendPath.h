#pragma once

#include "KivBase/Error.h"
#include "KivChat/Attachment.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::agents {
class ActiveAgentState;
}
namespace kiv::canvas {
class CanvasStore;
}
namespace kiv::chat {
class ChatViewModel;
class WorkbenchChatBridge;
}
namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::desktop {

class CodingAgentQueue;
class DesktopAppHost;
class DesktopShellModel;
class DesktopState;

// The file extension of the canvas snapshot for its MIME type: "jpg" for
// JPEG, else the last non-empty piece after a slash, "png" when none.
std::string canvasSnapshotExtension(std::string_view mime);

// The note about the app on screen that leads a coding-agent prompt; empty
// without a display name.
std::string activeModulePreamble(const std::optional<std::string>& displayName, const std::optional<std::string>& appID);

// Makes the folder private (0700, no symbolic link), writes each byte
// attachment into a new 0600 file there and lists every attachment for the
// prompt; files of the folder older than a day are removed first. An
// attachment whose file cannot be written is left out of the list and count.
std::string ccAttachmentAppendix(const std::vector<chat::Attachment>& attachments, const std::filesystem::path& folder);

// The shell's send handler: a typed message goes to the window's chat
// session, or, with routing on and a coding agent ready, to the coding-agent
// queue; a canvas snapshot may ride along, and a closed drawer opens.
// Main thread only.
class MessageSendPath {
public:
    static constexpr std::string_view kSurface = "desktop";
    static constexpr std::string_view kCaller = "workbench";
    static constexpr std::string_view kCodingAgentName = "CC";
    static constexpr std::chrono::seconds kQueueTimeout { 600 };
    static constexpr double kDefaultDrawerHeight = 280;
    static constexpr std::string_view kAutoSeeCanvasKey = "kiv.canvas.autoSee.v2";

    struct Dependencies {
        DesktopState& state;
        DesktopShellModel& shell;
        DesktopAppHost& appHost;
        canvas::CanvasStore& canvas;
        chat::WorkbenchChatBridge& bridge;
        agents::ActiveAgentState& activeAgent;
        defaults::UserDefaults& settings;
        CodingAgentQueue& queue;
        MainQueue& mainQueue;
        std::filesystem::path attachmentFolder;
    };

    explicit MessageSendPath(Dependencies dependencies);
    ~MessageSendPath();
    MessageSendPath(const MessageSendPath&) = delete;
    MessageSendPath& operator=(const MessageSendPath&) = delete;

    void handleSend(const std::string& text, const std::vector<chat::Attachment>& attachments);
    // Ends the window's reply in progress; answers whether there was one.
    bool stopReply();
    std::vector<chat::Attachment> augmentedAttachments(const std::string& text, std::vector<chat::Attachment> base) const;

private:
    void sendToChat(const std::string& text, std::vector<chat::Attachment> attachments, const std::optional<std::string>& agentID);
    void dispatchToCodingAgent(std::string text, std::vector<chat::Attachment> attachments, std::optional<std::string> agentID,
        std::optional<std::string> workingDirectory);
    void openDrawer();

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::desktop
