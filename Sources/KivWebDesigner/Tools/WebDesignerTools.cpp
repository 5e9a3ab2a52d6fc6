#include "KivWebDesigner/Tools/WebDesignerTools.h"

#include "KivWebDesigner/PageRenderer.h"
#include "KivWebDesigner/Templates/WebTemplateStore.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivText/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

namespace kiv::webdesigner {

namespace {

using nlohmann::json;

json property(std::string_view description, std::string_view type = "string")
{
    return { { "type", type }, { "description", description } };
}

json schema(json properties, std::vector<std::string> required)
{
    return { { "type", "object" }, { "properties", std::move(properties) }, { "required", std::move(required) } };
}

json tool(std::string_view name, std::string_view description, json parameters)
{
    return { { "name", name }, { "description", description }, { "parameters", std::move(parameters) } };
}

const std::map<std::string, json, std::less<>>& definitions()
{
    static const std::map<std::string, json, std::less<>> table = [] {
        const auto projectID = property("Project id.");
        json templateProperty = property("Legacy starter template. Default 'blank'.");
        templateProperty["enum"] = { "blank", "landingPage", "portfolio" };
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
        tools["web_screenshot"] = tool("web_screenshot",
            "Render a project page to a PNG screenshot and return the file path. Use after web_file_write to verify what the page actually "
            "looks like — closes the agent's perception loop. Defaults to index.html at 1280x800. The PNG is saved under the user's "
            "Application Support directory; quote the returned path back to the user so they can open it.",
            schema({ { "project_id", projectID }, { "path", property("Project-relative HTML path. Default 'index.html'.") },
                       { "width", property("Viewport width in points. Default 1280, min 64.", "integer") },
                       { "height", property("Viewport height in points. Default 800, min 64.", "integer") },
                       { "settle_seconds", property("Seconds to wait after page load for animations/JS to settle. Default 0.6.", "number") } },
                { "project_id" }));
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
        return tools;
    }();
    return table;
}

// A text argument counts only as a text of at least one character.
std::optional<std::string> textArgument(const json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_string() || found->get_ref<const std::string&>().empty())
        return std::nullopt;
    return found->get<std::string>();
}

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

std::string missing(std::string_view key)
{
    return WebDesignerTools::errorJSON("missing '" + std::string(key) + "'");
}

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
    auto found = args.find(key);
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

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
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return found->get<std::int64_t>();
    }
    const double value = std::trunc(found->get<double>());
    if (!std::isfinite(value) || value < -9.2e18 || value > 9.2e18)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<double> numberArgument(const json& args, std::string_view key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_number() || !std::isfinite(found->get<double>()))
        return std::nullopt;
    return found->get<double>();
}

json codeFileObject(const WebAuditService::CodeFile& file)
{
    return { { "path", file.path }, { "size", file.size }, { "line_count", file.lineCount }, { "truncated", file.truncated },
        { "content", file.content } };
}

} // namespace

WebDesignerTools::WebDesignerTools(WebDesignerStore& store, WebTemplateStore& templates, PageRenderer* renderer)
    : m_store(store)
    , m_templates(templates)
    , m_renderer(renderer)
    , m_audit(store, renderer)
{
}

std::optional<nlohmann::json> WebDesignerTools::definition(std::string_view name)
{
    const auto& table = definitions();
    auto found = table.find(name);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

std::string WebDesignerTools::resultText(const nlohmann::json& object)
{
    std::string text;
    try {
        text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return R"({"ok":false,"error":"json encoding failed"})";
    }
    // A slash can only stand inside a string of the compact form.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string WebDesignerTools::errorJSON(std::string_view message)
{
    return resultText({ { "ok", false }, { "error", message } });
}

std::string WebDesignerTools::execute(std::string_view name, const nlohmann::json& args) const
{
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
    return errorJSON("unknown web designer tool: " + std::string(name));
}

std::string WebDesignerTools::projectCreate(const nlohmann::json& args) const
{
    auto name = trimmedArgument(args, "name");
    if (!name)
        return missing("name");
    if (auto templateID = textArgument(args, "template_id")) {
        auto project = m_store.createProjectFromTemplate(*name, *templateID, false);
        return resultText({ { "ok", true }, { "project_id", project.id }, { "name", project.name }, { "root_file", project.rootFile },
            { "template_id", *templateID } });
    }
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
    const auto count = projects.size();
    return resultText({ { "ok", true }, { "count", count }, { "projects", std::move(projects) } });
}

std::string WebDesignerTools::projectDelete(const nlohmann::json& args) const
{
    auto id = trimmedArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    if (!m_store.getProject(*id))
        return errorJSON("project not found: " + *id);
    // The removal cannot be undone; a folder left behind is not reported as gone.
    if (!m_store.deleteProject(*id))
        return errorJSON("delete failed: " + *id);
    return resultText({ { "ok", true }, { "project_id", *id } });
}

std::string WebDesignerTools::fileList(const nlohmann::json& args) const
{
    auto id = textArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    if (!m_store.getProject(*id))
        return errorJSON("project not found: " + *id);
    json files = json::array();
    for (const auto& file : m_store.listFiles(*id))
        files.push_back({ { "path", file.path }, { "is_directory", file.isDirectory }, { "size", file.size },
            { "modified_at", time::iso8601(file.modifiedAt) } });
    const auto count = files.size();
    return resultText({ { "ok", true }, { "count", count }, { "files", std::move(files) } });
}

std::string WebDesignerTools::fileRead(const nlohmann::json& args) const
{
    auto id = textArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    auto path = textArgument(args, "path");
    if (!path)
        return missing("path");
    auto content = m_store.readFile(*id, *path);
    if (!content)
        return errorJSON("file not found or unreadable: " + *path);
    const auto bytes = content->size();
    return resultText({ { "ok", true }, { "project_id", *id }, { "path", *path }, { "bytes", bytes }, { "content", std::move(*content) } });
}

std::string WebDesignerTools::fileWrite(const nlohmann::json& args) const
{
    auto id = textArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    auto path = textArgument(args, "path");
    if (!path)
        return missing("path");
    auto content = args.find("content");
    if (content == args.end() || !content->is_string())
        return missing("content");
    const auto& text = content->get_ref<const std::string&>();
    if (!m_store.getProject(*id))
        return errorJSON("project not found: " + *id);
    if (text.size() > kMaxWriteBytes)
        return errorJSON("content too large (max " + std::to_string(kMaxWriteBytes) + " bytes)");
    if (!m_store.writeFile(*id, *path, text))
        return errorJSON("write rejected (path traversal or io error)");
    return resultText({ { "ok", true }, { "project_id", *id }, { "path", *path }, { "bytes", text.size() } });
}

std::string WebDesignerTools::fileDelete(const nlohmann::json& args) const
{
    auto id = textArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    auto path = textArgument(args, "path");
    if (!path)
        return missing("path");
    if (!m_store.deleteFile(*id, *path))
        return errorJSON("delete failed (path traversal, missing file, or io error)");
    return resultText({ { "ok", true }, { "project_id", *id }, { "path", *path } });
}

std::string WebDesignerTools::screenshot(const nlohmann::json& args) const
{
    auto id = textArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    if (!m_store.getProject(*id))
        return errorJSON("project not found: " + *id);
    PageRenderRequest request { .projectID = *id, .relativePath = textArgument(args, "path").value_or("index.html") };
    request.width = wholeArgument(args, "width").value_or(1280);
    request.height = wholeArgument(args, "height").value_or(800);
    const auto settle = numberArgument(args, "settle_seconds").value_or(0);
    request.settleSeconds = settle > 0 ? settle : 0.6;
    request.timeoutSeconds = 15.0;
    if (!m_renderer)
        return errorJSON("screenshot failed: renderer unavailable");
    auto shot = m_renderer->render(request);
    if (!shot)
        return errorJSON("screenshot failed: " + shot.error().message);
    return resultText({ { "ok", true }, { "path", shot->path }, { "width", shot->width }, { "height", shot->height }, { "bytes", shot->bytes },
        { "project_id", *id }, { "source_path", request.relativePath } });
}

std::string WebDesignerTools::projectAudit(const nlohmann::json& args) const
{
    auto id = textArgument(args, "project_id");
    if (!id)
        return missing("project_id");
    if (!m_store.getProject(*id))
        return errorJSON("project not found: " + *id);
    const auto cap = std::max<std::int64_t>(wholeArgument(args, "max_lines_per_file").value_or(WebAuditService::defaultMaxLines), 20);
    auto generated = args.find("include_generated");
    const bool includeGenerated = generated != args.end() && generated->is_boolean() && generated->get<bool>();
    auto audit = m_audit.audit(*id, cap, includeGenerated);
    json codeFiles = json::array();
    for (const auto& file : audit.codeFiles)
        codeFiles.push_back(codeFileObject(file));
    json assets = json::array();
    for (const auto& asset : audit.assets)
        assets.push_back({ { "path", asset.path }, { "size", asset.size }, { "kind", asset.kind } });
    json result = { { "ok", true }, { "project_id", *id }, { "code_files", std::move(codeFiles) }, { "assets", std::move(assets) },
        { "pages", audit.pageEntries }, { "total_files", audit.totalFiles }, { "total_bytes", audit.totalBytes } };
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
    auto record = m_templates.installFromPath(*path, passedText(args, "name"), passedText(args, "description"));
    if (!record)
        return errorJSON("import failed: " + record.error().message);
    return resultText({ { "ok", true }, { "template_id", record->id }, { "name", record->name }, { "description", record->description },
        { "source", record->source } });
}

std::string WebDesignerTools::templateImportURL(const nlohmann::json& args) const
{
    auto url = trimmedArgument(args, "url");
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
    if (!m_templates.deleteTemplate(*id))
        return errorJSON("delete failed (built-in or unknown id)");
    return resultText({ { "ok", true }, { "template_id", *id } });
}

} // namespace kiv::webdesigner
