/*
 * Clears a damaged conversation database out of the way while trying to keep its bytes.
 * healStoreFiles draws one tag and passes the database and its companion files, one by one, to
 * relocateAside, which first tries a rename and then falls back to copy and delete. Each failure
 * is logged and the work goes on with the next file, so one stuck file doesn't hold back the
 * others.
 */
#include "KivConversation/StoreHealing.h"

#include "KivConversation/ConversationLog.h"

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBase/KIVLog.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace kiv::conversation {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCompanionSuffixes[] = { "", "-wal", "-shm", "-journal" };
constexpr const char* kStraySuffixes[] = { "-wal", "-shm", "-journal", ".tmp" };
constexpr size_t kTagRandomLength = 8;

// Looks at the entry itself without following links, so a dangling symlink counts as present. A
// status that can't be read counts as present too, which keeps callers from treating an uncertain
// name as free.
bool existsAt(const fs::path& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::optional<std::string> moveInto(const fs::path& source, const fs::path& folder, const std::string& tag)
{
    auto name = source.filename().string();
    for (int counter = 0; counter < StoreHealing::kMaxNameCollisions; ++counter) {
        auto candidate = StoreHealing::recoveredName(name, tag, counter);
        auto target = folder / candidate;
        // A rename can silently replace an existing file, so a taken name must be passed over
        // before the move.
        if (existsAt(target)) {
            base::KIVLog::warn("recovery name collision at " + candidate + " — bumping suffix", kConversationLogSubsystem);
            continue;
        }
        std::error_code error;
        fs::rename(source, target, error);
        // Another name wouldn't cure a failed rename, for example one across file systems, so the
        // loop ends here and relocateAside goes on to the copy.
        if (error) {
            base::KIVLog::warn("relocate move failed (" + error.message() + ") — orphaning", kConversationLogSubsystem);
            return std::nullopt;
        }
        base::KIVLog::info("relocated " + name + " -> recovered/" + candidate, kConversationLogSubsystem);
        return target.string();
    }
    return std::nullopt;
}

// Fallback for a file that can't be renamed. The original is removed only after its copy
// succeeded, so at each moment at least one full copy exists. A path is returned only when both
// steps worked.
std::optional<std::string> orphan(const fs::path& source, const fs::path& orphans, const std::string& tag)
{
    std::error_code ignored;
    fs::create_directories(orphans, ignored);
    auto name = source.filename().string();
    for (int counter = 0; counter < StoreHealing::kMaxNameCollisions; ++counter) {
        auto candidate = StoreHealing::recoveredName(name, tag, counter);
        auto target = orphans / candidate;
        if (existsAt(target))
            continue;
        std::error_code copyError;
        std::error_code removeError;
        fs::copy_file(source, target, copyError);
        if (!copyError)
            fs::remove(source, removeError);
        if (copyError) {
            base::KIVLog::warn("could not set " + name + " aside (" + copyError.message() + "): it stays where it is, unread", kConversationLogSubsystem);
            return std::nullopt;
        }
        // The copy holds the bytes; a source that stays is never deleted
        // unsaved, and the store reads it as damaged again.
        if (removeError) {
            base::KIVLog::warn("copied " + name + " into recovered/orphans/" + candidate + " but could not move it (" + removeError.message() + ")",
                kConversationLogSubsystem);
            return std::nullopt;
        }
        base::KIVLog::info("orphaned " + name + " -> recovered/orphans/" + candidate, kConversationLogSubsystem);
        return target.string();
    }
    return std::nullopt;
}

} // namespace

bool StoreHealing::isRecoverable(const ConversationError& error) { return error.meansDamagedFile(); }

std::optional<std::string> StoreHealing::healStoreFiles(const StorePaths& paths)
{
    fs::path root = paths.directory;
    auto recovered = root / kRecoveredFolder;
    std::error_code ignored;
    fs::create_directories(recovered, ignored);
    // One tag for the whole set keeps the files recognisable as belonging together.
    auto tag = uniqueRecoveryTag();
    std::optional<std::string> database;
    for (const char* suffix : kCompanionSuffixes) {
        auto file = root / (std::string(StorePaths::kDatabaseName) + suffix);
        if (!existsAt(file))
            continue;
        auto moved = relocateAside(file.string(), recovered.string(), tag);
        // Only the new place of the database itself is the answer; what became of the companions
        // shows in the log alone.
        if (*suffix == '\0')
            database = std::move(moved);
    }
    std::error_code listError;
    // The listing isn't recursive: the store's own backups lie one level deeper, in
    // backups/conversation, and aren't touched. If the folder can't be listed, the sweep is
    // skipped and the answer stands.
    fs::directory_iterator entries(root / "backups", listError);
    if (listError)
        return database;
    for (const auto& entry : entries) {
        auto name = entry.path().filename().string();
        for (const char* suffix : kStraySuffixes) {
            if (name.ends_with(suffix)) {
                fs::remove(entry.path(), ignored);
                break;
            }
        }
    }
    return database;
}

std::optional<std::string> StoreHealing::relocateAside(const std::string& source, const std::string& recoveredDir, const std::string& tag)
{
    if (auto moved = moveInto(source, recoveredDir, tag))
        return moved;
    return orphan(source, fs::path(recoveredDir) / kOrphansFolder, tag);
}

std::string StoreHealing::uniqueRecoveryTag()
{
    // The basic form (no '-' or ':'), so the tag is safe in any file name.
    std::string text = time::iso8601(time::Clock::now(), time::Precision::milliseconds);
    std::erase(text, '-');
    std::erase(text, ':');
    return text + "-" + Uuid::random().text().substr(0, kTagRandomLength);
}

std::string StoreHealing::recoveredName(const std::string& fileName, const std::string& tag, int counter)
{
    // The split is at the last dot of the original name, before the tag with its own dot is added.
    // So conversation.db-wal becomes conversation-<tag>.db-wal, which still matches
    // conversation-<tag>.db, the pairing by name SQLite relies on. With counter 2 the stem ends in
    // -<tag>-2. A name without a dot just gets the tag at its end.
    auto dot = fileName.rfind('.');
    std::string stem = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    std::string name = stem + "-" + tag;
    if (counter > 0) {
        name += '-';
        name += std::to_string(counter);
    }
    if (dot != std::string::npos)
        name += fileName.substr(dot);
    return name;
}

} // namespace kiv::conversation
