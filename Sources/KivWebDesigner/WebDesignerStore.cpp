/*
 * Keeps web projects as folders on disk, each with a project.json record, while the access
 * password and session secret go to the keychain. Public methods that touch a project take m_mutex
 * and then work through helpers that expect it to be held, such as readRecord, scanProject and
 * updateLocked. File access inside a project goes mostly through ConfinedFolder, after the id or
 * path has been checked. Settings changes save the record first, then rewrite the theme sheet and
 * the tags in the pages, and end with a change notification posted to the main queue.
 */
#include "KivWebDesigner/WebDesignerStore.h"

#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/SiteText.h"
#include "KivWebDesigner/StarterTemplates.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/MainQueue.h"
#include "KivKeychain/Keychain.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <sys/stat.h>

namespace kiv::webdesigner {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxRecordBytes = 1024 * 1024;

// Names, ids and paths in these lines come from models and pages: one
// bounded line each.
void log(std::string_view message)
{
    // Escaping can lengthen the text, so the bound is applied after it.
    base::KIVLog::info("[WebDesigner] " + text::boundedForLog(text::escapedForLog(message), 1000), "");
}

// Whole seconds: 12:00:05.9 becomes 12:00:05. Two projects changed within one second therefore
// compare equal in the project list, where the stable sort leaves them in scan order.
time::TimePoint now()
{
    return std::chrono::floor<std::chrono::seconds>(time::Clock::now());
}

// The record's two secrets as their keychain entry holds them.
std::optional<std::string> credentialEntry(const WebProjectMeta& meta)
{
    // No entry at all tells saveProjectMeta to remove the stored one. A password that is set but
    // empty still counts as present.
    if (!meta.accessPassword && !meta.accessSessionSecret)
        return std::nullopt;
    nlohmann::json entry = nlohmann::json::object();
    if (meta.accessPassword)
        entry["accessPassword"] = *meta.accessPassword;
    if (meta.accessSessionSecret)
        entry["accessSessionSecret"] = *meta.accessSessionSecret;
    return entry.dump();
}

} // namespace

WebDesignerStore::WebDesignerStore(WebDesignerStoreSetup setup)
    : m_projectsDir(fs::path(setup.projectsDir).lexically_normal().string())
    , m_keychain(setup.keychain)
    , m_center(setup.center)
    , m_mainQueue(setup.mainQueue)
    , m_templates(setup.templates)
{
    // A trailing slash has to go before the parent is taken: parent_path of "/a/projects/" is
    // "/a/projects", not "/a". The size test keeps a bare "/" intact.
    while (m_projectsDir.size() > 1 && m_projectsDir.ends_with('/'))
        m_projectsDir.pop_back();
    m_baseDir = fs::path(m_projectsDir).parent_path().string();
    (void)base::createDirectories(m_baseDir);
    (void)base::createDirectories(m_projectsDir);
}

// Hex digits and dashes leave no room for a slash or a dot, so an accepted id joined to the
// projects folder names a direct child of it. "3f2a-01" passes, "../x" and an empty id do not. The
// unsigned char parameter matters, since isxdigit is undefined for negative values.
bool WebDesignerStore::isValidProjectID(std::string_view id)
{
    return !id.empty() && std::ranges::all_of(id, [](unsigned char c) { return std::isxdigit(c) || c == '-'; });
}

// Turns a path from outside into one relative to the project. "/../css//a.css/" loses its dots to
// become "//css//a.css/" and then its outer slashes, leaving "css//a.css". Slashes inside are
// kept, and a path made only of slashes becomes empty.
std::string WebDesignerStore::sanitizedPath(std::string_view path)
{
    std::string clean(path);
    // Removing the first pair until none is left ends where removing every
    // pair and looking again does: each run of dots keeps its odd one.
    for (auto at = clean.find(".."); at != std::string::npos; at = clean.find(".."))
        clean.erase(at, 2);
    auto first = clean.find_first_not_of("/\\");
    if (first == std::string::npos)
        clean.clear();
    else
        clean = clean.substr(first, clean.find_last_not_of("/\\") - first + 1);
    std::erase(clean, '\0');
    return clean;
}

// Joins without checking the id, so callers validate it first or use one made by newProjectID.
std::string WebDesignerStore::projectDir(std::string_view id) const
{
    return m_projectsDir + "/" + std::string(id);
}

std::string WebDesignerStore::newProjectID() const
{
    for (;;) {
        auto id = WebProject::named({}).id;
        struct stat info {};
        // lstat does not follow links, so even a dangling link with this name counts as taken and
        // another id is drawn.
        if (::lstat(projectDir(id).c_str(), &info) != 0)
            return id;
    }
}

// Builds a project from two places: the JSON record on disk and the secrets in the keychain. An
// invalid id, an unreadable file and a record that does not parse all give nothing, which is how
// callers learn that there is no such project. The caller holds m_mutex.
std::optional<WebProject> WebDesignerStore::readRecord(std::string_view id)
{
    if (!isValidProjectID(id))
        return std::nullopt;
    auto text = ConfinedFolder(m_projectsDir).readFile(std::string(id) + "/project.json", kMaxRecordBytes);
    if (!text)
        return std::nullopt;
    auto project = parseProjectRecord(*text);
    if (!project)
        return std::nullopt;
    // A value an older file still carries wins over the stored one.
    auto stored = m_keychain.get(kCredentialService, id);
    if (stored && *stored) {
        // With exceptions turned off, broken JSON yields a discarded value that is not an object,
        // so the record is returned without those secrets.
        auto entry = nlohmann::json::parse(**stored, nullptr, false);
        if (entry.is_object()) {
            if (!project->meta.accessPassword && entry.contains("accessPassword") && entry["accessPassword"].is_string())
                project->meta.accessPassword = entry["accessPassword"].get<std::string>();
            if (!project->meta.accessSessionSecret && entry.contains("accessSessionSecret") && entry["accessSessionSecret"].is_string())
                project->meta.accessSessionSecret = entry["accessSessionSecret"].get<std::string>();
        }
    }
    return project;
}

// Stores the secrets and then the record, and returns false if either write fails. It neither
// changes modifiedAt nor notifies, so callers do both where they are wanted.
bool WebDesignerStore::saveProjectMeta(const WebProject& project)
{
    if (!isValidProjectID(project.id)) {
        log("saveProjectMeta failed: unsafe project id " + project.id);
        return false;
    }
    // The secrets go to the keychain first: a record that dropped them while
    // the keychain refused would lose them.
    Expected<void> secrets;
    // The default value of secrets means success, so a project without secrets goes on to the
    // record write whatever the removal reports.
    if (auto entry = credentialEntry(project.meta))
        secrets = m_keychain.set(kCredentialService, project.id, *entry);
    else
        (void)m_keychain.remove(kCredentialService, project.id);
    if (!secrets) {
        log("saveProjectMeta failed: " + secrets.error().message);
        return false;
    }
    auto written = ConfinedFolder(projectDir(project.id)).writeFile("project.json", projectRecordJSON(project).dump(2) + "\n");
    if (!written) {
        log("saveProjectMeta failed: " + written.error().message);
        return false;
    }
    return true;
}

// Loads and saves the whole record just to move its date. Without a readable record it does
// nothing, and a failed save is only logged, so the file change that led here still counts as
// done.
void WebDesignerStore::touchProject(std::string_view id)
{
    auto project = readRecord(id);
    if (!project)
        return;
    project->modifiedAt = now();
    (void)saveProjectMeta(*project);
}

// Moves the date but posts nothing; announceChange is the other half, posting without reading or
// changing the record.
void WebDesignerStore::touch(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    touchProject(id);
}

void WebDesignerStore::announceChange(std::string_view id)
{
    notifyChange(std::string(id));
}

void WebDesignerStore::notifyChange(const std::string& id)
{
    // The task takes its own copy of the id, since the caller's string may be gone when it runs.
    // It holds the center by reference, so the center has to outlive the queued tasks.
    m_mainQueue.post([&center = m_center, id] { center.post(std::string(didChangeNotification), { { "projectID", id } }); });
}

std::vector<WebProject> WebDesignerStore::listProjects()
{
    std::lock_guard lock(m_mutex);
    return listProjectsLocked();
}

// Tries every entry of the projects folder as an id. Names that are not valid ids and folders
// without a readable record drop out through readRecord, and an error while iterating ends the
// scan with what was found so far.
std::vector<WebProject> WebDesignerStore::listProjectsLocked()
{
    std::vector<WebProject> projects;
    std::error_code error;
    for (fs::directory_iterator entry(m_projectsDir, error), end; !error && entry != end; entry.increment(error))
        if (auto project = readRecord(entry->path().filename().string()))
            projects.push_back(std::move(*project));
    // Newest change first.
    std::ranges::stable_sort(projects, [](const WebProject& a, const WebProject& b) { return a.modifiedAt > b.modifiedAt; });
    return projects;
}

std::optional<WebProject> WebDesignerStore::getProject(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    return readRecord(id);
}

// Replaces the id that named() drew with one checked against the disk. The lock held by the caller
// keeps another creation in this store from choosing the same folder in between.
WebProject WebDesignerStore::newProjectFolder(const std::string& name)
{
    auto project = WebProject::named(name);
    project.id = newProjectID();
    (void)base::createDirectories(projectDir(project.id));
    return project;
}

void WebDesignerStore::writeStarter(const WebProject& project, WebProjectTemplate kind)
{
    ConfinedFolder folder(projectDir(project.id));
    // These folders are made even when the template puts no file in them.
    for (const char* sub : { "css", "js", "assets" })
        (void)folder.makeDirectories(sub);
    for (const auto& [path, content] : templateFiles(kind, project.name))
        (void)folder.writeFile(path, content);
}

// Last step of both ways to create a project. The record is saved after the template files are in
// place and before the notification goes out, so a listener that reads the project finds it
// complete. A draft value of nullopt is stored as false.
WebProject WebDesignerStore::finishCreation(WebProject project, std::string_view templateText, std::optional<bool> draft)
{
    project.meta.title = project.name;
    project.meta.isDraft = draft.value_or(false);
    (void)saveProjectMeta(project);
    // The project's name is the person's words: the line names it by its id.
    std::string line = "created project " + project.id + " from the " + std::string(templateText) + " template";
    if (draft && *draft)
        line += ", as a draft";
    log(line);
    notifyChange(project.id);
    return project;
}

WebProject WebDesignerStore::createProject(const std::string& name, WebProjectTemplate kind)
{
    std::lock_guard lock(m_mutex);
    auto project = newProjectFolder(name);
    writeStarter(project, kind);
    return finishCreation(std::move(project), builtinTemplateID(kind), std::nullopt);
}

// Ids starting with "builtin." are written from the code's own templates and others come from the
// template store. If that store cannot supply one, the project gets the blank starter instead of
// staying empty.
WebProject WebDesignerStore::createProjectFromTemplate(const std::string& name, const std::string& templateID, bool isDraft)
{
    std::lock_guard lock(m_mutex);
    auto project = newProjectFolder(name);
    if (templateID.starts_with("builtin."))
        writeStarter(project, builtinTemplate(templateID));
    else if (!m_templates.instantiate(templateID, projectDir(project.id), name))
        writeStarter(project, WebProjectTemplate::blank);
    return finishCreation(std::move(project), templateID, isDraft);
}

WebProject WebDesignerStore::createDraftFromTemplate(const std::string& templateID)
{
    std::string name;
    {
        // The inner scope ends the lock before createProjectFromTemplate, which takes it itself.
        std::lock_guard lock(m_mutex);
        name = uniqueProjectName(m_templates.templateName(templateID).value_or("Untitled"));
    }
    return createProjectFromTemplate(name, templateID, true);
}

// Compares names exactly, including case. With "Shop" and "Shop 2" present, "Shop" becomes "Shop
// 3": the count starts at 2 and stops at the first free name. The caller holds the lock, because
// the names come from listProjectsLocked.
std::string WebDesignerStore::uniqueProjectName(const std::string& base)
{
    std::set<std::string> names;
    for (const auto& project : listProjectsLocked())
        names.insert(project.name);
    if (!names.contains(base))
        return base;
    for (int number = 2;; ++number) {
        auto candidate = base + " " + std::to_string(number);
        if (!names.contains(candidate))
            return candidate;
    }
}

void WebDesignerStore::markSaved(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    auto project = readRecord(id);
    // A project that is no longer a draft returns here, so a repeated call neither moves its date
    // nor notifies.
    if (!project || !project->meta.isDraft)
        return;
    project->meta.isDraft = false;
    project->modifiedAt = now();
    (void)saveProjectMeta(*project);
    notifyChange(project->id);
}

// The result tells whether the folder is gone, not whether this call removed it, so a valid id
// without a folder also gives true. The keychain entry is removed too, and the notification is
// sent either way.
bool WebDesignerStore::deleteProject(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    if (!isValidProjectID(id)) {
        log("blocked deleteProject with unsafe id: " + std::string(id));
        return false;
    }
    (void)ConfinedFolder(m_projectsDir).remove(id);
    (void)m_keychain.remove(kCredentialService, id);
    log("deleted project " + std::string(id));
    notifyChange(std::string(id));
    struct stat info {};
    return ::lstat(projectDir(id).c_str(), &info) != 0;
}

std::optional<WebProject> WebDesignerStore::updateProject(std::string_view id, const std::function<void(WebProject&)>& change)
{
    std::lock_guard lock(m_mutex);
    return updateLocked(id, change);
}

// Replaces the whole record with the one given. It changes existing projects only: when no record
// can be read for the id, nothing is created.
void WebDesignerStore::updateProject(const WebProject& project)
{
    (void)updateProject(project.id, [&project](WebProject& record) { record = project; });
}

// The one path for settings changes. It reads the current record, lets the caller edit it, saves
// it and then brings the files of the site in line. It returns nothing if the record is missing or
// the save fails, and in that case theme and pages are not touched. The caller must hold m_mutex,
// and change runs under it.
std::optional<WebProject> WebDesignerStore::updateLocked(std::string_view id, const std::function<void(WebProject&)>& change)
{
    auto project = readRecord(id);
    if (!project)
        return std::nullopt;
    const std::string fixedID = project->id;
    const std::string passwordBefore(text::trimmed(project->meta.accessPassword.value_or(""), " \t"));
    const auto secretBefore = project->meta.accessSessionSecret;
    change(*project);
    // The callback gets the whole record and may overwrite the id, which would save it to another
    // project's folder.
    project->id = fixedID;
    // A new password ends the sessions the old one opened: the next publish
    // signs with a secret made for it.
    if (text::trimmed(project->meta.accessPassword.value_or(""), " \t") != passwordBefore && project->meta.accessSessionSecret == secretBefore)
        project->meta.accessSessionSecret.reset();
    // Set after the callback, so a date it wrote, for example by replacing the whole record, does
    // not survive.
    project->modifiedAt = now();
    if (!saveProjectMeta(*project))
        return std::nullopt;
    writeThemeCSS(*project);
    injectMetaTags(*project);
    injectFaviconLink(*project);
    notifyChange(project->id);
    return project;
}

// The suffix is tested in lower case, but the path is returned as it is on disk, so "About.HTML"
// is found and can be opened. Gallery pages are left out, which keeps the tag helpers from
// rewriting them.
std::vector<std::string> WebDesignerStore::pagePaths(std::string_view id)
{
    std::vector<std::string> pages;
    for (const auto& file : scanProject(id)) {
        const auto lowered = text::asciiLowercased(file.path);
        if (!file.isDirectory && (lowered.ends_with(".html") || lowered.ends_with(".htm")) && !file.path.starts_with("assets/gallery/"))
            pages.push_back(file.path);
    }
    return pages;
}

void WebDesignerStore::writeThemeCSS(const WebProject& project)
{
    // A value that could end its rule is kept in the record but not written.
    auto safe = [&project](const std::string& value, bool color, std::string_view what) {
        // An empty value means the setting is unset and passes without a warning. A rejected one
        // is logged and then treated the same way.
        auto trimmed = std::string(text::trimmed(value, text::kSpacesAndTabs));
        if (trimmed.empty() || (color ? isCSSColorToken(trimmed) : isCSSFontList(trimmed)))
            return trimmed;
        log("left the " + std::string(what) + " of " + project.id + " out of css/theme.css: it is not a CSS " + (color ? "colour" : "font list"));
        return std::string();
    };
    const ThemeSettings settings { safe(project.meta.backgroundColor, true, "background colour"), safe(project.meta.textColor, true, "text colour"),
        safe(project.meta.bodyFont, false, "body font"), safe(project.meta.headingFont, false, "heading font") };
    auto sheet = themeStylesheet(settings);
    if (!sheet)
        return;
    ConfinedFolder folder(projectDir(project.id));
    (void)folder.writeFile("css/theme.css", *sheet);
    // Linked after the sheet is written, so index.html does not point at a file that was never
    // made.
    injectThemeLink(project.id);
}

void WebDesignerStore::injectThemeLink(std::string_view id)
{
    ConfinedFolder folder(projectDir(id));
    auto page = folder.readFile("index.html", kMaxReadBytes);
    // Any mention of the sheet counts as a link, so saving settings again does not add a second
    // one.
    if (!page || page->find("css/theme.css") != std::string::npos)
        return;
    if (auto linked = beforeHeadEnd(*page, "<link rel=\"stylesheet\" href=\"css/theme.css\">"))
        (void)folder.writeFile("index.html", *linked);
}

void WebDesignerStore::injectMetaTags(const WebProject& project)
{
    const std::string title(text::trimmed(project.meta.title, text::kSpacesAndTabs));
    const std::string description(text::trimmed(project.meta.description, text::kSpacesAndTabs));
    // Nothing to write. An empty field leaves the matching tag in the pages as it is, both here
    // and in the loop below.
    if (title.empty() && description.empty())
        return;
    ConfinedFolder folder(projectDir(project.id));
    for (const auto& path : pagePaths(project.id)) {
        auto page = folder.readFile(path, kMaxReadBytes);
        if (!page || !text::isValidUtf8(*page))
            continue;
        std::string changed = *page;
        if (!title.empty())
            changed = replaceTitleTag(changed, title);
        if (!description.empty())
            changed = upsertMetaDescription(changed, description);
        // Pages that already match are not rewritten, so their modification dates stay as they
        // were.
        if (changed != *page)
            (void)folder.writeFile(path, changed);
    }
}

// Replaces the link on each page by removing the one this class added before, then inserting the
// current one. With an empty icon only the removal is left, which is how clearFavicon gets rid of
// the link. Icon links without the kiv-favicon id are not touched.
void WebDesignerStore::injectFaviconLink(const WebProject& project)
{
    const std::string icon(text::trimmed(project.meta.faviconRelPath, text::kSpacesAndTabs));
    // The tag has to start with exactly the text removeBlock searches for below, or later runs
    // would leave old links behind.
    const std::string tag = "<link id=\"kiv-favicon\" rel=\"icon\" type=\"" + std::string(iconMimeType(icon)) + "\" href=\"" + text::escapedHTML(icon) + "\">";
    ConfinedFolder folder(projectDir(project.id));
    for (const auto& path : pagePaths(project.id)) {
        auto page = folder.readFile(path, kMaxReadBytes);
        if (!page || !text::isValidUtf8(*page))
            continue;
        std::string changed = removeBlock(*page, "<link id=\"kiv-favicon\"", ">");
        if (!icon.empty()) {
            // Goes before the end of the head where that can be found, otherwise right after an
            // opening "<head>", whose six characters are replaced by themselves plus the tag. A
            // page with neither gets no link.
            if (auto linked = beforeHeadEnd(changed, tag))
                changed = std::move(*linked);
            else if (auto head = findIgnoringCase(changed, "<head>"); head != std::string::npos)
                changed.replace(head, 6, "<head>\n" + tag);
        }
        // Only a page that changed is written again.
        if (changed != *page)
            (void)folder.writeFile(path, changed);
    }
}

// Copies an image into the project as assets/favicon with its extension and records that path. The
// source is read before anything is written, so an unreadable file leaves the present icon alone.
std::optional<std::string> WebDesignerStore::setFavicon(std::string_view id, const std::string& sourcePath)
{
    static constexpr std::array<std::string_view, 7> kIconExtensions { "png", "ico", "jpg", "jpeg", "svg", "gif", "webp" };
    std::lock_guard lock(m_mutex);
    if (!readRecord(id))
        return std::nullopt;
    auto dot = sourcePath.rfind('.');
    auto slash = sourcePath.rfind('/');
    // A dot before the last slash belongs to a folder: "/tmp/a.b/icon" has no extension, while
    // "/tmp/icon.PNG" gives "png".
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : text::asciiLowercased(sourcePath.substr(dot + 1));
    if (std::ranges::find(kIconExtensions, extension) == kIconExtensions.end())
        extension = "png";
    auto bytes = base::readRegularFile(sourcePath);
    if (!bytes)
        return std::nullopt;
    const std::string relative = "assets/favicon." + extension;
    ConfinedFolder folder(projectDir(id));
    // The new copy is in place before the old ones go.
    if (!folder.writeFile(relative, *bytes))
        return std::nullopt;
    // An icon of another type has another file name, so the new copy would not overwrite it.
    // Changing from ico to png leaves favicon.ico to be removed here.
    for (auto other : kIconExtensions)
        if (other != extension)
            (void)folder.remove("assets/favicon." + std::string(other));
    (void)updateLocked(id, [&relative](WebProject& project) { project.meta.faviconRelPath = relative; });
    return relative;
}

// Removes the icon under each extension setFavicon can store, so the two lists must stay in step.
// Emptying the path through updateLocked then takes the link out of the pages.
void WebDesignerStore::clearFavicon(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    if (!readRecord(id))
        return;
    ConfinedFolder folder(projectDir(id));
    for (std::string_view extension : { "png", "ico", "jpg", "jpeg", "svg", "gif", "webp" })
        (void)folder.remove("assets/favicon." + std::string(extension));
    (void)updateLocked(id, [](WebProject& project) { project.meta.faviconRelPath.clear(); });
}

// The set drops duplicates and returns the names in sorted order. Two fixed names are always
// included, and blank project names are left out.
std::vector<std::string> WebDesignerStore::knownPagesProjectNames()
{
    std::lock_guard lock(m_mutex);
    std::set<std::string> names { "qavo-site", "quorl-site" };
    for (const auto& project : listProjectsLocked())
        if (project.meta.pagesProjectName)
            if (auto name = text::trimmedWhitespace(*project.meta.pagesProjectName); !name.empty())
                names.insert(std::move(name));
    return { names.begin(), names.end() };
}

std::vector<WebProjectFile> WebDesignerStore::listFiles(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    return scanProject(id);
}

// Lists everything below the project folder by relative path, with forward slashes. It expects the
// lock to be held and gives an empty list for an invalid id or a missing folder. An error during
// the walk ends it, keeping the entries gathered until then.
std::vector<WebProjectFile> WebDesignerStore::scanProject(std::string_view id)
{
    if (!isValidProjectID(id))
        return {};
    const fs::path root = projectDir(id);
    std::error_code error;
    // symlink_status looks at the entry itself, so a project folder that is a link is not scanned.
    if (!fs::is_directory(fs::symlink_status(root, error)))
        return {};
    std::vector<WebProjectFile> files;
    for (fs::recursive_directory_iterator entry(root, fs::directory_options::none, error), end; !error && entry != end; entry.increment(error)) {
        WebProjectFile file;
        file.path = entry->path().lexically_relative(root).generic_string();
        // Only the record at the top level is hidden; a project.json in a subfolder is listed like
        // any other file.
        if (file.path == "project.json")
            continue;
        std::error_code attributes;
        // Links are listed but neither followed nor counted as folders, and their size stays at
        // its default.
        file.isDirectory = entry->is_directory(attributes) && !entry->is_symlink(attributes);
        // If file_size fails it returns the largest uintmax_t, which turns into -1 here, so users
        // of size have to allow for a negative value.
        if (entry->is_regular_file(attributes) && !entry->is_symlink(attributes))
            file.size = static_cast<std::int64_t>(entry->file_size(attributes));
        struct stat info {};
        // The date is that of the entry itself, also for a link. An entry that can no longer be
        // examined gets the current time.
        file.modifiedAt = ::lstat(entry->path().c_str(), &info) == 0 ? time::Clock::from_time_t(info.st_mtim.tv_sec) : time::Clock::now();
        files.push_back(std::move(file));
    }
    std::ranges::stable_sort(files, [](const WebProjectFile& a, const WebProjectFile& b) { return a.path < b.path; });
    return files;
}

// Returns text only: content that is not valid UTF-8 gives nothing, just as a missing file does,
// so callers cannot tell the two apart.
std::optional<std::string> WebDesignerStore::readFile(std::string_view id, std::string_view path)
{
    std::lock_guard lock(m_mutex);
    if (!isValidProjectID(id))
        return std::nullopt;
    auto text = ConfinedFolder(projectDir(id)).readFile(sanitizedPath(path), kMaxReadBytes);
    if (!text || !text::isValidUtf8(*text))
        return std::nullopt;
    return text;
}

std::optional<std::uintmax_t> WebDesignerStore::fileBytes(std::string_view id, std::string_view path)
{
    std::lock_guard lock(m_mutex);
    if (!isValidProjectID(id))
        return std::nullopt;
    return ConfinedFolder(projectDir(id)).regularFileBytes(sanitizedPath(path));
}

// The check that writes and deletes share. It requires at least one path component after cleaning,
// so neither can be aimed at the project folder itself. Callers must use the returned path, not
// the one they passed in.
std::optional<std::string> WebDesignerStore::changeablePath(std::string_view id, std::string_view path)
{
    if (!isValidProjectID(id))
        return std::nullopt;
    auto clean = sanitizedPath(path);
    auto parts = ConfinedFolder::components(clean);
    if (!parts || parts->empty())
        return std::nullopt;
    return clean;
}

Expected<void> WebDesignerStore::writeFile(std::string_view id, std::string_view path, std::string_view content)
{
    std::lock_guard lock(m_mutex);
    if (!isValidProjectID(id))
        return fail("there is no project " + std::string(id));
    const auto clean = changeablePath(id, path);
    if (!clean)
        return fail("\"" + std::string(path) + "\" names no file inside the project");
    auto written = ConfinedFolder(projectDir(id)).writeFile(*clean, content);
    if (!written) {
        log("writeFile failed: " + written.error().message);
        return written;
    }
    // Runs only after the write succeeded, so a failed one changes no date and wakes no listener.
    touchProject(id);
    notifyChange(std::string(id));
    return {};
}

// False covers both a refused path and a removal that failed; the date and the notification are
// left alone in either case.
bool WebDesignerStore::deleteFile(std::string_view id, std::string_view path)
{
    std::lock_guard lock(m_mutex);
    const auto clean = changeablePath(id, path);
    if (!clean)
        return false;
    if (!ConfinedFolder(projectDir(id)).remove(*clean))
        return false;
    touchProject(id);
    notifyChange(std::string(id));
    return true;
}

std::optional<std::string> WebDesignerStore::projectIndexURL(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    if (!isValidProjectID(id))
        return std::nullopt;
    const auto index = projectDir(id) + "/index.html";
    struct stat info {};
    // lstat together with S_ISREG accepts only a regular file, so a folder or a link named
    // index.html gives no address.
    if (::lstat(index.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return "file://" + index;
}

} // namespace kiv::webdesigner
