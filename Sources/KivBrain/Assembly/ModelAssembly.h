#pragma once

#include "KivBrain/HookSlot.h"

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/LatestValue.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <functional>
#include <memory>
#include <vector>

namespace kiv::llm {
class LLMBridgeRegistry;
}

namespace kiv::brain {

class OllamaCapability;
class OllamaManager;
class OllamaTraffic;

// The model clients: the local model server and what it can do, the calls
// to it in flight, and the completion slot for workers that need one model
// call.
class ModelAssembly {
public:
    explicit ModelAssembly(BrainShared& shared);
    ~ModelAssembly();
    ModelAssembly(const ModelAssembly&) = delete;
    ModelAssembly& operator=(const ModelAssembly&) = delete;

    std::unique_ptr<OllamaCapability> capabilities;
    std::shared_ptr<OllamaManager> ollama;
    // The calls to the local model server in flight, counted for the log.
    std::unique_ptr<OllamaTraffic> traffic;
    std::unique_ptr<llm::LLMBridgeRegistry> llmBridge;
    // Filled by the memory: told when the local model server answers after
    // it did not.
    std::shared_ptr<HookSlot<std::function<void()>>> serverUp { std::make_shared<HookSlot<std::function<void()>>>() };
    // Filled by the chat: told when the local model server lists other
    // models than before, so the agents' answering models are judged anew.
    std::shared_ptr<HookSlot<std::function<void()>>> modelsChanged { std::make_shared<HookSlot<std::function<void()>>>() };
    // The chat models health reports, refreshed off the network threads that answer it.
    std::shared_ptr<LatestValue<std::vector<LocalModelInfo>>> healthLocalModels;

    // Says how many models the local model server offers, when it runs.
    void announceLocalModels(BrainLog& log) const;
    void offerRoutes(GatewayServices& services) const;
};

} // namespace kiv::brain
