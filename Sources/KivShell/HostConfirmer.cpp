/*
 * Puts a question to the confirmer the host has installed and translates the outcome into the
 * tools' own terms. While the confirmer runs, the flag registered for the current thread is up, so
 * whoever shares that flag can see that a person is being waited for. A stop request overrides the
 * answer, whether it arrives before the question or during it.
 */
#include "KivShell/HostConfirmer.h"

#include <utility>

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

namespace {

// One pointer per thread: ask has to run on the thread that opened the scope, or mark finds no
// flag to move.
thread_local std::shared_ptr<std::atomic<bool>> callWaitingForPerson;

// Up while the person is asked, down again however the asking ends.
struct Asking {
    Asking() { ApprovalWaitScope::mark(true); }
    ~Asking() { ApprovalWaitScope::mark(false); }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
};

} // namespace

// Keeps the enclosing scope's flag for the destructor to put back, so nested scopes must end in
// reverse order on their own thread.
ApprovalWaitScope::ApprovalWaitScope(std::shared_ptr<std::atomic<bool>> waiting)
    : m_outer(std::exchange(callWaitingForPerson, std::move(waiting)))
{
}

ApprovalWaitScope::~ApprovalWaitScope() { callWaitingForPerson = std::move(m_outer); }

void ApprovalWaitScope::mark(bool waiting)
{
    if (callWaitingForPerson)
        callWaitingForPerson->store(waiting);
}

std::optional<ConfirmAnswer> HostConfirmer::ask(const ConfirmRequest& request) const
{
    ShellConfirmer confirmer;
    {
        // Copying under the lock lets install replace the confirmer while a question is open,
        // without destroying the one in use.
        std::lock_guard lock(m_lock);
        confirmer = m_confirmer;
    }
    if (!confirmer)
        return std::nullopt;
    if (request.stop.stop_requested())
        return ConfirmAnswer::withdrawn;
    // An answer that comes after the caller gave up lets nothing run.
    ConfirmAnswer answer = [&] {
        Asking asking;
        return confirmer(request);
    }();
    return request.stop.stop_requested() ? ConfirmAnswer::withdrawn : answer;
}

} // namespace kiv::shell
