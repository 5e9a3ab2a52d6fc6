#pragma once

#include "KivDesktop/Chat/ChatAssembly.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Voice/VoiceAssembly.h"
#include "KivDesktop/WalkieTalkie/WalkieTalkieController.h"

#include <functional>
#include <memory>

namespace kiv::desktop {

class ActiveAgentAvatarModel;
class AgentPicker;
class WalkieTalkieController;

// The walkie-talkie: its controller over the voice engine, the active agent
// and the coding-agent queue, installed (window and hot key) once the first
// main window has shown its first frame, on a chat session of its own (the
// day's conversation), which no main window's workbench shares; and the
// desktop-mode bridge's
// walkie-talkie hooks bound to it, so the gateway and the chat pipeline
// reach it from their own threads.
class WalkieTalkieAssembly {
public:
    static constexpr const char* kWindowQml = "qrc:/Kiv/Desktop/WalkieTalkieWindow.qml";

    // `transcription` sees every relayed line first (the dictation mode).
    WalkieTalkieAssembly(DesktopCore& core, const ShellParts& shell, ChatAssembly& chat, const VoiceParts& voice,
        const HostsParts& hosts, std::function<TranscriptionOutcome(const std::string& line)> transcription);
    ~WalkieTalkieAssembly();
    WalkieTalkieAssembly(const WalkieTalkieAssembly&) = delete;
    WalkieTalkieAssembly& operator=(const WalkieTalkieAssembly&) = delete;

    WalkieTalkieController& controller() { return *m_controller; }

private:
    std::unique_ptr<QQuickWindow> makeWindow(WalkieTalkieController& controller);
    void bindBridgeHooks();

    DesktopCore& m_core;
    theme::Theme& m_theme;
    std::unique_ptr<ActiveAgentAvatarModel> m_avatar;
    // The agent the window names and the list it offers, as the bar does.
    std::unique_ptr<AgentPicker> m_agents;
    std::unique_ptr<WalkieTalkieController> m_controller;
    // What the hooks hold: they may still run on the gateway's threads
    // while this goes.
    struct Reach;
    std::shared_ptr<Reach> m_reach;
};

} // namespace kiv::desktop
