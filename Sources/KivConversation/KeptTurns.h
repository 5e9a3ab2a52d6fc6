#pragma once

#include "KivBase/Error.h"
#include "KivConversation/ConversationError.h"
#include "KivConversation/ConversationRecords.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::conversation {

class ConversationStore;

// SQLite's primary result code of a file another connection holds.
inline constexpr int kSQLiteBusy = 5;

// Why a turn is kept instead of stored, in the words the views show: a held
// file's, or a damaged file's or full disk's cause with its fix.
inline constexpr std::string_view kHeldReasonStart = "another program holds ";
std::string heldFileReason(const std::string& dbPath);
std::string keptReason(const ConversationError& error, const std::string& dbPath);
// Whether a reason is a held file's, which the file's release ends.
bool isHeldFileReason(std::string_view reason);

// A turn the conversation file could not take when it was made, with the
// conversation it opens when it is the first of its chat.
struct KeptTurn {
    bool opensConversation { false };
    std::optional<std::string> title;
    Turn turn;

    friend bool operator==(const KeptTurn&, const KeptTurn&) = default;
};

// The turns waiting for conversation.db, in a file of their own beside it:
// each is on disk before `keep` answers, so a quit, a crash or a kill loses
// none, and they are stored in the order they were kept. Every store opened
// on the folder, in this program or another, shares the file; an advisory
// lock beside it lets one of them at it at a time.
class KeptTurns {
public:
    static constexpr const char* kFileName = "conversation-kept.json";
    static constexpr std::size_t kMaxFileBytes = 64 * 1024 * 1024;
    // The title of the chat a kept turn goes into when its own was deleted.
    static constexpr std::string_view kRecoveredChatTitle = "Recovered chat";

    // Kept-turns files that could not be read and were kept aside under
    // "<name>.corrupt-<stamp>" in `directory`, oldest first, and the words
    // that name them (empty when there are none).
    static std::vector<std::string> unreadableFiles(const std::string& directory);
    static std::string unreadableNotice(const std::string& directory);

    explicit KeptTurns(std::string directory);

    const std::string& path() const { return m_path; }

    // Adds the turn after those already kept and flushes the file to disk.
    Expected<void> keep(const KeptTurn& kept) const;
    // The kept turns, oldest first; none when the file is missing.
    Expected<std::vector<KeptTurn>> turns() const;
    // The ids of the kept turns; none when the file cannot be read.
    std::set<Uuid> turnIds() const;
    // Stores the kept turns into `store` in their order, the file shrinking
    // to those not stored yet. Storing one twice keeps it once: a turn is
    // replaced by its id and a conversation already made is left as it is,
    // so a stop between the store and the file costs nothing. The file's
    // lock is not held while the store writes, so a turn kept meanwhile, here
    // or by another program, stays behind those stored. Answers how many were
    // stored, or the failure that stopped them.
    ConversationResult<std::size_t> storeInto(ConversationStore& store) const;

private:
    Expected<std::vector<KeptTurn>> readLocked() const;
    Expected<void> writeLocked(const std::vector<KeptTurn>& turns) const;
    // Takes the turns stored out of the file.
    Expected<void> forget(const std::vector<KeptTurn>& stored) const;

    std::string m_path;
    std::string m_lockPath;
};

} // namespace kiv::conversation
