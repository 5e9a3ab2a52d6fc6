#pragma once

#include "KivModXPC/InputEvent.h"

#include <kiv_module.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::modhost {

// The host's side of the module C interface: the one module library of this
// process, its optional entry points and the last render size. Used only on
// the host's work thread, so it needs no lock.
class ChildState {
public:
    struct LoadResult {
        bool ok;
        std::optional<std::string> error;
    };
    // Exactly one of the two is present.
    struct InvokeResult {
        std::optional<std::string> payload;
        std::optional<std::string> error;
    };
    struct RenderSize {
        std::int32_t widthPx { 0 };
        std::int32_t heightPx { 0 };
        double scaleFactor { 1.0 };
    };

    LoadResult loadMod(const std::string& dylibPath, const std::string& entryPoint);
    InvokeResult invoke(const std::string& channel, const std::string& payload);
    void deliverInput(const modxpc::InputEvent& event);
    void setRenderSize(RenderSize size);

    bool loaded() const { return m_loaded; }
    RenderSize renderSize() const { return m_renderSize; }

private:
    // Opened libraries are never closed: a module may have started threads or
    // handed out pointers into its code.
    void* m_dylibHandle { nullptr };
    KivModuleInvokeChannelFn m_channelHandler { nullptr };
    KivModuleInputEventFn m_inputHandler { nullptr };
    KivModuleRenderSizeFn m_renderSizeHandler { nullptr };
    bool m_loaded { false };
    RenderSize m_renderSize;
};

} // namespace kiv::modhost
