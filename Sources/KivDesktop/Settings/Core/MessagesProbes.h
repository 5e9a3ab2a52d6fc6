#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// The home folder whose Messages installation the probes look at: the
// user's own, or the one the program was started with.
struct HomeDir {
    std::string path;

    // <home>/Library/Messages/chat.db
    std::string messagesDatabase() const { return path + "/Library/Messages/chat.db"; }
    // <home>/Library/Preferences/com.apple.imservice.iMessage.plist
    std::string iMessagePreferences() const { return path + "/Library/Preferences/com.apple.imservice.iMessage.plist"; }
};

// What the iMessage setup learns from the Messages app's own files: whether
// its database can be read, the handles the user is signed in with, and
// whether the user's test message has just arrived. Read only; every
// failure is a negative answer.
class MessagesProbes {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    // The test message counts when it arrived within this window before the query.
    static constexpr std::int64_t kTestWindowNanoseconds = 300'000'000'000;
    static constexpr std::size_t kMaxPreferencesBytes = 1024 * 1024;
    // A database another program holds locked is waited for this long.
    static constexpr int kBusyTimeoutMs = 2000;

    explicit MessagesProbes(HomeDir home, WallClock now = std::chrono::system_clock::now);

    const HomeDir& home() const { return m_home; }
    bool databaseExists() const;
    // True when the first four bytes of the database can be read.
    bool probeFullDiskAccess() const;
    // Phone-like handles first, then the others, each group in code-point
    // order, each handle once; empty when nothing is found.
    std::vector<std::string> detectiMessageHandles() const;
    // The text of the newest received message of the window that holds
    // "kiv test" in any capitals, trimmed; none when there is none, the
    // file is missing, locked or unreadable.
    std::optional<std::string> findRecentInboundTestMessage() const;

    // The handles of an XML property list's "LoginAliases", as detection
    // returns them.
    static std::vector<std::string> handlesFromPreferences(std::string_view xml);
    static bool isPhoneLike(std::string_view handle);

private:
    HomeDir m_home;
    WallClock m_now;
};

} // namespace kiv::settings
