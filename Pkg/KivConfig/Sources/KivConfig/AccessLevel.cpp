/*
 * Names each access level with its enumerator's spelling; a number cast to the enum that matches
 * no member gives "unknown" instead of failing.
 */
#include "KivConfig/AccessLevel.h"

namespace kiv::config {

std::string_view toString(AccessLevel level)
{
    switch (level) {
    case AccessLevel::none:
        return "none";
    case AccessLevel::anonymous:
        return "anonymous";
    case AccessLevel::meshNode:
        return "meshNode";
    case AccessLevel::reader:
        return "reader";
    case AccessLevel::writer:
        return "writer";
    case AccessLevel::owner:
        return "owner";
    }
    return "unknown";
}

} // namespace kiv::config
