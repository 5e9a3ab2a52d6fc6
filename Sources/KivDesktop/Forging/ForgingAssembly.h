#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <memory>

namespace kiv::desktop {

namespace forging {
class ForgingState;
}

// The forging view: the forge's progress state, which the shell starts and
// dismisses and the forge's notices drive.
class ForgingAssembly {
public:
    explicit ForgingAssembly(DesktopCore& core);
    ~ForgingAssembly();
    ForgingAssembly(const ForgingAssembly&) = delete;
    ForgingAssembly& operator=(const ForgingAssembly&) = delete;

    forging::ForgingState& state() { return *m_state; }

private:
    DesktopCore& m_core;
    std::unique_ptr<forging::ForgingState> m_state;
};

} // namespace kiv::desktop
