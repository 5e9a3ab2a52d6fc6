#include "KivBrain/Assembly/MediaAssembly.h"

#include "KivBrain/BrainLog.h"
#include "KivFlux/FluxGenerator.h"
#include "KivFlux/KontextGenerator.h"
#include "KivFlux/SAM2Extractor.h"

namespace kiv::brain {

MediaAssembly::MediaAssembly(BrainShared& shared, const BrainOptions& options)
    : endpoints { .comfyUIBaseURL = options.comfyUIBaseURL }
    , m_log(*shared.log)
{
    flux = std::make_shared<flux::FluxGenerator>(connection());
    kontext = std::make_shared<flux::KontextGenerator>(connection());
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

} // namespace kiv::brain
