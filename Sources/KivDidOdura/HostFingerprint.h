#pragma once

#include "KivBase/Time.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::didodura {

// What the installed modules were built against: when the kit version of
// the running program differs, their libraries are rebuilt.
struct HostFingerprint {
    std::string kitVersion;
    std::string appVersion;
    time::TimePoint persistedAt;

    // "<kit>|shadow-v4": the part of the fingerprint that is compared.
    std::string token() const;

    std::string encode() const;
    // Nothing unless all three keys are there, the date in ISO 8601 form.
    static std::optional<HostFingerprint> decode(std::string_view text);
};

} // namespace kiv::didodura
