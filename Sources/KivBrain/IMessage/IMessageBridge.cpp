#include "KivBrain/IMessage/IMessageBridge.h"

#include "KivBrain/Host/ConsoleLine.h"
#include "KivText/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>

namespace kiv::brain {

namespace {

constexpr std::size_t kNationalNumberLength = 10;
constexpr std::size_t kNorthAmericanLength = 11;


std::string escapedForScript(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (char character : text) {
        if (character == '\\' || character == '"')
            escaped += '\\';
        escaped += character;
    }
    return escaped;
}

// Keeps "+" and the characters Unicode calls numeric, in order.
std::string numericCharacters(std::string_view text)
{
    std::string kept;
    int32_t offset = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        int32_t start = offset;
        UChar32 codePoint = 0;
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint == '+' || (codePoint >= 0 && u_getNumericValue(codePoint) != U_NO_NUMERIC_VALUE))
            kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    return kept;
}

} // namespace

bool BridgeToolPolicy::allows(ToolCapability capability)
{
    switch (capability) {
    case ToolCapability::recallsMemory:
    case ToolCapability::looksUp:
    case ToolCapability::makesContent:
        return true;
    case ToolCapability::unclassified:
    case ToolCapability::readsUserData:
    case ToolCapability::actsOnDesktop:
    case ToolCapability::runsPrograms:
    case ToolCapability::startsAgents:
    case ToolCapability::sendsMessages:
    case ToolCapability::changesSettings:
        break;
    }
    return false;
}

IMessageBridge::IMessageBridge(Options options)
    : m_options(std::move(options))
{
}

IMessageBridge::~IMessageBridge()
{
    stop();
}

bool IMessageBridge::isEnabled() const
{
    return m_options.settings.boolForKey(enabledKey);
}

void IMessageBridge::start(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::make_shared<const Handler>(std::move(handler));
    if (m_running)
        return;
    if (!isEnabled()) {
        consoleLine("[iMessage] disabled in UserDefaults — not starting");
        return;
    }
    m_running = true;
    m_pollThread = std::jthread([this](std::stop_token stop) { pollLoop(stop); });
    consoleLine("[iMessage] bridge started (poll " + std::to_string(pollInterval.count()) + "s)");
}

void IMessageBridge::stop()
{
    std::jthread ending;
    {
        std::lock_guard lock(m_mutex);
        ending = std::move(m_pollThread);
        m_running = false;
    }
    // Joined outside the lock: a poll in progress may still read the handler.
    if (ending.joinable()) {
        ending.request_stop();
        ending.join();
    }
}

bool IMessageBridge::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void IMessageBridge::pollLoop(std::stop_token stop)
{
    std::mutex waitMutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        pollOnce();
        std::unique_lock lock(waitMutex);
        wake.wait_for(lock, stop, pollInterval, [] { return false; });
    }
}

std::set<std::string> IMessageBridge::allowlist() const
{
    std::set<std::string> allowed;
    for (const auto& entry : m_options.settings.stringArrayForKey(allowlistKey).value_or(std::vector<std::string>()))
        allowed.insert(normalizeHandle(entry));
    return allowed;
}

std::optional<std::int64_t> IMessageBridge::storedLastSeenRowID() const
{
    if (!m_options.settings.objectForKey(lastSeenRowIDKey))
        return std::nullopt;
    return m_options.settings.integerForKey(lastSeenRowIDKey);
}

std::int64_t IMessageBridge::lastSeenRowID() const
{
    return storedLastSeenRowID().value_or(0);
}

void IMessageBridge::setLastSeenRowID(std::int64_t rowID)
{
    auto stored = m_options.settings.setInteger(lastSeenRowIDKey, rowID);
    if (!stored)
        consoleLine("[iMessage] could not store the read position: " + stored.error().message);
}

void IMessageBridge::pollOnce()
{
    std::lock_guard pollLock(m_pollMutex);
    if (!isEnabled())
        return;
    auto allowed = allowlist();
    if (allowed.empty())
        return;
    auto position = storedLastSeenRowID();
    if (!position) {
        // A first start answers from now on, never the whole history.
        if (auto newest = m_options.database->newestRowID())
            setLastSeenRowID(*newest);
        else
            setLastSeenRowID(0);
        return;
    }
    auto messages = m_options.database->readNewMessages(*position);
    if (messages.empty())
        return;
    std::int64_t highest = *position;
    for (const auto& message : messages) {
        highest = std::max(highest, message.rowID);
        processMessage(message, allowed);
    }
    setLastSeenRowID(highest);
}

void IMessageBridge::processMessage(const IMessageInbound& message, const std::set<std::string>& allowed)
{
    if (!message.text || message.text->empty())
        return;
    auto sender = normalizeHandle(message.senderHandle);
    if (!allowed.contains(sender)) {
        consoleLine("[iMessage] drop from non-allowlist " + sender);
        return;
    }
    consoleLine("[iMessage] inbound from " + sender + ": " + text::characterPrefix(*message.text, logPreviewCharacters) + "…");
    std::shared_ptr<const Handler> handler;
    {
        std::lock_guard lock(m_mutex);
        handler = m_handler;
    }
    if (!handler || !*handler)
        return;
    auto reply = (*handler)(message, BridgeToolPolicy {});
    if (reply && !reply->empty())
        send(*reply, message.senderHandle);
}

std::string IMessageBridge::normalizeHandle(std::string_view handle)
{
    auto trimmed = text::trimmedWhitespace(handle);
    if (trimmed.find('@') != std::string::npos)
        return text::lowercased(trimmed);
    auto digits = numericCharacters(trimmed);
    if (digits.starts_with('+'))
        return digits;
    auto length = text::characterCount(digits);
    if (length == kNationalNumberLength)
        return "+1" + digits;
    if (length == kNorthAmericanLength && digits.starts_with('1'))
        return "+" + digits;
    return digits;
}

std::string IMessageBridge::sendScript(std::string_view text, std::string_view handle)
{
    return "tell application \"Messages\"\n"
           "    set targetService to 1st service whose service type = iMessage\n"
           "    set targetBuddy to buddy \""
        + escapedForScript(handle)
        + "\" of targetService\n"
          "    send \""
        + escapedForScript(text)
        + "\" to targetBuddy\n"
          "end tell\n";
}

void IMessageBridge::send(const std::string& text, const std::string& handle)
{
    auto result = m_options.scripts->run(sendScript(text, handle));
    if (result.launchError) {
        consoleLine("[iMessage] osascript launch failed: " + *result.launchError);
        return;
    }
    if (result.exitStatus != 0) {
        auto error = text::isValidUtf8(result.standardError) ? result.standardError : std::string("?");
        consoleLine("[iMessage] send failed: " + text::characterPrefix(error, sendErrorCharacters));
    }
}

} // namespace kiv::brain
