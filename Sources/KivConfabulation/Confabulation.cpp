/*
 * Converts severities to and from their text names, with the reverse lookup built on the forward
 * one so that the two cannot disagree.
 */
#include "KivConfabulation/Confabulation.h"

namespace kiv::confabulation {

std::string_view rawValue(Severity severity)
{
    switch (severity) {
    case Severity::phantom:
        return "phantom";
    case Severity::unverified:
        return "unverified";
    case Severity::impossible:
        return "impossible";
    }
    // Reached only by a value that is none of the enumerators.
    return "phantom";
}

std::optional<Severity> severityFromRawValue(std::string_view raw)
{
    // A new severity has to be added to this list too, or its name will not be recognised. The
    // comparison is exact and case-sensitive.
    for (Severity severity : { Severity::phantom, Severity::unverified, Severity::impossible })
        if (rawValue(severity) == raw)
            return severity;
    return std::nullopt;
}

} // namespace kiv::confabulation
