#pragma once

// A home folder laid out as a Mac's Messages app leaves it: the Messages
// database with the columns the program reads, and the iMessage service's
// preferences as an XML property list. Header only; its users link KivSQLite.

#include "KivBase/Files.h"
#include "KivSQLite/Database.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::test {

class MessagesHome {
public:
    // `home` must exist; the Library folders are made in it.
    explicit MessagesHome(std::string home)
        : m_home(std::move(home))
    {
    }

    std::string databasePath() const { return m_home + "/Library/Messages/chat.db"; }
    std::string preferencesPath() const { return m_home + "/Library/Preferences/com.apple.imservice.iMessage.plist"; }

    // Creates the database with its two tables, empty.
    void createDatabase() const
    {
        require(base::createDirectories(m_home + "/Library/Messages"));
        auto database = open();
        require(database->execute("CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL);"
                                  "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, handle_id INTEGER,"
                                  " date INTEGER, is_from_me INTEGER DEFAULT 0, service TEXT);"));
    }

    // A message of `sender` that arrived at `at` (or was sent by the user).
    void addMessage(const std::string& text, std::chrono::system_clock::time_point at, bool fromMe = false, const std::string& sender = "+15551234567") const
    {
        auto database = open();
        auto handle = require(database->prepare("INSERT INTO handle (id) VALUES (?);"));
        handle.bind(1, sender);
        require(handle.run());
        auto handleID = database->lastInsertRowId();
        auto message = require(database->prepare("INSERT INTO message (guid, text, handle_id, date, is_from_me, service) VALUES (?, ?, ?, ?, ?, 'iMessage');"));
        message.bind(1, "guid-" + std::to_string(handleID)).bind(2, text).bind(3, handleID).bind(4, appleNanoseconds(at)).bind(5, fromMe ? 1 : 0);
        require(message.run());
    }

    // The preferences with "LoginAliases" holding `aliases`.
    void writeAliases(const std::vector<std::string>& aliases) const
    {
        std::string strings;
        for (const auto& alias : aliases)
            strings += "    <string>" + alias + "</string>\n";
        writePreferences("<dict>\n  <key>Accounts</key>\n  <dict><key>x</key><array><string>P:+10000000000</string></array></dict>\n"
                         "  <key>LoginAliases</key>\n  <array>\n" + strings + "  </array>\n</dict>");
    }

    // The preferences with `body` as the plist's top level.
    void writePreferences(const std::string& body) const
    {
        require(base::createDirectories(m_home + "/Library/Preferences"));
        require(base::writeFileAtomically(preferencesPath(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" + body + "\n</plist>\n"));
    }

    // Nanoseconds since 2001-01-01 00:00:00 UTC, as the database counts time.
    static std::int64_t appleNanoseconds(std::chrono::system_clock::time_point at)
    {
        constexpr std::int64_t referenceSeconds = 978'307'200;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count() - referenceSeconds * 1'000'000'000;
    }

private:
    std::unique_ptr<sqlite::Database> open() const
    {
        return require(sqlite::Database::open(databasePath(), { .journal = sqlite::JournalMode::keepDefault }));
    }

    template <typename T>
    static T require(Expected<T> value)
    {
        if (!value)
            throw std::runtime_error(value.error().message);
        return std::move(*value);
    }
    static void require(Expected<void> value)
    {
        if (!value)
            throw std::runtime_error(value.error().message);
    }

    std::string m_home;
};

} // namespace kiv::test
