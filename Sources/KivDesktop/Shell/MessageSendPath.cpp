/*
 * Carries a message typed in one main window either to that window's chat session or to the
 * coding-agent queue. handleSend adds a canvas snapshot where one applies, picks the route and
 * opens the drawer; the queue route starts with a block posted to the main queue and still falls
 * back to the chat when no agent is ready. The queue's answer returns through a callback that
 * knows only the chat session. The free functions build the text around the user's words: a
 * preamble about the app on screen and a list of attachment paths, with in-memory attachments
 * first written to disk.
 */
#include "KivChat/ChatViewModel.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivDesktop/Shell/MessageSendPath.h"

#include "KivAgents/ActiveAgentState.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivCanvas/CanvasStore.h"
#include "KivDesktop/Core/CodingAgentReply.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::desktop {

namespace fs = std::filesystem;

namespace {

// Far longer than the 600 seconds of kQueueTimeout, so the sweep made by a later send leaves the
// files of a recent prompt in place.
constexpr auto kAttachmentMaxAge = std::chrono::hours(24);

// A folder only this user can enter; refuses a symbolic link or another
// owner's folder in its place.
bool makePrivateFolder(const fs::path& folder)
{
    if (!base::createDirectories(folder.string(), 0700))
        return false;
    struct stat info { };
    // lstat reports on the path itself and does not follow a link, so a link to a folder fails the
    // S_ISDIR test. The owner is checked because a folder that already existed keeps its owner.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // A folder that was already there may be wider, say 0755: it is narrowed to 0700, and refused
    // only if that fails.
    return (info.st_mode & 0777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

void removeStaleFiles(const fs::path& folder)
{
    std::error_code error;
    auto cutoff = fs::file_time_type::clock::now() - kAttachmentMaxAge;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception. Subfolders are not entered.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::error_code entryError;
        if (entry.is_regular_file(entryError) && entry.last_write_time(entryError) < cutoff)
            fs::remove(entry.path(), entryError);
    }
}

bool writeNewPrivateFile(const fs::path& path, const std::string& data)
{
    // O_EXCL makes the open fail when the name is taken, so an existing file is never written
    // over; O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop goes on from the count so far. Empty data
    // skips it and leaves an empty file.
    while (written < data.size()) {
        auto n = ::write(fd, data.data() + written, data.size() - written);
        // A half-written file is removed, since the caller leaves the attachment out of the
        // prompt.
        if (n <= 0) {
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

} // namespace

std::string canvasSnapshotExtension(std::string_view mime)
{
    // The loop below would answer "jpeg" for this type.
    if (mime == "image/jpeg")
        return "jpg";
    std::string_view last;
    std::size_t start = 0;
    // "image/png" gives the pieces "image" and "png", and the last one stays. Without a further
    // slash, end becomes the size and start passes it, which ends the loop; an empty type leaves
    // no piece at all.
    while (start <= mime.size()) {
        auto end = std::min(mime.find('/', start), mime.size());
        if (end > start)
            last = mime.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? "png" : std::string(last);
}

std::string activeModulePreamble(const std::optional<std::string>& displayName, const std::optional<std::string>& appID)
{
    if (!displayName || displayName->empty())
        return {};
    // The text ends in a blank line so the user's words can follow directly. For "Notes" and
    // "app.notes" it reads: the "Notes" (id: app.notes) module open and on screen.
    std::string preamble = "[Kiv context] The user currently has the \"";
    preamble.append(*displayName).append("\"");
    if (appID)
        preamble.append(" (id: ").append(*appID).append(")");
    preamble.append(" module open and on screen.\n\n");
    return preamble;
}

std::string ccAttachmentAppendix(const std::vector<chat::Attachment>& attachments, const fs::path& folder)
{
    if (attachments.empty())
        return {};
    // A folder that cannot be made private costs only the byte attachments: references name a path
    // already and are still listed.
    bool folderReady = makePrivateFolder(folder);
    if (folderReady)
        removeStaleFiles(folder);
    std::vector<std::string> lines;
    for (const auto& attachment : attachments) {
        std::string path;
        if (const auto* reference = std::get_if<chat::Attachment::Reference>(&attachment.payload)) {
            path = reference->path;
        } else {
            if (!folderReady)
                continue;
            // The random prefix keeps two attachments both called "photo.png" apart.
            const auto& bytes = std::get<chat::Attachment::Bytes>(attachment.payload);
            // The name stays one component of the folder whatever the attachment calls itself.
            auto name = fmt::format("{}-{}", Uuid::random().text().substr(0, 8),
                attachment.filename.empty() ? std::string("attachment") : base::safeFileName(attachment.filename));
            auto file = folder / name;
            if (!writeNewPrivateFile(file, bytes.data))
                continue;
            path = file.string();
        }
        lines.push_back(fmt::format("- {}  ({}, kind: {})", path, attachment.filename, chat::rawValue(attachment.kind)));
    }
    if (lines.empty())
        return {};
    std::string appendix = fmt::format("\n\n[The user attached {} file(s). Read them from disk before responding:]\n", lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            appendix.append("\n");
        appendix.append(lines[i]);
    }
    return appendix;
}

MessageSendPath::MessageSendPath(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
}

// Posted blocks share the flag, so it outlives this object; a block that runs later reads false
// and leaves `this` alone. A plain bool is enough on one thread.
MessageSendPath::~MessageSendPath() { *m_alive = false; }

void MessageSendPath::handleSend(const std::string& text, const std::vector<chat::Attachment>& attachments)
{
    if (text.empty() && attachments.empty())
        return;
    // Added before the route is chosen, so both routes carry the snapshot.
    auto toSend = augmentedAttachments(text, attachments);
    const auto& selected = m_deps.activeAgent.selectedAgentID();
    auto agentID = selected.empty() ? std::nullopt : std::optional(selected);
    // Attachments without text go to the chat whatever the routing setting.
    if (!text.empty() && typedLineGoesToCodingAgent(m_deps.settings, m_deps.queue)) {
        // Read at send time, like the agent, so a setting changed before the block runs does not
        // alter this message.
        auto workingDirectory = m_deps.settings.stringForKey(brain::codingAgentWorkDirSettingKey);
        m_deps.mainQueue.post([this, alive = m_alive, text, toSend = std::move(toSend), agentID, workingDirectory]() mutable {
            if (*alive)
                dispatchToCodingAgent(std::move(text), std::move(toSend), std::move(agentID), std::move(workingDirectory));
        });
    } else {
        sendToChat(text, std::move(toSend), agentID);
    }
    openDrawer();
}

bool MessageSendPath::stopReply()
{
    // Without a session there is no reply to stop, and the answer is false.
    const auto& chatVM = m_deps.state.chatVM();
    return chatVM && chatVM->stopReply();
}

void MessageSendPath::sendToChat(const std::string& text, std::vector<chat::Attachment> attachments, const std::optional<std::string>& agentID)
{
    m_deps.state.chatVM()->send(text, std::move(attachments), agentID, std::nullopt, std::nullopt, std::string(kSurface));
}

void MessageSendPath::dispatchToCodingAgent(std::string text, std::vector<chat::Attachment> attachments, std::optional<std::string> agentID,
    std::optional<std::string> workingDirectory)
{
    // The route was chosen before this block was posted, so readiness is asked here as well. The
    // test comes before the user's turn is injected: the chat's own send records that turn, and it
    // would otherwise show twice.
    if (!m_deps.queue.zuraziruReady()) {
        sendToChat(text, std::move(attachments), agentID);
        return;
    }
    auto chatVM = m_deps.state.chatVM();
    // The chat shows the words as typed; the preamble and file paths go only into the prompt.
    chatVM->injectUserTurn(text, agentID, std::nullopt, std::string(kSurface), attachments);
    // Set before the job is queued, so the callback's reset can only come after it.
    chatVM->setExternalDispatchWaiting(true);
    auto prompt = activeModulePreamble(m_deps.appHost.activeAppDisplayName(), m_deps.appHost.activeAppID());
    prompt.append(text).append(ccAttachmentAppendix(attachments, m_deps.attachmentFolder));
    CodingAgentQueue::Job job { .prompt = std::move(prompt),
        .callerAgentID = std::string(kCaller),
        .conversationContext = std::nullopt,
        .workingDirectory = std::move(workingDirectory),
        .priority = 0,
        .timeout = kQueueTimeout };
    // The session is held weakly: an answer that outlives the window is
    // dropped with the quit, and never ends the session after the state it
    // reaches is gone.
    std::weak_ptr<chat::ChatViewModel> session = chatVM;
    m_deps.queue.runAndWait(std::move(job), [session](const brain::HarnessOutcome& outcome) {
        auto target = session.lock();
        if (!target)
            return;
        // The reply first: exchanges held while it was awaited go in after it.
        injectCodingAgentReply(*target, outcome, std::string(kCodingAgentName), std::string(kSurface));
        target->setExternalDispatchWaiting(false);
    });
}

void MessageSendPath::openDrawer()
{
    // An open drawer keeps its height.
    if (m_deps.state.drawerHeight() > 0 || m_deps.bridge.suppressDrawerAutoOpen())
        return;
    // With no remembered height the target is 280; a maximum of 200 would then open it at 200.
    double target = m_deps.state.lastOpenHeight() > 0 ? m_deps.state.lastOpenHeight() : kDefaultDrawerHeight;
    m_deps.state.setDrawerHeight(std::min(target, m_deps.shell.maxDrawerHeight()));
}

std::vector<chat::Attachment> MessageSendPath::augmentedAttachments(const std::string& text, std::vector<chat::Attachment> base) const
{
    if (!m_deps.settings.boolForKey(kAutoSeeCanvasKey) || text.empty())
        return base;
    // One image from the user is enough to keep the canvas out of the message.
    if (std::any_of(base.begin(), base.end(), [](const auto& attachment) { return attachment.kind == chat::Attachment::Kind::image; }))
        return base;
    const auto& canvas = m_deps.canvas;
    // Both values are dereferenced below, so a canvas lacking either adds nothing.
    if (!canvas.isDisplayingContent() || !canvas.currentImageData.get() || !canvas.currentImageMime.get())
        return base;
    const auto& data = *canvas.currentImageData.get();
    const auto& mime = *canvas.currentImageMime.get();
    chat::Attachment snapshot;
    snapshot.filename = fmt::format("canvas-current.{}", canvasSnapshotExtension(mime));
    snapshot.kind = chat::Attachment::Kind::image;
    snapshot.payload = chat::Attachment::Bytes { data, mime };
    snapshot.originalSize = static_cast<std::int64_t>(data.size());
    snapshot.wasShrunk = false;
    base.push_back(std::move(snapshot));
    return base;
}

} // namespace kiv::desktop
