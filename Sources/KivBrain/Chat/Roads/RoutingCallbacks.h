#pragma once

#include "KivBrain/Chat/Roads/ChainOfThoughtFilter.h"
#include "KivBrain/Chat/Wire/ChatConnectionWriter.h"
#include "KivBrain/Chat/Wire/ChatStreamRequestBody.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Tools/ToolLoop.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::brain::chat {

// Who answered a turn.
enum class TurnTier {
    unknown,
    local,
    cloud,
    scribe,
    codingAgent,
};

enum class TurnStatus {
    ok,
    failed,
    // The agent the turn asked for is switched off.
    disabled,
};

// As the turn's closing log line writes them: "?", "local", "cloud",
// "scribe", "zuraziru"; "200", "err", "disabled".
std::string_view tierName(TurnTier tier);
std::string_view statusName(TurnStatus status);

// What the turn handler learns about a routed turn. The caller sets `tier`
// (and `routedModel`) before handing the turn to a road; a road writes only
// `status`, `cause` and `tokens`.
struct CallStats {
    TurnTier tier { TurnTier::unknown };
    TurnStatus status { TurnStatus::ok };
    std::optional<std::string> routedModel {};
    std::int64_t tokens { 0 };
    // What ended a failed turn, in the words the client was given.
    std::optional<std::string> cause {};
    // What else the turn's one line tells: another agent or model took the
    // turn, a tool it called failed. The default log has no other line of it.
    std::vector<std::string> notes {};
};

// The complete raw reply of a turn as the model streamed it, before any
// filtering. Callbacks append from the model's and the tools' threads.
class TextBuffer {
public:
    void append(std::string_view piece);
    std::string text() const;

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

// One reply's cleaner, fed the reply piece by piece: each piece gives the
// text to show now, and `finish` gives what it held back to see more. Empty
// handlers show every piece unchanged.
struct ReplyCleaner {
    using TimePoint = std::chrono::steady_clock::time_point;

    std::function<std::string(std::string_view piece)> onPiece {};
    std::function<std::string()> onEnd {};
    // When the text held now must show though no piece follows it (nothing
    // while none is held), and that text once it is due. Left empty, held
    // text waits for the next piece or the end.
    std::function<std::optional<TimePoint>()> onHeldUntil {};
    std::function<std::string()> onOverdue {};

    std::string push(std::string_view piece) const { return onPiece ? onPiece(piece) : std::string(piece); }
    std::string finish() const { return onEnd ? onEnd() : std::string(); }
};

// One reply shown through its cleaner: each piece's visible text goes to
// `show` at once, and text the cleaner holds goes when it comes due, from a
// thread of this reply's own that wakes then, so a model that pauses
// mid-sentence does not hold it back until it goes on. Every show runs under
// one lock, in the reply's order; none comes after the object is gone.
class ShownReply {
public:
    using Show = std::function<void(const std::string& text)>;

    ShownReply(ReplyCleaner cleaner, Show show);
    ~ShownReply();
    ShownReply(const ShownReply&) = delete;
    ShownReply& operator=(const ShownReply&) = delete;

    void push(std::string_view piece);
    // Shows everything held now; more pieces may follow.
    void flush();

private:
    void releaseWhenDue(std::stop_token stop);

    ReplyCleaner m_cleaner;
    Show m_show;
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::uint64_t m_pieces { 0 };
    // Declared last: joined before what it reads goes.
    std::jthread m_timer;
};

// Makes a fresh cleaner for each cloud reply; left empty, no cleaner is
// installed and replies show as they come.
using ReplyFilter = std::function<ReplyCleaner()>;

inline ReplyCleaner makeReplyCleaner(const ReplyFilter& filter)
{
    return filter ? filter() : ReplyCleaner {};
}

// The canonical upper-case text of a turn id, as "done" events carry it.
std::string turnIDText(const TurnID& id);

// One chat message of the local model's API: {"role", "content"} plus
// "images" when an image attachment carried a picture. Attachments become notes
// appended to the message's text.
nlohmann::json localMessage(const ChatStreamRequestBody::Message& message);

// The "input" of a client "tool_use" event: the argument text when it is a
// JSON object or array, else the empty object.
nlohmann::json clientToolInput(std::string_view argumentsJSON);

// The local road's handlers: text is kept whole in `buffer` and shown through
// `filter`; tool and error reports become events. The client-tool and
// prior-turns members stay empty.
BrainToolLoopHandlers localToolLoopHandlers(
    std::shared_ptr<ConnectionWriter> writer, std::shared_ptr<TextBuffer> buffer, std::shared_ptr<ChainOfThoughtFilter> filter);

// Told of each tool call a turn's loop finished, its refusals included.
using ToolFinishObserver = std::function<void(const std::string& toolName, bool isError, const std::string& result)>;

// `handlers` with `observer` told of each finished call too, after the
// handler already there; an empty observer changes nothing.
void observeToolFinishes(BrainToolLoopHandlers& handlers, ToolFinishObserver observer);

// The cloud road's handlers: text is shown through `replyFilter`; calls of
// the client's tools and the turns added before them go to the client.
BrainToolLoopHandlers cloudToolLoopHandlers(std::shared_ptr<ConnectionWriter> writer, std::shared_ptr<ShownReply> reply);

} // namespace kiv::brain::chat
