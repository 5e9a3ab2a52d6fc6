#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// One thing a tool needs in order to run on this computer. A tool whose need
// is missing is offered nowhere, and a call of it fails with the sentence
// that names the need and how to meet it.
struct ToolNeed {
    enum class Kind {
        // The Kiv desktop window.
        window,
        // An outside program, found by `found` (else on the PATH, and
        // starting there) at the moment it is asked.
        program,
        // The apps of macOS that the family drives.
        macApps,
    };

    Kind kind { Kind::window };
    std::string program {};
    std::function<bool()> found {};

    static ToolNeed window() { return { Kind::window }; }
    static ToolNeed macApps() { return { Kind::macApps }; }
    // Looked for on the PATH unless `found` says how the program looks for it.
    static ToolNeed programNamed(std::string name, std::function<bool()> found = {});
};

// What this run of the program has around it, read once where it starts.
struct ToolSurroundings {
    bool window { false };
    bool macApps { false };
};

// The sentence a call of `toolName` fails with when one of its needs is
// missing; nothing when every need is met.
std::optional<std::string> missingNeed(std::string_view toolName, const std::vector<ToolNeed>& needs, const ToolSurroundings& surroundings);

} // namespace kiv::brain
