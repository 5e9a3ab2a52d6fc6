/*
 * Keeps the catalogue of page templates: a fixed built-in list plus whatever lies in the templates
 * folder, which is read afresh for every listing. Imported templates are folders with a
 * template.json, folders with just an index.html, or single HTML files whose ids start with
 * "file.". The two install methods fill a folder first, write its record last and then announce
 * the change. Public operations that touch the folder take m_mutex themselves, while the private
 * helpers expect it to be held. Writes and removals inside a template or project go through
 * ConfinedFolder.
 */
#include "KivWebDesigner/Templates/WebTemplateStore.h"

#include "KivWebDesigner/ConfinedFolder.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivHttp/CurlUrl.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/CanonicalSearch.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>

namespace kiv::webdesigner {

namespace {

namespace fs = std::filesystem;

// One built-in as the catalogue shows it; the views point at literals.
struct BuiltinRow {
    std::string_view id;
    std::string_view name;
    std::string_view description;
};

// The ids repeat those in StarterTemplates.cpp and have to stay equal to them, since an id chosen
// from this list is turned back into a template kind by exact comparison.
constexpr std::array<BuiltinRow, 9> kBuiltins { {
    { "builtin.blank", "Blank", "Empty index.html, css, js scaffold." },
    { "builtin.landing", "Landing page", "Hero, features grid, CTA." },
    { "builtin.portfolio", "Portfolio", "Multi-section site with work grid." },
    { "builtin.article", "Article", "Long-form essay layout with serif type and pull-quote." },
    { "builtin.product", "Single product", "Product showcase: hero image, price, CTA, specs." },
    { "builtin.links", "Links", "Linktree-style single column of profile links." },
    { "builtin.dark", "Dark portfolio", "Black-on-neon studio site with sticky nav and process steps." },
    { "builtin.showroom3d", "3D Showroom",
        "Full-viewport 3D viewer with thumbnail strip + Reset / Orbit toolbar. Auto-populates from your creations via web_gallery_create." },
    { "builtin.multipage", "Multipage site",
        "Four-page scaffold — Home, About, Work, Contact — with a shared sticky nav, current-page highlight, and a calm neutral aesthetic. "
        "Real *.html files; Cloudflare Pages serves /about.html etc. with no router." },
} };

// Cut to whole seconds because parseTemplateRecord refuses a date with a fraction.
time::TimePoint wholeSecondNow()
{
    return std::chrono::floor<std::chrono::seconds>(time::Clock::now());
}

// An id that names no template: empty, dots only, or with a slash.
bool namesNothing(std::string_view id)
{
    return id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos;
}

// Looks at the entry itself and does not follow a link, so a link whose target is gone still
// counts as taken.
bool entryExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isHiddenEntry(const fs::directory_entry& entry)
{
    return entry.path().filename().string().starts_with('.');
}

// Cuts at the last dot only: "page.min.html" becomes "page.min". A name whose only dot comes
// first, such as ".env", stays whole.
std::string withoutExtension(const std::string& name)
{
    auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A part that the address lacks is an empty string.
struct URLParts {
    std::string absolute;
    std::string scheme;
    std::string host;
};

std::optional<URLParts> urlParts(const std::string& text)
{
    http::CurlUrl url(curl_url());
    // The flag admits schemes that curl itself cannot fetch, so parsing alone does not decide what
    // may be loaded. No default scheme is asked for, so text without one fails here.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto part = [&url](CURLUPart which) {
        char* value = nullptr;
        std::string result;
        if (curl_url_get(url.get(), which, &value, 0) == CURLUE_OK && value)
            result = value;
        // curl allocated the string, so it has to go back through curl_free, which accepts null;
        // `result` holds a copy by then.
        curl_free(value);
        return result;
    };
    return URLParts { part(CURLUPART_URL), part(CURLUPART_SCHEME), part(CURLUPART_HOST) };
}

} // namespace

// A failure to create the folder is ignored here. Listing then finds no imported templates, and an
// install tries to create its folders again.
WebTemplateStore::WebTemplateStore(WebTemplateStoreSetup setup)
    : m_templatesDir(std::move(setup.templatesDir))
    , m_home(std::move(setup.homeDirectory))
    , m_center(setup.center)
    , m_mainQueue(setup.mainQueue)
    , m_session(std::move(setup.session))
{
    (void)base::createDirectories(m_templatesDir);
}

bool WebTemplateStore::isWebAddress(const std::string& text)
{
    // The prefix test is case-sensitive and limits the scheme to these two; parsing afterwards
    // makes sure that there is a host.
    if (!text.starts_with("http://") && !text.starts_with("https://"))
        return false;
    auto parts = urlParts(text);
    return parts && !parts->host.empty();
}

std::vector<WebTemplate> WebTemplateStore::builtinTemplates() const
{
    std::vector<WebTemplate> records;
    // Taken once so that all rows carry the same time. Built-ins have no stored date, so theirs is
    // the moment of listing.
    const auto listed = wholeSecondNow();
    for (const auto& row : kBuiltins)
        records.push_back({ .id = std::string(row.id),
            .name = std::string(row.name),
            .description = std::string(row.description),
            .source = "builtin",
            .sourceURL = std::nullopt,
            .rootFile = "index.html",
            .createdAt = listed,
            .isBuiltin = true });
    return records;
}

std::vector<WebTemplate> WebTemplateStore::filesystemTemplates() const
{
    // Names are collected first because a directory is listed in no particular order. If listing
    // fails midway, the names read so far are still used.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator entry(m_templatesDir, error), end; !error && entry != end; entry.increment(error))
        names.push_back(entry->path().filename().string());
    // Compares the composed forms, so a name sorts the same whether its accents are stored
    // composed or separately.
    std::ranges::stable_sort(names, [](const std::string& a, const std::string& b) { return text::nfc(a) < text::nfc(b); });
    std::vector<WebTemplate> records;
    const auto listed = wholeSecondNow();
    for (const auto& name : names) {
        if (name.starts_with('.'))
            continue;
        const fs::path path = fs::path(m_templatesDir) / name;
        // The link itself is examined, so linked folders and files match neither branch below and
        // are not listed.
        const auto status = fs::symlink_status(path, error);
        if (fs::is_directory(status)) {
            // Read without following a link and up to 1 MiB. With a valid record the listed id
            // comes from the record, not from the folder's name; the install methods write both
            // the same.
            auto text = base::readRegularFileNoFollow((path / "template.json").string(), 1024 * 1024);
            if (auto record = text ? parseTemplateRecord(*text) : std::nullopt) {
                records.push_back(std::move(*record));
                continue;
            }
            // Without a usable record, a folder still counts when it has a regular index.html, and
            // its name then serves as id and name. Other folders are passed over.
            if (fs::is_regular_file(fs::symlink_status(path / "index.html", error)))
                records.push_back({ .id = name, .name = name, .description = "Imported from disk.", .source = "import", .sourceURL = std::nullopt,
                    .rootFile = "index.html", .createdAt = listed, .isBuiltin = false });
        } else if (fs::is_regular_file(status) && text::asciiLowercased(name).ends_with(".html")) {
            // "about.html" is listed as "file.about". Deleting and instantiating undo this by
            // cutting the five characters of "file." and adding ".html".
            const auto base = withoutExtension(name);
            records.push_back({ .id = "file." + base, .name = base, .description = "Single HTML file.", .source = "import",
                .sourceURL = std::nullopt, .rootFile = "index.html", .createdAt = listed, .isBuiltin = false });
        }
    }
    // Newest first. Entries without a record carry the time of listing and so come before older
    // imports; the stable sort keeps entries of equal time in name order.
    std::ranges::stable_sort(records, [](const WebTemplate& a, const WebTemplate& b) { return a.createdAt > b.createdAt; });
    return records;
}

// Expects m_mutex to be held. Built-ins come first, in the order of their table, whatever the
// imports' dates are.
std::vector<WebTemplate> WebTemplateStore::listLocked() const
{
    auto records = builtinTemplates();
    auto imported = filesystemTemplates();
    records.insert(records.end(), std::make_move_iterator(imported.begin()), std::make_move_iterator(imported.end()));
    return records;
}

std::vector<WebTemplate> WebTemplateStore::listTemplates()
{
    std::lock_guard lock(m_mutex);
    return listLocked();
}

std::optional<WebTemplate> WebTemplateStore::getTemplate(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    // The first match wins, so a built-in hides an import with the same id. The record can be
    // moved out because the list is a temporary of this loop.
    for (auto& record : listLocked())
        if (record.id == id)
            return std::move(record);
    return std::nullopt;
}

std::optional<std::string> WebTemplateStore::templateName(std::string_view templateID)
{
    // Takes no lock here because getTemplate takes it; locking in both would lock m_mutex twice on
    // one thread.
    auto record = getTemplate(templateID);
    if (!record)
        return std::nullopt;
    return record->name;
}

void WebTemplateStore::notifyChange()
{
    // The callers still hold m_mutex here, so observers are reached through the main queue instead
    // of being called directly. The job captures the centre by reference, which must therefore
    // still exist when the job runs.
    m_mainQueue.post([&center = m_center] { center.post(std::string(didChangeNotification)); });
}

bool WebTemplateStore::deleteTemplate(std::string_view id)
{
    std::lock_guard lock(m_mutex);
    // Built-ins have no folder to delete. The second test keeps "", "." and ".." from naming the
    // templates folder or its parent, and a slash from reaching deeper.
    if (id.starts_with("builtin.") || namesNothing(id))
        return false;
    std::error_code error;
    const fs::path folder = fs::path(m_templatesDir) / std::string(id);
    // An entry with exactly this name is tried first, so a folder called "file.about" takes
    // precedence over the page about.html.
    if (entryExists(folder)) {
        if (!ConfinedFolder(m_templatesDir).remove(id))
            return false;
        notifyChange();
        return true;
    }
    if (!id.starts_with("file."))
        return false;
    // "file.about" leads to "about.html". Only a regular file is removed, not a link of that name.
    const std::string file = std::string(id.substr(5)) + ".html";
    if (!fs::is_regular_file(fs::symlink_status(fs::path(m_templatesDir) / file, error)) || !ConfinedFolder(m_templatesDir).remove(file))
        return false;
    notifyChange();
    return true;
}

bool WebTemplateStore::instantiate(std::string_view templateID, const std::string& projectFolder, std::string_view projectName)
{
    (void)projectName;
    // The project's name has no influence: imported templates are copied byte for byte, without
    // any "{name}" replacement.
    return instantiateTemplate(templateID, projectFolder);
}

bool WebTemplateStore::instantiateTemplate(std::string_view id, const std::string& projectFolder)
{
    std::lock_guard lock(m_mutex);
    // Built-in templates have no files in the templates folder; their contents come from
    // templateFiles.
    if (id.starts_with("builtin.") || namesNothing(id))
        return false;
    std::error_code error;
    const fs::path folder = fs::path(m_templatesDir) / std::string(id);
    ConfinedFolder project(projectFolder);
    // Decides success for both kinds of template. Single write failures are ignored during the
    // copy, and an index.html that the project already had counts as well.
    auto hasIndex = [&] { return fs::is_regular_file(fs::symlink_status(fs::path(projectFolder) / "index.html", error)); };
    if (fs::is_directory(fs::symlink_status(folder, error))) {
        ConfinedFolder source(folder.string());
        fs::recursive_directory_iterator entry(folder, fs::directory_options::none, error);
        if (error)
            return false;
        for (fs::recursive_directory_iterator end; entry != end; entry.increment(error)) {
            // A listing failure ends the copy but does not undo it; the files copied so far stay,
            // and hasIndex gives the verdict.
            if (error)
                break;
            const auto relative = entry->path().lexically_relative(folder).generic_string();
            // Compares the whole relative path, so only the record at the top is left out and
            // "data/template.json" is copied. Links are skipped, so nothing from outside the
            // template gets in.
            if (relative == "template.json" || entry->is_symlink(error))
                continue;
            // Folders are created in their own right, so empty ones reach the project too.
            if (entry->is_directory(error)) {
                (void)project.makeDirectories(relative);
                continue;
            }
            // Existing project files are never overwritten, so instantiating into a project that
            // has content only fills gaps.
            if (entryExists(fs::path(projectFolder) / relative))
                continue;
            // The limit applies to each file here, not to the total, and a file that cannot be
            // read is left out without failing the whole copy.
            if (auto bytes = source.readFile(relative, kMaxImportBytes))
                (void)project.writeFile(relative, *bytes);
        }
        return hasIndex();
    }
    if (!id.starts_with("file."))
        return false;
    // The stored page keeps its own name in the templates folder but becomes the project's
    // index.html.
    auto page = ConfinedFolder(m_templatesDir).readFile(std::string(id.substr(5)) + ".html", kMaxImportBytes);
    if (!page)
        return false;
    if (!entryExists(fs::path(projectFolder) / "index.html"))
        (void)project.writeFile("index.html", *page);
    return hasIndex();
}

Expected<void> WebTemplateStore::writeMeta(const WebTemplate& record, const std::string& folder) const
{
    return ConfinedFolder(folder).writeFile("template.json", templateRecordText(record));
}

std::string WebTemplateStore::expandedPath(const std::string& path) const
{
    // Only the own home folder is expanded: "~/site" becomes the home path plus "/site". A form
    // such as "~other/site" is returned as it is.
    if (path == "~")
        return m_home;
    if (path.starts_with("~/"))
        return m_home + path.substr(1);
    return path;
}

// A model may name any path, so only what lies below the home folder, in no
// hidden folder and through no link, is read, and only so much of it.
Expected<void> WebTemplateStore::checkImportable(const std::string& given, const std::string& expanded) const
{
    std::error_code error;
    const auto home = fs::weakly_canonical(m_home, error);
    // Resolves "." and ".." in the text before comparing. With the home "/home/u", the path
    // "/home/u/a/../../v" becomes "/home/v", whose relative form "../v" is refused below.
    const auto target = fs::path(expanded).lexically_normal();
    const auto relative = target.lexically_relative(home);
    // An empty relative path means that the two have no common root, and "." is the home folder
    // itself, which may not be imported whole.
    bool allowed = !m_home.empty() && target.is_absolute() && !relative.empty() && *relative.begin() != ".." && relative != ".";
    fs::path walked = home;
    // Checks each step down to the target, because symlink_status spares only the last part of a
    // path from being followed; a link higher up would go unnoticed in one single check.
    for (const auto& part : relative) {
        if (!allowed)
            break;
        walked /= part;
        allowed = !part.string().starts_with('.') && !fs::is_symlink(fs::symlink_status(walked, error));
    }
    if (!allowed)
        return fail("path not allowed: " + given);
    // A single file is measured alone. When its size cannot be read, file_size returns the largest
    // possible value, so such an entry is refused as too large as well.
    if (!fs::is_directory(fs::symlink_status(target, error)))
        return fs::file_size(target, error) > kMaxImportBytes ? fail("too large") : Expected<void> {};
    std::size_t files = 0;
    std::uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator entry(target, fs::directory_options::none, error), end; !error && entry != end; entry.increment(error)) {
        if (isHiddenEntry(*entry)) {
            // Keeps the walk out of a hidden folder. Hidden entries and links are passed over just
            // as in installFromPath, so the totals cover what would be copied.
            entry.disable_recursion_pending();
            continue;
        }
        if (entry->is_symlink(error) || !entry->is_regular_file(error))
            continue;
        bytes += entry->file_size(error);
        // Both limits are tested during the walk, so a huge folder is refused without being listed
        // to its end.
        if (++files > kMaxImportFiles || bytes > kMaxImportBytes)
            return fail("too large");
    }
    return {};
}

Expected<ImportedTemplate> WebTemplateStore::installFromPath(const std::string& path, const std::optional<std::string>& name,
    const std::optional<std::string>& description)
{
    // Held for the whole copy, so no listing through this store sees a half-filled folder.
    std::lock_guard lock(m_mutex);
    const auto expanded = expandedPath(path);
    if (!entryExists(expanded))
        return fail("no such path: " + path);
    // Must come before anything is removed: a refused path then leaves an installed template of
    // the same id untouched.
    KIV_TRY(checkImportable(path, expanded));
    std::error_code error;
    const bool isFolder = fs::is_directory(fs::symlink_status(expanded, error));
    // The default for id and name when none is given. The extension is cut for folders too, so
    // "site.v2" becomes "site".
    const auto lastComponent = withoutExtension(fs::path(expanded).lexically_normal().filename().string());
    const auto id = sanitizeTemplateID(name ? *name : lastComponent);
    const fs::path destination = fs::path(m_templatesDir) / id;
    // Same id means replacement: the old folder goes first, so that none of its files mix with the
    // new ones.
    if (entryExists(destination))
        (void)ConfinedFolder(m_templatesDir).remove(id);
    KIV_TRY(base::createDirectories(destination.string()));
    ConfinedFolder target(destination.string());
    std::string rootFile = "index.html";
    std::size_t hiddenLeftOut = 0;
    if (!isFolder) {
        // The limit is applied again at reading, since the file may have grown after the check.
        // Whatever the file is called, it is stored as index.html.
        auto bytes = base::readRegularFileNoFollow(expanded, kMaxImportBytes);
        if (!bytes)
            return fail("cannot read " + path + "; check that it is a readable file");
        KIV_TRY(target.writeFile("index.html", *bytes));
    } else {
        ConfinedFolder source(expanded);
        for (fs::recursive_directory_iterator entry(expanded, fs::directory_options::none, error), end; !error && entry != end;
             entry.increment(error)) {
            const auto relative = entry->path().lexically_relative(expanded).generic_string();
            // ".env", ".git" and the like are the folder's tooling and secrets, never the site's.
            if (isHiddenEntry(*entry)) {
                // A hidden folder is not entered and counts as one left-out entry, however much it
                // holds.
                entry.disable_recursion_pending();
                ++hiddenLeftOut;
                continue;
            }
            if (entry->is_symlink(error))
                continue;
            if (entry->is_directory(error)) {
                // The walk reports a folder before its contents, so the folder exists by the time
                // its files are written.
                KIV_TRY(target.makeDirectories(relative));
            } else if (entry->is_regular_file(error)) {
                auto bytes = source.readFile(relative, kMaxImportBytes);
                // Stricter than instantiateTemplate: one unreadable file fails the import, so a
                // template with gaps gets no record.
                if (!bytes)
                    return fail("cannot read " + (fs::path(expanded) / relative).string());
                KIV_TRY(target.writeFile(relative, *bytes));
            }
        }
        // The loop also stops when listing fails, which looks like a normal end until `error` is
        // tested here.
        if (error)
            return fail("cannot list " + expanded + ": " + error.message());
        // The first name found wins. If none of the three exists, the record keeps "index.html"
        // although the folder has no such file.
        for (const char* candidate : { "index.html", "index.htm", "main.html" })
            if (entryExists(destination / candidate)) {
                rootFile = candidate;
                break;
            }
    }
    WebTemplate record { .id = id,
        .name = name ? *name : lastComponent,
        .description = description ? *description : "Imported from " + path,
        .source = "import",
        .sourceURL = std::nullopt,
        .rootFile = rootFile,
        .createdAt = wholeSecondNow(),
        .isBuiltin = false };
    // Written after the copy, so this record takes the place of a template.json that came along in
    // the source folder.
    KIV_TRY(writeMeta(record, destination.string()));
    notifyChange();
    // Moves the record only now, after its last use in writeMeta.
    return ImportedTemplate { std::move(record), hiddenLeftOut };
}

Expected<WebTemplate> WebTemplateStore::installFromURL(const std::string& url, const std::optional<std::string>& name,
    const std::optional<std::string>& description)
{
    auto parts = urlParts(url);
    if (!parts)
        return fail("cannot read the address " + url);
    // The page is fetched without holding the store.
    auto fetched = net::safefetch::dataAllowingNonSuccess(parts->absolute, "GET", std::nullopt, {}, std::nullopt, kMaxPageBytes, 30, 60, m_session);
    if (!fetched)
        return fail(fetched.error().description());
    std::lock_guard lock(m_mutex);
    // Read before the next line moves the response away to take its body out.
    const int status = fetched->statusCode();
    auto page = std::move(*fetched).body();
    // An answer without a body to use is reported by its HTTP status.
    if (!page)
        return fail("HTTP " + std::to_string(status) + " from " + parts->absolute);
    // Tested before the old template of the same id is removed, so a binary answer does not cost
    // the user the earlier import.
    if (!text::isValidUtf8(*page))
        return fail("response is not UTF-8");
    // The host serves as name and, since dots are kept in ids, nearly unchanged as the folder's
    // name.
    const std::string fallbackName = parts->host.empty() ? "site" : parts->host;
    const auto id = sanitizeTemplateID(name ? *name : fallbackName);
    const fs::path destination = fs::path(m_templatesDir) / id;
    if (entryExists(destination))
        (void)ConfinedFolder(m_templatesDir).remove(id);
    KIV_TRY(base::createDirectories(destination.string()));
    // Built from scheme and host for the page's base element. Without one, the stored page's
    // relative links would be looked for beside the copy, where only the page itself was saved.
    const std::string base = (parts->scheme.empty() ? "https" : parts->scheme) + "://" + parts->host + "/";
    KIV_TRY(ConfinedFolder(destination.string()).writeFile("index.html", injectBase(*page, base)));
    WebTemplate record { .id = id,
        .name = name ? *name : fallbackName,
        .description = description ? *description : "Pulled from " + parts->absolute,
        .source = "url",
        .sourceURL = parts->absolute,
        .rootFile = "index.html",
        .createdAt = wholeSecondNow(),
        .isBuiltin = false };
    // As with a path import, the record follows the content, and the change is announced only once
    // both are in place.
    KIV_TRY(writeMeta(record, destination.string()));
    notifyChange();
    return record;
}

} // namespace kiv::webdesigner
