#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Subscription.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivCanvas/CanvasHistoryEntry.h"
#include "KivCanvas/CanvasLog.h"
#include "KivCanvas/CanvasPersistence.h"
#include "KivCanvas/CanvasProperty.h"
#include "KivCanvas/CanvasRecords.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::canvas {

using CanvasEntryHook = std::function<void(const CanvasHistoryEntry&)>;

enum class WriteMode {
    replace,
    // Joins the new text to what is shown with one blank line.
    append,
};

// What `modify` made: the new entry's id, its version and the version it
// was derived from.
struct CanvasModification {
    Uuid id;
    std::int64_t version { 0 };
    std::int64_t parentVersion { 0 };
};

// The state of the one shared canvas: what is shown and how, the creative
// stage and its timeline, the live SVG stream, the recorded history and the
// folders it is filed in. Bound to one thread (the program's main queue):
// every member is used there and observers are told there; the disk writes
// each operation causes run on the store's disk worker, in order. The memory
// change stands whatever the disk does; a failed write is logged, and told to
// the caller that asked for the writes of its own change (writesOf).
class CanvasStore;

// The disk writes one change of the store made, each with its own outcome.
class [[nodiscard]] DiskWrites {
public:
    // Waits for each of them (on a thread other than the store's): the
    // first that failed, naming the file, its cause and the fix, or why the
    // history is kept in memory only.
    [[nodiscard]] Expected<void> kept() const;

private:
    friend class CanvasStore;
    std::vector<std::shared_future<Expected<void>>> m_writes;
    std::optional<Error> m_unkept;
};

class CanvasStore {
public:
    static constexpr std::array<std::string_view, 5> stageNames { "", "Structure", "Color & Surface", "Detail", "Polish" };
    static constexpr std::size_t historyCap = 100;

    // Posted by any part of the program with a string map ("title",
    // "content", optional "attachmentPath" and "mediaType") as its object.
    static constexpr std::string_view writeContentNotification = "ai.qavo.canvas.writeContent";
    // Posted by the store after each write, write request and 3D creation.
    static constexpr std::string_view didWriteContentNotification = "ai.qavo.canvas.didWriteContent";

    // Limits on what callers hand in; larger inputs are refused with a log
    // line and change nothing.
    static constexpr std::size_t kMaxContentBytes = 16 * 1024 * 1024;
    static constexpr std::size_t kMaxDecodedImageBytes = 32 * 1024 * 1024;
    static constexpr std::size_t kMaxSVGFragmentBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxAgentCanvases = 50;

    // The page a live SVG stream is shown in; the empty container is the
    // placeholder the current fragment goes into.
    static constexpr std::string_view streamPage = "<!DOCTYPE html>\n"
                                                   "<html><head><meta charset=\"utf-8\"><style>\n"
                                                   "html,body{margin:0;padding:0;background:transparent;}\n"
                                                   "#svg-container{width:100vw;height:100vh;display:flex;align-items:center;justify-content:"
                                                   "center;}\n"
                                                   "#svg-container svg{max-width:100%;max-height:100%;}\n"
                                                   "</style></head>\n"
                                                   "<body><div id=\"svg-container\"></div></body></html>";
    static constexpr std::string_view streamPlaceholder = "<div id=\"svg-container\"></div>";

    struct Options {
        CanvasPersistence::Options persistence {};
        // Where the after-write notice goes and write requests come from,
        // the program's own centre; absent, the store announces nothing and
        // takes no write requests.
        notify::NotificationCenter* center { nullptr };
        // The thread the store lives on. A store opened on a directory
        // listens for write requests only when it has one; it must outlive
        // the store.
        MainQueue* mainQueue { nullptr };
    };

    // A store in memory only.
    CanvasStore();
    // A store whose history and folders live under `directory` (the
    // program's data folder). When the files cannot be prepared it logs why
    // and runs in memory only.
    explicit CanvasStore(const std::string& directory);
    CanvasStore(const std::string& directory, Options options);
    ~CanvasStore();
    CanvasStore(const CanvasStore&) = delete;
    CanvasStore& operator=(const CanvasStore&) = delete;

    template <typename T>
    using Settable = CanvasProperty<T, PropertyAccess::anyCaller>;
    template <typename T>
    using StoreSet = CanvasProperty<T, PropertyAccess::storeOnly>;

    // Assigning "" clears the image, attachment, media type and 3D fields.
    Settable<std::string> content;
    Settable<std::string> title { "Untitled" };
    Settable<bool> isPresented { false };
    Settable<bool> userDismissed { false };
    Settable<bool> isFullScreen { false };
    StoreSet<std::optional<std::string>> currentImageData;
    StoreSet<std::optional<std::string>> currentImageMime;
    StoreSet<std::optional<std::string>> attachmentPath;
    StoreSet<std::optional<std::string>> mediaType;
    StoreSet<std::optional<std::string>> current3DCreationID;
    StoreSet<std::optional<std::string>> current3DMediaType;
    // Newest first, at most `historyCap` after every insertion.
    Settable<std::vector<CanvasHistoryEntry>> historyEntries;
    Settable<bool> isLoading { false };
    Settable<bool> showHistoryPopover { false };
    Settable<std::optional<Uuid>> fireworksToken;
    Settable<bool> isStreaming { false };
    Settable<std::int64_t> currentStage { 0 };
    Settable<std::string> currentStageName;
    Settable<std::vector<ProcessTimelineFrame>> processTimeline;
    Settable<std::vector<CreationsFolder>> creationsFolders;
    Settable<std::optional<std::string>> streamingSVGFragment;
    Settable<std::optional<std::string>> streamingHTMLWrapper;

    // The prompt the next recorded entry takes over.
    std::optional<std::string> pendingPrompt;
    // Called with each newly recorded entry; installed by the brain's tools.
    CanvasEntryHook artifactIndexer;
    // Called with each newly recorded entry whose media type is not an image.
    CanvasEntryHook creationsHook;

    // Presented, not dismissed, and something other than blanks on show.
    bool isDisplayingContent() const;
    static bool isNativeWorkspaceMediaType(const std::optional<std::string>& type);

    bool hasPersistence() const { return m_persistence != nullptr; }
    // Disk changes run on a worker of the store's, in the order the store
    // made them; this returns once those made so far are done (for a caller
    // about to read the files).
    void flushDiskWrites();
    // Runs `change` on the store's thread and hands back the disk writes it
    // made, for a caller that acknowledges a change only once it is on
    // disk: those writes' outcomes and no other's.
    [[nodiscard]] DiskWrites writesOf(const std::function<void()>& change);

    // --- writing and display ---

    // Shows an artifact, records it when the snapshot rules allow, presents
    // the canvas and posts the after-write notice. An attachment path is
    // kept only when it is absolute; appending without one keeps the
    // attachment and media type on show.
    void write(std::string newTitle, std::string newContent, WriteMode mode = WriteMode::replace,
        std::optional<std::string> newAttachmentPath = std::nullopt, std::optional<std::string> newMediaType = std::nullopt);
    // Shows a 3D creation by id; records nothing.
    void set3DCreation(std::string id, std::string creationMediaType, std::string newTitle);
    // Records the canvas on show unless it is blank, a loading placeholder,
    // a 3D-workspace item or the content recorded last.
    void saveSnapshot(std::optional<std::string> agentID);
    // The content is (or holds) an HTML page.
    bool looksLikeHTML() const;
    // The content is nothing but the address of a video file.
    std::optional<std::string> videoReferenceURL() const;

    // --- creative stages and the live SVG stream ---

    static std::string stageName(std::int64_t stage);
    void writeStage(std::string newTitle, std::string stageContent, std::int64_t stage);
    void resetCreativeProcess();
    // Starts (or starts over) a live SVG stream with its first fragment.
    void streamInlineSVGStart(std::string newTitle, std::string fragment);
    // The SVG so far; replaces the previous fragment. Ignored without a stream.
    void streamInlineSVG(std::string fragment);
    void finalizeInlineSVG(std::string newTitle, std::string finalContent);
    // Ends the stream and keeps the partial drawing on show, unrecorded.
    void clearInlineSVGStream();
    bool isStreamingInlineSVG() const;

    // --- versions, history and folders ---

    // Replaces the content with a new draft version of the newest entry.
    // Nothing when the canvas shows nothing.
    std::optional<CanvasModification> modify(std::string newContent, std::string changeNote);
    void updateEntry(const CanvasHistoryEntry& entry);
    void deleteHistoryEntry(const Uuid& id);
    void clearHistory();
    CreationsFolder createFolder(std::string name);
    void renameFolder(const std::string& id, std::string name);
    // Removes the folder and unfiles its entries, which stay in history.
    void deleteFolder(const std::string& id);

    // --- agent canvases ---

    // Puts the shown canvas away under the active agent and shows the
    // given agent's, with its attachment, media type, image and 3D fields.
    void switchAgent(std::string agentID);
    std::optional<std::string> currentAgentID() const { return m_activeAgentID; }
    std::optional<std::pair<std::string, std::string>> captureState() const;
    void restoreState(std::string newTitle, std::string newContent, std::optional<std::string> newAttachmentPath,
        std::optional<std::string> newMediaType);

    // Records a new artifact: in front of the history, the oldest beyond the
    // cap evicted, its file written and the evicted files deleted, then the
    // indexer and (for media other than images) the creations hook.
    void recordEntry(CanvasHistoryEntry entry);

private:
    // An agent's canvas while another agent's is on show.
    struct AgentCanvas {
        std::string title;
        std::string content;
        std::optional<std::string> attachmentPath;
        std::optional<std::string> mediaType;
        std::optional<std::string> imageData;
        std::optional<std::string> imageMime;
        std::optional<std::string> creationID;
        std::optional<std::string> creationMediaType;
    };
    // Lets a queued write request find out whether its store still exists;
    // the store's destructor waits for a running one.
    struct Liveness {
        std::mutex mutex;
        CanvasStore* store { nullptr };
    };

    using PersistBody = std::function<Expected<void>(const CanvasPersistence&)>;

    void applyContentRule();
    void openDirectory(const std::string& directory, Options options);
    void loadHistory();
    void loadFolders();
    // In front of the history, capped, and on disk; no hooks.
    void insertEntry(const CanvasHistoryEntry& entry);
    // The text compared to spot a recording of what was recorded last:
    // blanks around the content do not count.
    static std::string contentHash(std::string_view shown);
    // Removes the entries beyond the cap; returns them oldest first.
    std::vector<CanvasHistoryEntry> capHistory();
    // Every disk change goes through here, after the day's first backup;
    // `body` runs on the disk worker and must own what it writes.
    void persist(PersistBody body);
    static PersistBody persistInsertedEntry(CanvasHistoryEntry entry, std::vector<CanvasHistoryEntry> evicted);
    void log(std::string_view line) const;
    time::TimePoint now() const;
    bool refusesContent(std::size_t bytes, std::string_view operation) const;
    void listenForWriteRequests(MainQueue& mainQueue);
    void handleWriteRequest(const nlohmann::json& request);
    // The steps every write shares after the fields are set.
    void finishWrite();
    void present();
    void postDidWrite() const;
    void refreshCurrentImage(std::string_view text);
    std::optional<std::string> keptAttachmentPath(std::optional<std::string> path) const;
    bool refusesFragment(std::size_t bytes) const;
    void showStreamFragment(std::string fragment);
    void persistFolders();
    void stashActiveAgentCanvas();
    void showAgentCanvas(std::optional<AgentCanvas> canvas);

    // Agent whose canvas is on show, the others' saved canvases, and the
    // hash of the last recorded content: memory only.
    std::optional<std::string> m_activeAgentID;
    // Least recently shown first.
    std::vector<std::pair<std::string, AgentCanvas>> m_agentSnapshots;
    std::string m_lastSnapshotHash;
    std::unique_ptr<CanvasPersistence> m_persistence;
    // Why the history lives in memory only, when its files could not be prepared.
    std::string m_unkeptBecause;
    // The folder the history's entries are written in, as a refused write names it.
    std::string m_entriesDir;
    // The writes of the change a caller of writesOf runs, while it runs.
    DiskWrites* m_collecting { nullptr };
    // After the persistence, so it stops first.
    std::unique_ptr<ThreadMainQueue> m_diskWorker;
    CanvasLog m_log { standardErrorLog() };
    notify::NotificationCenter* m_center { nullptr };
    std::shared_ptr<Liveness> m_liveness { std::make_shared<Liveness>() };
    Subscription m_writeRequests;
};

} // namespace kiv::canvas
