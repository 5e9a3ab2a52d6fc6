#pragma once

#include "KivBase/FileDescriptor.h"

namespace kiv::process {

// A file confinement made ready by the parent (its Landlock ruleset filled
// in), which the child lays on itself between its fork and its exec with
// system calls only, so the parent's threads stay free of it.
class ChildConfinement {
public:
    ChildConfinement(base::FileDescriptor ruleset, bool localSocketsOnly)
        : m_ruleset(std::move(ruleset))
        , m_localSocketsOnly(localSocketsOnly)
    {
    }

    // 0, or the number of the failed call's error. Safe between a fork and
    // an exec: it allocates nothing and takes no lock.
    int applyToThisProcess() const noexcept;

private:
    base::FileDescriptor m_ruleset;
    bool m_localSocketsOnly;
};

} // namespace kiv::process
