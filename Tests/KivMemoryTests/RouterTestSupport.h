/*
 * Wires index, model access, health and log together so a router test can start from one object.
 * The resolver always offers one model, the query sends its calls to the fake server, and the army
 * is built on both. Tests then check the outcome through the collected log lines and the prompts
 * the server received.
 */
#pragma once

// A memory router over a real vectors.db (embedded on device, the local
// model server's embedding endpoint being absent) and the real librarian
// army, whose model calls go to a fake Ollama on a real socket.

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivMemory/Vector/LocalEmbedding.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "IndexOnDisk.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::memory::test {

// Every line the workers write: "[subsystem] message", or the message alone
// for a plain trace.
struct LogLines {
    // The mutex and the lines are shared pointers, so every sink writes to the same list and stays
    // valid even if it outlives this object.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> lines = std::make_shared<std::vector<std::string>>();

    ArmyLogSink sink() const
    {
        // Copies the two pointers instead of capturing this; the lock lets workers on several
        // threads write at once.
        return [mutex = mutex, lines = lines](ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
            std::lock_guard lock(*mutex);
            KIV_GCC_STRING_CONCAT_BEGIN
            lines->push_back(level == ArmyLogLevel::plain ? std::string(message) : "[" + std::string(subsystem) + "] " + std::string(message));
            KIV_GCC_STRING_CONCAT_END
        };
    }

    // Counts matching lines, not occurrences: a line holding the text twice counts once.
    std::size_t count(std::string_view text) const
    {
        std::lock_guard lock(*mutex);
        return static_cast<std::size_t>(std::ranges::count_if(*lines, [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
};

// The order of the members matters. The query's initializer uses the server, the bridge and the
// log, so these come first, and the army, built from the members above it, comes last and is
// destroyed first.
struct RouterFixture {
    IndexOnDisk disk;
    MemoryIndexPorts ports { *disk.index };
    kiv::test::TestHttpServer ollama;
    llm::LLMBridgeRegistry bridge;
    LogLines log;
    WorkerModelResolver resolver { [] { return std::optional<std::vector<std::string>>(std::vector<std::string> { "qwen2.5:7b" }); } };
    WorkerModelQuery query { { ollama.baseUrl(), &bridge, {}, log.sink() } };
    MemoryHealth health;
    std::unique_ptr<ZuVUraz> army;

    RouterFixture()
    {
        ZuVUraz::Services services { ports, resolver, query, health, defaults::UserDefaults(disk.dir.file("settings.json")) };
        // The log has to be set before the army is constructed, which is why the army is a pointer
        // filled in here rather than a direct member.
        services.log = log.sink();
        army = std::make_unique<ZuVUraz>(std::move(services));
    }

    MemoryRouter::Services services()
    {
        MemoryRouter::Services made { *disk.index, *army };
        made.log = log.sink();
        return made;
    }

    // Requests to other endpoints are skipped. A body without a prompt still adds an empty string,
    // so the size equals the number of generate calls.
    std::vector<std::string> generatePrompts() const
    {
        std::vector<std::string> prompts;
        for (const auto& request : ollama.requests()) {
            if (request.target == "/api/generate")
                prompts.push_back(nlohmann::json::parse(request.body).value("prompt", ""));
        }
        return prompts;
    }
};

// A base URL where nothing listens.
inline constexpr const char* kServerDownURL = "http://127.0.0.1:1";

inline kiv::test::ScriptedReply ollamaGenerateReply(const std::string& response)
{
    // Building the body through the JSON library escapes quotes and newlines in the given text.
    return { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "response", response }, { "done", true } }.dump() };
}

} // namespace kiv::memory::test
