#pragma once

// A live memory for the lab's tests: a memory index over a real vectors.db
// in a temporary folder with the on-device encoder (no model server here),
// its change feed, the lab's folders beside it, and a stand-in for the local
// model server that speaks Ollama's /api/tags and /api/chat.

#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivMemoryLab/LabLayout.h"
#include "KivMemoryLab/MemorySampling.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include "KivBase/NlohmannJson.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kiv::memorylab::test {

struct LiveMemory {
    kiv::test::TempDir dir;
    memory::VectorStore store { memory::VectorStore::pathUnder(dir.path()) };
    memory::LocalEmbedding embedding { memory::LocalEmbedding::Options {} };
    std::unique_ptr<memory::MemoryIndex> index;
    std::unique_ptr<memory::MemorySyncFeed> feed;
    LabLayout layout { dir.file("Kiv") };

    LiveMemory()
    {
        memory::MemoryIndex::Options options;
        options.store = &store;
        options.encoder = memory::MemoryEncoder::of(embedding);
        options.refreshInterval = std::chrono::hours(1);
        index = std::make_unique<memory::MemoryIndex>(std::move(options));
        index->initialize();
        index->ensureLoaded();
        feed = std::make_unique<memory::MemorySyncFeed>(store, [this] { return index->allEntries(); });
    }

    LabMemory lab() { return { *feed, *index }; }

    std::int64_t remember(const std::string& text, const std::string& category = "fact")
    {
        auto id = index->add(text, category, "conversation", 0.8, time::Clock::now());
        EXPECT_TRUE(id.has_value()) << text;
        return id.value_or(0);
    }
};

// The names in a folder, sorted; none when it does not exist.
inline std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    std::ranges::sort(names);
    return names;
}

inline nlohmann::json tagsBody()
{
    return { { "models", nlohmann::json::array({ { { "name", "llama3.1:8b" } } }) } };
}

// The local model server's answer to a non-streamed chat request.
inline kiv::test::ScriptedReply chatReply(const std::string& content)
{
    nlohmann::json body { { "model", "llama3.1:8b" }, { "message", { { "role", "assistant" }, { "content", content } } }, { "done", true } };
    return { 200, { { "Content-Type", "application/json" } }, body.dump() };
}

// A stand-in whose model list answers 200.
inline void answerTags(kiv::test::TestHttpServer& ollama)
{
    ollama.reply("GET", "/api/tags", { 200, { { "Content-Type", "application/json" } }, tagsBody().dump() });
}

// The user message of a chat request.
inline std::string userMessageOf(const kiv::test::ReceivedRequest& request)
{
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("messages"))
        return "";
    for (const auto& message : body["messages"]) {
        if (message.value("role", "") == "user")
            return message.value("content", "");
    }
    return "";
}

} // namespace kiv::memorylab::test
