/*
 * Answers the embedding and tags requests of a model client over real HTTP and lets a test look
 * back at what was sent. A test registers the endpoints it needs, runs the code under test against
 * the server, then filters the recorded requests by path. Embedding replies are computed for each
 * request, while the tags reply is fixed once registered.
 */
#pragma once

#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <string>
#include <vector>

namespace kiv::memory::test {

// The local model server's embedding and tags endpoints on a real socket.
// Each embedded text gets the vector [its length in bytes, 1, 2].
struct FakeOllama {
    kiv::test::TestHttpServer server;

    // "abc" gives {3, 1, 2}, so texts of equal byte length get equal vectors.
    static std::vector<double> vectorFor(const std::string& text) { return { static_cast<double>(text.size()), 1, 2 }; }

    void serveEmbeddings()
    {
        server.handle("POST", "/api/embed", [](const kiv::test::ReceivedRequest& request) {
            auto body = nlohmann::json::parse(request.body);
            auto embeddings = nlohmann::json::array();
            // The input may be one string or an array of them; a single string still gets an
            // array, holding one vector.
            if (body["input"].is_array()) {
                for (const auto& text : body["input"])
                    embeddings.push_back(vectorFor(text.get<std::string>()));
            } else {
                embeddings.push_back(vectorFor(body["input"].get<std::string>()));
            }
            return kiv::test::ScriptedReply { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "embeddings", embeddings } }.dump() };
        });
    }

    void serveTags(const std::vector<std::string>& names)
    {
        auto models = nlohmann::json::array();
        for (const auto& name : names)
            models.push_back({ { "name", name } });
        server.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", models } }.dump() });
    }

    std::vector<kiv::test::ReceivedRequest> requestsTo(const std::string& path) const
    {
        std::vector<kiv::test::ReceivedRequest> found;
        // Only an exact match of the target counts.
        for (auto& request : server.requests()) {
            if (request.target == path)
                found.push_back(request);
        }
        return found;
    }
};

// A base URL where nothing listens.
inline constexpr const char* kServerDown = "http://127.0.0.1:1";

} // namespace kiv::memory::test
