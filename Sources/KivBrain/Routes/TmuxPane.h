#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Typing into a coding-agent session that runs in a tmux pane, through
// "/usr/bin/env tmux" as the user's own shell would find it.
namespace kiv::brain::tmuxpane {

// A tmux run that has not ended by then is ended and counts as failed, so a
// wedged tmux server never holds a request (or the health probe) for good.
inline constexpr std::chrono::seconds runLimit { 10 };

// The exit status of "/usr/bin/env tmux <arguments>"; a run that could not
// be started, was ended by a signal or ran past the limit is non-zero.
int run(const std::vector<std::string>& arguments);

// Loads `text` into the named buffer, pastes it into the pane as one
// bracketed paste and presses Enter. Nothing on success, else the failing
// step's text ("load-buffer exit <status>", "paste-buffer failed",
// "send-keys Enter failed") or the reason tmux could not be started.
std::optional<std::string> pasteIntoPane(std::string_view text, const std::string& pane, const std::string& buffer);

} // namespace kiv::brain::tmuxpane
