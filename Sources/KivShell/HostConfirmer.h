#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

namespace kiv::shell {

// One question put to the user before a model's action runs.
struct ConfirmRequest {
    // What the user is asked, naming the action: "Run this shell command?",
    // "Click at 120, 80 in Files?".
    std::string question {};
    // The action in full, as it would run.
    std::string action {};
    // Where it would act: a working directory, a repository, an application.
    std::string place {};
    // The stop of the call that asks: once its caller gives the call up,
    // the question is withdrawn and the action does not run.
    std::stop_token stop {};
};

// What became of a question. A question nobody answered in time (or that
// the closing program took down) is not a denial the user gave.
enum class ConfirmAnswer {
    approved,
    denied,
    timedOut,
    // The call's caller gave it up before the user answered.
    withdrawn,
};

// Asked before a model's action runs. Called on the tool call's own thread.
using ShellConfirmer = std::function<ConfirmAnswer(const ConfirmRequest& request)>;

// What the approval gate said of an action: the user's answer, or that no
// one could be asked.
enum class ShellApproval {
    approved,
    denied,
    timedOut,
    withdrawn,
    // Neither a confirmer nor the switch permits anything.
    noGate,
};

ShellApproval approvalOf(ConfirmAnswer answer);

// The tool's answer for an action the user did not let run: "<subject> was
// not approved by the user." after a denial, after a time-out one that says
// the question went unanswered, and after a withdrawal one that says the
// caller cancelled it. Nothing for `approved` and `noGate`,
// whose wording each tool keeps.
std::optional<std::string> unapprovedAnswer(std::string_view subject, ShellApproval approval);

// How the caller of a tool call learns that the call is waiting for the
// person's answer: the call's thread holds the scope while the call runs,
// and the flag is up while a question of that call is open.
class ApprovalWaitScope {
public:
    explicit ApprovalWaitScope(std::shared_ptr<std::atomic<bool>> waiting);
    ~ApprovalWaitScope();
    ApprovalWaitScope(const ApprovalWaitScope&) = delete;
    ApprovalWaitScope& operator=(const ApprovalWaitScope&) = delete;

    // Raises or lowers the flag of the call running on this thread, if any.
    static void mark(bool waiting);

private:
    std::shared_ptr<std::atomic<bool>> m_outer;
};

// The host program's say over what a model asks to run: one slot that the
// host fills when it can ask the user, read by every tool that must ask.
class HostConfirmer {
public:
    // Installs the confirmer, or removes it when empty; calls that start
    // afterwards ask it.
    void install(ShellConfirmer confirmer);
    // The user's answer; nothing while no host has installed a confirmer.
    // The confirmer runs unlocked: an answer may take a person's time.
    std::optional<ConfirmAnswer> ask(const ConfirmRequest& request) const;

private:
    mutable std::mutex m_lock;
    ShellConfirmer m_confirmer;
};

} // namespace kiv::shell
