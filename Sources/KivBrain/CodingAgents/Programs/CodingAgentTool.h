#pragma once

#include "KivBrain/CodingAgents/Queue/HarnessOutcome.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/ToolNeeds.h"

#include "KivBase/NlohmannJson.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// One run of the outside coding agent.
struct CodingAgentRun {
    std::string prompt;
    // Nothing: the engine's default working directory.
    std::optional<std::string> workingDirectory;
    bool continueSession { true };
    // 0: no kill timer.
    int timeoutSeconds { 0 };
};

// The coding-agent engine as the "zuraziru" tool sees it: the tool's
// definition (in the function envelope {"type": "function", "function":
// {...}}), where the agent program should be, and one awaited run whose
// outcome is its answer or its failure.
class CodingAgentEngine {
public:
    virtual ~CodingAgentEngine() = default;
    virtual nlohmann::json toolDefinition() const = 0;
    virtual std::string programPath() const = 0;
    // The program looked for on PATH, by the name a person installs it under.
    virtual std::string programName() const = 0;
    virtual HarnessOutcome run(const CodingAgentRun& run) = 0;
};

// Where the enricher looks for the art, avatar and canvas sources it attaches:
// a working copy under the home folder, then the current directory.
struct EnricherRoots {
    std::filesystem::path home;
    std::filesystem::path currentDirectory;
};

// Adds what the outside agent cannot see for itself to an instruction: the
// skill contracts and reference sources its keywords call for, and always the
// note that keeps media generation on the program's own tools.
namespace zurazirucontextenricher {

inline constexpr std::string_view separator = "\n\n---\n\n";
inline constexpr std::string_view truncationMarker = "\n// ... (truncated; full file lives in the repo)";

std::string enrich(std::string_view prompt, const EnricherRoots& roots);
std::optional<std::string> readResource(const EnricherRoots& roots, std::string_view module, std::string_view name);
// The first `lines` lines and the marker, or the text whole when it has no more.
std::string head(std::string_view text, std::size_t lines);

} // namespace zurazirucontextenricher

// Registers the "zuraziru" tool: the engine's definition, and an executor
// that enriches the instruction, runs the agent once and answers its text.
// A missing agent program is logged and the tool is registered all the same;
// a missing need (a program every run starts) withholds the tool, saying why.
void registerCodingAgentTool(BrainToolHost& host, BrainLog& log, std::shared_ptr<CodingAgentEngine> engine, EnricherRoots roots,
    const std::vector<ToolNeed>& needs = {});

} // namespace kiv::brain
