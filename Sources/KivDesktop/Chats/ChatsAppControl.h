#pragma once

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppControl/KivControllableApp.h"
#include "KivAppControl/ViewStateApp.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::desktop {

// One conversation of the list a Chats view published.
struct ChatsConversationSummary {
    // Canonical upper-case UUID text.
    std::string id;
    // "Untitled" when the conversation has none.
    std::string title;
    // "unknown" when no turn names one.
    std::string agentID;
    bool isPinned { false };
    // Seconds since 1970-01-01 00:00 UTC.
    double updatedAt { 0 };
};

struct ChatsSnapshot {
    std::vector<ChatsConversationSummary> conversations;
    std::optional<std::string> selectedID;
    std::string searchText;
    std::vector<std::string> collapsedAgents;
};

// The Chats app's surface for the assistant's app-control tools. It reads
// only the last snapshot a Chats view published, and hands each action to the
// live view as a notice on the program's centre (the query or id as the
// notice's object); with no view alive an action reaches nothing. Main
// thread only.
class ChatsAppControl final : public appcontrol::ViewStateApp<ChatsSnapshot> {
public:
    static constexpr std::string_view kAppID = "kiv.chats";

    static constexpr std::string_view kSetSearchNotification = "kiv.chats.setSearch";
    static constexpr std::string_view kClearSearchNotification = "kiv.chats.clearSearch";
    static constexpr std::string_view kSelectConversationNotification = "kiv.chats.selectConversation";
    static constexpr std::string_view kToggleAgentNotification = "kiv.chats.toggleAgent";
    static constexpr std::string_view kRefreshNotification = "kiv.chats.refresh";
    static constexpr std::string_view kResumeConversationNotification = "kiv.chats.resumeConversation";

    using ConversationSummary = ChatsConversationSummary;
    using Snapshot = ChatsSnapshot;

    ChatsAppControl(appcontrol::KivControlRegistry& registry, notify::NotificationCenter& center);

    std::string appId() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Chats"; }
    appcontrol::KivAppSchema schema() const override;

    Expected<appcontrol::KivAppState> invoke(const std::string& action, const appcontrol::KivAppState& args) override;

private:
    appcontrol::KivAppState currentState() const override;
    bool lists(const std::string& idText) const;
};

} // namespace kiv::desktop
