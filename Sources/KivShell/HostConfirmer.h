#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::shell {

// Asked before a model's action runs, with what would run and where; true
// approves it. Called on the tool call's own thread.
using ShellConfirmer = std::function<bool(const std::string& command, const std::string& workingDirectory)>;

// The host program's say over what a model asks to run: one slot that the
// host fills when it can ask the user, read by every tool that must ask.
class HostConfirmer {
public:
    // Installs the confirmer, or removes it when empty; calls that start
    // afterwards ask it.
    void install(ShellConfirmer confirmer);
    // The user's answer; nothing while no host has installed a confirmer.
    // The confirmer runs unlocked: an answer may take a person's time.
    std::optional<bool> ask(const std::string& command, const std::string& workingDirectory) const;

private:
    mutable std::mutex m_lock;
    ShellConfirmer m_confirmer;
};

} // namespace kiv::shell
