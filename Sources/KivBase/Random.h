#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <string>

namespace kiv::base {

// `count` bytes from OpenSSL's cryptographic generator, for secrets and
// tokens; an error when the generator has no entropy to give.
Expected<std::string> randomBytes(std::size_t count);

} // namespace kiv::base
