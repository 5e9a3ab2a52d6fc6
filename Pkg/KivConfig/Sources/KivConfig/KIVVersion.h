#pragma once

#include <string_view>

namespace kiv::config {

struct KIVVersion {
    // The program's version, such as "0.1.0".
    static const std::string_view current;
};

} // namespace kiv::config
