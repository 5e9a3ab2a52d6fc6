#include "KivDidOdura/Tools/DidOduraDefinitions.h"

#include "KivDidOdura/ModuleLanguage.h"

#include "KivBase/NlohmannJson.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace kiv::didodura {
namespace {

struct Argument {
    const char* name;
    std::string description;
    bool required { true };
};

nlohmann::json tool(const char* name, std::string description, std::vector<Argument> arguments = {})
{
    nlohmann::json properties = nlohmann::json::object();
    nlohmann::json required = nlohmann::json::array();
    for (auto& argument : arguments) {
        properties[argument.name] = { { "type", "string" }, { "description", std::move(argument.description) } };
        if (argument.required)
            required.push_back(argument.name);
    }
    return { { "name", name }, { "description", std::move(description) },
        { "parameters", { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } } } };
}

std::string entryDeclaration()
{
    return std::string(language::kEntryDeclaration);
}

// Drafts and their files.
void addDraftTools(std::map<std::string, nlohmann::json, std::less<>>& into)
{
    into["forge_draft_list"] = tool("forge_draft_list",
        "List every module draft the user is working on. Returns id, name, target appId, and timestamps. Use before forge_draft_select so you can address a draft by its UUID.");
    into["forge_draft_create"] = tool("forge_draft_create",
        "Create a new module draft and make it the active draft. Returns the new draft's id, name, targetAppId, and on-disk root path. Use this as the first step when the user asks for a new module — every subsequent forge_file_write scopes to the active draft. The draft is seeded with an empty Sources/ directory and a README.md.",
        { { "name", "Display name for the new module, e.g. 'Sphere of Buttons'." },
            { "targetAppId", "Optional explicit target app id (e.g. 'kiv.draft.sphere_of_buttons'). Omit to derive from the name.", false } });
    into["forge_draft_select"] = tool("forge_draft_select",
        "Set the active draft so subsequent forge_file_* calls scope to it. Pass an empty id to clear (no draft active).",
        { { "id", "UUID of the draft to make active, or empty string to clear." } });
    into["forge_file_list"] = tool("forge_file_list",
        "List every file in the active draft, returned as paths relative to the draft root. Empty array if the draft is fresh. Requires forge_draft_select first.");
    into["forge_file_read"] = tool("forge_file_read",
        "Read a file from the active draft. Path is relative to the draft root (e.g. 'Sources/MyApp.cpp'). Returns the file contents as a string.",
        { { "path", "Path relative to the active draft's root." } });
    into["forge_file_write"] = tool("forge_file_write",
        fmt::format("Create or overwrite a file inside the active draft. Path is relative to the draft root; intermediate directories are created automatically. Used to author the new module's {} sources.", language::kLanguageName),
        { { "path", "Path relative to the active draft's root (e.g. 'Sources/MoodBoard/MoodBoardApp.cpp')." },
            { "content", "Full text content of the file." } });
    into["forge_file_delete"] = tool("forge_file_delete",
        "Delete a file from the active draft. Path is relative to the draft root.",
        { { "path", "Path relative to the active draft's root." } });
}

// Publishing, installs and the installed set.
void addInstallTools(std::map<std::string, nlohmann::json, std::less<>>& into, const DefinitionPlaces& places)
{
    into["forge_publish"] = tool("forge_publish",
        fmt::format("Bundle a draft's Sources/ tree into {}/<targetAppId>/<timestamp>/ with a manifest.json receipt. Does NOT install or load — the receipt is the contract a downstream loader (static-rebuild umbrella target or hot-load) reads. Multiple publishes accumulate as timestamped subdirectories so prior versions stay recoverable. Pass an explicit `id` or omit to publish the active draft.",
            places.publishedModulesDirectory),
        { { "id", "UUID of the draft to publish. Omit (or pass empty) to publish the active draft.", false } });
    into["forge_install"] = tool("forge_install",
        fmt::format("Builds and installs a draft. Returns immediately with a job_id; the install completes in the background and surfaces via the forging overlay. Do NOT block waiting for this to finish — your turn is done after this returns. Fast-path: when the bundle is already installed and its dylib is fresh on disk, the tool returns synchronously with status='installed' (no build needed). Otherwise it returns status='queued' with a job_id and fires the build in a detached Task; poll forge_install_status(job_id:) if you need progress, or trust the forging overlay → 'Done' pipeline that the user already sees in chat. The bundle's {} code MUST declare exactly one C entry point: `{}`.",
            language::kLanguageName, entryDeclaration()),
        { { "manifest_path", "Absolute path to the bundle's manifest.json (the file written by forge_publish)." },
            { "host_package_root",
                fmt::format("Optional override for the running Kiv package root (the directory containing {}). Usually omit — the loader auto-discovers via KIV_PACKAGE_ROOT env, CWD, then ancestors.", language::kBuildFile),
                false } });
    into["forge_install_status"] = tool("forge_install_status",
        "Non-blocking poll for a forge_install job. Returns the current status of a previously-queued background install ('queued', 'building', 'installed', 'failed', or 'unknown' if the job_id was never seen). Typical use: the agent fired forge_install, got status='queued', then ended its turn — the user sees the forging overlay drive to completion. Polling is only needed when the agent wants programmatic confirmation; the kiv.forge.completed notification already drives the user-visible UI.",
        { { "job_id", "The job_id returned by a prior forge_install call." } });
    into["forge_uninstall"] = tool("forge_uninstall",
        fmt::format("Forget a previously-installed module: removes it from the persisted index and deletes its shadow package directory. The dylib stays loaded in the current process — {} code and static state of a loaded module are not safe to tear down at runtime, so the registrations live on until restart. Next process start won't reload it.", language::kLanguageName),
        { { "id", "UUID of the installed module (from forge_installed_list)." } });
    into["forge_installed_list"] = tool("forge_installed_list",
        "List every module currently installed via forge_install. Returns id, manifest path, bundle dir, target app id, display name, shadow package dir, dylib path, and install timestamp.");
}

// The published tree.
void addPublishedTools(std::map<std::string, nlohmann::json, std::less<>>& into, const DefinitionPlaces& places)
{
    into["forge_published_list"] = tool("forge_published_list",
        fmt::format("List every published bundle on disk under {}/. Returns one entry per timestamped publish — manifest_path, target_app_id, published_at, file_count — so the agent can pick a manifest to feed into forge_install.", places.publishedModulesDirectory));
    into["forge_published_files"] = tool("forge_published_files",
        "List every file inside a published module bundle on disk. Use this after forge_published_list to discover what's actually in the bundle (typically Resources/, manifest.json, Sources/, sometimes Module.cpp). Returns relative paths and file sizes. Read-only.",
        { { "manifest_path", "Full path to the bundle's manifest.json, as returned by forge_published_list. The tool walks the bundle dir (the manifest's parent) and lists every file under it." } });
    into["forge_published_read"] = tool("forge_published_read",
        "Read one file from a published module bundle. Use to inspect installed-mod source so you can patch it with forge_published_patch. Path is relative to the bundle root (the directory containing manifest.json). Files larger than ~2MB are returned with a head+tail truncation marker so a single read can't blow the context window.",
        { { "manifest_path", "Full path to the bundle's manifest.json (from forge_published_list)." },
            { "rel_path", "File path relative to the bundle root, e.g. 'Resources/canvas-source.html' or 'manifest.json'." } });
    into["forge_published_patch"] = tool("forge_published_patch",
        "Edit a file inside a published module bundle by replacing one exact string with another. Same surgery as a code-editor's find/replace — the tool fails cleanly if old_string is not unique in the file or doesn't match at all. After the patch lands, the WKWebView that hosts the mod typically needs a reload to pick up the change; the response includes a 'requiresReload': true hint so the agent can tell the user.",
        { { "manifest_path", "Full path to the bundle's manifest.json (from forge_published_list)." },
            { "rel_path", "File path relative to the bundle root, e.g. 'Resources/canvas-source.html'." },
            { "old_string", "The exact substring to find. Must appear EXACTLY ONCE in the file — include enough surrounding context to be unique. Whitespace is significant." },
            { "new_string", "The replacement string. Empty string deletes the matched region. Must be different from old_string." } });
    auto canonical = tool("forge_canonical_pattern",
        fmt::format("Return a verified-working module's source code as a template. Use BEFORE writing {} for a new mod — mirror the returned shape exactly (entry point, app id() matching targetAppId, {}...) call, Resources/canvas-source.html layout). Picks the most-recently-published HTML-canvas-style module on disk so the example reflects what currently builds + runs. Returns a JSON object with `targetAppId`, `manifestPath`, `moduleEntryCpp`, `canvasSourceHtmlSnippet`, and `notes` — copy the structure, swap in your module's logic.",
            language::kEntryFileName, language::kAppRegistryCall),
        { { "kind", "Module shape. 'html-canvas' returns a Three.js / canvas-source.html style module (C++ wrapper + web view + Resources/canvas-source.html). Default 'html-canvas'.", false } });
    canonical["parameters"]["properties"]["kind"]["enum"] = nlohmann::json::array({ "html-canvas" });
    into["forge_canonical_pattern"] = std::move(canonical);
}

// The creator handle.
void addHandleTools(std::map<std::string, nlohmann::json, std::less<>>& into, const DefinitionPlaces& places)
{
    into["forge_claim_handle"] = tool("forge_claim_handle",
        "Claim a creator handle (e.g. '@alice' or 'alice') for this machine's publishing identity. Validates against the Vir Urodo handle rules (lowercase a-z 0-9 -, 3-20 chars, no leading/trailing/consecutive hyphens, not in the reserved word list, not in the 1-2 character reserved tier). Persists in the system keyring (the Secret Service, else Kiv's own key files) under ai.qavo.virurodo.handle. Subsequent forge_publish calls stamp this handle into the bundle manifest as `creatorHandle`. Use forge_handle_status to check the current claim; forge_clear_handle to reset.",
        { { "handle", "The handle to claim. Leading '@' is stripped automatically. Example: 'alice' or '@alice'." } });
    into["forge_handle_status"] = tool("forge_handle_status",
        "Report the current creator-identity state for this machine: claimed handle (if any), Ed25519 public key (hex), 16-hex creator namespace, and full SHA-256 fingerprint of the pubkey. Use after forge_claim_handle to verify the binding, or before forge_publish to confirm what handle will be stamped into the manifest.");
    into["forge_clear_handle"] = tool("forge_clear_handle",
        "Clear the locally claimed creator handle. Does NOT affect the Ed25519 publishing keypair (remove it from the system keyring to wipe that) and does NOT remove any catalog-side binding (that lives at "
            + places.storeCatalogueURL
            + " under handles{}). After clearing, future forge_publish calls produce manifests with no creatorHandle field until forge_claim_handle is called again.");
}

// The live module and peers.
void addLiveTools(std::map<std::string, nlohmann::json, std::less<>>& into)
{
    into["mod_eval"] = tool("mod_eval",
        "Operate the LIVE canvas mod currently on screen by running JavaScript inside it. This is how you actually press its keys, play it, click its controls, or read its state — e.g. play a piano key with `document.querySelectorAll('.key')[2].click()`, or call a function the mod defines like `playNote(60)`. Returns the JS result (or 'ok'). Tip: read the mod's Resources/canvas-source.html first (forge_published_read) to learn its element selectors and global functions, then drive it. Only works when a canvas mod is the active app. Prefer this over simulating OS mouse/keyboard — it's reliable and instant.",
        { { "js", "JavaScript to evaluate in the running mod's webview. Full access to its DOM and globals." } });
    into["mod_open"] = tool("mod_open",
        "Open one of the user's installed mods and make it the active app on screen, by display name (or exact id). Use this to fulfill \"open the spiral piano\", \"pull up the rod field\", etc. — then use mod_eval to operate it. Mods are installed apps, not files: NEVER ask the user for a file path or folder. If you're unsure of the name, call forge_installed_list first.",
        // Neither is marked required: either one does, which no schema can
        // say, and the tool answers a call with neither in its own words.
        { { "name", "The mod's display name (fuzzy-matched, case-insensitive) or its exact targetAppId.", false },
            { "id", "The same as name, for callers that name it so; name wins when both are given.", false } });
    into["forge_fetch_from_peer"] = tool("forge_fetch_from_peer",
        "Download a published module bundle from a paired peer Kiv instance into the local published-modules tree. Returns the local manifest_path so a subsequent forge_install lands the bundle in this process. Use forge_published_list on the peer (HTTP GET <peer_url>/v1/modules/published) to discover targetAppId + stamp first.",
        { { "peer_url", "Base URL of the peer Kiv brain, e.g. 'http://192.168.1.20:7777' or 'https://studio-box.local:7777'. Trailing slash is fine." },
            { "target_app_id", "targetAppId from the peer's /v1/modules/published listing, e.g. 'kiv.draft.weather_orb'." },
            { "stamp", "Optional ISO8601 timestamp of the publish to fetch (e.g. '2026-05-05T03-26-03Z'). Omit to fetch the latest stamp the peer reports for this targetAppId.", false },
            { "token", "Bearer token for the peer's auth-guarded /v1/modules/* routes, sent to that peer only. Omit to send no Authorization header (a peer that asks for none); this machine's own gateway token is never sent.", false } });
}

} // namespace

std::map<std::string, nlohmann::json, std::less<>> didOduraDefinitions(const DefinitionPlaces& places)
{
    std::map<std::string, nlohmann::json, std::less<>> definitions;
    addDraftTools(definitions);
    addInstallTools(definitions, places);
    addPublishedTools(definitions, places);
    addHandleTools(definitions, places);
    addLiveTools(definitions);
    return definitions;
}

} // namespace kiv::didodura
