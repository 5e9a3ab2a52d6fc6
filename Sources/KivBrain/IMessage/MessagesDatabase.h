#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// One incoming message of the Messages database.
struct IMessageInbound {
    std::int64_t rowID { 0 };
    std::string senderHandle;
    std::optional<std::string> text;
    std::string guid;
    std::chrono::system_clock::time_point receivedAt;
    bool operator==(const IMessageInbound&) const = default;
};

// Where the bridge reads incoming messages from.
class MessagesDatabase {
public:
    static constexpr int batchLimit = 50;
    virtual ~MessagesDatabase() = default;
    // Incoming iMessage rows after `rowID`, oldest first, at most batchLimit;
    // empty when the database cannot be read.
    virtual std::vector<IMessageInbound> readNewMessages(std::int64_t sinceRowID) = 0;
    // The highest message row of any kind; nothing when unreadable or empty.
    virtual std::optional<std::int64_t> newestRowID() = 0;
};

// The Messages database file, opened read-only for each read.
class SQLiteMessagesDatabase final : public MessagesDatabase {
public:
    explicit SQLiteMessagesDatabase(std::string path);
    // <home>/Library/Messages/chat.db
    static std::string defaultPath(const std::string& homeDirectory);

    std::vector<IMessageInbound> readNewMessages(std::int64_t sinceRowID) override;
    std::optional<std::int64_t> newestRowID() override;

private:
    std::string m_path;
};

} // namespace kiv::brain
