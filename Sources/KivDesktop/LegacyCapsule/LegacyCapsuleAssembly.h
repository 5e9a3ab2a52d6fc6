#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Core/DesktopCore.h"

#include <string>
#include <string_view>

namespace kiv::desktop {

class BrainHost;

// The Legacy Capsule app in place of its row of the built-in table: each
// view reads <data>/KIV/LegacyCapsule/legacy-capsule.json anew and asks the
// running brain's pairing records for the paired peers, off the main thread.
class LegacyCapsuleAssembly {
public:
    static constexpr std::string_view kAppID = "kiv.legacy-capsule";

    LegacyCapsuleAssembly(DesktopCore& core, BrainHost& brainHost);
    LegacyCapsuleAssembly(const LegacyCapsuleAssembly&) = delete;
    LegacyCapsuleAssembly& operator=(const LegacyCapsuleAssembly&) = delete;

    static std::string manifestPath(const base::DataLayout& layout);

private:
    BrainHost& m_brainHost;
    BackgroundWork m_work;
};

} // namespace kiv::desktop
