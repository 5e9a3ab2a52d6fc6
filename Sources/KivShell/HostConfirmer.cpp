#include "KivShell/HostConfirmer.h"

namespace kiv::shell {

ShellApproval approvalOf(ConfirmAnswer answer)
{
    switch (answer) {
    case ConfirmAnswer::approved:
        return ShellApproval::approved;
    case ConfirmAnswer::denied:
        return ShellApproval::denied;
    case ConfirmAnswer::withdrawn:
        return ShellApproval::withdrawn;
    case ConfirmAnswer::timedOut:
        break;
    }
    return ShellApproval::timedOut;
}

std::optional<std::string> unapprovedAnswer(std::string_view subject, ShellApproval approval)
{
    if (approval == ShellApproval::denied)
        return std::string(subject) + " was not approved by the user.";
    if (approval == ShellApproval::timedOut)
        return std::string(subject) + " was not run: the approval question timed out before the user answered.";
    if (approval == ShellApproval::withdrawn)
        return std::string(subject) + " was not run: its caller cancelled the call.";
    return std::nullopt;
}

void HostConfirmer::install(ShellConfirmer confirmer)
{
    std::lock_guard lock(m_lock);
    m_confirmer = std::move(confirmer);
}

std::optional<ConfirmAnswer> HostConfirmer::ask(const ConfirmRequest& request) const
{
    ShellConfirmer confirmer;
    {
        std::lock_guard lock(m_lock);
        confirmer = m_confirmer;
    }
    if (!confirmer)
        return std::nullopt;
    if (request.stop.stop_requested())
        return ConfirmAnswer::withdrawn;
    // An answer that comes after the caller gave up lets nothing run.
    ConfirmAnswer answer = confirmer(request);
    return request.stop.stop_requested() ? ConfirmAnswer::withdrawn : answer;
}

} // namespace kiv::shell
