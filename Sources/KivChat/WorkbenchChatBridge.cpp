/*
 * Holds the one chat view model that other screens reach through shared(), plus two display flags.
 * attach() publishes the model, and the flag setters signal only when the value differs.
 */
#include "KivChat/WorkbenchChatBridge.h"

#include "KivBase/Json.h"

#include "KivChat/ChatViewModel.h"
#include "KivChat/WorkbenchNotifications.h"

namespace kiv::chat {

std::optional<Uuid> conversationToOpen(const nlohmann::json& userInfo)
{
    const auto* id = json::findString(userInfo, "conversationId");
    return id ? Uuid::parse(*id) : std::nullopt;
}

WorkbenchChatBridge& WorkbenchChatBridge::shared()
{
    static WorkbenchChatBridge bridge;
    return bridge;
}

ChatViewModel* WorkbenchChatBridge::chatVM() const
{
    // The downcast holds because attach(), the only writer, accepts nothing but a ChatViewModel.
    return static_cast<ChatViewModel*>(m_chatVM.data());
}

QObject* WorkbenchChatBridge::chatVMObject() const
{
    return m_chatVM.data();
}

void WorkbenchChatBridge::attach(ChatViewModel* chatVM)
{
    // The QPointer does not own the model and turns null when it is destroyed, so chatVM() can
    // return null after an attach.
    m_chatVM = chatVM;
    Q_EMIT chatVMChanged();
}

void WorkbenchChatBridge::setWorkbenchHidden(bool hidden)
{
    if (setWorkbenchVisible)
        setWorkbenchVisible(!hidden);
}

void WorkbenchChatBridge::setSuppressDrawerAutoOpen(bool value)
{
    if (std::exchange(m_suppressDrawerAutoOpen, value) != value)
        Q_EMIT suppressDrawerAutoOpenChanged();
}

void WorkbenchChatBridge::setHideHarnessActivityStrip(bool value)
{
    if (std::exchange(m_hideHarnessActivityStrip, value) != value)
        Q_EMIT hideHarnessActivityStripChanged();
}

} // namespace kiv::chat

#include "moc_WorkbenchChatBridge.cpp"
