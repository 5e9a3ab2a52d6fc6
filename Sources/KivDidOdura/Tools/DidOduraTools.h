#pragma once

#include "KivNotifications/ForgeNoticeNames.h"
#include "KivDidOdura/Publishing/StoreSite.h"
#include "KivDidOdura/Tools/DidOduraToolPorts.h"

#include "KivBase/Error.h"
#include "KivBase/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::base {
class DebugTrace;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::didodura {

class ModuleForgeServices;

// The module-making tools the assistant and outside coding agents call:
// drafts and their files, publishing, installs, published bundles, the
// creator handle and the live module. Every call answers with text (pretty
// JSON with sorted keys, or a sentence naming the tool); a call that cannot
// be carried out (its arguments, the drafts' state, the work itself) fails
// with the sentence the model reads. `execute` may run on any thread, several calls at once: the draft
// and published-tree tools run on the main queue, where the draft store
// lives, and the caller waits; the handle tools run on the caller's thread;
// the rest go to their ports, which pick their own threads.
class DidOduraTools {
public:
    // Arguments are bounded; a longer one counts as invalid.
    static constexpr std::size_t kMaxIdBytes = 64;
    static constexpr std::size_t kMaxPathBytes = 1024;
    static constexpr std::size_t kMaxHandleBytes = 64;
    // The most a file tool reads or writes of one file.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;
    static constexpr std::string_view kStartedNotification = notify::forge::kStarted;
    static constexpr std::string_view kFileWroteNotification = notify::forge::kFileWrote;
    static constexpr std::string_view kFetchFromPeer = "forge_fetch_from_peer";
    // Where the store's catalogue keeps handle bindings, as the clear tool
    // tells the model.
    static constexpr std::string_view kStoreCatalogueURL = didodura::kStoreCatalogueURL;

    struct Dependencies {
        ModuleForgeServices& forge;
        MainQueue& mainQueue;
        notify::NotificationCenter& notifications;
        // Receives the draft-creation diagnostic line; none when absent.
        const base::DebugTrace* trace { nullptr };
        DidOduraToolPorts ports;
    };

    explicit DidOduraTools(Dependencies dependencies);
    DidOduraTools(const DidOduraTools&) = delete;
    DidOduraTools& operator=(const DidOduraTools&) = delete;

    // The 22 advertised tools in catalogue order; forge_fetch_from_peer has
    // a definition and runs, but is not among them.
    static const std::vector<std::string>& toolNames();

    // {name, description, parameters} of a tool named exactly `name`.
    std::optional<nlohmann::json> definition(const std::string& name) const;

    Expected<std::string> execute(const std::string& toolName, const nlohmann::json& arguments);

private:
    using Executor = Expected<std::string> (DidOduraTools::*)(const nlohmann::json& arguments);
    enum class Context { mainThread, awaited, direct };
    struct Entry {
        Context context;
        Executor executor;
    };
    static const std::map<std::string, Entry, std::less<>>& dispatchTable();

    Expected<std::string> onPort(std::string_view name, const DidOduraToolPorts::Port& port, const nlohmann::json& arguments) const;

    // Drafts and their files.
    Expected<std::string> execDraftList(const nlohmann::json& arguments);
    Expected<std::string> execDraftCreate(const nlohmann::json& arguments);
    Expected<std::string> execDraftSelect(const nlohmann::json& arguments);
    Expected<std::string> execFileList(const nlohmann::json& arguments);
    Expected<std::string> execFileRead(const nlohmann::json& arguments);
    Expected<std::string> execFileWrite(const nlohmann::json& arguments);
    Expected<std::string> execFileDelete(const nlohmann::json& arguments);
    // Publishing and the published tree.
    Expected<std::string> execPublish(const nlohmann::json& arguments);
    Expected<std::string> execPublishedList(const nlohmann::json& arguments);
    Expected<std::string> execCanonicalPattern(const nlohmann::json& arguments);
    // The creator handle.
    Expected<std::string> execClaimHandle(const nlohmann::json& arguments);
    Expected<std::string> execHandleStatus(const nlohmann::json& arguments);
    Expected<std::string> execClearHandle(const nlohmann::json& arguments);
    // The tools behind ports.
    Expected<std::string> execInstall(const nlohmann::json& arguments);
    Expected<std::string> execInstallStatus(const nlohmann::json& arguments);
    Expected<std::string> execUninstall(const nlohmann::json& arguments);
    Expected<std::string> execInstalledList(const nlohmann::json& arguments);
    Expected<std::string> execPublishedFiles(const nlohmann::json& arguments);
    Expected<std::string> execPublishedRead(const nlohmann::json& arguments);
    Expected<std::string> execPublishedPatch(const nlohmann::json& arguments);
    Expected<std::string> execModEval(const nlohmann::json& arguments);
    Expected<std::string> execModOpen(const nlohmann::json& arguments);
    Expected<std::string> execFetchFromPeer(const nlohmann::json& arguments);

    Dependencies m_dependencies;
    std::map<std::string, nlohmann::json, std::less<>> m_definitions;
};

// A string argument, or the empty text when it is missing or of another
// type; one longer than `maxBytes` counts as empty too.
std::string stringArgument(const nlohmann::json& arguments, std::string_view key, std::size_t maxBytes = std::string::npos);

// Pretty JSON with sorted keys, or `fallback` when it cannot be written.
std::string toolJSON(const nlohmann::json& value, std::string_view fallback);

} // namespace kiv::didodura
