#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <memory>
#include <string>
#include <string_view>

namespace kiv::memory {
class OllamaTagsCache;
class StreamStore;
struct ContinuityStores;
}

namespace kiv::brain {

class OllamaManager;

// Continuity: the event stream (memory/stream.db, opened at start) and the
// per-agent continuity files with their extractors.
class ContinuityAssembly {
public:
    // The event stream embeds its messages with an encoder of its own over
    // the brain's local model server, with the model the embedding settings
    // name, while the server's model list holds it.
    ContinuityAssembly(BrainShared& shared, const std::string& embeddingSettingsFile, memory::OllamaTagsCache* installedModels);
    ~ContinuityAssembly();
    ContinuityAssembly(const ContinuityAssembly&) = delete;
    ContinuityAssembly& operator=(const ContinuityAssembly&) = delete;

    // Opens the event stream.
    void start();
    // Installs the local-model call of the three conversation extractors.
    void registerExtractors(std::shared_ptr<OllamaManager> ollama);

    // Where a chat turn's events are appended.
    std::shared_ptr<chat::EventStreamWriter> eventWriter() const;
    // The agent's working state, put in front of its chat turn.
    std::function<std::string(std::string_view)> continuityPreamble() const;
    void offerRoutes(GatewayServices& services) const;

    std::unique_ptr<memory::StreamStore> stream;
    std::unique_ptr<memory::ContinuityStores> continuity;

private:
    BrainShared& m_shared;
};

} // namespace kiv::brain
