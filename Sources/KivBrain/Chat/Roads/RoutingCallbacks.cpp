/*
 * Holds the pieces that turn a running reply into client events: names for the log, rendering of
 * messages for the local model, and the handlers a tool loop calls. Both handler sets start from
 * progressHandlers and add their own onText. The local one stores the raw text and filters what is
 * shown, while the cloud one feeds a ShownReply. ShownReply passes pieces through a cleaner that
 * may hold text back, and a timer thread releases held text when it falls due. One mutex covers
 * the cleaner, the piece count and the showing.
 */
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"

#include "KivBrain/Chat/Prompt/AttachmentText.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Models/ImageArtifactSniffer.h"
#include "KivText/Text.h"

#include <utility>

namespace kiv::brain::chat {

// The switch has no default, so a compiler that warns about unhandled enumerators will point at a
// new tier without a name.
std::string_view tierName(TurnTier tier)
{
    switch (tier) {
    case TurnTier::local:
        return "local";
    case TurnTier::cloud:
        return "cloud";
    case TurnTier::scribe:
        return "scribe";
    case TurnTier::codingAgent:
        return "zuraziru";
    case TurnTier::unknown:
        break;
    }
    // A turn refused before routing went to no model.
    return "none";
}

// Anything other than failed or disabled is written as "200".
std::string_view statusName(TurnStatus status)
{
    switch (status) {
    case TurnStatus::failed:
        return "err";
    case TurnStatus::disabled:
        return "disabled";
    case TurnStatus::ok:
        break;
    }
    return "200";
}

void TextBuffer::append(std::string_view piece)
{
    std::lock_guard lock(m_mutex);
    m_text.append(piece);
}

// Returns a copy made under the lock, so the caller can go on using it while further pieces are
// appended.
std::string TextBuffer::text() const
{
    std::lock_guard lock(m_mutex);
    return m_text;
}

namespace {

// Gives the text that stands for one attachment. A picture that can be read also adds its data to
// images; one that can't leaves images alone and explains itself in the note. The shared note
// takes precedence over the checks by kind.
std::string attachmentNote(const ChatStreamRequestBody::Attachment& attachment, std::vector<std::string>& images)
{
    if (std::optional<std::string> note = sharedAttachmentNote(attachment))
        return *note;
    const std::string& kind = attachment.kind;
    if (kind == "image") {
        Expected<AttachedPicture> picture = attachedPicture(attachment);
        if (!picture)
            return unreadableImageNote(attachment.filename, picture.error().message);
        images.push_back(std::move(picture->dataBase64));
        return "[Image attached: " + attachment.filename + "]";
    }
    if (kind == "document")
        return documentInlineNote(attachment);
    Expected<std::string> text = attachedFileText(attachment);
    if (text)
        return "[Attached: " + attachment.filename + "]\n" + *text;
    return unreadableAttachmentNote(attachment.filename, text.error().message);
}

// The finish event goes first, and a picture found in the result follows as its own event. Failed
// calls are not searched for one.
void writeToolFinish(ConnectionWriter& writer, const std::string& toolName, bool isError, const std::string& result)
{
    writer.writeEvent(chatstreamevent::toolFinish(toolName, isError, result));
    if (isError)
        return;
    if (std::optional<nlohmann::json> artifact = ImageArtifactSniffer::sniff(toolName, result))
        writer.writeEvent(*artifact);
}

// The handlers both roads share: tool progress and loop problems.
BrainToolLoopHandlers progressHandlers(const std::shared_ptr<ConnectionWriter>& writer)
{
    // The lambdas hold the writer by shared pointer, so it lives as long as any copy of the
    // handlers.
    BrainToolLoopHandlers handlers;
    handlers.onToolStart = [writer](const std::string& toolName) { writer->writeEvent(chatstreamevent::toolStart(toolName)); };
    handlers.onToolFinish = [writer](const std::string& toolName, bool isError, const std::string& result) {
        writeToolFinish(*writer, toolName, isError, result);
    };
    handlers.onError = [writer](const std::string& message) { writer->writeEvent(chatstreamevent::error(message)); };
    return handlers;
}

} // namespace

// Writes each byte as two uppercase hex digits, the high half first: 0x3F becomes "3F". The dashes
// before bytes 4, 6, 8 and 10 give a 16-byte id the 8-4-4-4-12 form of a UUID, 36 characters long.
std::string turnIDText(const TurnID& id)
{
    static constexpr std::string_view digits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t index = 0; index < id.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += digits[id[index] >> 4];
        text += digits[id[index] & 0x0F];
    }
    return text;
}

nlohmann::json localMessage(const ChatStreamRequestBody::Message& message)
{
    std::string text = message.content.flattenedText();
    std::vector<std::string> images;
    for (const ChatStreamRequestBody::Attachment& attachment : message.attachments.value_or(std::vector<ChatStreamRequestBody::Attachment> {})) {
        std::string note = attachmentNote(attachment, images);
        // A blank line separates the parts; a message with no text starts directly with its first
        // note.
        if (!text.empty())
            text += "\n\n";
        text += note;
    }
    nlohmann::json rendered = { { "role", message.role }, { "content", std::move(text) } };
    // The key is left out when no picture was read, so a plain message has just a role and
    // content.
    if (!images.empty())
        rendered["images"] = std::move(images);
    return rendered;
}

nlohmann::json clientToolInput(std::string_view argumentsJSON)
{
    // With exceptions turned off, broken JSON yields a discarded value. That is neither object nor
    // array, so it ends as {}, as does a bare value such as 42.
    nlohmann::json parsed = nlohmann::json::parse(argumentsJSON, nullptr, false);
    if (parsed.is_object() || parsed.is_array())
        return parsed;
    return nlohmann::json::object();
}

void observeToolFinishes(BrainToolLoopHandlers& handlers, ToolFinishObserver observer)
{
    if (!observer)
        return;
    // The earlier handler is moved into the new one and runs first, so the client's event is
    // written before the observer hears of the call. An empty observer leaves the handlers as they
    // were.
    handlers.onToolFinish = [shown = std::move(handlers.onToolFinish), observer = std::move(observer)](
                                const std::string& toolName, bool isError, const std::string& result) {
        toolloop::notify(shown, toolName, isError, result);
        observer(toolName, isError, result);
    };
}

BrainToolLoopHandlers localToolLoopHandlers(
    std::shared_ptr<ConnectionWriter> writer, std::shared_ptr<TextBuffer> buffer, std::shared_ptr<ChainOfThoughtFilter> filter)
{
    BrainToolLoopHandlers handlers = progressHandlers(writer);
    // The buffer gets the piece before filtering, so its text can be longer than what the client
    // was shown.
    handlers.onText = [writer, buffer = std::move(buffer), filter = std::move(filter)](const std::string& piece) {
        buffer->append(piece);
        std::string visible = filter->consume(piece);
        if (!visible.empty())
            writer->writeEvent(chatstreamevent::token(visible));
    };
    return handlers;
}

ShownReply::ShownReply(ReplyCleaner cleaner, Show show)
    : m_cleaner(std::move(cleaner))
    , m_show(std::move(show))
{
    // The timer needs both callbacks: one tells when held text is due, the other releases it.
    // Without them no thread starts, and held text waits for a later push or flush.
    if (m_cleaner.onHeldUntil && m_cleaner.onOverdue)
        m_timer = std::jthread([this](std::stop_token stop) { releaseWhenDue(std::move(stop)); });
}

ShownReply::~ShownReply()
{
    // Asks the thread to end and wakes it from its wait; the jthread joins when it is destroyed.
    m_timer.request_stop();
    m_changed.notify_all();
}

void ShownReply::push(std::string_view piece)
{
    std::lock_guard lock(m_mutex);
    // The new count is what tells the timer to ask again for the due time. Showing happens under
    // the lock, so text from here and from the timer keeps its order.
    ++m_pieces;
    if (std::string visible = m_cleaner.push(piece); !visible.empty())
        m_show(visible);
    m_changed.notify_all();
}

void ShownReply::flush()
{
    std::lock_guard lock(m_mutex);
    if (std::string held = m_cleaner.finish(); !held.empty())
        m_show(held);
    m_changed.notify_all();
}

// Sleeps until the held text is due or a piece changes what is held.
void ShownReply::releaseWhenDue(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        // Taken under the lock before the due time is read, so a piece that arrives during the
        // wait is noticed.
        const auto seen = m_pieces;
        const auto changed = [&] { return m_pieces != seen; };
        auto due = m_cleaner.onHeldUntil();
        if (!due) {
            m_changed.wait(lock, stop, changed);
            continue;
        }
        // True means a new piece arrived, so the due time is read afresh. False means the time ran
        // out or a stop was requested, and only the first of these goes on to release text. After
        // onOverdue the due time has to move on or vanish, or the loop would come straight back
        // here.
        if (m_changed.wait_until(lock, stop, *due, changed) || stop.stop_requested())
            continue;
        if (std::string overdue = m_cleaner.onOverdue(); !overdue.empty())
            m_show(overdue);
    }
}

BrainToolLoopHandlers cloudToolLoopHandlers(std::shared_ptr<ConnectionWriter> writer, std::shared_ptr<ShownReply> reply)
{
    BrainToolLoopHandlers handlers = progressHandlers(writer);
    handlers.onText = [reply = std::move(reply)](const std::string& piece) { reply->push(piece); };
    handlers.onClientToolUse = [writer](const std::string& toolUseID, const std::string& toolName, const std::string& argumentsJSON) {
        writer->writeEvent(chatstreamevent::clientToolUse(toolUseID, toolName, clientToolInput(argumentsJSON)));
    };
    handlers.onPriorTurnsDelta = [writer](const std::vector<AnthropicBlockMessage>& turns) {
        // Turns that can't be rendered as an event are left out, and the reply goes on.
        if (Expected<nlohmann::json> event = chatstreamevent::priorTurnsDelta(turns))
            writer->writeEvent(*event);
    };
    return handlers;
}

} // namespace kiv::brain::chat
