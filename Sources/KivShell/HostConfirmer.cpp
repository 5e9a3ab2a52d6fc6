#include "KivShell/HostConfirmer.h"

namespace kiv::shell {

void HostConfirmer::install(ShellConfirmer confirmer)
{
    std::lock_guard lock(m_lock);
    m_confirmer = std::move(confirmer);
}

std::optional<bool> HostConfirmer::ask(const std::string& command, const std::string& workingDirectory) const
{
    ShellConfirmer confirmer;
    {
        std::lock_guard lock(m_lock);
        confirmer = m_confirmer;
    }
    if (!confirmer)
        return std::nullopt;
    return confirmer(command, workingDirectory);
}

} // namespace kiv::shell
