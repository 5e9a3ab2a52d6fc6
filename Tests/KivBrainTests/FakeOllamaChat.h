#pragma once

#include "KivMemory/Vector/FallbackSentenceEmbedding.h"
#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <optional>
#include <string>

namespace kiv::brain::test {

// The local model server's /api/chat answering `content`: one streamed piece
// and the closing line when the request streams, one whole answer otherwise.
inline kiv::test::ReplyHandler ollamaChatAnswering(std::string content)
{
    return [content = std::move(content)](const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        const std::string model = body.is_object() ? body.value("model", "") : "";
        nlohmann::json message = { { "role", "assistant" }, { "content", content } };
        nlohmann::json last = { { "model", model }, { "message", message }, { "done", true }, { "eval_count", 2 } };
        if (!body.is_object() || !body.value("stream", false))
            return { 200, { { "Content-Type", "application/json" } }, last.dump() };
        last["message"]["content"] = "";
        nlohmann::json piece = { { "model", model }, { "message", message }, { "done", false } };
        return { 200, { { "Content-Type", "application/x-ndjson" } }, piece.dump() + "\n" + last.dump() + "\n" };
    };
}

// The local model server's answer to the chat request `body`: a call of
// `tool` with `arguments`, streamed when the request streams.
inline kiv::test::ScriptedReply ollamaToolCallReply(const nlohmann::json& body, const std::string& tool, const nlohmann::json& arguments)
{
    nlohmann::json call { { "function", { { "name", tool }, { "arguments", arguments } } } };
    nlohmann::json message { { "role", "assistant" }, { "content", "" }, { "tool_calls", nlohmann::json::array({ call }) } };
    nlohmann::json last = { { "model", body.value("model", "") }, { "message", message }, { "done", true }, { "eval_count", 2 } };
    if (!body.value("stream", false))
        return { 200, { { "Content-Type", "application/json" } }, last.dump() };
    nlohmann::json piece = last;
    piece["done"] = false;
    last["message"] = { { "role", "assistant" }, { "content", "" } };
    return { 200, { { "Content-Type", "application/x-ndjson" } }, piece.dump() + "\n" + last.dump() + "\n" };
}

// A local model that, while tools are offered and no tool result is in the
// conversation yet, calls `tool` with `arguments`; then answers `content`.
inline kiv::test::ReplyHandler ollamaCallingTool(std::string tool, nlohmann::json arguments, std::string content)
{
    return [tool = std::move(tool), arguments = std::move(arguments), content = std::move(content)](
               const kiv::test::ReceivedRequest& request) -> kiv::test::ScriptedReply {
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        bool offered = body.is_object() && body.contains("tools");
        bool answered = false;
        if (body.is_object() && body.contains("messages")) {
            for (const auto& message : body["messages"])
                answered = answered || message.value("role", "") == "tool";
        }
        if (!offered || answered)
            return ollamaChatAnswering(content)(request);
        return ollamaToolCallReply(body, tool, arguments);
    };
}

// The local model server's /api/embed, with the on-device fall-back
// encoder's vectors, so texts about one subject land close together.
inline kiv::test::ScriptedReply ollamaEmbedding(const kiv::test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    nlohmann::json inputs = body.is_object() ? body.value("input", nlohmann::json()) : nlohmann::json();
    if (inputs.is_string())
        inputs = nlohmann::json::array({ inputs });
    auto embeddings = nlohmann::json::array();
    for (const auto& input : inputs)
        embeddings.push_back(memory::FallbackSentenceEmbedding().embed(input.is_string() ? input.get<std::string>() : "").value_or(std::vector<double> {}));
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", embeddings } }.dump() };
}

// The system message of the last chat request the local model server received.
inline std::optional<std::string> systemPromptSent(const kiv::test::TestHttpServer& ollama)
{
    std::optional<std::string> system;
    for (const auto& request : ollama.requests()) {
        if (request.target != "/api/chat")
            continue;
        auto body = nlohmann::json::parse(request.body);
        for (const auto& message : body["messages"]) {
            if (message.value("role", "") == "system")
                system = message.value("content", "");
        }
    }
    return system;
}

} // namespace kiv::brain::test
