#include "KivDesktop/Chats/ChatsAppViewModel.h"

#include "KivChat/WorkbenchNotifications.h"

namespace kiv::desktop {

namespace {

const std::string* objectText(const notify::Notification& notice)
{
    return notice.object.is_string() ? notice.object.get_ptr<const std::string*>() : nullptr;
}

} // namespace

ChatsAppViewModel::ChatsAppViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_model(m_deps.worker, [this](ChatsAppModel::Change change) { changed(change); })
{
    observeControl();
    refresh();
}

void ChatsAppViewModel::changed(ChatsAppModel::Change change)
{
    switch (change) {
    case ChatsAppModel::Change::lists:
        // Published once the load has ended, below.
        Q_EMIT conversationsChanged();
        return;
    case ChatsAppModel::Change::isLoading:
        Q_EMIT isLoadingChanged();
        return;
    case ChatsAppModel::Change::searchText:
        Q_EMIT searchTextChanged();
        break;
    case ChatsAppModel::Change::collapsedAgents:
        Q_EMIT collapsedAgentsChanged();
        break;
    case ChatsAppModel::Change::selection:
        Q_EMIT selectionChanged();
        break;
    }
    publishSnapshot();
}

// The notices reach the view through the main queue, whoever posted them.
void ChatsAppViewModel::observeControl()
{
    using Control = ChatsAppControl;
    auto observe = [this](std::string_view name, std::function<void(const notify::Notification&)> react) {
        m_observers.push_back(m_deps.center.addObserver(std::string(name), std::move(react), m_deps.mainQueue));
    };
    observe(Control::kRefreshNotification, [this](const notify::Notification&) { refresh(); });
    observe(Control::kSetSearchNotification, [this](const notify::Notification& notice) {
        if (const auto* query = objectText(notice))
            m_model.setSearchText(*query);
    });
    observe(Control::kClearSearchNotification, [this](const notify::Notification&) { m_model.setSearchText({}); });
    observe(Control::kSelectConversationNotification, [this](const notify::Notification& notice) {
        if (const auto* id = objectText(notice))
            m_model.select(*id);
    });
    observe(Control::kToggleAgentNotification, [this](const notify::Notification& notice) {
        if (const auto* agent = objectText(notice))
            m_model.toggle(*agent);
    });
    observe(Control::kResumeConversationNotification, [this](const notify::Notification& notice) {
        if (const auto* id = objectText(notice))
            resume(QString::fromStdString(*id));
    });
}

void ChatsAppViewModel::publishSnapshot()
{
    m_deps.control.setSnapshot(m_model.snapshot());
}

QString ChatsAppViewModel::searchText() const
{
    return QString::fromStdString(m_model.searchText());
}

void ChatsAppViewModel::setSearchText(const QString& text)
{
    m_model.setSearchText(text.toStdString());
}

QString ChatsAppViewModel::selectedID() const
{
    return m_model.selectedID() ? QString::fromStdString(m_model.selectedID()->text()) : QString();
}

void ChatsAppViewModel::refresh()
{
    m_model.load([this] { publishSnapshot(); });
}

void ChatsAppViewModel::toggle(const QString& agentID)
{
    m_model.toggle(agentID.toStdString());
}

bool ChatsAppViewModel::select(const QString& id)
{
    return m_model.select(id.toStdString());
}

void ChatsAppViewModel::clearSelection()
{
    m_model.clearSelection();
}

bool ChatsAppViewModel::resume(const QString& id)
{
    auto conversation = m_model.listedConversation(id.toStdString());
    if (!conversation)
        return false;
    nlohmann::json details = { { "conversationId", conversation->id.text() } };
    if (auto agent = m_model.agentIDs().find(conversation->id); agent != m_model.agentIDs().end())
        details["agentId"] = agent->second;
    m_deps.center.post(std::string(chat::kWorkbenchOpenSession), std::move(details));
    return true;
}

} // namespace kiv::desktop
