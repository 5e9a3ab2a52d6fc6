#pragma once

#include <optional>

namespace kiv::desktop {

// Whether the person asked for less motion: KIV_REDUCE_MOTION set, or the
// desktop's "enable-animations" (org.gnome.desktop.interface) false. Read
// once, on first use; off where neither says otherwise.
class SystemMotionSetting {
public:
    bool reduceMotion();

private:
    std::optional<bool> m_reduce;
};

} // namespace kiv::desktop
