#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/Assembly/BrainEnvironment.h"
#include "KivBrain/Assembly/WebResearchPorts.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Turn/UserContext.h"
#include "KivBrain/Creative/CreationsStore.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/CodingAgents/Custody/DraftInstallPort.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Tools/MCPForgeEndpoint.h"
#include "KivBrain/Tools/CanvasArtifactHooks.h"
#include "KivBrain/CodingAgents/Programs/CodingAgentTool.h"
#include "KivBrain/Tools/ToolFamily.h"
#include "KivForeman/Foreman.h"
#include "KivShell/ShellTools.h"
#include "KivWebOps/WebSearchEngine.h"

#include <chrono>
#include <functional>
#include <memory>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv::mesh {
class ServiceDirectory;
}

namespace kiv::appleapps {
class ScriptRunner;
struct DesktopPorts;
}
namespace kiv::canvas {
class CanvasStore;
}
namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::voice {
class PiperTTSEngine;
}

namespace kiv::modxpc {
class ModuleHosts;
}
namespace kiv::imagegen {
class CreationsList;
}
namespace kiv::art {
class ArtRenderPort;
}

namespace kiv::brain {

class DesktopModeBridge;
struct BrainShared;

// What the program that composes a brain gives it; every assembly reads its
// own fields, and an absent one means the brain's own default.
// Where the gateway's port of this run came from: its default, the one
// chosen in Settings > General, or KIV_PORT.
enum class PortSource { byDefault, settings, variable };

struct BrainOptions {
    // The data folder for every store, file and secret of the brain; the
    // program's data directory when absent.
    std::optional<std::string> directory;
    // Where the settings domain lives; the program's settings folder when absent.
    std::optional<std::string> settingsDirectory;
    // The environment as the host program read it; absent, the brain reads
    // it once, when it is made.
    std::optional<BrainEnvironment> environment;
    std::uint16_t port { BrainConfig::port };
    // Where this run got `port`, which a message about the port names.
    PortSource portSource { PortSource::settings };
    // Overrides KIV_BIND_HOST.
    std::optional<std::string> bindHost;
    // A ready gateway to use instead of making one; it gets none of the
    // objects the brain makes.
    std::shared_ptr<GatewayServer> gateway;
    // The "/pair" routes, absent, the brain's own pairing manager serves
    // them. A token check the program brings is accepted beside the
    // pairing manager's paired-device tokens.
    std::shared_ptr<PairingRouter> pairingRouter;
    TokenVerifier tokenVerifier;
    // Where the identity-token keys are fetched ("/auth/keys" under it) and
    // the certificates to trust there instead of the system's.
    std::string appleIdentityOrigin { "https://appleid.apple.com" };
    std::string appleIdentityCAFile;
    OptionalTextResolver musicAPIKeyResolver;
    std::string comfyUIBaseURL { "http://127.0.0.1:8188" };
    // The hosted image service the image engine falls back to.
    std::string pollinationsBaseURL { "https://image.pollinations.ai" };
    // The cloud song service: its origin, the certificates to trust instead
    // of the system's, and the screen of the download addresses it hands out
    // (kiv::ssrf::fetchScreen() when unset).
    std::string sunoBaseURL { "https://studio-api.suno.ai" };
    std::string sunoCAFile;
    net::TargetScreen sunoDownloadScreen;
    // The cloud video service: its versioned root, certificates, the screen of
    // its video addresses, and the waits between its status requests (real
    // waits when empty).
    std::string runwayBaseURL { "https://api.dev.runwayml.com/v1" };
    std::string runwayCAFile;
    net::TargetScreen runwayDownloadScreen;
    std::function<void(std::chrono::nanoseconds, std::stop_token)> runwayPollWait;
    // The waits between a ComfyUI workflow's history look-ups, and the
    // pauses between a line drawing's attempts (real waits when empty).
    std::function<void(std::chrono::nanoseconds, std::stop_token)> comfyPollWait;
    std::function<void(std::chrono::nanoseconds, std::stop_token)> drawingRetryWait;
    ModelEndpoints endpoints;
    // Where the brain's own lines go; a log of its own on standard output when absent.
    BrainLog* log { nullptr };
    // The program's notification centre, where the brain posts its notices
    // and hears the settings' changes; absent, the brain keeps one of its own.
    notify::NotificationCenter* notifications { nullptr };
    // The desktop's bridge; the brain keeps one of its own when absent.
    DesktopModeBridge* desktopMode { nullptr };
    // The desktop's main thread, where the coding-agent activity list lives;
    // absent, a thread of the brain's own.
    std::shared_ptr<MainQueue> mainQueue;
    std::chrono::milliseconds listenRetryDelay { 400 };
    // Starts a coding agent on a dispatched foreman task; absent, the brain's
    // own launcher starts the selected agent and records how it ended.
    foreman::Launcher foremanLauncher;
    // The voice subsystem's speech slots; empty ones speak with `piperEngine`.
    SpeechSlots speech;
    // The program's one set of offline voices; absent, the brain makes its
    // own over its data folder with the build's synthesiser backend.
    std::shared_ptr<voice::PiperTTSEngine> piperEngine;
    // The image gallery the creations store lists; none means the image
    // engine's library.
    std::shared_ptr<CreationsImageLibrary> imageLibrary;
    // Where the per-agent continuity files live; the data layout's "Kiv"
    // support folder when absent.
    std::optional<std::string> continuityDirectory;

    // The tool families of the program's features, by family label; the
    // bootstrap registers them in its fixed order at start.
    ToolFamilies toolFamilies;
    // The web search's results host and the screen of every page fetch hop
    // (kiv::ssrf::fetchScreen() when unset); the engine's lines go to the
    // brain's log unless a logger is given.
    webops::WebSearchEngineOptions webSearch;
    // Asks the user before each shell command runs, and before a Mac app
    // tool creates, changes, deletes or sends where scripts can run;
    // installed before the tools are offered, so no call slips past it.
    // Empty, the shell tool runs only with KIV_SHELL_ALLOW on and those Mac
    // app calls are refused.
    shell::ShellConfirmer shellConfirmer;
    // Where a user's coding task installs the module drafts it built; empty
    // without a desktop, and then only the forge notices are posted.
    DraftInstallPort draftInstall;
    // The program's one owner of module host processes, shared with the
    // desktop's module loader (made with `Brain::makeModuleHosts`); absent,
    // the brain makes its own. The brain's stop ends every host.
    std::shared_ptr<modxpc::ModuleHosts> moduleHosts;
    // Where the mesh announces this node and finds the others; absent, the
    // folder KIV_MESH_DISCOVERY_DIR names, else the machine's avahi-daemon.
    // Brains in one process given one directory find each other.
    std::shared_ptr<mesh::ServiceDirectory> meshDiscovery;
    // Where the mesh looks for the `tailscale` tool, in order; absent, the
    // tool's usual places.
    std::optional<std::vector<std::string>> tailscaleToolLocations;
    // The engine behind the "zuraziru" tool; absent, the brain's own engine
    // runs the selected coding agent.
    std::shared_ptr<CodingAgentEngine> codingAgent;
    // The programs every run of that engine starts, beside the agent's own.
    std::vector<ToolNeed> codingAgentNeeds;
    // The canvas's hook slots and where its hooks write; absent, the slots
    // of the canvas the brain serves.
    std::shared_ptr<CanvasHookSlots> canvas;
    // The program's one canvas, used only on `mainQueue`; absent, the brain
    // opens one on its data folder.
    std::shared_ptr<canvas::CanvasStore> canvasStore;
    CanvasHookSinks canvasSinks;
    // The program's list of creations, used only on its own main queue;
    // absent, the brain makes one on the canvas's main queue and seeds it
    // from the image library.
    std::shared_ptr<imagegen::CreationsList> creationsList;
    // Renders the art tools' SVG, p5.js and three.js code; the desktop fills
    // it with its web views. Absent, every render errs at once.
    std::shared_ptr<art::ArtRenderPort> artRenderer;
    // Where canvas_show_video keeps its copies; empty, the Kiv folder of the
    // user's videos folder.
    std::string videoFolder;
    // How long a chat turn waits for each memory recall before it goes on
    // without it.
    std::chrono::milliseconds memoryRecallLimit { 1200 };
    // How long an MCP tool call may run before the agent is told it goes on.
    std::chrono::milliseconds mcpToolDeadline { MCPForgeEndpoint::defaultDeadline };
    // Set when the program runs without its window: an outside coding agent
    // is then not offered the tools that need the window, and a call naming
    // one is told that the window is what is missing.
    bool headless { false };
    // One folder per web project; webdesigner/projects in the data layout's
    // "Kiv" support folder when absent.
    std::optional<std::string> webProjectsDirectory;
    // Periphery. The rebuild action of the walkie-talkie relay; absent, the
    // brain rebuilds and restarts this very program.
    RebuildTrigger rebuild;
    // The iMessage bridge's Messages database and script runner; absent,
    // ~/Library/Messages/chat.db and a runner that has no Apple Events.
    std::shared_ptr<MessagesDatabase> messagesDatabase;
    std::shared_ptr<ScriptRunner> scriptRunner;
    // Where the Mac app tools' scripts run; absent, a runner that answers
    // the drivers are macOS-only.
    std::shared_ptr<appleapps::ScriptRunner> appleScripts;
    // The clipboard, notifications and screen of the desktop's window,
    // filled by the desktop; absent, slots that stay empty, and the tools
    // answer that these are not available.
    std::shared_ptr<appleapps::DesktopPorts> desktopPorts;
    // The screen capture limiter's clock; the machine's steady clock when absent.
    const Clock* screenCaptureClock { nullptr };
    // The desktop's browser launcher, for a page a brain service opens when
    // a person asks (an app's store page); it answers why nothing opened.
    // Absent, such a page is not opened, and the service says so.
    std::function<Expected<void>(const std::string& url)> openWebPage;
    // Answers an allowed incoming message; the desktop fills it.
    IMessageBridge::Handler iMessageReply;

    // What memory knows of the user, put in front of a chat turn's persona
    // prompt; none until the memory index offers the enrichment, and then the
    // prompt stays as it is and nothing is announced.
    chat::UserContextEnricher userContext;

    // The web researcher's search and page fetch; absent, both answer that
    // the web is not reachable from here.
    WebResearchPorts webResearch;

    // The timing seam of the brain's timed jobs; a scheduler thread of the
    // brain's own when absent. Tests pass a manual one.
    std::shared_ptr<Scheduler> scheduler;

    // The shared pieces (layout, log, settings, keychain, usage ledger) of a
    // program that hosts this brain and uses them too; the brain opens its
    // own from the options above when absent.
    std::shared_ptr<BrainShared> shared;
};

} // namespace kiv::brain
