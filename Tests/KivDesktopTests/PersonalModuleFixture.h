#pragma once

// A module of the person's own, as a module author leaves it in the
// program's personal modules folder: a manifest and the C++ entry that
// registers its one app. The program's start-up builds it against the host
// SDK, loads it, registers the app and gives it the manifest's visibility.

#include "KivBase/Files.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <string>

namespace kiv::desktop::test {

struct PersonalModule {
    std::string appID;
    std::string displayName;
    std::string icon;
    // As the manifest spells it: "public", "private" or "comingSoon".
    std::string visibility;
};

// Writes the bundle into `personalModules` (the program's folder, which
// the next start reads); answers the bundle's folder, or why it failed.
inline Expected<std::string> installPersonalModule(const std::string& personalModules, const PersonalModule& module)
{
    auto bundle = personalModules + "/" + module.displayName;
    nlohmann::json manifest { { "targetAppId", module.appID }, { "displayName", module.displayName }, { "schemaVersion", 3 },
        { "trust", "author-signed" }, { "kit_version", "1.0.0" }, { "visibility", module.visibility } };
    auto entry = fmt::format(R"(#include <kiv_module.h>

#include <KivAppKit/KivApp.h>
#include <KivAppKit/KivAppRegistry.h>

#include <memory>
#include <string>

namespace {{

class FixtureApp final : public kiv::appkit::KivApp {{
public:
    std::string id() const override {{ return {}; }}
    std::string displayName() const override {{ return {}; }}
    std::string icon() const override {{ return {}; }}
}};

}} // namespace

extern "C" KIV_MODULE_EXPORT int32_t kiv_module_main()
{{
    kiv::appkit::KivAppRegistry::shared().registerApp(std::make_shared<FixtureApp>());
    return 0;
}}
)",
        nlohmann::json(module.appID).dump(), nlohmann::json(module.displayName).dump(), nlohmann::json(module.icon).dump());
    if (auto made = base::createDirectories(bundle + "/Sources"); !made)
        return std::unexpected(made.error());
    if (auto written = base::writeFileAtomically(bundle + "/manifest.json", manifest.dump(2)); !written)
        return std::unexpected(written.error());
    if (auto written = base::writeFileAtomically(bundle + "/Sources/ModuleEntry.cpp", entry); !written)
        return std::unexpected(written.error());
    return bundle;
}

} // namespace kiv::desktop::test
