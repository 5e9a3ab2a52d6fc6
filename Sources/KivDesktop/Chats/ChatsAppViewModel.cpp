/*
 * Presents the Chats app's model, the stored transcript and the live workbench chat to a Qt view.
 * Search, selection and collapse requests, from the view or from notifications, go to `m_model`,
 * which reports back through `changed`; from there signals go out, the groups are rebuilt and the
 * snapshot is published. A selection starts two paths: the transcript's load and a queued
 * hand-over to the bridge's chat, and `isLive` tells when the second has arrived. The hand-over
 * and the store lookup of `resume` hold `m_alive` weakly, so they do nothing once this object is
 * gone.
 */
#include "KivDesktop/Chats/ChatsAppViewModel.h"

#include "KivAgents/AgentAvatar.h"
#include "KivChat/ChatQtText.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/KeptTurnsState.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivConfig/AppConfig.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/SetAsideNotice.h"
#include "KivDesktop/Chats/ChatHistoryModel.h"
#include "KivDesktop/Chats/ChatsAppText.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop {

using chat::qText;

namespace {

// Null unless the notice carries a string. The pointer leads into the notice and must not outlive
// it.
const std::string* objectText(const notify::Notification& notice)
{
    return notice.object.is_string() ? notice.object.get_ptr<const std::string*>() : nullptr;
}

} // namespace

// `m_model` and `m_transcript` are built from `m_deps`, so it must be initialised first; members
// follow their declaration order, not the order of this list.
ChatsAppViewModel::ChatsAppViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_model(m_deps.worker, [this](ChatsAppModel::Change change) { changed(change); }, m_deps.agentNames)
    , m_transcript(m_deps.worker, [this] {
        Q_EMIT transcriptChanged();
        Q_EMIT keptNoticeChanged();
    })
    , m_userDisplayName(m_deps.userDisplayName ? m_deps.userDisplayName() : std::string())
    , m_localOnlyMode(m_deps.localOnlyMode && m_deps.localOnlyMode())
{
    if (m_deps.dataDirectory) {
        // Remembered from the start because the destructor marks the notice as told only in that
        // case; one that first arises later is not marked unseen.
        m_toldSetAside = conversation::SetAsideNotice::pending(*m_deps.dataDirectory).has_value();
        m_setAsideNotice = QString::fromStdString(conversation::SetAsideNotice::forViews(*m_deps.dataDirectory));
    }
    // Both switches hold on the bridge for as long as this object lives; the destructor turns them
    // off again.
    m_deps.bridge.setSuppressDrawerAutoOpen(true);
    m_deps.bridge.setHideHarnessActivityStrip(true);
    connect(&m_deps.bridge, &chat::WorkbenchChatBridge::chatVMChanged, this, [this] {
        // Follows the new chat before the signals go out, so a slot that reacts to them finds the
        // connection already moved.
        followChat();
        Q_EMIT chatVMChanged();
        Q_EMIT liveChanged();
    });
    // The connection above reports only later changes; the chat the bridge already has is picked
    // up here.
    followChat();
    if (m_deps.keptTurns)
        connect(m_deps.keptTurns, &chat::KeptTurnsState::changed, this, &ChatsAppViewModel::keptNoticeChanged);
    observeControl();
    observeLocalOnlyMode();
    if (m_deps.followStoredTurns)
        m_storedTurns = m_deps.followStoredTurns([this] { refresh(); });
    // Comes after the observers are in place, so a refresh asked for meanwhile starts a newer load
    // instead of being missed.
    refresh();
}

ChatsAppViewModel::~ChatsAppViewModel()
{
    // The flag is set only where a data directory was given, so the dereference needs no test of
    // its own.
    if (m_toldSetAside)
        conversation::SetAsideNotice::markTold(*m_deps.dataDirectory);
    m_deps.bridge.setSuppressDrawerAutoOpen(false);
    m_deps.bridge.setHideHarnessActivityStrip(false);
}

// Takes every report of the model. Cases that `break` publish the snapshot at the end; those that
// `return` do not: the lists wait for the load's callback, the loading state publishes nothing,
// and `selectionMoved` publishes for itself.
void ChatsAppViewModel::changed(ChatsAppModel::Change change)
{
    switch (change) {
    case ChatsAppModel::Change::lists:
        // Published once the load has ended, below.
        rebuildGroups();
        Q_EMIT conversationsChanged();
        Q_EMIT selectionChanged();
        return;
    case ChatsAppModel::Change::isLoading:
        Q_EMIT isLoadingChanged();
        return;
    case ChatsAppModel::Change::searchText:
        // Rebuilt before the signal, so a slot on `searchTextChanged` reads groups made for the
        // new text.
        rebuildGroups();
        Q_EMIT searchTextChanged();
        break;
    case ChatsAppModel::Change::collapsedAgents:
        rebuildGroups();
        Q_EMIT collapsedAgentsChanged();
        break;
    case ChatsAppModel::Change::selection:
        Q_EMIT selectionChanged();
        selectionMoved();
        return;
    }
    publishSnapshot();
}

// The stored read and the hand-over run side by side; each checks on arrival
// that the selection is still theirs.
QString ChatsAppViewModel::keptNotice() const
{
    const auto& selected = m_model.selectedID();
    if (!selected || !m_deps.keptTurns)
        return {};
    // A read error takes the place of the count, whichever chat is selected.
    if (const auto& unread = m_deps.keptTurns->readError())
        return QString::fromStdString(*unread);
    auto waiting = m_deps.keptTurns->waitingIn(*selected);
    if (waiting == 0)
        return {};
    // The format is parsed at run time: a placeholder in `kKeptNoticeFormat` beyond these two
    // arguments, count and path, would throw here instead of failing the build.
    return QString::fromStdString(fmt::format(fmt::runtime(kKeptNoticeFormat), waiting, m_deps.keptTurns->file().path()));
}

void ChatsAppViewModel::selectionMoved()
{
    // A copy, so that slots run by the signals below cannot change it halfway through.
    const auto selected = m_model.selectedID();
    // Read afresh with each selection and before the load, since `transcript` labels the user's
    // bubbles with it.
    if (m_deps.userDisplayName)
        m_userDisplayName = m_deps.userDisplayName();
    m_transcript.load(selected);
    Q_EMIT keptNoticeChanged();
    publishSnapshot();
    if (!selected) {
        // With nothing selected no hand-over is queued; the bridge's chat keeps the conversation
        // it holds.
        m_liveLoadedID.reset();
        Q_EMIT liveChanged();
        return;
    }
    // The id is captured by value for `activateLive` to compare on arrival: if A is selected and
    // then B before the queue runs, the call for A finds B selected and returns without loading.
    m_deps.mainQueue.post([this, alive = std::weak_ptr(m_alive), id = *selected] {
        if (!alive.expired())
            activateLive(id);
    });
}

// The chat is not reloaded when it already holds the conversation: that
// would cut off a reply it is streaming.
void ChatsAppViewModel::activateLive(const Uuid& id)
{
    auto* chat = m_deps.bridge.chatVM();
    if (!chat || m_model.selectedID() != id)
        return;
    if (chat->conversationId() != id)
        chat->loadConversation(id);
    m_liveLoadedID = id;
    Q_EMIT liveChanged();
}

void ChatsAppViewModel::followChat()
{
    // At most one chat is followed. Without this, a replaced chat that still exists would go on
    // emitting `liveChanged`. Disconnecting an empty connection does nothing.
    disconnect(m_chatConnection);
    if (auto* chat = m_deps.bridge.chatVM())
        m_chatConnection = connect(chat, &chat::ChatViewModel::conversationIdChanged, this, &ChatsAppViewModel::liveChanged);
}

QObject* ChatsAppViewModel::chatVM() const
{
    return m_deps.bridge.chatVM();
}

// True only when the selection, the last hand-over and the chat's own conversation agree. With A
// selected and handed over, a chat that moves on to B makes this false although `m_liveLoadedID`
// still names A.
bool ChatsAppViewModel::isLive() const
{
    const auto* chat = m_deps.bridge.chatVM();
    const auto& selected = m_model.selectedID();
    return chat && selected && m_liveLoadedID == selected && chat->conversationId() == *selected;
}

// The notices reach the view through the main queue, whoever posted them.
void ChatsAppViewModel::observeControl()
{
    using Control = ChatsAppControl;
    // The model is main thread only, so each handler is registered with the main queue; one added
    // without it could touch the model from the poster's thread.
    auto observe = [this](std::string_view name, std::function<void(const notify::Notification&)> react) {
        m_observers.push_back(m_deps.center.addObserver(std::string(name), std::move(react), m_deps.mainQueue));
    };
    observe(Control::kRefreshNotification, [this](const notify::Notification&) { refresh(); });
    // Every stored conversation is gone: so is the one on the pane.
    observe(chat::kConversationsCleared, [this](const notify::Notification&) {
        // Cleared before the reload, so the pane does not wait for the load, nor depend on its
        // success: a failed load keeps the old lists.
        m_model.clearSelection();
        refresh();
    });
    observe(Control::kSetSearchNotification, [this](const notify::Notification& notice) {
        // A notice without a string leaves the search as it is; clearing has its own notice below.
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
    // A selection takes listed chats only, while a resume also reaches those that only the store
    // holds.
    observe(Control::kResumeConversationNotification, [this](const notify::Notification& notice) {
        if (const auto* id = objectText(notice))
            resume(QString::fromStdString(*id));
    });
}

// The switch's notice may come from any thread; the mode is read afresh on
// the main thread, so repeated or coalesced notices leave it right.
void ChatsAppViewModel::observeLocalOnlyMode()
{
    m_observers.push_back(m_deps.center.addObserver(
        config::AppConfig::localOnlyModeDidChange,
        [this](const notify::Notification&) {
            bool on = m_deps.localOnlyMode && m_deps.localOnlyMode();
            // `std::exchange` stores the new mode and returns the old one, so the signal marks a
            // real change: off to on emits once, and a second notice while on emits nothing.
            if (std::exchange(m_localOnlyMode, on) != on)
                Q_EMIT localOnlyModeChanged();
        },
        m_deps.mainQueue));
}

void ChatsAppViewModel::publishSnapshot()
{
    m_deps.control.setSnapshot(m_model.snapshot());
}

void ChatsAppViewModel::rebuildGroups()
{
    // Read once, so all rows of one rebuild measure their age from the same moment.
    const auto now = conversation::currentTimestamp();
    QVariantList groups;
    for (const auto& group : m_model.filteredGroups(m_deps.agentNames)) {
        QVariantList rows;
        for (const auto& conversation : group.conversations) {
            // A label without a known colour reaches the view as an empty text, just like no
            // label.
            auto color = conversation.colorLabel ? ChatHistoryModel::color(*conversation.colorLabel) : std::nullopt;
            rows.push_back(QVariantMap {
                { "id", qText(conversation.id.text()) },
                { "title", qText(conversation.title.value_or("Untitled")) },
                { "preview", qText(m_model.shownPreview(conversation)) },
                { "stamp", qText(chatsAgeStamp(conversation.updatedAt, now)) },
                { "isPinned", conversation.isPinned },
                { "color", color ? qText(*color) : QString() },
            });
        }
        // The count covers the chats that pass the search, not all of the agent's. A collapsed
        // group still carries its rows, with only the flag telling the view.
        groups.push_back(QVariantMap {
            { "agentID", qText(group.agentID) },
            { "title", qText(agentCardTitle(group.agentID, m_deps.agentNames)) },
            { "count", static_cast<int>(group.conversations.size()) },
            { "collapsed", m_model.collapsedAgents().contains(group.agentID) },
            { "rows", rows },
        });
    }
    // Every stored turn reloads the lists; the rail's rows are made again
    // only when what they show changed.
    if (groups == m_groups)
        return;
    // Also reached when nothing but an age has moved on, as from "4m" to "5m", because the stamps
    // are part of the compared rows.
    m_groups = std::move(groups);
    Q_EMIT groupsChanged();
}

QString ChatsAppViewModel::searchText() const
{
    return qText(m_model.searchText());
}

void ChatsAppViewModel::setSearchText(const QString& text)
{
    m_model.setSearchText(text.toStdString());
}

QString ChatsAppViewModel::selectedID() const
{
    return m_model.selectedID() ? qText(m_model.selectedID()->text()) : QString();
}

QString ChatsAppViewModel::selectedTitle() const
{
    auto conversation = m_model.selectedConversation();
    return conversation ? qText(conversation->title.value_or("Untitled")) : QString();
}

// Empty for a chat without an agent, not `kUnknownAgent`. `selectedAgentName` is then empty too,
// although the chat's group is titled "Unknown agent".
QString ChatsAppViewModel::selectedAgentID() const
{
    const auto& selected = m_model.selectedID();
    if (!selected)
        return {};
    auto agent = m_model.agentIDs().find(*selected);
    return agent == m_model.agentIDs().end() ? QString() : qText(agent->second);
}

QString ChatsAppViewModel::selectedAgentName() const
{
    const auto id = selectedAgentID().toStdString();
    return id.empty() ? QString() : qText(agentCardTitle(id, m_deps.agentNames));
}

QVariantList ChatsAppViewModel::transcript() const
{
    // The fallback for turns that name no agent themselves; when it is missing too, their label is
    // "ASSISTANT".
    std::optional<std::string> conversationAgent;
    if (const auto& selected = m_model.selectedID())
        if (auto agent = m_model.agentIDs().find(*selected); agent != m_model.agentIDs().end())
            conversationAgent = agent->second;
    QVariantList bubbles;
    for (const auto& turn : m_transcript.turns())
        bubbles.push_back(QVariantMap {
            { "id", qText(turn.id.text()) },
            { "isUser", turn.role == conversation::Role::user },
            { "label", qText(storedSpeakerLabel(turn, conversationAgent, m_userDisplayName, m_deps.agentNames)) },
            { "text", qText(turn.content) },
        });
    return bubbles;
}

void ChatsAppViewModel::refresh()
{
    // The snapshot waits for the end of the load, and goes out even if a newer load has made this
    // one stale.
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

// True means that the chat was listed or that a store lookup has been started, not that it has
// opened. The lookup answers later, and one that fails or finds nothing opens nothing, without a
// word to the caller.
bool ChatsAppViewModel::resume(const QString& id)
{
    if (auto conversation = m_model.listedConversation(id.toStdString())) {
        const auto agent = m_model.agentIDs().find(conversation->id);
        openInWorkbench(conversation->id, agent == m_model.agentIDs().end() ? std::nullopt : std::optional(agent->second));
        return true;
    }
    // A chat the lists do not hold (older than they read) is asked of the
    // store; an id it does not hold opens nothing.
    auto parsed = Uuid::parse(id.toStdString());
    if (!parsed)
        return false;
    // The first function works on the worker's store and captures only a copy of the id; members
    // are left to the second one.
    m_deps.worker.run<std::vector<conversation::ConversationSummary>>(
        [id = *parsed](conversation::ConversationStore& store) -> Expected<std::vector<conversation::ConversationSummary>> {
            auto found = store.conversationSummaries(std::vector<Uuid> { id });
            if (!found)
                return std::unexpected(found.error().toError());
            return std::move(*found);
        },
        [this, alive = std::weak_ptr(m_alive)](Expected<std::vector<conversation::ConversationSummary>> found) {
            // `m_alive` is tested before any member is used, as this object may have gone while
            // the store was read.
            if (alive.expired() || !found || found->empty())
                return;
            openInWorkbench(found->front().id, found->front().primaryAgentID);
        });
    return true;
}

void ChatsAppViewModel::openInWorkbench(const Uuid& id, const std::optional<std::string>& agentID)
{
    nlohmann::json details = { { "conversationId", id.text() } };
    // For a chat without an agent the key is absent, not null or empty.
    if (agentID)
        details["agentId"] = *agentID;
    m_deps.center.post(std::string(chat::kWorkbenchOpenSession), std::move(details));
}

void ChatsAppViewModel::startNewChat()
{
    m_model.clearSelection();
    // Done here as well as in `selectionMoved`, so a new chat starts clean without relying on the
    // model to report a change when nothing was selected.
    m_liveLoadedID.reset();
    m_transcript.clear();
    Q_EMIT liveChanged();
    if (auto* chat = m_deps.bridge.chatVM())
        chat->clearChat();
}

void ChatsAppViewModel::openSecuritySettings()
{
    m_deps.center.post({ std::string(kOpenSettingsSection), std::string(kSecuritySection) });
}

QString ChatsAppViewModel::liveLabel(const QString& role, const QString& speakerName) const
{
    // Only the exact role "user" gets the user's label; other roles go by the speaker name. The
    // display name is the one read at the last selection, or at construction before any.
    return qText(liveSpeakerLabel(role == QLatin1String("user"), speakerName.toStdString(), m_userDisplayName));
}

QString ChatsAppViewModel::liveText(const QString& content, bool isStreaming) const
{
    return qText(liveBubbleText(content.toStdString(), isStreaming));
}

QColor ChatsAppViewModel::avatarColor(const QString& agentID) const
{
    auto color = agents::AgentAvatar::forID(agentID.toStdString(), std::nullopt, 0).color();
    // `fromHsvF` takes fractions from 0 to 1, the hue included: 0.5 stands for 180 degrees.
    return QColor::fromHsvF(static_cast<float>(color.hue), static_cast<float>(color.saturation), static_cast<float>(color.brightness));
}

} // namespace kiv::desktop
