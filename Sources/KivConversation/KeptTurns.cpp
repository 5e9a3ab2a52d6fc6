/*
 * Keeps turns that the database could not take in a JSON file and moves them into the store later.
 * Each access to the file's contents takes the lock on a separate lock file, then goes through
 * readLocked and, for a change, writeLocked, which replaces the whole list. storeInto reads under
 * the lock, releases it, writes to the store, and then has forget read the file again and drop
 * what was stored. Storing comes before dropping, so a stop in between leaves a turn in both
 * places and not in neither.
 */
#include "KivConversation/KeptTurns.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KeptFile.h"
#include "KivConversation/ConversationLog.h"
#include "KivConversation/ConversationStore.h"

#include <fmt/format.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kiv::conversation {
namespace {

constexpr int kFileVersion = 1;

// Holds the advisory lock beside the kept file while it lives.
class KeptLock {
public:
    // Blocks until the lock is free. The lock file is created at first use and stays behind when
    // the lock is released.
    static Expected<KeptLock> take(const std::string& path)
    {
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would
        // hold the lock beyond this object's life.
        base::FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd.valid())
            return std::unexpected(systemError("open", path));
        // A signal can end the wait with EINTR; the call is then repeated, and any other error is
        // returned.
        while (::flock(fd.get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return std::unexpected(systemError("flock", path));
        return KeptLock(std::move(fd));
    }

private:
    explicit KeptLock(base::FileDescriptor fd)
        : m_fd(std::move(fd))
    {
    }
    // Closing the descriptor lets the lock go.
    base::FileDescriptor m_fd;
};

nlohmann::json toJson(const KeptTurn& kept)
{
    nlohmann::json object = { { "opensConversation", kept.opensConversation }, { "turn", conversation::toJson(kept.turn) } };
    if (kept.title)
        object["title"] = *kept.title;
    return object;
}

Expected<KeptTurn> keptFromJson(const nlohmann::json& object)
{
    if (!object.is_object())
        return fail("a kept turn is not a JSON object");
    auto opens = KIV_TRY(json::boolean(object, "opensConversation"));
    auto title = KIV_TRY(json::optionalString(object, "title"));
    auto turn = KIV_TRY(json::object(object, "turn"));
    auto decoded = KIV_TRY(turnFromJson(*turn));
    return KeptTurn { opens, std::move(title), std::move(decoded) };
}

Expected<std::vector<KeptTurn>> decode(const std::string& bytes)
{
    auto document = KIV_TRY(json::parse(bytes));
    if (!document.is_object())
        return fail("the kept turns are not a JSON object");
    auto listed = KIV_TRY(json::array(document, "turns"));
    std::vector<KeptTurn> turns;
    // One bad entry fails the whole list. Skipping it would return a shorter list, and the next
    // write would make that loss permanent.
    for (const auto& entry : *listed)
        turns.push_back(KIV_TRY(keptFromJson(entry)));
    return turns;
}

} // namespace

// m_lockPath is built from m_path, so m_path must stay declared first. The lock has a file of its
// own because writeLocked may remove the kept file, and a lock on a removed file would not stop
// whoever opens a new one.
KeptTurns::KeptTurns(std::string directory)
    : m_path(directory + "/" + kFileName)
    , m_lockPath(m_path + ".lock")
{
}

// Needs the lock held. A bad file that was moved aside (keptAs is set) reads as an empty list, so
// new turns can still be kept. One that is still in place is an error, because a later write would
// replace it.
Expected<std::vector<KeptTurn>> KeptTurns::readLocked() const
{
    auto read = base::readKeptFile<std::vector<KeptTurn>>(m_path, kMaxFileBytes, decode, std::chrono::system_clock::now(), kConversationLogSubsystem);
    if (read.value)
        return std::move(*read.value);
    if (read.problem && !read.keptAs)
        return fail(fmt::format("{} could not be read ({}); move it aside and start again", m_path, *read.problem));
    return std::vector<KeptTurn> {};
}

Expected<void> KeptTurns::writeLocked(const std::vector<KeptTurn>& turns) const
{
    // An empty list is stored as no file, which lets turns and storeInto return early. A file that
    // is already gone counts as removed.
    if (turns.empty()) {
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(systemError("unlink", m_path));
        return {};
    }
    nlohmann::json listed = nlohmann::json::array();
    for (const auto& kept : turns)
        listed.push_back(toJson(kept));
    nlohmann::json document = { { "version", kFileVersion }, { "turns", std::move(listed) } };
    return base::writeFileAtomically(m_path, json::dump(document), 0600);
}

Expected<void> KeptTurns::keep(const KeptTurn& kept) const
{
    // The lock spans reading, appending and writing; without that, two programs could read the
    // same list and the second write would drop the first one's turn.
    auto lock = KIV_TRY(KeptLock::take(m_lockPath));
    auto turns = KIV_TRY(readLocked());
    turns.push_back(kept);
    return writeLocked(turns);
}

Expected<std::vector<KeptTurn>> KeptTurns::turns() const
{
    // Checked before the lock, so asking when nothing is kept neither waits nor creates a lock
    // file.
    if (!base::fileExists(m_path))
        return std::vector<KeptTurn> {};
    auto lock = KIV_TRY(KeptLock::take(m_lockPath));
    return readLocked();
}

std::set<Uuid> KeptTurns::turnIds() const
{
    std::set<Uuid> ids;
    if (auto kept = turns())
        for (const auto& entry : *kept)
            ids.insert(entry.turn.id);
    return ids;
}

ConversationResult<std::size_t> KeptTurns::storeInto(ConversationStore& store) const
{
    if (!base::fileExists(m_path))
        return 0;
    // The lambda's end releases the lock. forget opens the lock file anew, and flock treats that
    // as another holder even in the same process, so keeping the lock here would make forget wait
    // forever.
    auto turns = [&]() -> Expected<std::vector<KeptTurn>> {
        auto lock = KIV_TRY(KeptLock::take(m_lockPath));
        return readLocked();
    }();
    if (!turns)
        return std::unexpected(ConversationError::fileSystem(turns.error().message));
    if (turns->empty())
        return 0;
    // A statement on a held file waits seconds for it; the kept turns wait
    // for the next try instead.
    if (store.isHeldElsewhere())
        return std::unexpected(ConversationError::sqlite(kSQLiteBusy, heldFileReason(store.paths().dbPath)));
    std::size_t stored = 0;
    // The lambda turns a failure into a value, so the turns stored before it can still be dropped
    // from the file. The first failure ends the loop, which keeps the order.
    auto failure = [&]() -> std::optional<ConversationError> {
        for (auto& kept : *turns) {
            const auto& turn = kept.turn;
            auto existing = store.conversation(turn.conversationId);
            if (!existing)
                return existing.error();
            // A turn whose chat was deleted meanwhile goes back into a chat
            // of its own the views list, not into a row none shows.
            if (kept.opensConversation || !*existing) {
                // A turn that opens its chat brings its own title, which may be none. A later turn
                // whose chat is gone gets the recovered title, and the next turn of that chat then
                // finds it there.
                auto title = kept.opensConversation ? kept.title : std::optional<std::string>(std::string(kRecoveredChatTitle));
                if (auto made = store.upsertConversationForSync(turn.conversationId, title, turn.createdAt, turn.createdAt); !made)
                    return made.error();
            }
            if (auto appended = store.appendTurn(kept.turn); !appended)
                return appended.error();
            ++stored;
        }
        return std::nullopt;
    }();
    // With five turns kept and the fourth failing, stored is 3: the first three leave the file,
    // and then the failure is returned. If forget fails, its error is returned instead.
    if (stored > 0)
        if (auto left = forget({ turns->begin(), turns->begin() + static_cast<std::ptrdiff_t>(stored) }); !left)
            return std::unexpected(ConversationError::fileSystem(left.error().message));
    if (failure)
        return std::unexpected(*failure);
    return stored;
}

// The file as it is now, read again under its lock: others may have kept
// turns, or stored some, since it was read.
Expected<void> KeptTurns::forget(const std::vector<KeptTurn>& stored) const
{
    auto lock = KIV_TRY(KeptLock::take(m_lockPath));
    auto turns = KIV_TRY(readLocked());
    // Compares whole entries, not ids, so a turn kept again under the same id with other content
    // stays in the file.
    std::erase_if(turns, [&](const KeptTurn& kept) { return std::ranges::find(stored, kept) != stored.end(); });
    return writeLocked(turns);
}

// Must begin with kHeldReasonStart, since isHeldFileReason knows the reason by that start alone.
std::string heldFileReason(const std::string& dbPath)
{
    return std::string(kHeldReasonStart) + dbPath + "; close it there";
}

std::string keptReason(const ConversationError& error, const std::string& dbPath)
{
    if (error.writeCause() == sqlite::WriteCause::held)
        return heldFileReason(dbPath);
    // Every other cause names the file and what to do: a file that is
    // read-only or immutable is not freed by waiting.
    auto said = error.message;
    // The path is put in front only when the message does not name it already.
    if (said.find(dbPath) == std::string::npos)
        said = dbPath + " cannot be written: " + said;
    return said + "; " + error.writeFix();
}

bool isHeldFileReason(std::string_view reason) { return reason.starts_with(kHeldReasonStart); }

std::vector<std::string> KeptTurns::unreadableFiles(const std::string& directory)
{
    std::vector<std::string> found;
    std::error_code failed;
    const std::string prefix = std::string(kFileName) + ".corrupt-";
    // With the error code passed in, a directory that is missing or cannot be opened gives an
    // empty list and no exception.
    for (const auto& entry : std::filesystem::directory_iterator(directory, failed)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(prefix))
            found.push_back(entry.path().string());
    }
    // A directory is listed in no fixed order. All paths share directory and prefix, so the stamp
    // decides the sort.
    std::ranges::sort(found);
    return found;
}

std::string KeptTurns::unreadableNotice(const std::string& directory)
{
    auto files = unreadableFiles(directory);
    if (files.empty())
        return {};
    std::string listed;
    for (const auto& file : files)
        listed += (listed.empty() ? "" : ", ") + file;
    return fmt::format("Chat turns kept while the chat history could not take them are in {}, which could not be read (cut short or too large): "
                       "they are not in the chat history. The file stays there for you to look into.",
        listed);
}

} // namespace kiv::conversation
