// A module for the host's tests: an entry point that fails once, both attach
// functions, a render-size entry point, and channels that exercise the host
// callbacks and the reply rules.

#include <kiv_module.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int entryCalls = 0;
const char* attachedWith = "none";
KivModPostSurfaceFrameFn postSurfaceFrame = nullptr;
KivModPostEventFn postEvent = nullptr;
KivModPostLogFn postLog = nullptr;
std::string lastRenderSize = "none";

int32_t reply(const std::string& text, uint8_t** outBytes, int32_t* outLen)
{
    *outLen = static_cast<int32_t>(text.size());
    *outBytes = static_cast<uint8_t*>(std::malloc(text.size()));
    std::memcpy(*outBytes, text.data(), text.size());
    return 0;
}

} // namespace

extern "C" {

// Fails the first load, so the host's retry can be seen.
KIV_MODULE_EXPORT int32_t kiv_module_main(void)
{
    return ++entryCalls == 1 ? 3 : 0;
}

KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks(KivModPostSurfaceFrameFn frame, KivModPostEventFn event, KivModPostLogFn log)
{
    attachedWith = "v1";
    postSurfaceFrame = frame;
    postEvent = event;
    postLog = log;
}

KIV_MODULE_EXPORT void kiv_module_attach_host_callbacks_v2(KivModPostSurfaceFrameFn frame, KivModPostEventFn event, KivModPostLogFn log,
    KivModPostLayerHostContextFn)
{
    attachedWith = "v2";
    postSurfaceFrame = frame;
    postEvent = event;
    postLog = log;
}

KIV_MODULE_EXPORT void kiv_module_render_size(int32_t widthPx, int32_t heightPx, double scaleFactor)
{
    lastRenderSize = std::to_string(widthPx) + "x" + std::to_string(heightPx) + "@" + std::to_string(scaleFactor);
}

KIV_MODULE_EXPORT int32_t kiv_module_invoke_channel(const char* channel, const uint8_t*, int32_t,
    uint8_t** outBytes, int32_t* outLen, char**)
{
    std::string_view name = channel;
    if (name == "attached")
        return reply(attachedWith, outBytes, outLen);
    if (name == "render-size")
        return reply(lastRenderSize, outBytes, outLen);
    if (name == "big")
        return reply(std::string(9 * 1000 * 1000, 'b'), outBytes, outLen);
    if (name == "post-null-event")
        return reply(std::to_string(postEvent("ping", nullptr, 5)), outBytes, outLen);
    if (name == "post-nan-frame")
        return reply(std::to_string(postSurfaceFrame("s", 1, 1, std::nan(""), 1)), outBytes, outLen);
    if (name == "post-log")
        return reply(std::to_string(postLog("info", "from the module")), outBytes, outLen);
    if (name == "empty")
        return 0;
    return 1; // no error text
}

} // extern "C"
