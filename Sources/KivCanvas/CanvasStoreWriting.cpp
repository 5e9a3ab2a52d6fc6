// Putting an artifact on the canvas: writes, write requests, 3D creations,
// the history snapshot that follows a write, and the content classifiers.

#include "KivCanvas/CanvasStore.h"

#include "KivBase/NlohmannJson.h"
#include "KivCanvas/CanvasContent.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include <filesystem>
#include <fmt/format.h>

namespace kiv::canvas {

namespace {

// saveSnapshot uses these to recognise placeholder pages that stay out of the history.
constexpr std::string_view kLoadingAnimationMarker = "kiv-loading-animation";
constexpr std::string_view kDotMarker = "class=\"dot\"";
constexpr std::string_view kCreatingMarker = "Creating";

// The request's optional text under `key`: absent and null are none; any
// other non-string makes the whole request malformed.
bool readOptionalText(const nlohmann::json& request, const char* key, std::optional<std::string>& into)
{
    auto found = request.find(key);
    if (found == request.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    into = found->get<std::string>();
    return true;
}

} // namespace

void CanvasStore::write(std::string newTitle, std::string newContent, WriteMode mode, std::optional<std::string> newAttachmentPath,
    std::optional<std::string> newMediaType)
{
    bool appending = mode == WriteMode::append;
    std::string joined;
    if (appending) {
        // Appended text follows a blank line; on an empty canvas it stands alone. "A" and "B" join
        // to four bytes, the letters and two newlines. The size limit below is applied to the
        // joined text, so a small append can still be refused once the canvas is nearly full.
        joined = content.get();
        if (!joined.empty())
            joined.append("\n\n");
        joined.append(newContent);
    }
    auto& shown = appending ? joined : newContent;
    if (refusesContent(shown.size(), "a write"))
        return;
    newAttachmentPath = keptAttachmentPath(std::move(newAttachmentPath));
    title.set(std::move(newTitle));
    content.set(std::move(shown));
    // A replacing write takes over both values, clearing them when none are given. An append
    // without a usable path keeps the attachment already there, and its media type argument is
    // then ignored.
    if (!appending || newAttachmentPath) {
        attachmentPath.assign(std::move(newAttachmentPath));
        mediaType.assign(std::move(newMediaType));
    }
    finishWrite();
}

std::optional<std::string> CanvasStore::keptAttachmentPath(std::optional<std::string> path) const
{
    // Absent and absolute paths pass through; whether the file exists is not checked.
    // "shots/a.png" is logged and dropped.
    if (!path || std::filesystem::path(*path).is_absolute())
        return path;
    log(fmt::format("[CanvasStore] ignored the attachment path \"{}\": only an absolute path names a file", *path));
    return std::nullopt;
}

void CanvasStore::finishWrite()
{
    // The caller has set title, content, attachment and media type by now, and saveSnapshot reads
    // them from the store. The notification goes last, so its observers find the finished state.
    refreshCurrentImage(content.get());
    isLoading.set(false);
    saveSnapshot(m_activeAgentID);
    present();
    postDidWrite();
}

void CanvasStore::present()
{
    userDismissed.set(false);
    isPresented.set(true);
}

void CanvasStore::postDidWrite() const
{
    if (m_center)
        m_center->post(std::string(didWriteContentNotification));
}

void CanvasStore::listenForWriteRequests(MainQueue& mainQueue)
{
    if (!m_center)
        return;
    // The write runs in a task of its own, after the posting code returned.
    m_writeRequests = m_center->addObserver(std::string(writeContentNotification),
        [queue = &mainQueue, liveness = std::weak_ptr(m_liveness)](const notify::Notification& notification) {
            // The task holds its own copy of the request and a weak reference to the liveness
            // record, so it can outlast the store. The queue is held by plain pointer and must
            // outlive the observer.
            queue->post([liveness, request = notification.object] {
                auto alive = liveness.lock();
                if (!alive)
                    return;
                // Held during the whole handling, so code that clears `store` under the same mutex
                // waits until the write is done.
                std::lock_guard lock(alive->mutex);
                if (alive->store)
                    alive->store->handleWriteRequest(request);
            });
        });
}

void CanvasStore::handleWriteRequest(const nlohmann::json& request)
{
    auto requestedTitle = request.is_object() ? request.find("title") : request.end();
    auto requestedContent = request.is_object() ? request.find("content") : request.end();
    std::optional<std::string> requestedPath;
    std::optional<std::string> requestedType;
    // The order matters: each iterator is dereferenced after its comparison with end(). Nothing on
    // the canvas changes until the whole request has passed, so a number as "mediaType" rejects a
    // request with good title and content.
    bool wellFormed = request.is_object() && requestedTitle != request.end() && requestedTitle->is_string()
        && requestedContent != request.end() && requestedContent->is_string()
        && readOptionalText(request, "attachmentPath", requestedPath) && readOptionalText(request, "mediaType", requestedType);
    if (!wellFormed) {
        log("[CanvasStore] ignored a write request: it needs text values for \"title\" and \"content\"");
        return;
    }
    if (refusesContent(requestedContent->get_ref<const std::string&>().size(), "a write request"))
        return;
    title.set(requestedTitle->get<std::string>());
    content.set(requestedContent->get<std::string>());
    attachmentPath.assign(keptAttachmentPath(std::move(requestedPath)));
    mediaType.assign(std::move(requestedType));
    finishWrite();
}

void CanvasStore::set3DCreation(std::string id, std::string creationMediaType, std::string newTitle)
{
    title.set(std::move(newTitle));
    content.set("");
    current3DCreationID.assign(std::move(id));
    current3DMediaType.assign(std::move(creationMediaType));
    present();
    postDidWrite();
}

void CanvasStore::saveSnapshot(std::optional<std::string> agentID)
{
    auto trimmed = text::trimmedWhitespace(content.get());
    if (trimmed.empty())
        return;
    const auto& shown = content.get();
    if (shown.find(kLoadingAnimationMarker) != std::string::npos)
        return;
    // Both marks must be present; a finished page that merely contains the word "Creating" is
    // still saved.
    if (shown.find(kDotMarker) != std::string::npos && shown.find(kCreatingMarker) != std::string::npos)
        return;
    if (isNativeWorkspaceMediaType(mediaType.get()))
        return;
    auto hash = contentHash(shown);
    // Compared with the last hash alone: contents A, B, A give three entries, while A, A gives
    // one, even if the title changed in between.
    if (hash == m_lastSnapshotHash)
        return;
    m_lastSnapshotHash = std::move(hash);

    CanvasHistoryEntry entry;
    entry.title = title.get();
    entry.content = shown;
    entry.timestamp = now();
    entry.agentID = std::move(agentID);
    entry.attachmentPath = attachmentPath.get();
    entry.mediaType = mediaType.get();
    // Taken out here, past the early returns, so a skipped snapshot leaves the prompt for the next
    // entry that is recorded.
    entry.prompt = std::exchange(pendingPrompt, std::nullopt);
    recordEntry(std::move(entry));
}

void CanvasStore::refreshCurrentImage(std::string_view text)
{
    auto image = extractEmbeddedImage(text, kMaxDecodedImageBytes);
    // Text without a usable image clears both values, so bytes and type from earlier content do
    // not linger.
    if (!image) {
        currentImageData.assign(std::nullopt);
        currentImageMime.assign(std::nullopt);
        return;
    }
    currentImageData.assign(std::move(image->bytes));
    currentImageMime.assign(std::move(image->mimeType));
}

bool CanvasStore::looksLikeHTML() const
{
    // The namespace is needed: unqualified, the name would find this member function and not the
    // free one.
    return canvas::looksLikeHTML(content.get());
}

std::optional<std::string> CanvasStore::videoReferenceURL() const
{
    return canvas::videoReferenceURL(content.get());
}

} // namespace kiv::canvas
