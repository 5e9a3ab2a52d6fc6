/*
 * Keeps a chat transcript in one JSON file so that it can be shown again after a restart. Saving
 * turns the finished messages into a JSON list and replaces the file; loading reads that list
 * back, and the conversation's id is looked up in the same file. Attachments themselves are not
 * stored, only a line of text about them, which becomes part of the message's content on loading.
 * Failed reads and writes end in a logged warning or an empty result, not in an error for the
 * caller.
 */
#include "KivChat/ChatHistoryPersistence.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/KIVLog.h"
#include "KivBase/PlatformPaths.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>

namespace kiv::chat {
namespace {

constexpr std::string_view kLiveFolder = "/chat/live";
constexpr std::string_view kFileName = "/current.json";

// Shared by the whole process and not reset here, so closing the first window does not pass the
// transcript on to a later one.
std::atomic<bool> g_liveTranscriptClaimed { false };

// A missing id, role, content or timestamp is an error, which makes load give up the whole file.
// An id that is present but does not parse gets a random one instead, and a role other than "user"
// or "tool" counts as assistant.
Expected<ChatMessage> fromStored(const json::Value& item)
{
    auto id = KIV_TRY(json::string(item, "id"));
    auto role = KIV_TRY(json::string(item, "role"));
    auto content = KIV_TRY(json::string(item, "content"));
    auto timestamp = KIV_TRY(time::parseIso8601(KIV_TRY(json::string(item, "timestamp"))));
    auto agentName = KIV_TRY(json::optionalString(item, "agentName"));
    auto summary = KIV_TRY(json::optionalString(item, "attachmentSummary"));
    ChatMessage message;
    message.id = Uuid::parse(id).value_or(Uuid::random());
    message.role = role == "user" ? ChatMessage::Role::user
        : role == "tool"          ? ChatMessage::Role::tool
                                  : ChatMessage::Role::assistant;
    // "Look" saved with a.png comes back as "Look", a blank line and "[Attachment: a.png — not
    // restored]". The restored message carries no attachments, so the next save stores that text
    // as plain content and adds no second summary.
    message.content = summary ? (content.empty() ? *summary : content + "\n\n" + *summary) : content;
    message.timestamp = timestamp;
    message.agentName = agentName;
    return message;
}

} // namespace

std::optional<std::string> attachmentSummary(const std::optional<std::vector<Attachment>>& attachments)
{
    if (!attachments || attachments->empty())
        return std::nullopt;
    if (attachments->size() == 1)
        return "[Attachment: " + attachments->front().filename + " — not restored]";
    return fmt::format("[{} attachments — not restored]", attachments->size());
}

std::unique_ptr<ChatHistoryPersistence> ChatHistoryPersistence::open(const std::optional<std::string>& baseFolder)
{
    auto folder = baseFolder.value_or(base::PlatformPaths::dataDir()) + std::string(kLiveFolder);
    if (auto made = base::createDirectories(folder, 0700); !made) {
        base::KIVLog::warn("mkdir failed (" + made.error().message + ")", "ChatHistoryPersistence");
        return nullptr;
    }
    return std::unique_ptr<ChatHistoryPersistence>(new ChatHistoryPersistence(folder + std::string(kFileName)));
}

std::unique_ptr<ChatHistoryPersistence> ChatHistoryPersistence::openForFirstWindow(const std::optional<std::string>& baseFolder)
{
    // exchange sets the flag and returns its old value in one step, so two windows opening
    // together cannot both get the file. The claim is spent even when open then fails.
    if (g_liveTranscriptClaimed.exchange(true))
        return nullptr;
    return open(baseFolder);
}

// All or nothing: one bad entry discards the messages already read, so the caller never gets a
// transcript with holes.
std::vector<ChatMessage> ChatHistoryPersistence::load(const std::optional<std::set<std::string>>& surfaces) const
{
    // No file is the normal state of a first start, so it gives an empty list without a warning.
    if (!base::fileExists(m_filePath))
        return {};
    auto fail = [](const std::string& reason) {
        base::KIVLog::warn("load failed (" + reason + ") — starting empty", "ChatHistoryPersistence");
        return std::vector<ChatMessage> {};
    };
    auto text = base::readFile(m_filePath);
    if (!text)
        return fail(text.error().message);
    auto parsed = json::parse(*text);
    if (!parsed)
        return fail(parsed.error().message);
    if (!parsed->is_array())
        return fail("the file holds no list of messages");
    std::vector<ChatMessage> messages;
    for (const auto& item : *parsed) {
        if (!item.is_object())
            return fail("a stored message is not an object");
        auto surface = json::optionalString(item, "surface").value_or(std::nullopt);
        // With the set {"drawer"}, a message saved under "window" is skipped, while one with no
        // surface or an empty one stays.
        if (surfaces && !surfaces->empty() && surface && !surface->empty() && !surfaces->contains(*surface))
            continue;
        auto message = fromStored(item);
        if (!message)
            return fail(message.error().message);
        messages.push_back(std::move(*message));
    }
    return messages;
}

// save writes the same id into each entry, so reading the last one is enough. A file that can't be
// read gives nothing, without a warning.
std::optional<Uuid> ChatHistoryPersistence::conversationId() const
{
    if (!base::fileExists(m_filePath))
        return std::nullopt;
    auto text = base::readFile(m_filePath);
    if (!text)
        return std::nullopt;
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array() || parsed->empty() || !parsed->back().is_object())
        return std::nullopt;
    auto id = json::optionalString(parsed->back(), "conversationId").value_or(std::nullopt);
    return id ? Uuid::parse(*id) : std::nullopt;
}

void ChatHistoryPersistence::save(const std::vector<ChatMessage>& messages, const std::optional<std::string>& surface,
    const std::optional<Uuid>& conversationId) const
{
    auto list = json::Value::array();
    for (const auto& message : messages) {
        // A streaming message holds only part of its text; a later save picks it up once it has
        // finished.
        if (message.content.empty() || message.isStreaming)
            continue;
        json::Value item { { "id", message.id.text() }, { "role", rawValue(message.role) }, { "content", message.content },
            { "timestamp", time::iso8601(message.timestamp) } };
        if (message.agentName)
            item["agentName"] = *message.agentName;
        if (auto summary = attachmentSummary(message.attachments))
            item["attachmentSummary"] = *summary;
        if (surface)
            item["surface"] = *surface;
        if (conversationId)
            item["conversationId"] = conversationId->text();
        list.push_back(std::move(item));
    }
    // The atomic write keeps a crash midway from leaving half a list, which load would reject as a
    // whole.
    if (auto written = base::writeFileAtomically(m_filePath, json::dump(list, json::Layout::pretty), 0600); !written)
        base::KIVLog::warn("save failed (" + written.error().message + ")", "ChatHistoryPersistence");
}

void ChatHistoryPersistence::clear() const
{
    // The error_code overload reports failure without throwing, and a file that is already gone is
    // no error.
    std::error_code ignored;
    std::filesystem::remove(m_filePath, ignored);
}

} // namespace kiv::chat
