#include "KivDesktop/Forging/ForgingAssembly.h"

#include "KivDesktop/Forging/ForgingState.h"

namespace kiv::desktop {

ForgingAssembly::ForgingAssembly(DesktopCore& core)
    : m_core(core)
{
    m_state = std::make_unique<forging::ForgingState>(forging::ForgingState::Dependencies {
        .scheduler = core.scheduler, .mainQueue = core.mainQueue, .center = core.center, .wallClock = core.options.wallClock });
}

ForgingAssembly::~ForgingAssembly() = default;

} // namespace kiv::desktop
