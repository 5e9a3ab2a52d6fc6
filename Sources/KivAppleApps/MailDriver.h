#pragma once

#include "KivAppleApps/AppleScriptRunner.h"
#include "KivBase/Time.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::appleapps {

// The user's mail through the Mail app. A message is named by its
// mailbox's name and its id, as the listings give them.
class MailDriver {
public:
    static constexpr std::string_view appName = "Mail";
    // However many messages match, a listing converts no more than this.
    static constexpr int maxListedMessages = 200;
    static constexpr std::string_view bodyOpening = "<KIV-EMAIL-BODY>";
    static constexpr std::string_view bodyClosing = "</KIV-EMAIL-BODY>";

    struct MessageSummary {
        std::string id;
        std::string subject;
        std::string sender;
        std::optional<time::TimePoint> dateReceived;
        bool isRead { false };
        std::string mailbox;
        // Empty when the mailbox belongs to no account.
        std::string account;
        bool operator==(const MessageSummary&) const = default;
    };

    struct Message {
        std::string id;
        std::string subject;
        std::string sender;
        std::vector<std::string> recipients;
        std::vector<std::string> cc;
        std::vector<std::string> bcc;
        std::optional<time::TimePoint> dateReceived;
        std::optional<time::TimePoint> dateSent;
        // The content between the body markers, the markers included.
        std::string body;
        bool isRead { false };
        std::string mailbox;
        std::string account;
        std::vector<std::string> attachments;
    };

    struct Mailbox {
        std::string name;
        std::string account;
        std::int64_t unreadCount { 0 };
        bool operator==(const Mailbox&) const = default;
    };

    struct ComposeRequest {
        std::vector<std::string> to;
        std::vector<std::string> cc;
        std::vector<std::string> bcc;
        std::string subject;
        std::string body;
        // Paths of the files to attach.
        std::vector<std::string> attachments;
        // Mail's default account when absent.
        std::optional<std::string> fromAccount;
    };

    // Whether a new message, reply or forward goes out at once or opens for
    // the user to review.
    enum class Delivery { review, send };
    enum class ReplyTo { sender, everyone };
    enum class OnRead { markRead, leaveStatus };

    explicit MailDriver(std::shared_ptr<ScriptRunner> runner);

    AppleExpected<std::vector<std::string>> listAccounts();
    AppleExpected<std::vector<Mailbox>> listMailboxes(const std::optional<std::string>& account);
    AppleExpected<std::vector<MessageSummary>> unread(const std::string& mailbox, int limit);
    AppleExpected<std::vector<MessageSummary>> search(const std::string& query, const std::optional<std::string>& mailbox, int limit);
    AppleExpected<Message> read(const std::string& id, const std::string& mailbox, OnRead onRead);
    AppleExpected<void> markRead(const std::string& id, const std::string& mailbox, bool read);
    AppleExpected<void> flag(const std::string& id, const std::string& mailbox, bool flagged);
    AppleExpected<void> deleteMessage(const std::string& id, const std::string& mailbox);
    AppleExpected<void> move(const std::string& id, const std::string& fromMailbox, const std::string& toMailbox, const std::optional<std::string>& account);
    AppleExpected<void> compose(const ComposeRequest& request, Delivery delivery);
    AppleExpected<void> reply(const std::string& id, const std::string& mailbox, const std::string& body, ReplyTo replyTo, Delivery delivery);
    AppleExpected<void> forward(const std::string& id, const std::string& mailbox, const std::vector<std::string>& to, const std::string& note, Delivery delivery);

    bool canRunScripts() const { return m_runner->canRunScripts(); }

    static std::string listAccountsScript();
    static std::string listMailboxesScript(const std::optional<std::string>& account);
    static std::string unreadScript(const std::string& mailbox, int limit);
    static std::string searchScript(const std::string& query, const std::optional<std::string>& mailbox, int limit);
    static std::string readScript(const std::string& id, const std::string& mailbox, OnRead onRead);
    static std::string markReadScript(const std::string& id, const std::string& mailbox, bool read);
    static std::string flagScript(const std::string& id, const std::string& mailbox, bool flagged);
    static std::string deleteScript(const std::string& id, const std::string& mailbox);
    static std::string moveScript(const std::string& id, const std::string& fromMailbox, const std::string& toMailbox, const std::optional<std::string>& account);
    static std::string composeScript(const ComposeRequest& request, Delivery delivery);
    static std::string replyScript(const std::string& id, const std::string& mailbox, const std::string& body, ReplyTo replyTo, Delivery delivery);
    static std::string forwardScript(const std::string& id, const std::string& mailbox, const std::vector<std::string>& to, const std::string& note, Delivery delivery);

    static std::vector<std::string> parseAccounts(std::string_view text);
    static std::vector<Mailbox> parseMailboxes(const ScriptRows& rows);
    static std::vector<MessageSummary> parseSummaries(const ScriptRows& rows);
    static AppleExpected<Message> parseMessage(const ScriptRows& rows);
    // A date as the scripts write it: with a zone, or local wall-clock time
    // without one; nothing for any other text.
    static std::optional<time::TimePoint> parseDate(std::string_view text);

private:
    AppleExpected<void> runIgnoringAnswer(const std::string& script);

    std::shared_ptr<ScriptRunner> m_runner;
    std::mutex m_serial;
};

} // namespace kiv::appleapps
