#pragma once

#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/ToolFamily.h"
#include "KivNotifications/NotificationCenter.h"

#include <functional>
#include <mutex>
#include <string_view>

namespace kiv::brain {

class BrainLog;

// Fills the tool host with every family's tools, in one fixed order, and keeps
// the families that reach cloud services out of it while local-only mode is
// on.
class BrainToolBootstrap {
public:
    // The hooks of the steps that are not flat families: the canvas's hook
    // slots and the coding-agent tool. Empty ones are skipped.
    struct Steps {
        std::function<void()> wireCanvasHooks;
        std::function<void()> registerCodingAgentTool;
    };

    // Everything around when nothing says otherwise.
    static constexpr ToolSurroundings everythingAround { .window = true, .macApps = true };

    BrainToolBootstrap(BrainToolHost& host, BrainLog& log, std::function<bool()> localOnlyMode, ToolFamilies families, Steps steps = {},
        ToolSurroundings surroundings = everythingAround);
    BrainToolBootstrap(const BrainToolBootstrap&) = delete;
    BrainToolBootstrap& operator=(const BrainToolBootstrap&) = delete;

    // Every step of the start-up table, in order. Running it again replaces
    // each tool with itself.
    void registerBuiltins();

    // Removes the cloud families and registers them again unless local-only
    // mode is on. Runs one at a time with itself and registerBuiltins, so the
    // catalogue always ends matching the mode read last.
    void reregister();

    // Runs reregister() on every change of local-only mode announced on
    // `center`, until the bootstrap is gone.
    void observeLocalOnlyMode(notify::NotificationCenter& center);

    // Registers one family's tools under no module label, with the family's
    // capability; a name whose definition is missing, incomplete or has no
    // JSON form is skipped. A failing call answers "<label> tool error:
    // <description>". A tool whose declared need is missing here is
    // withheld instead, with the sentence naming it, and a need that goes
    // away later fails the call with that sentence.
    static void registerFlatFamily(BrainToolHost& host, std::string_view label, const ToolFamily& family,
        ToolCapability capability = ToolCapability::unclassified, const ToolSurroundings& surroundings = everythingAround);

private:
    void registerStep(std::string_view label);
    void registerCloudFamily(std::string_view label);
    void unregisterFamily(std::string_view label);
    const ToolFamily* family(std::string_view label) const;

    BrainToolHost& m_host;
    BrainLog& m_log;
    std::function<bool()> m_localOnlyMode;
    const ToolFamilies m_families;
    const Steps m_steps;
    const ToolSurroundings m_surroundings;
    std::mutex m_sequence;
    notify::ObserverToken m_localOnlyObserver;
};

} // namespace kiv::brain
