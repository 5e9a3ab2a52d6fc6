#include "KivBrain/Routes/ArtRoutes.h"

#include "KivBrain/Routes/BrainRoutes.h"

#include "KivArt/ArtStore.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivBrain/Tools/BrainToolHost.h"

#include <charconv>

namespace kiv::brain {

namespace {

ResponseBytes runArtTool(std::string_view tool, const ToolArguments& args, const GatewayServices& services)
{
    // Each art road keeps or reads the gallery: a file that cannot serve is
    // the answer, never an empty gallery or a piece drawn and lost.
    if (auto unserved = storeanswer::unservedStoreResponse(services.stores, art::ArtStore::kGalleryFileName))
        return *unserved;
    // The gateway listens before the tool families are registered: until the
    // art family is in, the route answers as it does without a tool host.
    if (!services.toolHost)
        return jsonErrorResponse(503, "the art tools are not available");
    if (!services.toolHost->currentDispatcher().has(std::string(tool)))
        return jsonErrorResponse(503, "the art tools are not available");
    auto result = services.toolHost->currentDispatcher().dispatch(std::string(tool), args);
    // A body the tool's schema refuses was never run: the caller's request is at fault.
    if (result.refusedArguments)
        return jsonErrorResponse(400, result.text);
    // What the tool's own reads and writes met in the file is the answer too.
    if (auto unserved = storeanswer::unservedStoreResponse(services.stores, art::ArtStore::kGalleryFileName))
        return *unserved;
    return rawResponse(result.text, 200, "application/json");
}

} // namespace

ResponseBytes artToolResponse(std::string_view tool, std::string_view expected, const RouteRequest& request, const GatewayServices& services)
{
    if (request.body.size() > kMaxArtRequestBytes)
        return jsonErrorResponse(413, "request body over 2 MiB");
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object())
        return jsonErrorResponse(400, expected);
    return runArtTool(tool, body.get<ToolArguments>(), services);
}

ResponseBytes artGalleryResponse(const RouteRequest& request, const GatewayServices& services)
{
    ToolArguments args;
    if (auto limit = request.query.find("limit"); limit != request.query.end()) {
        long long value = 0;
        const auto& text = limit->second;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return jsonErrorResponse(400, "limit must be a whole number");
        args["limit"] = value;
    }
    return runArtTool("art_gallery", args, services);
}

std::optional<ResponseBytes> withheldToolRefusal(std::string_view tool, const GatewayServices& services)
{
    if (!services.toolHost)
        return std::nullopt;
    auto missing = services.toolHost->currentDispatcher().withheldReason(std::string(tool));
    if (!missing)
        return std::nullopt;
    return rawResponse(nlohmann::json { { "ok", false }, { "error", *missing } }.dump(), 200, "application/json");
}

} // namespace kiv::brain
