#include "KivBrain/Assembly/MediaAssembly.h"

#include "KivBrain/Assembly/CanvasAssembly.h"
#include "KivBrain/BrainLog.h"
#include "KivCanvas/CanvasStore.h"
#include "KivImageGen/ImageGenTools.h"
#include "KivBrain/Creative/CreationsStore.h"
#include "KivImageGen/ImageGenStore.h"
#include "KivImageLibrary/ImageLibrary.h"
#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivFlux/SAM2Extractor.h"

namespace kiv::brain {

namespace {

Severity severityOfLevelName(std::string_view level)
{
    if (level == "error")
        return Severity::error;
    if (level == "warn")
        return Severity::warn;
    return Severity::info;
}

// The library is made with the engine, on first use, so the sync asks the
// store each time.
class StoreImages final : public CreationsImageLibrary {
public:
    explicit StoreImages(std::shared_ptr<imagegen::ImageGenStore> store)
        : m_store(std::move(store))
    {
    }

    std::vector<std::string> allUUIDs() override { return library().allUUIDs(); }
    std::optional<nlohmann::json> record(const std::string& uuid) override
    {
        auto found = library().get(uuid);
        if (!found)
            return std::nullopt;
        return imagelibrary::toJson(*found);
    }
    std::optional<std::string> imageBytes(const std::string& uuid) override { return library().imageData(uuid); }
    std::optional<std::string> thumbnailBytes(const std::string& uuid) override { return library().thumbnailData(uuid); }
    bool upsert(const nlohmann::json& record, const std::string& image, const std::optional<std::string>& thumbnail) override
    {
        auto decoded = imagelibrary::recordFromJson(record);
        return decoded && library().upsert(*decoded, image, thumbnail);
    }

private:
    imagelibrary::ImageLibrary& library() { return *m_store->currentLibrary(); }

    std::shared_ptr<imagegen::ImageGenStore> m_store;
};

} // namespace

MediaAssembly::MediaAssembly(BrainShared& shared, const BrainOptions& options)
    : endpoints { .comfyUIBaseURL = options.comfyUIBaseURL, .pollinationsBaseURL = options.pollinationsBaseURL }
    , m_log(*shared.log)
{
    flux = std::make_shared<flux::FluxGenerator>(connection());
    kontext = std::make_shared<flux::KontextGenerator>(connection());
    images = std::make_shared<imagegen::ImageGenStore>(imagegen::ImageGenStore::Settings {
        .baseDirectory = shared.layout.support + "/ImageLibrary",
        .flux = flux,
        .kontext = kontext,
        .pollinationsOrigin = endpoints.pollinationsBaseURL,
        .localOnlyMode = shared.localOnlyMode(),
        .announce = [this](const imagegen::ImageCreation& item) {
            if (auto announce = creationAnnouncer.get())
                announce(item);
        },
        .log = [&log = m_log](std::string_view level, const std::string& message) { log.emit(severityOfLevelName(level), "Image gen: " + message); },
    });
}

std::shared_ptr<CreationsImageLibrary> MediaAssembly::creationsLibrary() const
{
    return std::make_shared<StoreImages>(images);
}

MediaAssembly::~MediaAssembly() = default;

flux::ComfyConnection MediaAssembly::connection() const
{
    return flux::ComfyConnection {
        .baseURL = endpoints.comfyUIBaseURL,
        .healthCacheDuration = endpoints.healthCacheDuration,
        .logError = [&log = m_log](const std::string& line) { log.emit(Severity::warn, line); },
    };
}

std::unique_ptr<flux::SAM2Extractor> MediaAssembly::makeSAM2Extractor() const
{
    return std::make_unique<flux::SAM2Extractor>(connection(), endpoints.sam2Device);
}

ToolFamily MediaAssembly::imageToolFamily(const CanvasAssembly* canvas) const
{
    imagegen::ImageGenTools::Dependencies dependencies;
    dependencies.engine = [images = images] { return images ? images->engine() : nullptr; };
    if (canvas && canvas->store && canvas->mainQueue)
        dependencies.deliver = [store = canvas->store, queue = canvas->mainQueue](const std::string& title, const std::string& page,
                                   const std::optional<std::string>& attachment, const std::optional<std::string>& mediaType) {
            queue->runAndWait([&] { store->write(title, page, canvas::WriteMode::replace, attachment, mediaType); });
        };
    dependencies.log = [log = &m_log](std::string_view line) { log->emit(Severity::warn, line); };
    auto tools = std::make_shared<imagegen::ImageGenTools>(std::move(dependencies));
    return { { std::string(imagegen::ImageGenTools::toolNames[0]), std::string(imagegen::ImageGenTools::toolNames[1]) },
        [](const std::string& name) { return imagegen::ImageGenTools::definition(name); },
        [tools](const std::string& name, const ToolArguments& args) -> Expected<std::string> { return tools->execute(name, nlohmann::json(args)); } };
}

} // namespace kiv::brain
