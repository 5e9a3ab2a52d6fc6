/*
 * Adapts the two tool loop classes to the function types the cloud and local roads call. Each
 * factory returns callables that hold no state: a run checks the services its request points to,
 * builds a loop on the stack from them and passes the request's fields on. A missing service comes
 * back as an error in the Expected result, so the road sees a failed run and no loop starts.
 */
#include "KivBrain/Chat/Roads/ToolLoopWiring.h"

#include "KivBrain/Chat/Prompt/AttachmentBlockBuilder.h"
#include "KivBrain/Tools/BrainToolLoop.h"
#include "KivBrain/Tools/OllamaToolLoop.h"

namespace kiv::brain::chat {

namespace {

std::string missingService(std::string_view what)
{
    return "The tool loop was started without " + std::string(what) + "; the chat road must hand it over.";
}

// One block message comes out for each request message, in the same order and under the same role.
std::vector<AnthropicBlockMessage> blockMessages(const std::vector<ChatStreamRequestBody::Message>& messages)
{
    std::vector<AnthropicBlockMessage> converted;
    converted.reserve(messages.size());
    for (const ChatStreamRequestBody::Message& message : messages)
        converted.push_back(AnthropicBlockMessage { message.role, attachmentblockbuilder::build(message) });
    return converted;
}

} // namespace

CloudToolLoop standardCloudToolLoop()
{
    return [](const AnthropicClient& client, const CloudToolLoopRequest& request,
               const BrainToolLoopHandlers& handlers) -> Expected<BrainToolLoopUsage> {
        if (!request.dispatcher)
            return fail(missingService("a tool dispatcher"));
        BrainToolLoop loop { client, *request.dispatcher, request.hopLimit, request.immunePublisher };
        return loop.run(request.model, request.system, blockMessages(request.messages), request.tools, request.firstHopToolChoice,
            request.clientToolNames, handlers, request.stop);
    };
}

LocalToolLoop standardLocalToolLoop()
{
    return LocalToolLoop {
        .modelSupportsTools = [](std::string_view model) { return OllamaToolLoop::modelSupportsTools(model); },
        .run = [](const LocalToolLoopRequest& request, const BrainToolLoopHandlers& handlers) -> Expected<BrainToolLoopUsage> {
            // All four pointers are tested before the first is dereferenced, and the one text
            // names them all, whichever is null.
            if (!request.ollama || !request.dispatcher || !request.log || !request.traffic)
                return fail(missingService("a model client, a tool dispatcher, a log and a traffic counter"));
            OllamaToolLoop loop { *request.ollama, *request.dispatcher, request.hopLimit, *request.log, *request.traffic };
            return loop.run(request.model, request.systemPrompt, request.messages, request.tools, handlers, request.maxTokens, request.stop);
        },
    };
}

} // namespace kiv::brain::chat
