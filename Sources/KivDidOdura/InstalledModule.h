#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/ModuleManifest.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura {

// One row of installed.json.
struct InstalledModule {
    Uuid id;
    std::string manifestPath;
    std::string bundleDir;
    std::string targetAppId;
    std::string displayName;
    std::string shadowPackageDir;
    std::string dylibPath;
    time::TimePoint installedAt;
    bool quarantined { false };
    std::optional<std::string> quarantineReason;
    ModuleLoadMode loadMode { ModuleLoadMode::inProcess };

    friend bool operator==(const InstalledModule&, const InstalledModule&) = default;
};

// The row as installed.json holds it: every key, dates as ISO 8601 text in
// whole seconds, no quarantineReason when there is none.
nlohmann::json toJson(const InstalledModule& row);
// Nothing when a required field is missing or of another type, or an
// optional one is of another type.
std::optional<InstalledModule> installedModuleFromJson(const nlohmann::json& value);

// Every row of installed.json that decodes, in file order: one damaged row
// costs only that row; data that is not a JSON array gives none.
std::vector<InstalledModule> decodeIndexTolerantly(std::string_view data);

// The whole file: newest first, pretty-printed with sorted keys.
std::string encodeIndex(std::vector<InstalledModule> rows);

} // namespace kiv::didodura
