/*
 * Collects what is wrong with the backups and the kept chat turns under the data folder into a
 * JSON array of notices, each with "file", "state", "error" and "fix". `backupNotices` reads the
 * disk on every call. `BackupNoticeReader` wraps it with a mutex and a cached copy, so frequent
 * callers do not.
 */
#include "KivBrain/Routes/BackupNotices.h"

#include "KivConversation/KeptTurns.h"
#include "KivConversation/SetAsideNotice.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreState.h"

#include <algorithm>
#include <filesystem>

namespace kiv::brain {

namespace fs = std::filesystem;

json::Value backupNotices(const std::string& dataDirectory, const std::vector<std::string>& folders)
{
    auto notices = json::Value::array();
    for (const auto& folder : folders) {
        auto state = sqlite::folderState(dataDirectory + "/" + folder);
        if (!state)
            continue;
        notices.push_back({ { "file", folder }, { "state", "folder_unusable" },
            { "error", folder + " cannot be made or written: " + state->reason + "; the backups into it stop until it can" },
            { "fix", state->fix } });
    }
    // With the error code, a missing "backups" folder gives an empty loop instead of an exception,
    // and so no notices.
    std::error_code failed;
    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(fs::path(dataDirectory) / "backups", failed)) {
        if (entry.is_directory(failed))
            made.push_back(entry.path().filename().string());
    }
    // The order of a directory iterator is unspecified; sorting keeps the notices in the same
    // order from one read to the next.
    std::ranges::sort(made);
    for (const auto& folder : made) {
        const auto shown = "backups/" + folder;
        auto why = sqlite::BackupRunner::lastFailure(dataDirectory + "/" + shown);
        if (!why)
            continue;
        notices.push_back({ { "file", shown }, { "state", "backup_failed" }, { "error", "the last backup into " + shown + " failed: " + *why },
            { "fix", "check that the disk has room and the data folder can be written; the next write tries again" } });
    }
    for (const auto& unreadable : conversation::KeptTurns::unreadableFiles(dataDirectory)) {
        const auto name = fs::path(unreadable).filename().string();
        notices.push_back({ { "file", name }, { "state", "unreadable" },
            { "error", name + " holds chat turns kept while the chat history could not take them, and could not be read (cut short or too large)" },
            { "fix", "the turns in it are not in the chat history; the file stays in the data folder for you to look into" } });
    }
    if (auto setAside = conversation::SetAsideNotice::pending(dataDirectory))
        notices.push_back({ { "file", "conversation.db" }, { "state", "set_aside" }, { "error", *setAside },
            { "fix", "restore the chats from the backup it names, or go on with the fresh file" } });
    return notices;
}

BackupNoticeReader::BackupNoticeReader(std::string dataDirectory, std::function<std::vector<std::string>()> folders)
    : m_dataDirectory(std::move(dataDirectory))
    , m_folders(std::move(folders))
    , m_notices(json::Value::array())
{
}

json::Value BackupNoticeReader::current()
{
    // Held during the read as well, so callers arriving together wait for one read instead of each
    // starting their own.
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // The first call always reads, as `m_readAt` is still empty. After that a notice may be out of
    // date by up to `kRereadAfter`, measured on a clock that changes to the system time do not
    // move.
    if (!m_readAt || now - *m_readAt >= kRereadAfter) {
        m_notices = backupNotices(m_dataDirectory, m_folders ? m_folders() : std::vector<std::string> {});
        m_readAt = now;
    }
    return m_notices;
}

} // namespace kiv::brain
