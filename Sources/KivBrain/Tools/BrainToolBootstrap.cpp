#include "KivBrain/Tools/BrainToolBootstrap.h"

#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivConfig/AppConfig.h"

#include <array>

namespace kiv::brain {

namespace {

enum class StepKind {
    family,
    cloudFamily, // left out while local-only mode is on
    canvasHooks,
    codingAgentTool,
};

struct StartupStep {
    StepKind kind;
    std::string_view label;
    // What the family's tools can do; a family that declares nothing is
    // never offered to an outside sender.
    ToolCapability capability { ToolCapability::unclassified };
};

// The catalogue's start-up order. Families of features that join later take
// their place here; nothing else registers a family.
constexpr std::array<StartupStep, 34> startupTable { {
    { StepKind::family, "zuz", ToolCapability::recallsMemory },
    { StepKind::cloudFamily, "webops", ToolCapability::looksUp },
    { StepKind::cloudFamily, "release_stats", ToolCapability::looksUp },
    { StepKind::family, "canvas", ToolCapability::actsOnDesktop },
    { StepKind::family, "image_gen", ToolCapability::makesContent },
    { StepKind::cloudFamily, "music", ToolCapability::makesContent },
    { StepKind::cloudFamily, "runway", ToolCapability::makesContent },
    { StepKind::family, "voice", ToolCapability::actsOnDesktop },
    { StepKind::family, "shell", ToolCapability::runsPrograms },
    { StepKind::family, "git", ToolCapability::runsPrograms },
    // Starts the knob search and changes the live retriever's knobs.
    { StepKind::family, "memory_research", ToolCapability::changesSettings },
    { StepKind::family, "code_index" },
    { StepKind::family, "code", ToolCapability::runsPrograms },
    { StepKind::family, "harness", ToolCapability::startsAgents },
    { StepKind::family, "zuraziru_loop", ToolCapability::startsAgents },
    { StepKind::family, "tasks", ToolCapability::startsAgents },
    { StepKind::canvasHooks, {} },
    { StepKind::family, "mail", ToolCapability::sendsMessages },
    { StepKind::family, "messages", ToolCapability::sendsMessages },
    { StepKind::family, "calendar", ToolCapability::readsUserData },
    { StepKind::family, "reminders", ToolCapability::readsUserData },
    { StepKind::family, "contacts", ToolCapability::readsUserData },
    { StepKind::family, "apple_notes", ToolCapability::readsUserData },
    { StepKind::family, "screen", ToolCapability::readsUserData },
    { StepKind::family, "desktop_control", ToolCapability::actsOnDesktop },
    { StepKind::family, "clipboard", ToolCapability::readsUserData },
    { StepKind::family, "system", ToolCapability::actsOnDesktop },
    { StepKind::family, "art" },
    { StepKind::family, "video_animation" },
    { StepKind::family, "viver", ToolCapability::makesContent },
    { StepKind::codingAgentTool, {} },
    { StepKind::family, "app_control", ToolCapability::changesSettings },
    { StepKind::family, "didodura", ToolCapability::runsPrograms },
    // Declared only without the window, which registers its tools itself.
    { StepKind::family, "web_designer", ToolCapability::makesContent },
} };

struct CloudFamily {
    std::string_view label;
    std::string_view skipMessage;
};

// In the order a change of mode removes and re-adds them.
constexpr std::array<CloudFamily, 4> cloudFamilies { {
    { "music", "[ToolBoot] Skipping Suno music tools — kiv.localOnlyMode is ON" },
    { "runway", "[ToolBoot] Skipping runway video tools — kiv.localOnlyMode is ON" },
    { "webops", "[ToolBoot] Skipping DuckDuckGo web ops tools — kiv.localOnlyMode is ON" },
    { "release_stats", "[ToolBoot] Skipping GitHub release stats tool — kiv.localOnlyMode is ON" },
} };

ToolCapability declaredCapability(std::string_view label)
{
    for (const auto& step : startupTable) {
        if (step.kind != StepKind::canvasHooks && step.kind != StepKind::codingAgentTool && step.label == label)
            return step.capability;
    }
    return ToolCapability::unclassified;
}

std::string_view skipMessageOf(std::string_view label)
{
    for (const auto& cloud : cloudFamilies) {
        if (cloud.label == label)
            return cloud.skipMessage;
    }
    return {};
}

// A family's failure reaches the model in the family's words and the client
// as a failed call.
ReportingToolExecutor familyExecutor(std::string label, std::string name, const ToolFamily& family, const ToolSurroundings& surroundings)
{
    auto needs = family.needsOf(name);
    return [label = std::move(label), name = std::move(name), execute = family.execute, worded = family.errorsWorded, needs = std::move(needs),
               surroundings](const ToolArguments& args) -> DispatchResult {
        if (!execute)
            return { label + " tool error: the tool is not available", true };
        if (auto missing = missingNeed(name, needs, surroundings))
            return { std::move(*missing), true };
        auto result = execute(name, args);
        if (!result)
            return { worded ? result.error().message : label + " tool error: " + result.error().message, true };
        const bool failed = answerReportsFailure(*result);
        return { std::move(*result), failed };
    };
}

} // namespace

BrainToolBootstrap::BrainToolBootstrap(BrainToolHost& host, BrainLog& log, std::function<bool()> localOnlyMode, ToolFamilies families,
    Steps steps, ToolSurroundings surroundings)
    : m_host(host)
    , m_log(log)
    , m_localOnlyMode(std::move(localOnlyMode))
    , m_families(std::move(families))
    , m_steps(std::move(steps))
    , m_surroundings(surroundings)
{
}

void BrainToolBootstrap::registerFlatFamily(BrainToolHost& host, std::string_view label, const ToolFamily& family, ToolCapability capability,
    const ToolSurroundings& surroundings)
{
    for (const auto& listed : family.toolNames) {
        if (auto missing = missingNeed(listed, family.needsOf(listed), surroundings)) {
            host.withhold(listed, std::move(*missing));
            continue;
        }
        if (!family.definition)
            continue;
        auto definition = family.definition(listed);
        if (!definition || !definition->is_object())
            continue;
        const auto* name = json::findString(*definition, "name");
        const auto* description = json::findString(*definition, "description");
        auto parameters = definition->find("parameters");
        if (!name || !description || parameters == definition->end() || !parameters->is_object())
            continue;
        // The definition's own name is the one registered and the one called.
        host.registerOpenAIStyle(*name, *description, *parameters, familyExecutor(std::string(label), *name, family, surroundings), std::nullopt, capability);
    }
}

const ToolFamily* BrainToolBootstrap::family(std::string_view label) const
{
    auto found = m_families.find(label);
    return found == m_families.end() ? nullptr : &found->second;
}

void BrainToolBootstrap::registerStep(std::string_view label)
{
    if (const auto* provided = family(label))
        registerFlatFamily(m_host, label, *provided, declaredCapability(label), m_surroundings);
}

void BrainToolBootstrap::registerCloudFamily(std::string_view label)
{
    if (m_localOnlyMode && m_localOnlyMode()) {
        m_log.emit(Severity::info, skipMessageOf(label));
        return;
    }
    registerStep(label);
}

void BrainToolBootstrap::unregisterFamily(std::string_view label)
{
    const auto* provided = family(label);
    if (!provided)
        return;
    for (const auto& name : provided->toolNames)
        m_host.unregister(name);
}

void BrainToolBootstrap::registerBuiltins()
{
    std::lock_guard sequence(m_sequence);
    for (const auto& step : startupTable) {
        switch (step.kind) {
        case StepKind::family:
            registerStep(step.label);
            break;
        case StepKind::cloudFamily:
            registerCloudFamily(step.label);
            break;
        case StepKind::canvasHooks:
            if (m_steps.wireCanvasHooks)
                m_steps.wireCanvasHooks();
            break;
        case StepKind::codingAgentTool:
            if (m_steps.registerCodingAgentTool)
                m_steps.registerCodingAgentTool();
            break;
        }
    }
}

void BrainToolBootstrap::reregister()
{
    std::lock_guard sequence(m_sequence);
    for (const auto& cloud : cloudFamilies)
        unregisterFamily(cloud.label);
    for (const auto& cloud : cloudFamilies)
        registerCloudFamily(cloud.label);
    bool localOnly = m_localOnlyMode && m_localOnlyMode();
    m_log.emit(Severity::info, std::string("[ToolBoot] reregister() complete — localOnlyMode=") + (localOnly ? "true" : "false"));
}

void BrainToolBootstrap::observeLocalOnlyMode(notify::NotificationCenter& center)
{
    m_localOnlyObserver = center.addObserver(config::AppConfig::localOnlyModeDidChange, [this](const notify::Notification&) { reregister(); });
}

} // namespace kiv::brain
