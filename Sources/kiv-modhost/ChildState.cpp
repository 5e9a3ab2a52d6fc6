/*
 * Loads a module library into this process and passes calls between the host and its C functions.
 * Loading opens the library, runs its entry point, then looks up the optional handlers and hands
 * over the host's callbacks. Channel calls, input events and render sizes go through those stored
 * handlers, and a handler the module does not export stays null.
 */
#include "ChildState.h"

#include "HostCallbacks.h"
#include "KivBase/Json.h"

#include <fmt/format.h>

#include <cstdlib>
#include <dlfcn.h>

namespace kiv::modhost {

namespace {

constexpr const char* kDefaultEntryPoint = "kiv_module_main";

// Gives null when the library has no such symbol; the caller must name the function type that
// matches the export.
template <typename Function>
Function lookup(void* handle, const char* name)
{
    return reinterpret_cast<Function>(::dlsym(handle, name));
}

// Takes ownership of a buffer the module allocated with malloc.
struct MallocBuffer {
    void* pointer { nullptr };
    ~MallocBuffer() { std::free(pointer); }
};

} // namespace

ChildState::LoadResult ChildState::loadMod(const std::string& dylibPath, const std::string& entryPoint)
{
    if (m_loaded)
        return { false, "mod already loaded" };
    const std::string entryName = entryPoint.empty() ? kDefaultEntryPoint : entryPoint;
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a later call;
    // RTLD_LOCAL keeps the module's symbols from resolving references in libraries loaded later.
    void* handle = ::dlopen(dylibPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        return { false, fmt::format("dlopen: {}", reason ? reason : "unknown error") };
    }
    m_dylibHandle = handle;
    auto entry = lookup<KivModuleMainFn>(handle, entryName.c_str());
    if (!entry)
        return { false, fmt::format("symbol '{}' not found", entryName) };
    // Runs before the callbacks are attached, so the module cannot rely on them inside its entry
    // point. Any value but 0 fails the load and leaves m_loaded false.
    if (auto result = entry(); result != 0)
        return { false, fmt::format("entry returned {}", result) };

    m_channelHandler = lookup<KivModuleInvokeChannelFn>(handle, "kiv_module_invoke_channel");
    m_inputHandler = lookup<KivModuleInputEventFn>(handle, "kiv_module_input_event");
    m_renderSizeHandler = lookup<KivModuleRenderSizeFn>(handle, "kiv_module_render_size");
    // At most one attach function is called: the V2 form, which takes one more callback, wins when
    // both are exported.
    if (auto attachV2 = lookup<KivModuleAttachHostCallbacksV2Fn>(handle, "kiv_module_attach_host_callbacks_v2"))
        attachV2(kiv_modhost_post_surface_frame, kiv_modhost_post_event, kiv_modhost_post_log, kiv_modhost_post_layer_host_context);
    else if (auto attach = lookup<KivModuleAttachHostCallbacksFn>(handle, "kiv_module_attach_host_callbacks"))
        attach(kiv_modhost_post_surface_frame, kiv_modhost_post_event, kiv_modhost_post_log);
    m_loaded = true;
    return { true, std::nullopt };
}

ChildState::InvokeResult ChildState::invoke(const std::string& channel, const std::string& payload)
{
    if (!m_loaded)
        return { std::nullopt, "no mod loaded" };
    if (!m_channelHandler)
        return { std::nullopt, "mod did not export kiv_module_invoke_channel" };
    // Preset so that a handler leaving them untouched reads as no reply and no message.
    std::uint8_t* outBytes = nullptr;
    std::int32_t outLen = 0;
    char* errMsg = nullptr;
    auto result = m_channelHandler(channel.c_str(), reinterpret_cast<const std::uint8_t*>(payload.data()),
        static_cast<std::int32_t>(payload.size()), &outBytes, &outLen, &errMsg);
    // Both buffers are owned before the result is checked, so each return below frees them, after
    // the returned string has copied the bytes.
    MallocBuffer reply { outBytes };
    MallocBuffer error { errMsg };
    if (result != 0) {
        if (errMsg)
            return { std::nullopt, std::string(errMsg) };
        return { std::nullopt, fmt::format("channel returned {}", result) };
    }
    // Success without bytes still gives a payload, an empty string, so it cannot be mistaken for
    // an error.
    if (outBytes && outLen > 0)
        return { std::string(reinterpret_cast<const char*>(outBytes), static_cast<std::size_t>(outLen)), std::nullopt };
    return { std::string(), std::nullopt };
}

// An event is dropped silently when there is no handler or it cannot be encoded. The handler gets
// a pointer into a local string, valid only during the call.
void ChildState::deliverInput(const modxpc::InputEvent& event)
{
    if (!m_inputHandler)
        return;
    auto text = json::checkedDump(modxpc::encodeInputEvent(event));
    if (!text)
        return;
    m_inputHandler(reinterpret_cast<const std::uint8_t*>(text->data()), static_cast<std::int32_t>(text->size()));
}

void ChildState::setRenderSize(RenderSize size)
{
    // Stored even without a handler, so renderSize() reports the last size set.
    m_renderSize = size;
    if (m_renderSizeHandler)
        m_renderSizeHandler(size.widthPx, size.heightPx, size.scaleFactor);
}

} // namespace kiv::modhost
