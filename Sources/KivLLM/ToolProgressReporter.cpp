/*
 * Wraps a progress message in a chat completion chunk and passes the serialised text to the
 * reporter's callback.
 */
#include "KivLLM/ToolProgressReporter.h"

#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"

#include <chrono>

namespace kiv::llm {

const ToolProgressReporter& ToolProgressReporter::silent()
{
    static const ToolProgressReporter reporter { "silent", [](const std::string&) { } };
    return reporter;
}

void ToolProgressReporter::report(std::string_view message) const
{
    const auto created = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    // The newlines set the message apart from the reply text around it, and the null finish_reason
    // tells the client that the stream goes on.
    nlohmann::json choice {
        { "index", 0 },
        { "delta", { { "content", std::string("\n").append(message).append("\n") } } },
        { "finish_reason", nullptr },
    };
    const nlohmann::json chunk {
        { "id", "progress-" + toolName },
        { "object", "chat.completion.chunk" },
        { "created", created },
        { "choices", nlohmann::json::array({ std::move(choice) }) },
    };
    auto text = json::checkedDump(chunk);
    // An empty sendChunk is allowed; calling it unchecked would throw.
    if (text && sendChunk)
        sendChunk(*text);
}

} // namespace kiv::llm
