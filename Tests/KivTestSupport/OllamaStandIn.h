#pragma once

// The local model server's /api/chat as Ollama answers it, its documented
// failures included: an HTTP status with {"error": ...}, an error line in
// place of the next frame once the reply has begun (status 200, as Ollama
// sends it), and a reply whose connection closes before its final frame.

#include "KivTestSupport/TestHttpServer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kiv::test::ollama {

// One streamed frame of a chat reply.
inline std::string chatFrame(std::string_view model, std::string_view content, bool done)
{
    nlohmann::json line = { { "model", model }, { "message", { { "role", "assistant" }, { "content", content } } }, { "done", done } };
    if (done) {
        line["done_reason"] = "stop";
        line["eval_count"] = 2;
    }
    return line.dump() + "\n";
}

// An answer that is an error from the start: 404 for a model the server
// does not have, 500 for a runner that died, 400 for a bad request.
inline ScriptedReply errorReply(int status, std::string_view message)
{
    return { status, { { "Content-Type", "application/json; charset=utf-8" } }, nlohmann::json { { "error", message } }.dump() };
}

// The pieces, then the error line where the next frame would be.
inline ScriptedReply brokenStream(std::string_view model, const std::vector<std::string>& pieces, std::string_view error)
{
    ScriptedReply reply { 200, { { "Content-Type", "application/x-ndjson" } } };
    for (const auto& piece : pieces)
        reply.chunks.push_back(HttpChunk { .bytes = chatFrame(model, piece, false) });
    reply.chunks.push_back(HttpChunk { .bytes = nlohmann::json { { "error", error } }.dump() + "\n" });
    return reply;
}

// The pieces, then the connection closes without the final frame.
inline ScriptedReply cutStream(std::string_view model, const std::vector<std::string>& pieces)
{
    ScriptedReply reply { 200, { { "Content-Type", "application/x-ndjson" } } };
    for (const auto& piece : pieces)
        reply.chunks.push_back(HttpChunk { .bytes = chatFrame(model, piece, false) });
    reply.ending = ReplyEnding::hangUp;
    return reply;
}

// The pieces and the final frame.
inline ScriptedReply wholeStream(std::string_view model, const std::vector<std::string>& pieces)
{
    ScriptedReply reply { 200, { { "Content-Type", "application/x-ndjson" } } };
    for (const auto& piece : pieces)
        reply.chunks.push_back(HttpChunk { .bytes = chatFrame(model, piece, false) });
    reply.chunks.push_back(HttpChunk { .bytes = chatFrame(model, "", true) });
    return reply;
}

// GET /api/tags listing `models`.
inline ScriptedReply tags(const std::vector<std::string>& models)
{
    nlohmann::json list = nlohmann::json::array();
    for (const auto& model : models)
        list.push_back({ { "name", model }, { "model", model } });
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", list } }.dump() };
}

} // namespace kiv::test::ollama
