/*
 * Turns the chats model into the lines, labels and alerts that a QML view binds to, and the view's
 * actions into model calls. A rebuild filters the conversations by the search text, groups them
 * into sections and writes each line as a map. Selection, collapsed groups and running renames are
 * held here and copied into those maps, so a change to them goes through modelChanged to reach the
 * screen. New folders and renames report failure through a completion, and deletions wait for a
 * separate confirming call.
 */
#include "KivDesktop/Chats/ChatHistoryAppViewModel.h"

#include "KivAgents/AgentAvatar.h"
#include "KivChat/ChatQtText.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivDesktop/Chats/ChatHistoryViewModel.h"
#include "KivDesktop/Chats/ChatsAppText.h"
#include "KivConversation/SetAsideNotice.h"
#include "KivText/Text.h"

#include <QGuiApplication>

#include <algorithm>
#include <set>

namespace kiv::desktop {

using chat::qText;

namespace {

// A name of only spaces and tabs becomes empty, which the commit methods treat as no name given.
std::string trimmedHistoryName(const QString& text)
{
    return std::string(text::trimmed(text.toStdString(), text::kSpacesAndTabs));
}

QString optionalHistoryText(const std::optional<std::string>& text)
{
    return text ? qText(*text) : QString();
}

// Points into the map itself, so use the result before the map changes; null means the id has no
// entry.
template <typename Map>
const typename Map::mapped_type* mappedValue(const Map& map, const Uuid& id)
{
    auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

ChatHistoryAppViewModel::ChatHistoryAppViewModel(ChatsStoreWorker& worker, notify::NotificationCenter& center, AgentNames agentNames, QObject* parent,
    std::optional<std::string> dataDirectory)
    : QObject(parent)
    , m_model(worker, [this] { modelChanged(); })
    , m_center(center)
    , m_dataDirectory(std::move(dataDirectory))
    , m_agentNames(std::move(agentNames))
    // Posted on the main thread, where the list is read again.
    , m_cleared(center.addObserver(std::string(chat::kConversationsCleared), [this](const notify::Notification&) { load(); }))
{
    if (m_dataDirectory) {
        // Read at construction and acted on in the destructor, so only a notice that was already
        // pending when this object was made gets marked as told.
        m_toldSetAside = conversation::SetAsideNotice::pending(*m_dataDirectory).has_value();
        m_setAsideNotice = qText(conversation::SetAsideNotice::forViews(*m_dataDirectory));
    }
}

ChatHistoryAppViewModel::~ChatHistoryAppViewModel()
{
    // The flag is set only when a data directory was given, which makes the dereference valid.
    if (m_toldSetAside)
        conversation::SetAsideNotice::markTold(*m_dataDirectory);
}

// Runs when the model reports a change, and is also called by the actions here that alter
// something the lines show.
void ChatHistoryAppViewModel::modelChanged()
{
    rebuild();
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::rebuild()
{
    // Filtered before the collapsed groups are applied, so chats inside a collapsed folder or
    // agent stay in m_shown and are still counted and reached by select all.
    m_shown = filterConversations(m_model.conversations(), m_model.userTexts(), m_model.agentIDs(), m_agentNames, m_searchText.toStdString());
    auto sections = chatHistorySections(
        { m_shown, m_model.folders(), m_model.agentIDs(), m_collapsedFolders, m_collapsedAgents });
    // One reading of the clock serves every line, so the stamps of one rebuild agree with each
    // other.
    const auto now = conversation::currentTimestamp();
    QVariantList lines;
    lines.reserve(static_cast<qsizetype>(sections.size()));
    for (const auto& line : sections)
        lines.push_back(lineEntry(line, now));
    m_lines = std::move(lines);
    Q_EMIT linesChanged();
}

QVariantMap ChatHistoryAppViewModel::lineEntry(const ChatHistoryLine& line, double now) const
{
    using Kind = ChatHistoryLine::Kind;
    switch (line.kind) {
    case Kind::pinnedHeader:
        return { { "kind", "header" }, { "key", "pinned" }, { "title", "PINNED" }, { "symbol", "pin.fill" } };
    case Kind::byAgentHeader:
        return { { "kind", "header" }, { "key", "byAgent" }, { "title", "BY AGENT" }, { "symbol", "person.2.fill" } };
    case Kind::folder: {
        // A folder line whose folder is not in the model gets an empty title.
        auto folder = std::ranges::find(m_model.folders(), line.key, &conversation::Folder::id);
        return { { "kind", "folder" }, { "key", qText(line.key) }, { "title", folder == m_model.folders().end() ? QString() : qText(folder->name) },
            { "count", static_cast<int>(line.count) }, { "collapsed", m_collapsedFolders.contains(line.key) },
            { "renaming", m_renamingFolderID == line.key } };
    }
    case Kind::agent:
        return { { "kind", "agent" }, { "key", qText(line.key) }, { "title", qText(agentCardTitle(line.key, m_agentNames)) }, { "count", static_cast<int>(line.count) },
            { "collapsed", m_collapsedAgents.contains(line.key) } };
    case Kind::row:
        break;
    }
    // Only a row gets this far, as the other kinds have returned above, so the conversation is
    // read for rows alone.
    const auto& conversation = *line.conversation;
    const auto* preview = mappedValue(m_model.previews(), conversation.id);
    const auto* agent = mappedValue(m_model.agentIDs(), conversation.id);
    const auto* turns = mappedValue(m_model.turnCounts(), conversation.id);
    auto color = conversation.colorLabel ? ChatHistoryModel::color(*conversation.colorLabel) : std::nullopt;
    // A missing preview, agent, turn count or color becomes an empty string, so the view finds the
    // same keys on every row.
    return { { "kind", "row" }, { "key", qText(conversation.id.text()) }, { "title", qText(conversation.title.value_or("Untitled")) },
        { "placeholder", qText(conversation.title.value_or("Untitled")) }, { "preview", preview ? qText(previewBesideTitle(conversation.title.value_or("Untitled"), *preview)) : QString() },
        { "agentID", agent ? qText(*agent) : QString() }, { "agentName", agent ? qText(agentCardTitle(*agent, m_agentNames)) : QString() }, { "turns", turns ? qText(turnCountText(*turns)) : QString() },
        { "stamp", qText(chatHistoryStamp(conversation.updatedAt, now)) }, { "isPinned", conversation.isPinned },
        { "color", color ? qText(std::string(*color)) : QString() }, { "indented", line.indented },
        { "selected", m_selection.selected().contains(conversation.id) }, { "renaming", m_renamingID == conversation.id } };
}

QString ChatHistoryAppViewModel::state() const
{
    // The order decides which state wins: loading hides an earlier error, and an error hides the
    // list. One folder is enough for "list", so a search without matches gives "empty" only when
    // there are no folders.
    if (m_model.isLoading())
        return "loading";
    if (m_model.loadError())
        return "error";
    if (!m_shown.empty() || !m_model.folders().empty())
        return "list";
    return "empty";
}

QString ChatHistoryAppViewModel::loadError() const { return optionalHistoryText(m_model.loadError()); }
QString ChatHistoryAppViewModel::actionError() const { return optionalHistoryText(m_model.actionError()); }

QString ChatHistoryAppViewModel::countLabel() const
{
    return qText(chatHistoryCountLabel(static_cast<std::size_t>(m_model.total()), m_shown.size(), isSearching(m_searchText.toStdString())));
}

void ChatHistoryAppViewModel::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    // A set, since many chats can share one agent and the query needs each id once.
    std::set<std::string> agents;
    for (const auto& [conversation, agent] : m_model.agentIDs())
        agents.insert(agent);
    m_model.search(chatListQuery(m_searchText.toStdString(), agents, m_agentNames));
    // Filters at once by the new text with what the model holds now; later changes reported by the
    // model rebuild the lines again.
    rebuild();
    Q_EMIT changed();
}

QString ChatHistoryAppViewModel::emptyTitle() const
{
    return m_searchText.isEmpty() ? QStringLiteral("No chats yet") : QStringLiteral("No matches for \"%1\"").arg(m_searchText);
}

bool ChatHistoryAppViewModel::allShownSelected() const
{
    return m_selection.selected().size() == m_shown.size();
}

QVariantList ChatHistoryAppViewModel::folders() const
{
    QVariantList folders;
    for (const auto& folder : m_model.folders())
        folders.push_back(QVariantMap { { "id", qText(folder.id) }, { "name", qText(folder.name) } });
    return folders;
}

void ChatHistoryAppViewModel::setNewFolderName(const QString& name)
{
    if (name == m_newFolderName)
        return;
    m_newFolderName = name;
    Q_EMIT draftsChanged();
}

QString ChatHistoryAppViewModel::renamingID() const { return m_renamingID ? qText(m_renamingID->text()) : QString(); }
QString ChatHistoryAppViewModel::renamingFolderID() const { return optionalHistoryText(m_renamingFolderID); }
QString ChatHistoryAppViewModel::deleteOneAlert() const { return m_deleteOneAlert ? qText(m_deleteOneAlert->text()) : QString(); }
QString ChatHistoryAppViewModel::deleteFolderAlert() const { return optionalHistoryText(m_deleteFolderAlert); }

QString ChatHistoryAppViewModel::deleteAlertName() const
{
    // The single-chat alert takes precedence over the folder one. The name is looked up at each
    // read, so it follows a rename and is empty once the item has left the list.
    if (m_deleteOneAlert) {
        const auto& listed = m_model.conversations();
        auto found = std::ranges::find(listed, *m_deleteOneAlert, &conversation::Conversation::id);
        return found == listed.end() ? QString() : qText(found->title.value_or("Untitled"));
    }
    if (m_deleteFolderAlert) {
        const auto& folders = m_model.folders();
        auto found = std::ranges::find_if(folders, [&](const auto& folder) { return folder.id == *m_deleteFolderAlert; });
        return found == folders.end() ? QString() : qText(found->name);
    }
    return {};
}

void ChatHistoryAppViewModel::setRenameDraft(const QString& draft)
{
    if (draft == m_renameDraft)
        return;
    m_renameDraft = draft;
    Q_EMIT draftsChanged();
}

void ChatHistoryAppViewModel::setRenameFolderDraft(const QString& draft)
{
    if (draft == m_renameFolderDraft)
        return;
    m_renameFolderDraft = draft;
    Q_EMIT draftsChanged();
}

void ChatHistoryAppViewModel::load() { m_model.load(); }

void ChatHistoryAppViewModel::toggleEditing()
{
    m_isEditing = !m_isEditing;
    // Leaving edit mode drops the selection; entering it keeps what was selected.
    if (!m_isEditing)
        m_selection.clear();
    modelChanged();
}

void ChatHistoryAppViewModel::openNewFolder()
{
    m_newFolderActive = true;
    m_newFolderName.clear();
    m_newFolderError.clear();
    Q_EMIT draftsChanged();
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::cancelNewFolder()
{
    m_newFolderActive = false;
    m_newFolderName.clear();
    m_newFolderError.clear();
    Q_EMIT draftsChanged();
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::commitNewFolder()
{
    // A blank name leaves the form open and shows no error.
    auto name = trimmedHistoryName(m_newFolderName);
    if (name.empty())
        return;
    m_model.createFolder(name, [this](Expected<void> created) {
        if (!created) {
            // The form stays open with the typed name, so it can be corrected and sent again.
            m_newFolderError = actionError();
            return Q_EMIT changed();
        }
        // Success closes and empties the form by the same steps as cancelling.
        cancelNewFolder();
    });
}

void ChatHistoryAppViewModel::startNewChat()
{
    m_center.post(std::string(chat::kWorkbenchNewChat));
}

void ChatHistoryAppViewModel::rowClicked(const QString& id)
{
    auto conversation = Uuid::parse(id.toStdString());
    if (!conversation)
        return;
    // Asks for the keys held at this moment, because the view passes only the row's id. Control
    // plays the part of the command key.
    auto held = QGuiApplication::queryKeyboardModifiers();
    m_selection.click(*conversation, { .command = held.testFlag(Qt::ControlModifier), .shift = held.testFlag(Qt::ShiftModifier) }, m_isEditing,
        m_shown);
    modelChanged();
}

void ChatHistoryAppViewModel::resume(const QString& id)
{
    auto conversation = Uuid::parse(id.toStdString());
    if (!conversation)
        return;
    // The agentId key is left out when the chat has no known agent, so a receiver has to allow for
    // its absence.
    nlohmann::json userInfo { { "conversationId", conversation->text() } };
    if (const auto* agent = mappedValue(m_model.agentIDs(), *conversation))
        userInfo["agentId"] = *agent;
    m_center.post(std::string(chat::kWorkbenchOpenSession), std::move(userInfo));
}

void ChatHistoryAppViewModel::selectAllShortcut()
{
    // Differs from selectAllShown only in the anchor, which moves to the last chat here and stays
    // put there.
    m_selection.selectAll(m_shown, ChatHistorySelection::Anchor::moveToLast);
    modelChanged();
}

void ChatHistoryAppViewModel::selectAllShown()
{
    m_selection.selectAll(m_shown, ChatHistorySelection::Anchor::keep);
    modelChanged();
}

void ChatHistoryAppViewModel::deselectAll()
{
    m_selection.clear();
    modelChanged();
}

void ChatHistoryAppViewModel::deleteKey()
{
    if (!m_selection.selected().empty())
        askBulkDelete();
}

void ChatHistoryAppViewModel::askBulkDelete()
{
    m_bulkDeleteAlert = true;
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::askDeleteOne(const QString& id)
{
    // An id that does not parse leaves the optional empty: no alert opens, and a confirm after it
    // deletes nothing.
    m_deleteOneAlert = Uuid::parse(id.toStdString());
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::askDeleteFolder(const QString& id)
{
    m_deleteFolderAlert = id.toStdString();
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::confirmBulkDelete()
{
    m_bulkDeleteAlert = false;
    // Copied before the selection is cleared, since clearing empties the set these ids come from.
    std::vector<Uuid> ids(m_selection.selected().begin(), m_selection.selected().end());
    m_selection.clear();
    m_model.deleteConversations(std::move(ids));
    modelChanged();
}

void ChatHistoryAppViewModel::confirmDeleteOne()
{
    // The exchange closes the alert before the deletion starts, and a second confirm finds no id
    // and deletes nothing.
    if (auto id = std::exchange(m_deleteOneAlert, std::nullopt))
        m_model.deleteConversation(*id);
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::confirmDeleteFolder()
{
    if (auto id = std::exchange(m_deleteFolderAlert, std::nullopt))
        m_model.deleteFolder(*id);
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::dismissAlerts()
{
    m_bulkDeleteAlert = false;
    m_deleteOneAlert.reset();
    m_deleteFolderAlert.reset();
    Q_EMIT changed();
}

void ChatHistoryAppViewModel::startRename(const QString& id)
{
    // Since the chat is known to be listed, the search below finds it and its result can be
    // dereferenced.
    auto conversation = listed(id);
    if (!conversation)
        return;
    auto found = std::ranges::find(m_model.conversations(), *conversation, &conversation::Conversation::id);
    m_renamingID = conversation;
    // A chat without a title starts with an empty draft, so the "Untitled" shown in its place is
    // not saved as a real title.
    m_renameDraft = qText(found->title.value_or(""));
    m_renameError.clear();
    Q_EMIT draftsChanged();
    // A full rebuild, not just the changed signal, because the renaming flag sits in the row's
    // map.
    modelChanged();
}

void ChatHistoryAppViewModel::commitRename()
{
    if (!m_renamingID)
        return;
    auto title = trimmedHistoryName(m_renameDraft);
    // A blank title ends the rename and keeps the old title.
    if (title.empty()) {
        m_renamingID.reset();
        m_renameError.clear();
        return modelChanged();
    }
    // The outcome may arrive after the person has moved on. If A is being saved and a rename of B
    // begins, A's answer finds B in m_renamingID and returns, so B's draft and field are left
    // alone.
    m_model.rename(*m_renamingID, title, [this, renamed = *m_renamingID](Expected<void> outcome) {
        if (m_renamingID != renamed)
            return;
        if (!outcome) {
            // The rename stays active with its draft, so the person can try again or cancel.
            m_renameError = actionError();
            return Q_EMIT changed();
        }
        m_renamingID.reset();
        m_renameDraft.clear();
        m_renameError.clear();
        Q_EMIT draftsChanged();
        modelChanged();
    });
}

void ChatHistoryAppViewModel::cancelRename()
{
    if (!m_renamingID)
        return;
    m_renamingID.reset();
    m_renameDraft.clear();
    m_renameError.clear();
    Q_EMIT draftsChanged();
    modelChanged();
}

void ChatHistoryAppViewModel::startFolderRename(const QString& id)
{
    auto folder = std::ranges::find(m_model.folders(), id.toStdString(), &conversation::Folder::id);
    // A folder that is gone by now is ignored, and a rename already running goes on.
    if (folder == m_model.folders().end())
        return;
    m_renamingFolderID = folder->id;
    m_renameFolderDraft = qText(folder->name);
    m_renameFolderError.clear();
    Q_EMIT draftsChanged();
    modelChanged();
}

void ChatHistoryAppViewModel::commitFolderRename()
{
    if (!m_renamingFolderID)
        return;
    auto name = trimmedHistoryName(m_renameFolderDraft);
    if (name.empty())
        return cancelFolderRename();
    // Guarded like the chat rename: an answer for a folder no longer being renamed is dropped.
    m_model.renameFolder(*m_renamingFolderID, name, [this, renamed = *m_renamingFolderID](Expected<void> outcome) {
        if (m_renamingFolderID != renamed)
            return;
        if (!outcome) {
            m_renameFolderError = actionError();
            return Q_EMIT changed();
        }
        m_renameFolderDraft.clear();
        cancelFolderRename();
    });
}

void ChatHistoryAppViewModel::cancelFolderRename()
{
    m_renamingFolderID.reset();
    m_renameFolderError.clear();
    modelChanged();
}

void ChatHistoryAppViewModel::togglePin(const QString& id)
{
    // A stale or unreadable id from the view does nothing, as in setColor and move.
    if (auto conversation = listed(id))
        m_model.togglePin(*conversation);
}

void ChatHistoryAppViewModel::setColor(const QString& id, const QString& color)
{
    // An empty string from the view takes the color away.
    if (auto conversation = listed(id))
        m_model.setColor(*conversation, color.isEmpty() ? std::nullopt : std::optional(color.toStdString()));
}

void ChatHistoryAppViewModel::move(const QString& id, const QString& folderID)
{
    // An empty folder id takes the chat out of its folder.
    if (auto conversation = listed(id))
        m_model.move(*conversation, folderID.isEmpty() ? std::nullopt : std::optional(folderID.toStdString()));
}

int ChatHistoryAppViewModel::dropOnFolder(const QString& dropped, const QString& folderID)
{
    auto ids = droppedConversationIDs(dropped.toStdString(), m_model.conversations());
    // Counted before the list is moved from. The result says how many chats the drop named, not
    // how many moves succeeded, since those may still be running.
    auto named = static_cast<int>(ids.size());
    moveNext(std::move(ids), folderID.toStdString());
    return named;
}

// Moves one chat at a time, each started from the completion of the one before. For a, b, c it
// moves a while b and c wait in the lambda, then b, then c, and the empty list ends the chain. The
// outcome is ignored, so one failed move does not stop the rest.
void ChatHistoryAppViewModel::moveNext(std::vector<Uuid> ids, std::optional<std::string> folderID)
{
    if (ids.empty())
        return;
    auto id = ids.front();
    ids.erase(ids.begin());
    m_model.move(id, folderID, [this, ids = std::move(ids), folderID](Expected<void>) mutable { moveNext(std::move(ids), std::move(folderID)); });
}

void ChatHistoryAppViewModel::toggleCollapsedFolder(const QString& id)
{
    auto key = id.toStdString();
    // Erase returns how many keys it removed; 0 means the folder was open, so it is collapsed now.
    if (!m_collapsedFolders.erase(key))
        m_collapsedFolders.insert(key);
    modelChanged();
}

void ChatHistoryAppViewModel::toggleCollapsedAgent(const QString& id)
{
    auto key = id.toStdString();
    // The same toggle on a set of its own, so a folder and an agent with equal keys do not affect
    // each other.
    if (!m_collapsedAgents.erase(key))
        m_collapsedAgents.insert(key);
    modelChanged();
}

QColor ChatHistoryAppViewModel::colorFor(const QString& name)
{
    return ChatHistoryViewModel::colorFor(name);
}

QColor ChatHistoryAppViewModel::avatarColor(const QString& agentID) const
{
    // Derived from the agent's id with no stored avatar choice passed in, so the same id gives the
    // same color.
    auto color = agents::AgentAvatar::forID(agentID.toStdString(), std::nullopt, 0).color();
    return QColor::fromHsvF(static_cast<float>(color.hue), static_cast<float>(color.saturation), static_cast<float>(color.brightness));
}

// Turns an id from the view into a Uuid only if it parses and the model still lists that chat; the
// row actions use it to ignore rows that have gone.
std::optional<Uuid> ChatHistoryAppViewModel::listed(const QString& id) const
{
    auto conversation = Uuid::parse(id.toStdString());
    if (!conversation || std::ranges::find(m_model.conversations(), *conversation, &conversation::Conversation::id) == m_model.conversations().end())
        return std::nullopt;
    return conversation;
}

} // namespace kiv::desktop
