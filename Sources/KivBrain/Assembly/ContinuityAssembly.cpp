#include "KivBrain/Assembly/ContinuityAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivMemory/ContinuityStores.h"
#include "KivMemory/Relational/EpisodeTagger.h"
#include "KivMemory/Stream/OllamaStreamEmbedder.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace kiv::brain {

namespace {

constexpr std::array<std::string_view, 4> preferredExtractorModels = { "gemma4:26b", "gemma3:12b", "llama3.3:70b", "qwen2.5-coder:32b" };

std::optional<std::string> extractorModelAmong(const std::vector<std::string>& installed)
{
    for (auto preferred : preferredExtractorModels) {
        if (std::ranges::find(installed, preferred) != installed.end())
            return std::string(preferred);
    }
    auto chat = std::ranges::find_if(installed, [](const std::string& name) { return text::lowercased(name).find("embed") == std::string::npos; });
    if (chat != installed.end())
        return *chat;
    if (!installed.empty())
        return installed.front();
    return std::nullopt;
}

// The local-model call the brain installs in the three conversation
// extractors: the preferred installed chat model, the prompt as one user
// message, the reply trimmed; nothing when no model is installed or the
// reply is empty.
memory::ExtractorModel localExtractorModel(std::shared_ptr<OllamaManager> ollama)
{
    return [ollama = std::move(ollama)](const std::string& prompt) -> std::optional<std::string> {
        auto model = extractorModelAmong(ollama->models());
        if (!model)
            return std::nullopt;
        auto result = ollama->chatWithTools(*model, { nlohmann::json { { "role", "user" }, { "content", prompt } } }, std::nullopt, {}, std::nullopt);
        std::string reply = text::trimmedWhitespace(result.text);
        if (reply.empty())
            return std::nullopt;
        return reply;
    };
}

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

Expected<std::int64_t> StreamStoreEventWriter::append(const chat::StreamEventEntry& entry)
{
    auto id = m_store.append(memory::StreamStore::EventKind::message, entry.channelKey, entry.agentID, entry.content, entry.metadata,
        entry.parentID, entry.userID);
    if (!id)
        return fail("The event stream did not store the event: " + id.error().error() + "; " + id.error().fix("backups/memory"));
    return *id;
}

memory::StreamStoreOptions streamOptions(const BrainShared& shared, const std::string& embeddingSettingsFile, memory::OllamaTagsCache* installedModels)
{
    memory::StreamStoreOptions options;
    options.embedder = std::make_shared<memory::OllamaStreamEmbedder>(
        memory::OllamaEmbedding::Options { .baseURL = shared.endpoints.ollamaBaseURL,
            .model = memory::OllamaEmbedding::resolveActiveModelSync(embeddingSettingsFile),
            .installedModels = installedModels });
    return options;
}

} // namespace

ContinuityAssembly::ContinuityAssembly(BrainShared& shared, const std::string& embeddingSettingsFile, memory::OllamaTagsCache* installedModels)
    : stream(std::make_unique<memory::StreamStore>(shared.layout.data, streamOptions(shared, embeddingSettingsFile, installedModels)))
    , continuity(memory::ContinuityStores::open({ .directory = shared.layout.continuity, .userName = memory::EpisodeTagger::accountUserName() }))
    , m_shared(shared)
{
}

ContinuityAssembly::~ContinuityAssembly() = default;

void ContinuityAssembly::start()
{
    stream->initialize();
    m_shared.log->emit(Severity::debug, fmt::format("[StreamStore] {} entries loaded", stream->count()));
}

void ContinuityAssembly::registerExtractors(std::shared_ptr<OllamaManager> ollama)
{
    auto model = localExtractorModel(std::move(ollama));
    auto& log = *m_shared.log;
    continuity->sessionDigester->registerSummarizer(model);
    log.emit(Severity::debug, "[SessionDigester] summarizer registered");
    continuity->episodeTagger->registerTagger(model);
    log.emit(Severity::debug, "[EpisodeTagger] tagger registered");
    continuity->goalExtractor->registerExtractor(model);
    log.emit(Severity::debug, "[GoalExtractor] extractor registered");
}

std::shared_ptr<chat::EventStreamWriter> ContinuityAssembly::eventWriter() const
{
    return std::make_shared<StreamStoreEventWriter>(*stream);
}

std::function<std::string(std::string_view)> ContinuityAssembly::continuityPreamble() const
{
    return [workingState = continuity->workingState.get()](std::string_view agentId) { return workingState->continuityPreamble(agentId); };
}

void ContinuityAssembly::offerRoutes(GatewayServices& services) const
{
    services.continuity = continuity.get();
}

} // namespace kiv::brain
