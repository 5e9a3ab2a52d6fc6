// The draft and file tools. They run on the main thread, where the draft
// store lives, and act on the store's active draft.

#include "KivDidOdura/Tools/DidOduraTools.h"

#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/ModuleLanguage.h"

#include "KivBase/DebugTrace.h"
#include "KivBase/Files.h"
#include "KivBase/Time.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>

#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::string_view kNoActiveDraft = "No active draft. Call forge_draft_select first.";

// What a file tool acts on: the active draft and the file its `path` names.
struct DraftFile {
    Uuid draft;
    std::string path;
};

std::expected<DraftFile, std::string> draftFile(const ModuleDraftStore& store, const Json& arguments, std::string_view tool)
{
    auto active = store.activeDraftId();
    if (!active)
        return std::unexpected(std::string(kNoActiveDraft));
    auto path = stringArgument(arguments, "path", DidOduraTools::kMaxPathBytes);
    if (path.empty())
        return std::unexpected(std::string(tool) + " requires a non-empty `path`.");
    return DraftFile { *active, std::move(path) };
}

Json draftRow(const ModuleDraft& draft)
{
    return { { "id", draft.id.text() }, { "name", draft.name }, { "targetAppId", draft.targetAppId },
        { "createdAt", time::iso8601(draft.createdAt) }, { "updatedAt", time::iso8601(draft.updatedAt) } };
}

std::string createdNote()
{
    return fmt::format("Draft created and set as active. Subsequent forge_file_write calls write into this draft. Place {} sources under Sources/ — the host loader expects {} as the entry point.",
        language::kLanguageName, language::kEntryDeclaration);
}

} // namespace

Expected<std::string> DidOduraTools::execDraftList(const nlohmann::json&)
{
    auto& store = m_dependencies.forge.draftStore();
    Json rows = Json::array();
    for (const auto& draft : store.drafts())
        rows.push_back(draftRow(draft));
    auto active = store.activeDraftId();
    return toolJSON({ { "drafts", std::move(rows) }, { "activeDraftId", active ? active->text() : std::string() } }, "{}");
}

Expected<std::string> DidOduraTools::execDraftCreate(const nlohmann::json& arguments)
{
    auto name = text::trimmedWhitespace(stringArgument(arguments, "name"));
    if (name.empty())
        return fail("forge_draft_create requires a non-empty `name`.");
    auto targetAppId = stringArgument(arguments, "targetAppId");
    auto& store = m_dependencies.forge.draftStore();
    auto created = store.create(name, targetAppId.empty() ? std::nullopt : std::optional<std::string>(targetAppId));
    if (!created)
        return fail("forge_draft_create failed: " + created.error().message);
    const auto& draft = *created;
    m_dependencies.notifications.post(std::string(kStartedNotification), { { "intent", name }, { "draftId", draft.id.text() } });
    if (m_dependencies.trace)
        m_dependencies.trace->append("STORM-DIAG", "forge_draft_create posted kiv.forge.started intent=" + name + " draftId=" + draft.id.text());
    auto root = (fs::path(store.draftsDirectory()) / draft.id.text()).string();
    return toolJSON({ { "id", draft.id.text() }, { "name", draft.name }, { "targetAppId", draft.targetAppId }, { "rootPath", root },
                        { "sourcesPath", root + "/" + std::string(language::kSourcesFolder) }, { "note", createdNote() } },
        "Created.");
}

Expected<std::string> DidOduraTools::execDraftSelect(const nlohmann::json& arguments)
{
    auto& store = m_dependencies.forge.draftStore();
    auto raw = stringArgument(arguments, "id");
    if (raw.empty()) {
        store.setActiveDraftId(std::nullopt);
        return "Active draft cleared.";
    }
    // An overlong id is shown cut: it is no UUID whatever follows.
    auto shown = raw.size() > kMaxIdBytes ? text::firstCodePoints(raw, kMaxIdBytes) + "…" : raw;
    auto id = raw.size() > kMaxIdBytes ? std::nullopt : Uuid::parse(raw);
    if (!id)
        return fail("forge_draft_select: '" + shown + "' is not a valid UUID. Call forge_draft_list to see available ids.");
    for (const auto& draft : store.drafts()) {
        if (draft.id == *id) {
            store.setActiveDraftId(*id);
            return "Active draft set to '" + raw + "'.";
        }
    }
    return fail("forge_draft_select: no draft with id '" + raw + "'. Call forge_draft_list to see available drafts.");
}

Expected<std::string> DidOduraTools::execFileList(const nlohmann::json&)
{
    auto& store = m_dependencies.forge.draftStore();
    auto active = store.activeDraftId();
    if (!active)
        return fail("No active draft. Call forge_draft_select with a draft id from forge_draft_list, or have the user click 'New draft' in Vaz Evuvi.");
    return toolJSON({ { "files", store.listFiles(*active) } }, "{}");
}

Expected<std::string> DidOduraTools::execFileRead(const nlohmann::json& arguments)
{
    auto& store = m_dependencies.forge.draftStore();
    auto file = draftFile(store, arguments, "forge_file_read");
    if (!file)
        return fail(std::move(file.error()));
    const auto& [active, path] = *file;
    auto notFound = "forge_file_read: file '" + path + "' not found in active draft (or path escapes the sandbox).";
    auto resolved = store.urlForRelative(path, active);
    if (!resolved)
        return fail(std::move(notFound));
    // The path is resolved already: nothing is left to follow.
    auto bytes = base::readRegularFileNoFollow(*resolved, kMaxFileBytes);
    if (!bytes) {
        auto size = base::regularFileBytesNoFollow(*resolved);
        if (size && *size > kMaxFileBytes)
            return fail("forge_file_read: file '" + path + "' holds " + std::to_string(*size) + " bytes, more than the "
                + std::to_string(kMaxFileBytes) + " bytes forge_file_read reads.");
    }
    if (!bytes || !text::isValidUtf8(*bytes))
        return fail(std::move(notFound));
    return std::move(*bytes);
}

Expected<std::string> DidOduraTools::execFileWrite(const nlohmann::json& arguments)
{
    auto& store = m_dependencies.forge.draftStore();
    auto file = draftFile(store, arguments, "forge_file_write");
    if (!file)
        return fail(std::move(file.error()));
    const auto& [active, path] = *file;
    auto content = arguments.is_object() ? arguments.find("content") : arguments.end();
    if (!arguments.is_object() || content == arguments.end() || !content->is_string())
        return fail("forge_file_write requires a `content` string.");
    const auto& text = content->get_ref<const std::string&>();
    if (text.size() > kMaxFileBytes)
        return fail(fmt::format("forge_file_write: refused — content exceeds {} bytes.", kMaxFileBytes));
    if (!store.writeFile(active, path, text))
        return fail("forge_file_write: refused — path '" + path + "' escapes the active draft sandbox or write failed.");
    m_dependencies.notifications.post(std::string(kFileWroteNotification), { { "path", path }, { "content", text } });
    auto written = store.landingOf(path, active).value_or(path);
    auto said = fmt::format("Wrote '{}' ({} chars).", written, text::characterCount(text));
    if (written != path)
        said += fmt::format(" Every path is taken inside the active draft, so '{}' was written as '{}' there.", path, written);
    return said;
}

Expected<std::string> DidOduraTools::execFileDelete(const nlohmann::json& arguments)
{
    auto& store = m_dependencies.forge.draftStore();
    auto file = draftFile(store, arguments, "forge_file_delete");
    if (!file)
        return fail(std::move(file.error()));
    const auto& [active, path] = *file;
    // The store's path rule never yields the draft folder itself, so the
    // root cannot be removed through here.
    if (!store.deleteFile(active, path))
        return fail("forge_file_delete: refused — path '" + path + "' escapes the active draft sandbox or delete failed.");
    return "Deleted '" + path + "'.";
}

} // namespace kiv::didodura
