#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace kiv::didodura {

// One draft's record, kept as manifest.json at the top of its folder (not
// a bundle manifest). Dates are stored as seconds since 2001-01-01T00:00:00Z.
struct ModuleDraft {
    static constexpr std::string_view kDefaultIcon = "shippingbox";

    Uuid id;
    std::string name {};
    // The app id the module registers and publishes under.
    std::string targetAppId {};
    std::string icon { kDefaultIcon };
    time::TimePoint createdAt {};
    // The last change through the store; the draft list's sort key.
    time::TimePoint updatedAt {};
    // Catalogue price; 0 is free.
    std::int64_t priceCents { 0 };

    bool operator==(const ModuleDraft&) const = default;
};

nlohmann::json encodeDraft(const ModuleDraft& draft);
// A missing or wrong-typed `icon` or `priceCents` takes its default; any
// other missing or wrong-typed field makes the record unreadable.
Expected<ModuleDraft> decodeDraft(const nlohmann::json& record);

} // namespace kiv::didodura
