/*
 * Sets up the client for the local Ollama server and hands what it learns to the gateway's health
 * route. The constructor wires the manager to two hook slots that are looked up when an event
 * arrives, then wraps the chat model list in a refreshed value. offerRoutes gives the health route
 * closures that share ownership of that value and of the manager.
 */
#include "KivBrain/Assembly/ModelAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivBrain/Tools/OllamaToolLoop.h"
#include "KivLLM/LLMBridgeRegistry.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace {

std::vector<LocalModelInfo> localChatModels(OllamaManager& ollama)
{
    std::vector<LocalModelInfo> models;
    // A model entry without one of these keys still counts, with an empty string in that field.
    for (const auto& model : ollama.availableModelsPayload())
        models.push_back({ model.value("id", ""), model.value("name", ""), model.value("tier", "") });
    return models;
}

} // namespace

ModelAssembly::ModelAssembly(BrainShared& shared)
    : capabilities(std::make_unique<OllamaCapability>(shared.settings, *shared.log))
    , traffic(std::make_unique<OllamaTraffic>())
    , llmBridge(std::make_unique<llm::LLMBridgeRegistry>())
{
    OllamaManagerOptions ollamaOptions;
    ollamaOptions.settings = shared.settings;
    ollamaOptions.log = shared.log;
    ollamaOptions.diagnosticsDirectory = shared.layout.data;
    // The manager gets a plain pointer, so capabilities has to exist before it and outlast its
    // use; the initializer list has made it by now.
    ollamaOptions.capabilities = capabilities.get();
    ollamaOptions.immunePublisher = shared.immunePublisher();
    // The slot is shared and read at each call, so a hook filled in after construction is found,
    // and an empty slot does nothing.
    ollamaOptions.onServerUp = [slot = serverUp] {
        if (auto hook = slot->get())
            hook();
    };
    ollamaOptions.onModelsChanged = [slot = modelsChanged] {
        if (auto hook = slot->get())
            hook();
    };
    ollama = std::make_shared<OllamaManager>(shared.endpoints.ollamaBaseURL, std::move(ollamaOptions));

    healthLocalModels = std::make_shared<LatestValue<std::vector<LocalModelInfo>>>([server = ollama] { return localChatModels(*server); });
}

ModelAssembly::~ModelAssembly() = default;

void ModelAssembly::announceLocalModels(BrainLog& log) const
{
    if (!ollama->isRunning())
        return;
    auto models = ollama->fetchModels();
    // "Ollama detected at …" has told the person already.
    log.emit(Severity::debug, fmt::format("[Ollama] running with {} models available", models.size()));
}

void ModelAssembly::offerRoutes(GatewayServices& services) const
{
    services.health.availableLocalModels = [localModels = healthLocalModels] { return localModels->get(); };
    // Read after the model list, whose probe finds what answers there.
    services.health.localModelServer = [server = ollama]() -> json::Value {
        auto impostor = server->notOllamaMessage();
        // No message gives an empty object, the sign that there is nothing to report.
        if (!impostor)
            return json::Value::object();
        return { { "error", *impostor }, { "fix", "Stop what serves at " + server->baseURL() + " so that Ollama can have its port, then start Ollama." } };
    };
}

} // namespace kiv::brain
