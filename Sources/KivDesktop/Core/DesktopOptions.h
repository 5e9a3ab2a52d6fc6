#pragma once

#include "KivAvatars/AvatarOptions.h"
#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivCanvasQt/WebSandbox.h"
#include "KivDidOdura/Publishing/StoreSite.h"
#include "KivDesktop/Core/DesktopServices.h"
#include "KivNet/SafeFetch.h"
#include "KivOnboarding/OllamaInstaller.h"
#include "KivOnboarding/SetupModelManifest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::onboarding {
class MachineInfo;
}
namespace kiv::settings {
class FirewallProbe;
class InviteVerifier;
class MeshDevicesApi;
class MeshRuntimeApi;
class PairingHostApi;
}
namespace kiv::webdesigner {
class CreationsSource;
}
namespace kiv::voice {
class AudioBackend;
class SpeechBackend;
}

namespace kiv::desktop {

class MediaPermission;

// What the program hands the desktop: the gateway port, the notification
// centre and, for a test, the folders and the scheduler; the environment is
// read once, by `fromEnvironment`.
struct DesktopOptions {
    std::uint16_t port { 1984 };
    // Where `port` came from, as a message about it names it.
    brain::PortSource portSource { brain::PortSource::settings };
    // The notices of this process; the program's entry brings the one it
    // makes. A desktop handed none keeps notices of its own.
    notify::NotificationCenter* notifications { nullptr };
    // Override the data layout's data and settings folders.
    std::optional<std::string> dataDirectory;
    std::optional<std::string> settingsDirectory;
    // Where the developer-mode marker is looked for; $HOME when absent.
    std::optional<std::string> homeDirectory;
    std::string traceFile;
    // The services of later parts of the desktop; absent ones do nothing.
    DesktopServices services;
    // The timing seam; the Qt timers when absent.
    Scheduler* scheduler { nullptr };
    // The environment the brain sees; the process's own when absent.
    std::optional<brain::BrainEnvironment> brainEnvironment;
    // Where the brain fetches the keys Apple signs identity tokens with,
    // and the CA file that server's certificate is checked against; Apple's
    // own server and the system's CAs when absent.
    std::optional<std::string> appleIdentityOrigin;
    std::string appleIdentityCAFile;
    // The timing seam of the brain's own timed work (the memory's upkeep and
    // distillation, the coding agents' loops); the brain's threads when
    // absent. Those run long, so never the Qt timers of the main thread.
    std::shared_ptr<Scheduler> brainScheduler;
    // Where the brain finds its model servers; the usual local ones when absent.
    std::optional<brain::ModelEndpoints> modelEndpoints;
    // The ComfyUI server of the picture workflows; the local one when absent.
    std::optional<std::string> comfyUIBaseURL;
    // The cloud video service, the certificates it is checked against, the
    // screen of its video addresses and the waits between its status
    // requests; Runway's own, the system's, the usual screen and real waits
    // when absent.
    std::optional<std::string> runwayBaseURL;
    std::string runwayCAFile;
    net::TargetScreen runwayDownloadScreen;
    std::function<void(std::chrono::nanoseconds, std::stop_token)> runwayPollWait;
    // Certificates the bug report trusts instead of the system's, when set.
    std::string bugReportCAFile;
    // The same for the cloud voice catalogue.
    std::string voiceCatalogueCAFile;
    // The same for the Settings' check for a newer release, and the version
    // it reports and checks against (this build's own when empty).
    std::string releaseCheckCAFile;
    std::string appVersion;
    // The tool families of features that reach the brain from outside the
    // desktop's own assemblies (the cloud music, video and web tools).
    brain::ToolFamilies toolFamilies;
    // The same for the Settings page's check of the DNS provider's token.
    std::string webHostingCAFile;
    // The sound device; the default Qt devices when absent. Outlives the program.
    voice::AudioBackend* audioBackend { nullptr };
    // Wall-clock time for what records the moment it happened (a publish
    // stamp); the system clock when absent.
    std::function<std::chrono::system_clock::time_point()> wallClock;
    // KIV_PUBLISHED_MODULES_DIR: the published tree the store install gate
    // accepts instead of the default one.
    std::optional<std::string> publishedModulesOverride;
    // The speech recogniser; PocketSphinx when absent. Outlives the program.
    voice::SpeechBackend* speechBackend { nullptr };
    // The clock and motion setting of the agents' animated orbs.
    AvatarOptions avatars;
    // The Messages bridge's database and the runner of its send scripts;
    // the user's Messages database and a runner without Apple Events when absent.
    std::shared_ptr<brain::MessagesDatabase> messagesDatabase;
    std::shared_ptr<brain::ScriptRunner> messagesScripts;
    // The setup model: KIV_SETUP_BRAIN_BIN_DIR, the folder of its llama.cpp
    // executables (the one installed beside the program when absent); the
    // file its download accepts (the published one when absent) and the
    // certificates that download trusts instead of the system's; the
    // loopback port of its embedding server.
    std::optional<std::string> setupBrainBinDirectory;
    std::optional<onboarding::SetupModelManifest> setupModelManifest;
    std::string setupModelCAFile;
    std::uint16_t setupEmbeddingPort { 18764 };
    // The Ollama archive installed when no ollama is found
    // (KIV_OLLAMA_ARCHIVE_URL and KIV_OLLAMA_ARCHIVE_SHA256, both needed;
    // none by default) and the certificates its download trusts instead of
    // the system's.
    std::optional<onboarding::OllamaArchive> ollamaArchive;
    std::string ollamaArchiveCAFile;
    // The machine the setup concierge sizes its model by; this one when absent.
    std::shared_ptr<const onboarding::MachineInfo> machineInfo;
    // The system's answer on microphone access; from the sound inputs when absent.
    std::shared_ptr<MediaPermission> mediaPermission;
    // Opens the web pages the views link to, once checked; the desktop's
    // default browser when absent.
    std::function<Expected<void>(const std::string& url)> urlLauncher;
    // Which addresses that users and models name the desktop may fetch,
    // checked on every redirect; absent, the SSRF guard's.
    net::TargetScreen outsideURLScreen;
    // The Videos folder window recordings go to, in a folder "Kiv"; the
    // user-dirs one (XDG_VIDEOS_DIR) when absent.
    std::optional<std::string> videosDirectory;
    // The folder the art renderers read p5.min.js, three.min.js and
    // kivArt-sculpt.js from; the renderers' built-in copies when empty.
    std::string artScriptsFolder;
    // The Documents folder the Music Studio writes its loops and takes
    // into (in KIV/MusicStudio); the user-dirs one when absent.
    std::optional<std::string> documentsDirectory;
    // The only folder the Vovuvirodi page is looked for in; the installed
    // and built places when absent.
    std::optional<std::string> vovuvirodiPageFolder;
    // The folder the World globe takes earth_day.jpg and earth_night.jpg
    // from; the images its module carries when absent.
    std::optional<std::string> worldEarthImageFolder;
    // The creations list the web designer builds galleries from; the
    // program's own creations list when absent.
    std::shared_ptr<webdesigner::CreationsSource> creations;
    // PATH and XDG_CONFIG_HOME for the Pages tool, wrangler; the process's
    // own when absent.
    std::optional<std::map<std::string, std::string>> publishEnvironment;
    // The Pages host's default domain, the one its deployments are served
    // under ("pages.dev" when absent), and the certificates the check that a
    // password-protected deployment answers with its gate trusts instead of
    // the system's.
    std::optional<std::string> pagesDomain;
    std::string pagesCAFile;
    // The store's catalogue address and the certificates its fetch trusts
    // instead of the system's. Only an https address is fetched, unless the
    // root allows http (a test's local server).
    std::string storeCatalogueURL { didodura::kStoreCatalogueURL };
    std::string storeCatalogueCAFile;
    bool storeCatalogueAllowsHttp { false };
    // Whether a forge shows its display (the scene, its panel or the code
    // cloud, as "kiv.forge.display" picks). A program whose views are not
    // about the forge, as most of the desktop's tests are, can leave it off
    // and keep the web engine out of its process.
    bool forgeDisplayShown { true };
    // The certificates the creator payouts backend is checked against
    // instead of the system's, and the longest the catalogue site's deploy
    // may run (ten minutes when absent).
    std::string payoutsCAFile;
    std::optional<std::chrono::milliseconds> catalogueDeployLimit;
    // Whether the web views may start Chromium, and with its sandbox; the
    // process's own choice (its user, KIV_WEB_SANDBOX) when absent.
    std::optional<canvas::views::WebSandbox> webSandbox;
    // The D-Bus address whose notification service shows the banners; the
    // session bus when absent.
    std::optional<std::string> notificationBusAddress;
    // The mesh runtime the Mesh section mints invites through; one that is
    // stopped and mints nothing when absent.
    std::shared_ptr<settings::MeshRuntimeApi> meshRuntime;
    // The mesh layer's invite check for the accept panel (absent: the panel
    // says the accept coordinator is not installed) and the firewall probe
    // of the Mesh section (absent: no firewall of the kind is known).
    std::shared_ptr<const settings::InviteVerifier> inviteVerifier;
    std::shared_ptr<settings::FirewallProbe> firewallProbe;
    // The pairing host and the mesh the Devices section lists and acts on;
    // the running brain's own when absent.
    std::shared_ptr<settings::PairingHostApi> pairingHost;
    std::shared_ptr<settings::MeshDevicesApi> meshDevices;

    static DesktopOptions fromEnvironment(std::uint16_t port, brain::PortSource portSource, notify::NotificationCenter& notifications);
};

} // namespace kiv::desktop
