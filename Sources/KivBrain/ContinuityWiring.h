#pragma once

#include "KivBrain/Chat/Turn/TurnMirroring.h"
#include "KivMemory/Continuity/ContinuityStores.h"
#include "KivMemory/Stream/StreamStore.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kiv::brain {

class OllamaManager;

// The local-model call the brain installs in the three conversation
// extractors: the preferred installed chat model, the prompt as one user
// message, the reply trimmed; nothing when no model is installed or the
// reply is empty.
memory::ExtractorModel localExtractorModel(std::shared_ptr<OllamaManager> ollama);

// The chat turn's event-stream writes, appended to the brain's stream store.
class StreamStoreEventWriter final : public chat::EventStreamWriter {
public:
    explicit StreamStoreEventWriter(memory::StreamStore& store)
        : m_store(store)
    {
    }

    Expected<std::int64_t> append(const chat::StreamEventEntry& entry) override;

private:
    memory::StreamStore& m_store;
};

} // namespace kiv::brain
