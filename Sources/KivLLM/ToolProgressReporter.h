#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kiv::llm {

// Turns a running tool's progress message into one chunk of an OpenAI-style
// streamed chat completion, so a client that renders such streams shows the
// message in the reply text.
struct ToolProgressReporter {
    std::string toolName;
    // Receives the chunk as bare compact JSON, unframed; called on the
    // reporter's thread, so it must be safe on any thread.
    std::function<void(const std::string&)> sendChunk;

    // The reporter named "silent" that sends nothing.
    static const ToolProgressReporter& silent();

    // Sends nothing when the chunk cannot be serialised (a message that is
    // not valid UTF-8).
    void report(std::string_view message) const;
};

} // namespace kiv::llm
