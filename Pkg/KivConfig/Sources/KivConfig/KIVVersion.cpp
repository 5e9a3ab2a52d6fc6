/*
 * Fixes the program's version from the KIV_VERSION_STRING macro at compile time.
 */
#include "KivConfig/KIVVersion.h"

namespace kiv::config {

const std::string_view KIVVersion::current = KIV_VERSION_STRING;

} // namespace kiv::config
