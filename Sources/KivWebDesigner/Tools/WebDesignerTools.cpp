/*
 * Describes the web_* tools as JSON schemas and carries out calls to them, turning a name and a
 * JSON argument object into a JSON text that holds "ok" and either the results or an "error". A
 * call enters through execute, which picks one handler by name; the handler reads its arguments
 * through the small helpers at the top, asks the project store, template store, renderer, audit,
 * publisher or gallery to do the work, and builds the answer. Failures travel as answers too:
 * helpers such as namedProject return a finished error text that the handler passes straight back.
 * The handlers keep no state between calls; what lasts lives in the stores and on disk. The
 * definition table and the branches of execute are kept by hand and must list the same names.
 */
#include "KivWebDesigner/Tools/WebDesignerTools.h"

#include "KivWebDesigner/PageRenderer.h"
#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/Gallery/CreationsSource.h"
#include "KivWebDesigner/Gallery/WebGalleryService.h"
#include "KivWebDesigner/Publish/WebAccessGate.h"
#include "KivWebDesigner/Publish/WebPublishService.h"
#include "KivWebDesigner/SiteText.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivBase/MainQueue.h"
#include "KivBase/OutputFile.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <filesystem>
#include <map>

namespace kiv::webdesigner {

namespace {

using nlohmann::json;

// One entry of a schema's "properties". The type is text unless the caller names another, such as
// "number" or "boolean"; an enum is added afterwards by assigning to the returned object.
json property(std::string_view description, std::string_view type = "string")
{
    return { { "type", type }, { "description", description } };
}

// A side of the page's viewport, within what the renderer draws.
json viewportSide(std::string_view description)
{
    // The bounds come from the renderer's own constants, so the schema follows when they change.
    // The figures in the descriptions passed in are plain text and have to be edited by hand.
    return { { "type", "integer" }, { "description", description }, { "minimum", PageRenderer::kMinSide }, { "maximum", PageRenderer::kMaxSide } };
}

// Takes both parts by value so that the large nested literals can be moved in. A tool without
// required arguments passes an empty vector, which becomes an empty "required" array and not a
// missing key.
json schema(json properties, std::vector<std::string> required)
{
    return { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } };
}

// The outer shape that definition hands out: name, description and the parameter schema under
// "parameters".
json tool(std::string_view name, std::string_view description, json parameters)
{
    return { { "name", name }, { "description", description }, { "parameters", std::move(parameters) } };
}

// The definition of web_gallery_create, used once by the table below. Its only required argument
// is the project id; the defaults its texts promise are applied in galleryCreate, so the two have
// to be changed together.
json galleryCreateDefinition()
{
    // Leaving this argument out and passing an empty list are different calls: without it
    // galleryCreate takes every loaded creation, while an empty list chooses none and ends in an
    // error.
    json creationIDs = { { "type", "array" },
        { "description", "Specific creation ids to include, in display order. If omitted, all currently loaded creations are used." },
        { "items", { { "type", "string" } } } };
    json layout = property("Layout style. 'grid' = thumbnail grid + lightbox (default). 'showroom' = full-viewport 3D viewer with thumbnail "
                           "strip + Reset / Toggle-Orbit toolbar.");
    // Two plain strings in braces make a JSON array here; nlohmann reads a braced list as an
    // object only when each element is itself a pair that starts with a string. galleryCreate
    // compares the word in lower case and treats anything but "showroom" as the grid.
    layout["enum"] = { "grid", "showroom" };
    // The replace argument's name comes from base::replaceArgumentName both as the property key
    // and inside the texts, so the key a caller is told about is the one declared.
    return tool("web_gallery_create",
        "Build an interactive 3D web gallery for a project from the user's creations. Two layouts: 'grid' (default — thumbnail grid + "
        "lightbox) and 'showroom' (3D Showroom — full-viewport viewer on top, horizontal-scrolling thumbnail strip at the bottom, "
        "Reset-view + Toggle-Orbit toolbar). 3D Traces use the full Three.js scene template (OrbitControls + GLB/USDZ/STL/OBJ export) with "
        "the saved camera position + FOV preserved. Sculptures get a click+drag camera rig with auto-orbit. Images and audio get the obvious "
        "native renderer. Per-creation viewers + an `assets/gallery/cards.json` manifest are always written; `assets/lib/three.min.js` and "
        "the sculpture runtime are bundled so the deployed site has no CDN dependency. Pass `creation_ids` to pick specific items in display "
        "order, or omit it to include every creation in the recents banner. The showroom layout is data-driven: re-run this tool to add or "
        "remove creations and the existing shell page picks them up without overwriting any HTML/CSS the user has tweaked. `set_as_index` "
        "forces the shell page to be written as index.html.",
        schema({ { "project_id", property("Project id.") }, { "creation_ids", std::move(creationIDs) }, { "layout", std::move(layout) },
                   { "title", property("Gallery <h1>. Defaults to the project name.") },
                   { "subtitle", property("Optional subtitle line under the H1.") },
                   { "background", property("CSS background color for the gallery + 3D viewers. Default '#0a0a0a'.") },
                   { "output_path",
                       property("Project-relative path for the gallery HTML. Default 'gallery.html'. Grid layout: a file already there is kept unless "
                           + std::string(base::replaceArgumentName) + " is true.") },
                   { "set_as_index", { { "type", "boolean" }, { "description", "If true, write the gallery as index.html (overwrites)." } } },
                   { base::replaceArgumentName,
                       { { "type", "boolean" }, { "description", "Grid layout: " + std::string(base::replaceArgumentDescription) } } } },
            { "project_id" }));
}

// The table of definitions by tool name. The std::less<> comparator lets definition look up a
// string_view without first building a std::string.
const std::map<std::string, json, std::less<>>& definitions()
{
    // Filled by the lambda on the first call and kept for the life of the process; the language
    // makes that first fill happen once even when several threads arrive together. Later calls
    // hand out a reference to the same unchanging table.
    static const std::map<std::string, json, std::less<>> table = [] {
        const auto projectID = property("Project id.");
        json templateProperty = property("Legacy starter template. Default 'blank'.");
        // The display names are taken too; a listed word is read in any case.
        templateProperty["enum"] = { "blank", "landingPage", "portfolio", "Landing Page" };
        // Sorted by name, so the order of the assignments below has no effect. A new tool needs an
        // entry here and a branch in execute; with the entry alone, a call to it ends in the
        // unknown-tool answer.
        std::map<std::string, json, std::less<>> tools;
        tools["web_project_create"] = tool("web_project_create",
            "Create a new website project. Returns the project id, which is required by every other web_* tool. Use `template_id` to pick a "
            "specific template (call web_template_list first to see what is available — built-in plus anything imported via "
            "web_template_import / web_template_import_url). The legacy `template` enum still works for the three built-ins: blank, "
            "landingPage, portfolio.",
            schema({ { "name", property("Human-readable project name.") },
                       { "template_id",
                           property("Template id from web_template_list (e.g. 'builtin.landing', 'my-site'). Wins over `template` if both are set.") },
                       { "template", templateProperty } },
                { "name" }));
        tools["web_project_list"]
            = tool("web_project_list", "List every web designer project on this machine, newest first.", schema(json::object(), {}));
        tools["web_project_delete"] = tool("web_project_delete", "Delete a project and every file it contains. Irreversible.",
            schema({ { "project_id", property("Project id from web_project_create or web_project_list.") } }, { "project_id" }));
        tools["web_file_list"] = tool("web_file_list", "List every file (HTML/CSS/JS/asset) inside a project, sorted by path.",
            schema({ { "project_id", projectID } }, { "project_id" }));
        // fileRead answers with an error when the store cannot give the file as text, and with a
        // separate one carrying the sizes when the file is over the store's reading limit.
        tools["web_file_read"] = tool("web_file_read",
            "Read the UTF-8 text contents of one file in a project. Use for HTML/CSS/JS files. Binary files are not supported here.",
            schema({ { "project_id", projectID }, { "path", property("Project-relative path (e.g. 'index.html', 'css/styles.css').") } },
                { "project_id", "path" }));
        tools["web_file_write"] = tool("web_file_write",
            "Create or overwrite a file inside a project. Use this to author HTML, CSS, or JS — agents drive the entire authoring loop "
            "through this tool. Parent directories are created on demand. Path traversal ('../') is stripped at the boundary; a write "
            "outside the project root returns ok:false.",
            schema({ { "project_id", projectID },
                       { "path", property("Project-relative path (e.g. 'index.html', 'css/styles.css', 'js/app.js').") },
                       { "content", property("Full UTF-8 file contents. Replaces any existing file at this path.") } },
                { "project_id", "path", "content" }));
        tools["web_file_delete"] = tool("web_file_delete", "Delete one file from a project. Does not remove the project itself.",
            schema({ { "project_id", projectID }, { "path", property("Project-relative path.") } }, { "project_id", "path" }));
        // The defaults named here (index.html, 1280x800, 0.6 seconds) are set separately in
        // screenshot, and the bounds in the two texts repeat the renderer's constants. A change to
        // one of them needs the matching text changed as well.
        tools["web_screenshot"] = tool("web_screenshot",
            "Render a project page to a PNG screenshot and return the file path. Use after web_file_write to verify what the page actually "
            "looks like — closes the agent's perception loop. Defaults to index.html at 1280x800. The PNG is saved under the user's "
            "Application Support directory; quote the returned path back to the user so they can open it.",
            schema({ { "project_id", projectID }, { "path", property("Project-relative HTML path. Default 'index.html'.") },
                       { "width", viewportSide("Viewport width in points. Default 1280, min 64, max 4096.") },
                       { "height", viewportSide("Viewport height in points. Default 800, min 64, max 4096.") },
                       { "settle_seconds", property("Seconds to wait after page load for animations/JS to settle. Default 0.6.", "number") } },
                { "project_id" }));
        // The line cap has a floor that this text does not mention: projectAudit raises values
        // below 20 to 20. Its default is WebAuditService::defaultMaxLines, written out here as a
        // figure.
        tools["web_project_audit"] = tool("web_project_audit",
            "One-shot scan of an entire project so you can review and improve the site without grepping. Returns: file tree, full text "
            "contents of every HTML/CSS/JS/JSON/SVG/MD file (each truncated at `max_lines_per_file`), a metadata-only listing of binary "
            "assets (images/audio/fonts/models), the list of top-level pages, and a freshly-rendered screenshot of the root page so you have "
            "a visual anchor when proposing layout changes. Files under `assets/gallery/` and `assets/lib/` are elided by default (generated "
            "by web_gallery_create) — pass include_generated=true to see them. After auditing, edit with web_file_write; the live preview "
            "reloads automatically.",
            schema({ { "project_id", projectID },
                       { "max_lines_per_file",
                           property("Per-file truncation cap. Default 400. Reduce for big projects, raise to read short files in full.", "integer") },
                       { "include_generated",
                           property("Include the contents of assets/gallery/* and assets/lib/* (by default these are listed-only since they're "
                                    "generated). Default false.",
                               "boolean") } },
                { "project_id" }));
        tools["web_template_list"] = tool("web_template_list",
            "List every template available — built-in plus user-imported. Each entry has an id usable as web_project_create.template_id.",
            schema(json::object(), {}));
        tools["web_template_import"] = tool("web_template_import",
            "Import a local file or directory as a reusable template. The path can be a single .html file (becomes a one-file template) or a "
            "folder containing index.html plus assets — the whole folder is copied. Tilde paths (~/Desktop/site) are expanded.",
            schema({ { "path", property("Absolute or tilde-expanded path on this machine.") },
                       { "name", property("Display name. Defaults to the file/folder name.") },
                       { "description", property("Optional one-line description.") } },
                { "path" }));
        tools["web_template_import_url"] = tool("web_template_import_url",
            "Pull live HTML from a URL (e.g. https://example.com) and save it as a template. A <base> tag is injected so external CSS/JS "
            "still resolves when previewed locally; assets themselves are not downloaded.",
            schema({ { "url", property("Fully-qualified URL to fetch.") }, { "name", property("Display name. Defaults to the URL host.") },
                       { "description", property("Optional one-line description.") } },
                { "url" }));
        tools["web_template_delete"] = tool("web_template_delete", "Delete a user-imported template. Built-in templates cannot be deleted.",
            schema({ { "template_id", property("Template id from web_template_list.") } }, { "template_id" }));
        tools["web_gallery_create"] = galleryCreateDefinition();
        // Only project_id is listed as required, because pages_project_name may come from an
        // earlier publish. projectPublish makes the real check and answers with an error when
        // neither the call nor the project has a name.
        tools["web_project_publish"] = tool("web_project_publish",
            "Publish a project to Cloudflare Pages via `wrangler pages deploy`. The first call must include `pages_project_name` (the Pages "
            "project to deploy into — e.g. 'rosas-bakery' for rosas-bakery.pages.dev); subsequent calls reuse it from the project meta. "
            "Requires wrangler on PATH and an authenticated session (`wrangler login`). Returns the deployment URL on success.",
            schema({ { "project_id", projectID },
                       { "pages_project_name", property("Cloudflare Pages project name. Persisted on first publish; can be omitted afterwards.") },
                       { "branch", property("Pages branch. Default 'main'.") } },
                { "project_id" }));
        // The default is written out in this text, while creationLimit takes it from
        // kDefaultCreationsListed; keep the two equal.
        tools["web_creation_list"] = tool("web_creation_list",
            "List recent creations (images, audio, sculptures, halftones, avatars) the user has saved across KIV apps. Returns each item's "
            "id, title, mediaType, and source file. Pair with web_creation_inject to copy a creation into a project as an asset the page can "
            "reference.",
            schema({ { "limit", { { "type", "integer" }, { "description", "Max items to return. Default 40." } } } }, {}));
        tools["web_creation_inject"] = tool("web_creation_inject",
            "Copy a creation file into a project's assets directory so the page can reference it via a relative path. Use after "
            "web_creation_list to know what's available. Returns the project-relative path the page should use (e.g. "
            "'assets/sculpture-7f3a.png'). The agent then writes an HTML snippet (img / audio / model-viewer / iframe) referencing that path "
            "via web_file_write.",
            schema({ { "project_id", projectID }, { "creation_id", property("Creation id from web_creation_list.") },
                       { "dest_path",
                           property("Project-relative destination. Defaults to 'assets/<auto>.<ext>'. A file already there is kept unless "
                               + std::string(base::replaceArgumentName) + " is true.") },
                       { base::replaceArgumentName, { { "type", "boolean" }, { "description", base::replaceArgumentDescription } } } },
                { "project_id", "creation_id" }));
        return tools;
    }();
    return table;
}

// A text argument counts only as a text of at least one character.
std::optional<std::string> textArgument(const json& args, std::string_view key)
{
    // The type is tested before get_ref, which throws when the value is not a string. A number, a
    // null and an empty text therefore all end as "not given", and callers need no further check
    // for emptiness.
    auto found = args.find(key);
    if (found == args.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

// Like textArgument, but the surrounding whitespace is removed and a text of nothing else counts
// as missing: "  Shop " gives "Shop", "   " gives nothing. Used where the value is a name, path,
// address or id that may arrive with stray spaces.
std::optional<std::string> trimmedArgument(const json& args, std::string_view key)
{
    auto value = textArgument(args, key);
    if (!value)
        return std::nullopt;
    auto trimmed = text::trimmedWhitespace(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

// Returns a complete JSON answer, not a bare message, so a handler can return it as it is.
std::string missing(std::string_view key)
{
    return WebDesignerTools::errorJSON("missing '" + std::string(key) + "'");
}

// The text arguments a call must carry, in order, or the answer naming the
// first one missing.
template <std::size_t N>
std::expected<std::array<std::string, N>, std::string> requiredTexts(const json& args, const std::string_view (&keys)[N])
{
    // N is deduced from the braced list at the call, so { "project_id", "path" } yields an array
    // of two that the handler can unpack with a structured binding. The values stand in the order
    // of the keys.
    std::array<std::string, N> values;
    for (std::size_t index = 0; index < N; ++index) {
        auto value = textArgument(args, keys[index]);
        // Stops at the first gap: with both project_id and path absent, the answer names
        // project_id. Since textArgument decides, an empty text is reported as missing as well.
        if (!value)
            return std::unexpected(missing(keys[index]));
        values[index] = std::move(*value);
    }
    return values;
}

// The id as the caller gave it, together with the project record as it stood at the lookup. It is
// a copy owned by the handler, so later updates through the store do not show in it.
struct NamedProject {
    std::string id;
    WebProject project;
};

// The project a call's `project_id` names, or the answer that it names none.
std::expected<NamedProject, std::string> namedProject(WebDesignerStore& store, const json& args)
{
    // The id is not trimmed here, unlike in projectDelete: an id with a space at either end is
    // looked up with that space.
    auto id = textArgument(args, "project_id");
    if (!id)
        return std::unexpected(missing("project_id"));
    auto project = store.getProject(*id);
    if (!project)
        return std::unexpected(WebDesignerTools::errorJSON("project not found: " + *id));
    // Both values are moved out, so id and project must not be read after this line.
    return NamedProject { std::move(*id), std::move(*project) };
}

// Chooses the starter for calls without a template_id. The words are compared exactly, in their
// short or display spelling; an absent value, one that is not text and an unlisted word all give
// the blank starter instead of an error.
WebProjectTemplate legacyTemplate(const json& args)
{
    auto found = args.find("template");
    const std::string chosen = found != args.end() && found->is_string() ? found->get<std::string>() : "blank";
    if (chosen == "landingPage" || chosen == "Landing Page")
        return WebProjectTemplate::landingPage;
    if (chosen == "portfolio" || chosen == "Portfolio")
        return WebProjectTemplate::portfolio;
    return WebProjectTemplate::blank;
}

// Present only as a text; passed on untrimmed.
std::optional<std::string> passedText(const json& args, std::string_view key)
{
    // Differs from textArgument in keeping an empty text: "" comes back as a present, empty value.
    // That lets the template store tell a name or description given as empty from one not given at
    // all.
    auto found = args.find(key);
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// The shape of one template in web_template_list. A template without a source address gets an
// empty "source_url", so the key is present for every record.
json templateObject(const WebTemplate& record)
{
    return { { "id", record.id }, { "name", record.name }, { "description", record.description }, { "source", record.source },
        { "source_url", record.sourceURL.value_or("") }, { "root_file", record.rootFile }, { "created_at", time::iso8601(record.createdAt) },
        { "is_builtin", record.isBuiltin } };
}

// A whole JSON number within the 64-bit range, a fraction cut toward zero;
// anything else (text, not finite, out of range) counts as missing.
std::optional<std::int64_t> wholeArgument(const json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_number())
        return std::nullopt;
    if (found->is_number_integer()) {
        // nlohmann keeps large positive integers as unsigned. One above the signed maximum, such
        // as 9223372036854775808, would turn negative in the conversion below, so it is refused
        // first.
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return found->get<std::int64_t>();
    }
    // Cut before the range test: 1280.9 becomes 1280 and -0.5 becomes 0. The bound of 9.2e18 lies
    // a little under 2^63 (about 9.223e18), which keeps the cast inside what 64 bits hold; casting
    // a double outside that range is undefined.
    const double value = std::trunc(found->get<double>());
    if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A finite JSON number as a double. A number written as text, such as "0.6", counts as missing,
// and the caller's default applies.
std::optional<double> numberArgument(const json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_number() || !std::isfinite(found->get<double>()))
        return std::nullopt;
    return found->get<double>();
}

// One text file of an audit. "truncated" travels beside "content" so that a reader does not take a
// cut text for the whole file.
json codeFileObject(const WebAuditService::CodeFile& file)
{
    return { { "path", file.path }, { "size", file.size }, { "line_count", file.lineCount }, { "truncated", file.truncated },
        { "content", file.content } };
}

// An integer, or a finite number cut toward zero, inside the range an int
// holds; anything else is the default. Then 1 to the cap.
int creationLimit(const json& args)
{
    // This value stays in place when the argument is absent, not a number, or a fraction-type
    // number that is not finite or reaches 1e9 in size.
    int limit = WebDesignerTools::kDefaultCreationsListed;
    auto found = args.find("limit");
    if (found != args.end() && found->is_number()) {
        const double value = found->get<double>();
        // An integer is clamped while still 64 bits wide, so narrowing it to int cannot change it.
        // A limit of -5 becomes 0 here and 1 at the final clamp.
        if (found->is_number_integer())
            limit = static_cast<int>(std::clamp<std::int64_t>(found->get<std::int64_t>(), 0, WebDesignerTools::kMaxCreationsListed));
        else if (std::isfinite(value) && std::abs(value) < 1e9)
            limit = static_cast<int>(std::trunc(value));
    }
    // The floor of 1 matters to creationList, which turns the result into an unsigned size: a
    // limit of 0, or 0.4 cut to 0, still lists one creation.
    return std::clamp(limit, 1, WebDesignerTools::kMaxCreationsListed);
}

// A whole number of seconds is written as an integer.
json durationJSON(const std::optional<double>& seconds)
{
    // A creation without a duration, or with one that is not finite, is reported as 0. JSON has no
    // form for infinity or NaN.
    if (!seconds || !std::isfinite(*seconds))
        return 0;
    // 12.0 is written as 12, while 12.5 stays 12.5. The bound of 9e15 is just under 2^53 (about
    // 9.007e15), up to which a double holds every whole number exactly.
    if (std::trunc(*seconds) == *seconds && std::abs(*seconds) < 9e15)
        return static_cast<std::int64_t>(*seconds);
    return *seconds;
}

// The shape of one creation in web_creation_list. An absent prompt or thumbnail becomes an empty
// text, so a reader finds the same keys on every item. Its "id" is the value that creationInject
// and galleryCreate match against.
json creationObject(const CreationItem& item)
{
    return { { "backend", item.backend }, { "created_at", time::iso8601(item.createdAt) }, { "duration_seconds", durationJSON(item.durationSeconds) },
        { "file_path", item.filePath }, { "height", item.height }, { "id", item.id }, { "media_type", item.mediaType }, { "model", item.model },
        { "prompt", item.prompt.value_or("") }, { "thumbnail_path", item.thumbnailPath.value_or("") }, { "title", item.title },
        { "width", item.width } };
}

// "assets/creation-" with the id's first eight characters and the file's
// lower-cased extension, "bin" without one.
std::string defaultCreationPath(const CreationItem& item)
{
    // The folder part is cut off before the dot is looked for, so a dot in a folder name is not
    // taken for an extension: "/pics.v2/shot" has none and gets "bin".
    const auto slash = item.filePath.rfind('/');
    const auto name = slash == std::string::npos ? item.filePath : item.filePath.substr(slash + 1);
    const auto dot = name.rfind('.');
    // An id of "7f3a9c21-04" with the file "/out/Shot.PNG" gives "assets/creation-7f3a9c21.png". A
    // name that ends in a dot leaves an empty extension and falls to "bin" as well.
    auto ext = dot == std::string::npos ? std::string() : text::asciiLowercased(name.substr(dot + 1));
    if (ext.empty())
        ext = "bin";
    // The path depends only on the id's start and the extension, so injecting the same creation
    // twice names the same file. The second call then falls under the replace rule in
    // creationInject.
    return "assets/creation-" + text::characterPrefix(item.id, 8) + "." + ext;
}

} // namespace

// Sets up the tools without access to creations: m_creations stays empty, so web_creation_list
// answers with an empty list, while web_creation_inject and web_gallery_create answer with an
// error. The renderer may be null, in which case screenshot reports it as unavailable.
WebDesignerTools::WebDesignerTools(WebDesignerStore& store, WebTemplateStore& templates, PageRenderer* renderer)
    : m_store(store)
    , m_templates(templates)
    , m_renderer(renderer)
    , m_audit(store, renderer)
{
}

// Also takes the source of creations, the main queue they are read on and the gallery service,
// which the three creation and gallery handlers need. The same renderer pointer serves screenshot
// directly and the audit service.
WebDesignerTools::WebDesignerTools(WebDesignerStore& store, WebTemplateStore& templates, CreationsAccess creations, PageRenderer* renderer)
    : m_store(store)
    , m_templates(templates)
    , m_renderer(renderer)
    , m_audit(store, renderer)
    , m_creations(creations)
{
}

// Returns a copy of the definition, so a caller may change it without touching the shared table.
// An unknown name gives no value; it is not an error.
std::optional<nlohmann::json> WebDesignerTools::definition(std::string_view name)
{
    const auto& table = definitions();
    auto found = table.find(name);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

// Turns an answer into compact JSON text, with non-ASCII characters left as UTF-8. Each handler's
// answer, error or not, passes through here.
std::string WebDesignerTools::resultText(const nlohmann::json& object)
{
    std::string text;
    try {
        // The strict handler throws when a string is not valid UTF-8, which can happen with file
        // contents, paths or tool output. The whole answer is then replaced by the fixed error
        // below instead of carrying altered text.
        text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return R"({"ok":false,"error":"json encoding failed"})";
    }
    // A slash can only stand inside a string of the compact form.
    std::string escaped;
    // Room for the unescaped length; each slash adds one more character, so the string may still
    // grow.
    escaped.reserve(text.size());
    for (char c : text) {
        // Writes "css/a.css" as "css\/a.css". JSON reads both forms as the same string, so a
        // parser gets the plain path back.
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// The one shape of a failure: "ok" false and a message. Messages often repeat an id or path from
// the call; if that text is not valid UTF-8, resultText gives its fixed error instead.
std::string WebDesignerTools::errorJSON(std::string_view message)
{
    return resultText({ { "ok", false }, { "error", message } });
}

// The single way in for a call. It compares the name with each tool in turn and returns what the
// handler answers.
std::string WebDesignerTools::execute(std::string_view name, const nlohmann::json& args) const
{
    // Arguments that are not an object, null included, are treated as an empty object, so a tool
    // with a required argument answers that it is missing. The handlers rely on this:
    // creationInject and galleryCreate take args as an object_t reference, which throws for other
    // types. The conditional yields a temporary, and binding it to a const reference keeps it
    // alive until the handler returns.
    const json& arguments = args.is_object() ? args : json::object();
    if (name == "web_project_create")
        return projectCreate(arguments);
    if (name == "web_project_list")
        return projectList();
    if (name == "web_project_delete")
        return projectDelete(arguments);
    if (name == "web_file_list")
        return fileList(arguments);
    if (name == "web_file_read")
        return fileRead(arguments);
    if (name == "web_file_write")
        return fileWrite(arguments);
    if (name == "web_file_delete")
        return fileDelete(arguments);
    if (name == "web_screenshot")
        return screenshot(arguments);
    if (name == "web_template_list")
        return templateList();
    if (name == "web_template_import")
        return templateImport(arguments);
    if (name == "web_template_import_url")
        return templateImportURL(arguments);
    if (name == "web_template_delete")
        return templateDelete(arguments);
    if (name == "web_project_audit")
        return projectAudit(arguments);
    if (name == "web_gallery_create")
        return galleryCreate(arguments);
    if (name == "web_creation_list")
        return creationList(arguments);
    if (name == "web_project_publish")
        return projectPublish(arguments);
    if (name == "web_creation_inject")
        return creationInject(arguments);
    return errorJSON("unknown web designer tool: " + std::string(name));
}

std::string WebDesignerTools::projectCreate(const nlohmann::json& args) const
{
    auto name = trimmedArgument(args, "name");
    if (!name)
        return missing("name");
    // A non-empty template_id wins, and the legacy `template` is then not looked at. The answer
    // echoes the id that was asked for, whereas the other path reports the starter that was
    // chosen.
    if (auto templateID = textArgument(args, "template_id")) {
        auto project = m_store.createProjectFromTemplate(*name, *templateID, false);
        return resultText({ { "ok", true }, { "project_id", project.id }, { "name", project.name }, { "root_file", project.rootFile },
            { "template_id", *templateID } });
    }
    // Since an unrecognised word becomes the blank starter, the "template" value in the answer
    // tells the caller what was really used.
    const auto kind = legacyTemplate(args);
    auto project = m_store.createProject(*name, kind);
    return resultText({ { "ok", true }, { "project_id", project.id }, { "name", project.name }, { "root_file", project.rootFile },
        { "template", rawValue(kind) } });
}

std::string WebDesignerTools::projectList() const
{
    json projects = json::array();
    for (const auto& project : m_store.listProjects())
        projects.push_back({ { "id", project.id }, { "name", project.name }, { "created_at", time::iso8601(project.createdAt) },
            { "modified_at", time::iso8601(project.modifiedAt) }, { "root_file", project.rootFile } });
    // Counted before the array is moved into the answer: a moved-from json is null and has a size
    // of 0. The other listing handlers keep the same order.
    const auto count = projects.size();
    return resultText({ { "ok", true }, { "count", count }, { "projects", std::move(projects) } });
}

std::string WebDesignerTools::projectDelete(const nlohmann::json& args) const
{
    auto id = trimmedArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    // Looked up first so that an unknown id and a failed removal get different answers;
    // deleteProject gives only true or false.
    if (!m_store.getProject(*id))
        return errorJSON("project not found: " + *id);
    // The removal cannot be undone; a folder left behind is not reported as gone.
    if (!m_store.deleteProject(*id))
        return errorJSON("delete failed: " + *id);
    return resultText({ { "ok", true }, { "project_id", *id } });
}

std::string WebDesignerTools::fileList(const nlohmann::json& args) const
{
    // The lookup separates an unknown project, which is an error, from a project without files,
    // which answers with a count of 0.
    auto named = namedProject(m_store, args);
    if (!named)
        return named.error();
    const auto& id = named->id;
    json files = json::array();
    for (const auto& file : m_store.listFiles(id))
        files.push_back({ { "path", file.path }, { "is_directory", file.isDirectory }, { "size", file.size },
            { "modified_at", time::iso8601(file.modifiedAt) } });
    const auto count = files.size();
    return resultText({ { "ok", true }, { "count", count }, { "files", std::move(files) } });
}

std::string WebDesignerTools::fileRead(const nlohmann::json& args) const
{
    auto given = requiredTexts(args, { "project_id", "path" });
    if (!given)
        return given.error();
    const auto& [id, path] = *given;
    // No separate project lookup is made here, so an unknown project id ends in the same "not
    // found or unreadable" answer as a missing file.
    auto content = m_store.readFile(id, path);
    if (!content) {
        // Asked only after a failed read, to explain it. A file over kMaxReadBytes gets an answer
        // with both sizes, so the caller knows that trying again will not help; every other cause
        // shares the general message.
        auto bytes = m_store.fileBytes(id, path);
        if (bytes && *bytes > WebDesignerStore::kMaxReadBytes)
            return errorJSON("file too large: " + path + " holds " + std::to_string(*bytes) + " bytes (max "
                + std::to_string(WebDesignerStore::kMaxReadBytes) + " bytes)");
        return errorJSON("file not found or unreadable: " + path);
    }
    // Taken before the content is moved into the answer below. It is a length in bytes, not
    // characters: "é" in UTF-8 counts 2.
    const auto bytes = content->size();
    return resultText({ { "ok", true }, { "project_id", id }, { "path", path }, { "bytes", bytes }, { "content", std::move(*content) } });
}

std::string WebDesignerTools::fileWrite(const nlohmann::json& args) const
{
    auto given = requiredTexts(args, { "project_id", "path" });
    if (!given)
        return given.error();
    const auto& [id, path] = *given;
    // Read directly and not through requiredTexts, because an empty text is valid content here: it
    // asks for an empty file and is answered with "bytes" 0. Only an absent or non-text value is
    // missing.
    auto content = args.find("content");
    if (content == args.end() || !content->is_string())
        return missing("content");
    // A reference into args, so a large page is not copied before it is written. Inside this
    // function the name hides the kiv::text namespace.
    const auto& text = content->get_ref<const std::string&>();
    if (!m_store.getProject(id))
        return errorJSON("project not found: " + id);
    // Measured in bytes of UTF-8, and tested before the store is asked to write, so content over
    // the limit leaves an existing file as it was.
    if (text.size() > kMaxWriteBytes)
        return errorJSON("content too large (max " + std::to_string(kMaxWriteBytes) + " bytes)");
    // The store's own reason is passed on, for example when it turns down the path. The path in
    // the success answer is the one the caller gave.
    if (auto written = m_store.writeFile(id, path, text); !written)
        return errorJSON("write rejected: " + written.error().message);
    return resultText({ { "ok", true }, { "project_id", id }, { "path", path }, { "bytes", text.size() } });
}

std::string WebDesignerTools::fileDelete(const nlohmann::json& args) const
{
    auto given = requiredTexts(args, { "project_id", "path" });
    if (!given)
        return given.error();
    const auto& [id, path] = *given;
    // The store reports only success or failure, so one message covers the possible causes.
    if (!m_store.deleteFile(id, path))
        return errorJSON("delete failed (path traversal, missing file, or io error)");
    return resultText({ { "ok", true }, { "project_id", id }, { "path", path } });
}

std::string WebDesignerTools::screenshot(const nlohmann::json& args) const
{
    auto named = namedProject(m_store, args);
    if (!named)
        return named.error();
    const auto& id = named->id;
    // A missing or empty path means index.html. The path used is returned as "source_path", while
    // "path" in the answer is the image that was written.
    PageRenderRequest request { .projectID = id, .relativePath = textArgument(args, "path").value_or("index.html") };
    request.width = wholeArgument(args, "width").value_or(1280);
    request.height = wholeArgument(args, "height").value_or(800);
    // Zero, negative and missing values all become 0.6 seconds, so a call cannot switch the wait
    // off by passing 0; a small positive value such as 0.05 is kept.
    const auto settle = numberArgument(args, "settle_seconds").value_or(0);
    request.settleSeconds = settle > 0 ? settle : 0.6;
    request.timeoutSeconds = 15.0;
    // The renderer is optional at construction, so it is tested before use. A bad project id is
    // reported ahead of this, since the lookup comes first.
    if (!m_renderer)
        return errorJSON("screenshot failed: renderer unavailable");
    auto shot = m_renderer->render(request);
    if (!shot)
        return errorJSON("screenshot failed: " + shot.error().message);
    // Width and height come from the finished shot and not from the request, so they describe the
    // file on disk.
    return resultText({ { "ok", true }, { "path", shot->path }, { "width", shot->width }, { "height", shot->height }, { "bytes", shot->bytes },
        { "project_id", id }, { "source_path", request.relativePath } });
}

std::string WebDesignerTools::projectAudit(const nlohmann::json& args) const
{
    auto named = namedProject(m_store, args);
    if (!named)
        return named.error();
    const auto& id = named->id;
    // At least 20 lines per file: a request for 5 gives 20, one for 1000 stays 1000. An argument
    // that is not a number gives the service's default, which passes through the same floor.
    const auto cap = std::max<std::int64_t>(wholeArgument(args, "max_lines_per_file").value_or(WebAuditService::defaultMaxLines), 20);
    auto generated = args.find("include_generated");
    // Only a JSON true turns this on; the text "true" or the number 1 leaves generated files
    // listed without their contents.
    const bool includeGenerated = generated != args.end() && generated->is_boolean() && generated->get<bool>();
    auto audit = m_audit.audit(id, cap, includeGenerated);
    json codeFiles = json::array();
    for (const auto& file : audit.codeFiles)
        codeFiles.push_back(codeFileObject(file));
    json assets = json::array();
    for (const auto& asset : audit.assets)
        assets.push_back({ { "path", asset.path }, { "size", asset.size }, { "kind", asset.kind } });
    json result = { { "ok", true }, { "project_id", id }, { "code_files", std::move(codeFiles) }, { "assets", std::move(assets) },
        { "pages", audit.pageEntries }, { "total_files", audit.totalFiles }, { "total_bytes", audit.totalBytes } };
    // A missing screenshot does not fail the audit, since the file listing is still useful. The
    // answer holds exactly one of the two keys, and when the service gives no reason the text says
    // that no page was found.
    if (audit.screenshotPath)
        result["screenshot_path"] = *audit.screenshotPath;
    else
        result["screenshot_error"] = audit.screenshotError.value_or("no html page found");
    return resultText(result);
}

std::string WebDesignerTools::templateList() const
{
    json templates = json::array();
    for (const auto& record : m_templates.listTemplates())
        templates.push_back(templateObject(record));
    const auto count = templates.size();
    return resultText({ { "ok", true }, { "count", count }, { "templates", std::move(templates) } });
}

std::string WebDesignerTools::templateImport(const nlohmann::json& args) const
{
    auto path = trimmedArgument(args, "path");
    if (!path)
        return missing("path");
    // Name and description go on exactly as given, even when empty, so the defaults are the
    // template store's to choose. The path has been trimmed but not expanded; "~" is left to the
    // store.
    auto record = m_templates.installFromPath(*path, passedText(args, "name"), passedText(args, "description"));
    if (!record)
        return errorJSON("import failed: " + record.error().message);
    const auto& made = record->record;
    // "hidden_skipped" tells the caller that the copy may differ from the folder. A hidden folder
    // adds one to it, however much it holds.
    return resultText({ { "ok", true }, { "template_id", made.id }, { "name", made.name }, { "description", made.description },
        { "source", made.source }, { "hidden_skipped", record->hiddenLeftOut } });
}

std::string WebDesignerTools::templateImportURL(const nlohmann::json& args) const
{
    auto url = trimmedArgument(args, "url");
    // An absent address and one of the wrong kind share one answer. The test runs on the trimmed
    // text, so a stray space around the address does not spoil it, and nothing is fetched before
    // it passes.
    if (!url || !WebTemplateStore::isWebAddress(*url))
        return errorJSON("missing or invalid 'url' (must be http/https)");
    auto record = m_templates.installFromURL(*url, passedText(args, "name"), passedText(args, "description"));
    if (!record)
        return errorJSON("import failed: " + record.error().message);
    return resultText({ { "ok", true }, { "template_id", record->id }, { "name", record->name }, { "description", record->description },
        { "source", record->source }, { "source_url", record->sourceURL.value_or("") } });
}

std::string WebDesignerTools::templateDelete(const nlohmann::json& args) const
{
    auto id = trimmedArgument(args, "template_id");
    if (!id)
        return missing("template_id");
    // The store answers false for a built-in template and for an unknown id alike, which is why
    // the message names both.
    if (!m_templates.deleteTemplate(*id))
        return errorJSON("delete failed (built-in or unknown id)");
    return resultText({ { "ok", true }, { "template_id", *id } });
}

// A copy of the creations as they stand now. Callers search and shorten their own copy, so nothing
// they do reaches the source.
std::vector<CreationItem> WebDesignerTools::currentCreations() const
{
    // Without a creations source the list is simply empty. creationList can answer with that as it
    // is; the other two callers test m_creations again before they use the gallery.
    if (!m_creations)
        return {};
    auto& source = m_creations->source;
    // The source is read on the main queue while this thread waits for the result. The lambda may
    // hold a reference to the source because runAndWait returns only after it has run.
    return m_creations->mainQueue.runAndWait([&source] { return source.items(); });
}

// Publishes in a fixed order: settle the name, put the gate in place if there is a password,
// deploy, check the gate on the deployed address, then record the deploy. Each step relies on the
// one before, and a project is recorded as deployed only when all have passed.
std::string WebDesignerTools::projectPublish(const nlohmann::json& args) const
{
    auto named = namedProject(m_store, args);
    if (!named)
        return named.error();
    const auto& [id, project] = *named;
    auto name = textArgument(args, "pages_project_name");
    // The call's own name wins, then the one saved by an earlier publish. With neither, the
    // handler stops before touching the folder.
    if (!name && project.meta.pagesProjectName && !project.meta.pagesProjectName->empty())
        name = project.meta.pagesProjectName;
    if (!name)
        return errorJSON("missing 'pages_project_name' — pass it on first publish so it can be saved on the project");
    const auto branch = textArgument(args, "branch").value_or("main");
    const auto dir = m_store.projectDir(id);

    // The answer for the case where there is no publisher. Since ok starts as false, it can become
    // true only through the deploy below.
    DeployResult deployed { .ok = false, .errorMessage = std::string(WebPublishService::kNotFoundForDeploy) };
    // A site with a password is published behind its gate, whoever publishes it.
    const bool gated = !text::trimmed(project.meta.accessPassword.value_or(""), " \t").empty();
    // A password made only of spaces and tabs counts as none and leaves the site ungated. The gate
    // has to be applied to the folder before the deploy, because the deploy takes the folder as it
    // then stands; if applying it fails, nothing is deployed.
    if (gated) {
        const auto kept = WebAccessGate::apply(dir, project.meta);
        if (!kept)
            return errorJSON(WebAccessGate::notPublishedText(kept.error()));
        // Saved only when apply returned a different secret from the one on record, and saved
        // before the deploy, so that a later publish starts from the same value even if this one
        // fails.
        if (kept->accessSessionSecret != project.meta.accessSessionSecret)
            (void)m_store.updateProject(id, [&kept](WebProject& record) { record.meta.accessSessionSecret = kept->accessSessionSecret; });
    }
    if (m_publisher)
        deployed = m_publisher->deployToCloudflare(dir, *name, branch);
    // For a gated site a finished deploy is not enough: it must have given an address, and that
    // address must be seen to be gated. With ok true m_publisher cannot be null, since only its
    // result sets ok, so the call through it holds. Turning ok to false here also keeps the deploy
    // from being recorded below.
    if (deployed.ok && gated && !(deployed.deploymentURL && m_publisher->deploymentIsGated(*deployed.deploymentURL))) {
        deployed.ok = false;
        deployed.errorMessage = std::string(WebPublishService::kGateMissing);
    }
    // Runs only for a deploy that passed every check. The result of the update is dropped because
    // the site is already up by then, and the answer reports the deploy, not the saving of the
    // record.
    if (deployed.ok)
        (void)m_store.updateProject(id, [&](WebProject& record) {
            // Saved so that the next publish can leave the name out. A name given in a failed
            // publish is not kept.
            record.meta.pagesProjectName = *name;
            // Without a new address the previous one stays on record, though the time below still
            // moves on.
            if (deployed.deploymentURL)
                record.meta.lastDeployURL = deployed.deploymentURL;
            // Cut down to whole seconds: 12:00:03.9 is stored as 12:00:03.
            record.meta.lastDeployAt = std::chrono::floor<std::chrono::seconds>(time::Clock::now());
        });
    json answer = { { "ok", deployed.ok }, { "project_id", id }, { "pages_project_name", *name }, { "branch", branch },
        { "stdout_tail", deployed.stdoutTail }, { "stderr_tail", deployed.stderrTail } };
    // Given even when ok is false, as happens when the gate check fails after a deploy: the
    // deployment exists and the caller should know where.
    if (deployed.deploymentURL)
        answer["deployment_url"] = *deployed.deploymentURL;
    // The two output tails are in the answer either way; this adds the reason, with a general text
    // when the publisher gave none.
    if (!deployed.ok)
        answer["error"] = deployed.errorMessage.value_or("wrangler returned non-zero");
    return resultText(answer);
}

std::string WebDesignerTools::creationList(const nlohmann::json& args) const
{
    const auto limit = static_cast<std::size_t>(creationLimit(args));
    auto creations = currentCreations();
    // Keeps the first items in the source's own order. The test is needed because resize would
    // otherwise pad a shorter list with empty creations.
    if (creations.size() > limit)
        creations.resize(limit);
    json listed = json::array();
    for (const auto& item : creations)
        listed.push_back(creationObject(item));
    const auto count = listed.size();
    return resultText({ { "ok", true }, { "count", count }, { "creations", std::move(listed) } });
}

std::string WebDesignerTools::creationInject(const nlohmann::json& args) const
{
    auto given = requiredTexts(args, { "project_id", "creation_id" });
    if (!given)
        return given.error();
    const auto& [projectID, creationID] = *given;
    if (!m_store.getProject(projectID))
        return errorJSON("project not found: " + projectID);
    // Held for the rest of the function, because found points into it.
    const auto creations = currentCreations();
    auto found = std::ranges::find(creations, creationID, &CreationItem::id);
    // Without a creations source the list is empty and the search fails anyway; the second test
    // protects the use of m_creations further down. It must come before the first read through
    // found.
    if (found == creations.end() || !m_creations)
        return errorJSON("creation not found: " + creationID + " (call web_creation_list to see available ids)");
    std::error_code error;
    // Looks at the entry itself and does not follow a link, so a link counts as present whatever
    // it points to, and copyInto deals with it. With the error code given, a failed lookup does
    // not throw and reads as a missing file.
    if (!std::filesystem::exists(std::filesystem::symlink_status(found->filePath, error)))
        return errorJSON("creation file missing on disk: " + found->filePath);
    const auto destination = textArgument(args, "dest_path").value_or(defaultCreationPath(*found));
    // Tested before the destination is joined to the project folder. The parts serve only as the
    // test; the text as given is what gets used afterwards.
    const auto parts = ConfinedFolder::components(destination);
    if (!parts || parts->empty())
        return errorJSON("invalid 'dest_path' (must stay inside the project)");
    // Throws if args is not an object, which execute rules out by passing an empty object in that
    // case.
    const auto replace = base::replaceRequested(args.get_ref<const json::object_t&>());
    const auto target = m_store.projectDir(projectID) + "/" + destination;
    // Asked before the copy so that a refusal can name "dest_path" as the argument to change. The
    // same replace choice is then handed to copyInto.
    if (auto free = base::refuseTaken("dest_path", target, replace); !free)
        return errorJSON(free.error().message);
    if (auto copied = m_creations->gallery.files().copyInto(found->filePath, m_store.projectDir(projectID), destination, replace); !copied)
        return errorJSON("copy failed: " + copied.error().message);
    // Looked up again because the project may have been deleted while the copy ran. The callback
    // leaves the record's fields alone, and the result is dropped since the file is already in
    // place.
    if (m_store.getProject(projectID))
        (void)m_store.updateProject(projectID, [](WebProject&) {});
    return resultText({ { "ok", true }, { "creation_id", creationID }, { "project_id", projectID }, { "project_path", destination },
        { "media_type", found->mediaType }, { "width", found->width }, { "height", found->height } });
}

std::string WebDesignerTools::galleryCreate(const nlohmann::json& args) const
{
    auto named = namedProject(m_store, args);
    if (!named)
        return named.error();
    const auto& [id, project] = *named;
    const auto projectDir = m_store.projectDir(id);
    auto layoutText = args.find("layout");
    // Read in any case, so "ShowRoom" works too. Every other value, a missing one included, gives
    // the grid.
    const bool showroom = layoutText != args.end() && layoutText->is_string() && text::asciiLowercased(layoutText->get<std::string>()) == "showroom";
    WebGalleryService::Options options;
    // An empty title falls back to the project's name, since textArgument treats it as not given;
    // the subtitle may be empty and is then passed on as such.
    options.title = textArgument(args, "title").value_or(project.name);
    options.subtitle = passedText(args, "subtitle").value_or("");
    // The colour stands in the page's inline style, so only a colour token may.
    auto background = textArgument(args, "background");
    // A value that does not pass as a colour is replaced by the default without an error, so the
    // gallery is still built.
    options.background = background && isCSSColorToken(*background) ? *background : std::string(WebGalleryService::kDefaultBackground);
    options.layout = showroom ? WebGalleryService::Layout::showroom : WebGalleryService::Layout::grid;
    // The fallback depends on the layout, so a grid and a showroom made with default paths in one
    // project do not share a page.
    options.outputPath = textArgument(args, "output_path").value_or(showroom ? "showroom.html" : "gallery.html");
    auto asIndex = args.find("set_as_index");
    options.setAsIndex = asIndex != args.end() && asIndex->is_boolean() && asIndex->get<bool>();
    options.halftoneScale = project.meta.halftoneScale;
    options.transparentCreations = project.meta.ignoreCreationBackgrounds;

    const auto creations = currentCreations();
    std::vector<CreationItem> chosen;
    auto ids = args.find("creation_ids");
    // Only a list selects creations; an absent argument or one of another type takes all of them.
    if (ids != args.end() && ids->is_array()) {
        for (const auto& wanted : *ids) {
            if (!wanted.is_string() || wanted.get_ref<const std::string&>().empty())
                continue;
            // The caller's order is kept: with a and b loaded, ["b", "x", "a"] gives b, then a.
            // The unknown x is dropped here without a note, so it does not show under "skipped";
            // an id given twice is taken twice.
            auto found = std::ranges::find(creations, wanted.get<std::string>(), &CreationItem::id);
            if (found != creations.end())
                chosen.push_back(*found);
        }
    } else {
        chosen = creations;
    }
    // Reached with an empty list of ids, with ids that match nothing, and when there are no
    // creations at all. It also makes sure that the gallery service used below exists.
    if (chosen.empty() || !m_creations)
        return errorJSON("no creations to include — open the apps to make some, or pass creation_ids explicitly");

    // The grid page is written whole at the path the caller names, so a file
    // already there (a page of the person's, an earlier gallery) is replaced
    // only when the call asks; the showroom keeps an existing shell, and
    // set_as_index itself asks for index.html to be replaced.
    if (options.layout == WebGalleryService::Layout::grid && !options.setAsIndex) {
        // The path is worked out by the service from the same options that build receives, so the
        // file tested is the one the service names for this gallery.
        const auto page = projectDir + "/" + WebGalleryService::galleryRelativePath(options);
        if (auto free = base::refuseTaken("output_path", page, base::replaceRequested(args.get_ref<const json::object_t&>())); !free)
            return errorJSON(free.error().message);
    }
    const auto result = m_creations->gallery.build(projectDir, chosen, options);
    // As in creationInject, the project is looked up again after the slow step, and the update
    // changes no field of its own.
    if (m_store.getProject(id))
        (void)m_store.updateProject(id, [](WebProject&) {});
    // "included_ids" comes from the result and not from the request, so comparing the two shows
    // which ids did not make it into the gallery.
    json answer = { { "ok", true }, { "project_id", id }, { "gallery_path", result.galleryRelativePath }, { "included_ids", result.included },
        { "included_count", result.included.size() }, { "asset_count", result.assetCount }, { "layout", showroom ? "showroom" : "grid" },
        { "set_as_index", options.setAsIndex } };
    // Chosen creations that the service reports as left out, each with its reason. The key is
    // absent when there are none, so a reader must not count on finding it.
    if (!result.skipped.empty()) {
        json skipped = json::array();
        for (const auto& note : result.skipped)
            skipped.push_back({ { "id", note.creationID }, { "reason", note.reason } });
        answer["skipped"] = std::move(skipped);
    }
    return resultText(answer);
}

} // namespace kiv::webdesigner
