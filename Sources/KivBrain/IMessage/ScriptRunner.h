#pragma once

#include <optional>
#include <string>

namespace kiv::brain {

// What running one automation script gave: a launch failure, or the
// runner's exit status and its standard error.
struct ScriptRunResult {
    std::optional<std::string> launchError;
    int exitStatus { 0 };
    std::string standardError;
};

// Runs an automation script in the desktop's scripting language. This
// system has no Apple Events, so the standard runner reports that; tests
// put a recording runner in its place to check the scripts made.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual ScriptRunResult run(const std::string& script) = 0;
};

class UnavailableScriptRunner final : public ScriptRunner {
public:
    static constexpr std::string_view unavailableText = "Apple Events are not available on this system";
    ScriptRunResult run(const std::string&) override { return { std::string(unavailableText), 0, {} }; }
};

} // namespace kiv::brain
