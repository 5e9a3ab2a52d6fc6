#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <string>
#include <string_view>

namespace kiv::appkit {

// How an app's icon text is drawn: a system symbol, or an image of the kit's
// resources when it begins with "asset:".
struct AppIconSource {
    enum class Kind {
        symbol,
        asset,
    };
    Kind kind;
    std::string name;
};

AppIconSource appIconSource(std::string_view icon);

// Whether apps and store features not shipped to users yet are shown. Read
// afresh on every call, so creating or deleting the marker takes effect at
// once.
class DevUnlock {
public:
    static constexpr const char* kFilename = ".kiv-dev-unlock";
    static constexpr const char* kDevModeKey = "kiv.dev.unshippedApps";

    // The marker lives in `homeDirectory`; the setting in `defaults` (the
    // standard domain).
    DevUnlock(std::string homeDirectory, defaults::UserDefaults defaults);

    bool isUnlocked() const;
    bool isDevModeActive() const;

private:
    std::string m_home;
    defaults::UserDefaults m_defaults;
};

} // namespace kiv::appkit
