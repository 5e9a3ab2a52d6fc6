// Keeping the history: versioned changes, replacing and deleting entries,
// the creations folders, and one canvas per agent.

#include "KivCanvas/CanvasStore.h"

#include "KivText/Text.h"

#include <algorithm>

namespace kiv::canvas {

std::optional<CanvasModification> CanvasStore::modify(std::string newContent, std::string changeNote)
{
    if (text::trimmedWhitespace(content.get()).empty())
        return std::nullopt;
    if (refusesContent(newContent.size(), "a change"))
        return std::nullopt;
    // The front entry is taken as the parent. Entries without a version count as version 1: after
    // such an entry, or with an empty history, the change becomes version 2 with parentVersion 1;
    // after version 4 it becomes 5.
    const CanvasHistoryEntry* latest = historyEntries->empty() ? nullptr : &historyEntries->front();
    std::int64_t parentVersion = latest ? latest->version.value_or(1) : 1;

    CanvasHistoryEntry entry;
    entry.timestamp = now();
    entry.title = title.get();
    // Copied, not moved, because newContent is still needed for the canvas below.
    entry.content = newContent;
    entry.agentID = m_activeAgentID;
    entry.notes = std::move(changeNote);
    entry.state = CreationState::draft;
    entry.version = parentVersion + 1;
    if (latest)
        entry.parentId = latest->id.text();
    // Taken out of the store so that the next entry does not carry the same prompt again.
    entry.prompt = std::exchange(pendingPrompt, std::nullopt);

    content.set(std::move(newContent));
    isLoading.set(false);
    present();

    // Remembering this content's hash makes a later saveSnapshot of the same text return early
    // instead of adding a second entry.
    m_lastSnapshotHash = contentHash(entry.content);
    insertEntry(entry);
    if (artifactIndexer)
        artifactIndexer(historyEntries->front());
    return CanvasModification { entry.id, *entry.version, parentVersion };
}

// Swaps in the entry with the same id, in memory and then on disk. An unknown id changes neither.
void CanvasStore::updateEntry(const CanvasHistoryEntry& entry)
{
    const auto& entries = historyEntries.get();
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& candidate) { return candidate.id == entry.id; });
    if (found == entries.end())
        return;
    // The index, unlike the const iterator, can be used on the mutable list that change() hands
    // over.
    auto position = static_cast<std::size_t>(found - entries.begin());
    historyEntries.change([&](auto& changed) { changed[position] = entry; });
    persist([entry](const CanvasPersistence& persistence) { return persistence.writeEntry(entry); });
}

void CanvasStore::deleteHistoryEntry(const Uuid& id)
{
    historyEntries.change([&id](auto& entries) { std::erase_if(entries, [&](const auto& entry) { return entry.id == id; }); });
    persist([id](const CanvasPersistence& persistence) { return persistence.deleteEntry(id); });
}

void CanvasStore::clearHistory()
{
    historyEntries.set({});
    persist([](const CanvasPersistence& persistence) { return persistence.deleteAllEntries(); });
}

CreationsFolder CanvasStore::createFolder(std::string name)
{
    CreationsFolder folder { Uuid::random().text(), std::move(name), now() };
    auto folders = creationsFolders.get();
    folders.push_back(folder);
    creationsFolders.set(std::move(folders));
    persistFolders();
    return folder;
}

void CanvasStore::renameFolder(const std::string& id, std::string name)
{
    // Works on a copy and sets it back whole, so an unknown id returns with no change and nothing
    // written.
    auto folders = creationsFolders.get();
    auto found = std::find_if(folders.begin(), folders.end(), [&](const auto& folder) { return folder.id == id; });
    if (found == folders.end())
        return;
    found->name = std::move(name);
    creationsFolders.set(std::move(folders));
    persistFolders();
}

// Removes the folder but keeps its entries, which become unfiled.
void CanvasStore::deleteFolder(const std::string& id)
{
    auto folders = creationsFolders.get();
    std::erase_if(folders, [&](const auto& folder) { return folder.id == id; });
    creationsFolders.set(std::move(folders));

    // Copies of the entries that changed, taken after the reset, so just these are rewritten on
    // disk.
    std::vector<CanvasHistoryEntry> unfiled;
    historyEntries.change([&](auto& entries) {
        for (auto& entry : entries) {
            if (entry.folderID != id)
                continue;
            entry.folderID.reset();
            unfiled.push_back(entry);
        }
    });
    persist([folders = creationsFolders.get(), unfiled = std::move(unfiled)](const CanvasPersistence& persistence) -> Expected<void> {
        KIV_TRY(persistence.writeFolders(folders));
        for (const auto& entry : unfiled)
            KIV_TRY(persistence.writeEntry(entry));
        return {};
    });
}

void CanvasStore::switchAgent(std::string agentID)
{
    // Must come first: stashing reads the active agent and the canvas fields, which still belong
    // to the agent being left. Switching to the agent already shown also works, since its canvas
    // is stashed here and found again right after.
    stashActiveAgentCanvas();
    auto saved = std::find_if(m_agentSnapshots.begin(), m_agentSnapshots.end(), [&](const auto& pair) { return pair.first == agentID; });
    std::optional<AgentCanvas> canvas;
    // Taken out of the list before the size check, so the returning agent's canvas neither counts
    // towards the limit nor can be dropped by it.
    if (saved != m_agentSnapshots.end()) {
        canvas = std::move(saved->second);
        m_agentSnapshots.erase(saved);
    }
    // The agent shown now is the most recent one, so it is never the one dropped.
    if (m_agentSnapshots.size() > kMaxAgentCanvases)
        m_agentSnapshots.erase(m_agentSnapshots.begin());
    m_activeAgentID = std::move(agentID);
    showAgentCanvas(std::move(canvas));
}

void CanvasStore::stashActiveAgentCanvas()
{
    if (!m_activeAgentID)
        return;
    // Removing the old copy and adding the new one at the end keeps the list in order of last use,
    // with the front as the one to drop. It also leaves no copy for an agent whose canvas is now
    // empty.
    std::erase_if(m_agentSnapshots, [&](const auto& saved) { return saved.first == *m_activeAgentID; });
    if (content->empty())
        return;
    m_agentSnapshots.emplace_back(*m_activeAgentID,
        AgentCanvas { title.get(), content.get(), attachmentPath.get(), mediaType.get(), currentImageData.get(), currentImageMime.get(),
            current3DCreationID.get(), current3DMediaType.get() });
}

void CanvasStore::showAgentCanvas(std::optional<AgentCanvas> canvas)
{
    if (!canvas) {
        title.set("Untitled");
        content.set("");
        return;
    }
    title.set(std::move(canvas->title));
    content.set(std::move(canvas->content));
    attachmentPath.assign(std::move(canvas->attachmentPath));
    mediaType.assign(std::move(canvas->mediaType));
    currentImageData.assign(std::move(canvas->imageData));
    currentImageMime.assign(std::move(canvas->imageMime));
    current3DCreationID.assign(std::move(canvas->creationID));
    current3DMediaType.assign(std::move(canvas->creationMediaType));
}

std::optional<std::pair<std::string, std::string>> CanvasStore::captureState() const
{
    if (content->empty())
        return std::nullopt;
    return std::pair { title.get(), content.get() };
}

void CanvasStore::restoreState(std::string newTitle, std::string newContent, std::optional<std::string> newAttachmentPath,
    std::optional<std::string> newMediaType)
{
    // Checked before the first setter, so a refused restore leaves the canvas as it was.
    if (refusesContent(newContent.size(), "a restore"))
        return;
    newAttachmentPath = keptAttachmentPath(std::move(newAttachmentPath));
    title.set(std::move(newTitle));
    content.set(std::move(newContent));
    attachmentPath.assign(std::move(newAttachmentPath));
    mediaType.assign(std::move(newMediaType));
    // Runs after content is set, since the image is extracted from that text. Unlike finishWrite,
    // a restore takes no snapshot.
    refreshCurrentImage(content.get());
    present();
}

} // namespace kiv::canvas
