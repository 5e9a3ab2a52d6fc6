#pragma once

#include "KivBase/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace kiv::didodura {

// The bytes a manifest signature covers, written by hand rather than by the
// JSON library so that they stay fixed whatever the library's defaults do:
// no whitespace, object keys in byte order at every level, array order kept,
// `"` and `\` escaped, every `/` written `\/`, control characters as
// \b \f \n \r \t or \u00xx, other text as raw UTF-8, integers in plain
// decimal. Text that is not UTF-8 is refused rather than replaced, since a
// replaced character would sign something other than what was given.
Expected<std::string> canonicalJsonBytes(const nlohmann::json& value);

} // namespace kiv::didodura
