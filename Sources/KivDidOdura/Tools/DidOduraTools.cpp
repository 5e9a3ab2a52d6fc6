#include "KivDidOdura/Tools/DidOduraTools.h"

#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Tools/DidOduraDefinitions.h"

#include "KivBase/Json.h"
#include "KivBase/MainQueue.h"

#include "KivBase/NlohmannJson.h"

#include <utility>

namespace kiv::didodura {

std::string stringArgument(const nlohmann::json& arguments, std::string_view key, std::size_t maxBytes)
{
    const auto* text = json::findString(arguments, key);
    return text && text->size() <= maxBytes ? *text : std::string();
}

std::string toolJSON(const nlohmann::json& value, std::string_view fallback)
{
    auto text = json::checkedDump(value, json::Layout::pretty);
    return text ? std::move(*text) : std::string(fallback);
}

DidOduraTools::DidOduraTools(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_definitions(didOduraDefinitions({ .publishedModulesDirectory = m_dependencies.forge.draftStore().publishedModulesDirectory(),
          .storeCatalogueURL = std::string(kStoreCatalogueURL) }))
{
}

const std::vector<std::string>& DidOduraTools::toolNames()
{
    static const std::vector<std::string> names {
        "forge_draft_list",
        "forge_draft_create",
        "forge_draft_select",
        "forge_file_list",
        "forge_file_read",
        "forge_file_write",
        "forge_file_delete",
        "forge_publish",
        "forge_install",
        "forge_install_status",
        "forge_uninstall",
        "forge_installed_list",
        "forge_published_list",
        "forge_published_files",
        "forge_published_read",
        "forge_published_patch",
        "forge_canonical_pattern",
        "forge_claim_handle",
        "forge_handle_status",
        "forge_clear_handle",
        "mod_eval",
        "mod_open",
    };
    return names;
}

std::optional<nlohmann::json> DidOduraTools::definition(const std::string& name) const
{
    auto found = m_definitions.find(name);
    if (found == m_definitions.end())
        return std::nullopt;
    return found->second;
}

const std::map<std::string, DidOduraTools::Entry, std::less<>>& DidOduraTools::dispatchTable()
{
    static const std::map<std::string, Entry, std::less<>> table {
        { "forge_draft_list", { Context::mainThread, &DidOduraTools::execDraftList } },
        { "forge_draft_create", { Context::mainThread, &DidOduraTools::execDraftCreate } },
        { "forge_draft_select", { Context::mainThread, &DidOduraTools::execDraftSelect } },
        { "forge_file_list", { Context::mainThread, &DidOduraTools::execFileList } },
        { "forge_file_read", { Context::mainThread, &DidOduraTools::execFileRead } },
        { "forge_file_write", { Context::mainThread, &DidOduraTools::execFileWrite } },
        { "forge_file_delete", { Context::mainThread, &DidOduraTools::execFileDelete } },
        { "forge_publish", { Context::mainThread, &DidOduraTools::execPublish } },
        { "forge_install", { Context::awaited, &DidOduraTools::execInstall } },
        { "forge_install_status", { Context::awaited, &DidOduraTools::execInstallStatus } },
        { "forge_uninstall", { Context::awaited, &DidOduraTools::execUninstall } },
        { "forge_installed_list", { Context::awaited, &DidOduraTools::execInstalledList } },
        { "forge_published_list", { Context::mainThread, &DidOduraTools::execPublishedList } },
        { "forge_published_files", { Context::mainThread, &DidOduraTools::execPublishedFiles } },
        { "forge_published_read", { Context::mainThread, &DidOduraTools::execPublishedRead } },
        { "forge_published_patch", { Context::awaited, &DidOduraTools::execPublishedPatch } },
        { "forge_canonical_pattern", { Context::awaited, &DidOduraTools::execCanonicalPattern } },
        { "forge_fetch_from_peer", { Context::awaited, &DidOduraTools::execFetchFromPeer } },
        { "forge_claim_handle", { Context::direct, &DidOduraTools::execClaimHandle } },
        { "forge_handle_status", { Context::direct, &DidOduraTools::execHandleStatus } },
        { "forge_clear_handle", { Context::direct, &DidOduraTools::execClearHandle } },
        { "mod_eval", { Context::awaited, &DidOduraTools::execModEval } },
        { "mod_open", { Context::awaited, &DidOduraTools::execModOpen } },
    };
    return table;
}

Expected<std::string> DidOduraTools::execute(const std::string& toolName, const nlohmann::json& arguments)
{
    auto found = dispatchTable().find(toolName);
    if (found == dispatchTable().end())
        return fail("Unknown Vaz Evuvi tool: " + toolName);
    auto executor = found->second.executor;
    if (found->second.context == Context::mainThread)
        return m_dependencies.mainQueue.runAndWait([this, executor, &arguments] { return (this->*executor)(arguments); });
    return (this->*executor)(arguments);
}

Expected<std::string> DidOduraTools::onPort(std::string_view name, const DidOduraToolPorts::Port& port, const nlohmann::json& arguments) const
{
    if (!port)
        return fail(std::string(name) + ": not available in this build.");
    return port(arguments.is_object() ? arguments : nlohmann::json::object());
}

Expected<std::string> DidOduraTools::execInstall(const nlohmann::json& arguments)
{
    return onPort("forge_install", m_dependencies.ports.forgeInstall, arguments);
}

Expected<std::string> DidOduraTools::execInstallStatus(const nlohmann::json& arguments)
{
    return onPort("forge_install_status", m_dependencies.ports.forgeInstallStatus, arguments);
}

Expected<std::string> DidOduraTools::execUninstall(const nlohmann::json& arguments)
{
    return onPort("forge_uninstall", m_dependencies.ports.forgeUninstall, arguments);
}

Expected<std::string> DidOduraTools::execInstalledList(const nlohmann::json& arguments)
{
    return onPort("forge_installed_list", m_dependencies.ports.forgeInstalledList, arguments);
}

Expected<std::string> DidOduraTools::execPublishedFiles(const nlohmann::json& arguments)
{
    return onPort("forge_published_files", m_dependencies.ports.forgePublishedFiles, arguments);
}

Expected<std::string> DidOduraTools::execPublishedRead(const nlohmann::json& arguments)
{
    return onPort("forge_published_read", m_dependencies.ports.forgePublishedRead, arguments);
}

Expected<std::string> DidOduraTools::execPublishedPatch(const nlohmann::json& arguments)
{
    return onPort("forge_published_patch", m_dependencies.ports.forgePublishedPatch, arguments);
}

Expected<std::string> DidOduraTools::execModEval(const nlohmann::json& arguments)
{
    return onPort("mod_eval", m_dependencies.ports.modEval, arguments);
}

Expected<std::string> DidOduraTools::execModOpen(const nlohmann::json& arguments)
{
    return onPort("mod_open", m_dependencies.ports.modOpen, arguments);
}

Expected<std::string> DidOduraTools::execFetchFromPeer(const nlohmann::json& arguments)
{
    return onPort("forge_fetch_from_peer", m_dependencies.ports.forgeFetchFromPeer, arguments);
}

} // namespace kiv::didodura
