/*
 * Keeps drafts as folders on disk, each with a manifest, and holds an in-memory list that reload
 * rebuilds from those manifests. A change to a draft's record is made on a copy, stamped with
 * now(), written to the manifest and then picked up by reload, which also notifies the observers;
 * the list is not edited in place. File access by callers resolves its path through urlForRelative
 * first. Because reload replaces the list, a pointer from find must not be used after it.
 */
#include "KivDidOdura/Drafts/ModuleDraftStore.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivDidOdura/Drafts/DraftNames.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/DraftScaffolds.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivText/Split.h"
#include "KivText/Text.h"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

// A folder counts as a draft only if this file in it can be read and decoded; listFiles hides it
// from callers.
constexpr std::string_view kRecordFile = "manifest.json";
constexpr std::string_view kReadmeFile = "README.md";
// The whole set a caller's relative path is trimmed of.
constexpr std::string_view kPathTrim = "/ \t\n";

// Failures are dropped here. The reload that follows reads the disk, so the list shows what was
// really stored.
void writeText(const std::string& path, std::string_view text)
{
    (void)base::createDirectories(base::parentDirectory(path));
    (void)base::writeFileAtomically(path, text);
}

std::string_view trimmedSpacesAndTabs(std::string_view line)
{
    return text::trimmed(line, text::kSpacesAndTabs);
}

// Counts whatever is not a directory, so the manifest, the README and the entry file use up part
// of kMaxDraftFiles. A failing walk ends with the count reached so far.
std::size_t regularFileCount(const std::string& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        std::error_code statusError;
        if (!walk->is_directory(statusError))
            ++count;
    }
    return count;
}

// Each draft's own folder; nothing writes to them before the store is open.
void removeLeftoverTemporaries(const std::string& root)
{
    std::error_code error;
    for (fs::directory_iterator walk(root, error), end; !error && walk != end; walk.increment(error)) {
        std::error_code statusError;
        if (walk->is_directory(statusError))
            base::removeAtomicWriteTemporaries(walk->path().string());
    }
}

} // namespace

ModuleDraftStore::ModuleDraftStore(Options options)
    : m_options(std::move(options))
{
    (void)base::createDirectories(m_options.root);
    removeLeftoverTemporaries(m_options.root);
    // No observer can be registered yet, so this first load notifies nobody.
    reload();
}

time::TimePoint ModuleDraftStore::now() const
{
    // Whole milliseconds, the precision a record keeps, so a draft read back
    // equals the one that was written.
    auto moment = m_options.now ? m_options.now() : time::Clock::now();
    // The cast drops the rest: a reading of 10.0019 s becomes 10.001 s.
    return std::chrono::time_point_cast<std::chrono::milliseconds>(moment);
}

Subscription ModuleDraftStore::observe(std::function<void()> observer)
{
    // Keys come from a counter that only rises, so ending one subscription cannot remove another's
    // observer. The weak pointer turns ending a subscription after the store is gone into a no-op.
    int key = m_nextObserver++;
    m_observers->emplace(key, std::move(observer));
    return Subscription([weak = std::weak_ptr(m_observers), key] {
        if (auto observers = weak.lock())
            observers->erase(key);
    });
}

void ModuleDraftStore::changed()
{
    // Iterates over a copy, because an observer may subscribe or unsubscribe while it runs, which
    // would invalidate the loop. An observer removed during a round may therefore still be called
    // in it, and one added waits for the next change.
    auto observers = *m_observers;
    for (auto& [key, observer] : observers)
        observer();
}

void ModuleDraftStore::setActiveDraftId(std::optional<Uuid> id)
{
    // Setting the same value notifies nobody, which also stops an observer that sets it again from
    // looping.
    if (m_activeDraftId == id)
        return;
    m_activeDraftId = std::move(id);
    changed();
}

void ModuleDraftStore::setPendingIconPickForDraftId(std::optional<Uuid> id)
{
    if (m_pendingIconPick == id)
        return;
    m_pendingIconPick = std::move(id);
    changed();
}

// The path depends on the id alone, so renaming a draft moves nothing on disk.
std::string ModuleDraftStore::draftFolder(const Uuid& id) const
{
    return m_options.root + "/" + id.text();
}

// Returns a pointer into m_drafts, or null for an unknown id. It stays valid only until the next
// reload.
const ModuleDraft* ModuleDraftStore::find(const Uuid& id) const
{
    auto found = std::find_if(m_drafts.begin(), m_drafts.end(), [&id](const auto& draft) { return draft.id == id; });
    return found == m_drafts.end() ? nullptr : &*found;
}

void ModuleDraftStore::reload()
{
    std::vector<ModuleDraft> drafts;
    std::error_code error;
    for (fs::directory_iterator walk(m_options.root, error), end; !error && walk != end; walk.increment(error)) {
        std::error_code statusError;
        if (!walk->is_directory(statusError))
            continue;
        auto bytes = base::readRegularFile((walk->path() / kRecordFile).string());
        auto record = bytes ? json::parse(*bytes) : fail("unreadable");
        auto draft = record ? decodeDraft(*record) : fail("unreadable");
        // A folder whose manifest is missing, unparsable or incomplete is skipped, and the
        // remaining drafts still load.
        if (draft)
            drafts.push_back(std::move(*draft));
    }
    // Drafts with equal times keep the order of the directory walk, which the standard library
    // leaves unspecified.
    std::stable_sort(drafts.begin(), drafts.end(), [](const auto& a, const auto& b) { return a.updatedAt > b.updatedAt; });
    m_drafts = std::move(drafts);
    changed();
}

void ModuleDraftStore::writeManifest(const ModuleDraft& draft) const
{
    writeText(draftFolder(draft.id) + "/" + std::string(kRecordFile), json::dump(encodeDraft(draft)));
}

// Marks a draft as changed after work on its files; an unlisted id does nothing.
void ModuleDraftStore::touch(const Uuid& id)
{
    const auto* draft = find(id);
    if (!draft)
        return;
    auto touched = *draft;
    touched.updatedAt = now();
    writeManifest(touched);
    reload();
}

Expected<ModuleDraft> ModuleDraftStore::create(std::string_view name, std::optional<std::string> targetAppId)
{
    return createCommon(name, std::move(targetAppId), std::nullopt);
}

Expected<ModuleDraft> ModuleDraftStore::create(std::string_view name, std::optional<std::string> targetAppId, std::string_view canvasHTML)
{
    // The limit counts bytes, and a page of exactly 5 * 1024 * 1024 = 5,242,880 bytes is still
    // accepted.
    if (canvasHTML.size() > kMaxCanvasHTMLBytes)
        return fail("canvas HTML exceeds 5 MiB");
    auto draft = KIV_TRY(createCommon(name, std::move(targetAppId), canvasHTML.empty() ? std::nullopt : std::optional(canvasHTML)));
    // Comes after createCommon has listed and activated the draft, so observers of the icon
    // request can already find it.
    setPendingIconPickForDraftId(draft.id);
    return draft;
}

Expected<ModuleDraft> ModuleDraftStore::createCommon(std::string_view name, std::optional<std::string> targetAppId,
    std::optional<std::string_view> canvasHTML)
{
    // Checked before anything is created, so a refused name leaves no folder behind. The limit
    // counts characters, not bytes.
    if (text::characterCount(name) > kMaxNameCharacters)
        return fail("draft name exceeds 200 characters; give a shorter name");
    ModuleDraft draft { .id = Uuid::random() };
    draft.name = std::string(name);
    // An empty app id is treated like an absent one and replaced by a default made from the name.
    draft.targetAppId = targetAppId && !targetAppId->empty() ? std::move(*targetAppId) : draftnames::defaultAppId(name);
    draft.icon = std::string(canvasHTML ? kCanvasIcon : ModuleDraft::kDefaultIcon);
    draft.createdAt = now();
    draft.updatedAt = now();

    auto folder = draftFolder(draft.id);
    (void)base::createDirectories(folder + "/" + std::string(language::kSourcesFolder));
    writeManifest(draft);
    writeText(folder + "/" + std::string(kReadmeFile), scaffolds::readme(name, canvasHTML.has_value()));
    scaffolds::EntryFileInput input { draft.name, draft.targetAppId, draft.icon };
    std::string entry;
    // A page of 50,000 characters is still inlined; one of 50,001 goes into its own file, and the
    // entry file then only refers to it.
    if (!canvasHTML) {
        entry = scaffolds::plainEntryFile(input);
    } else if (text::characterCount(*canvasHTML) <= kMaxInlineCanvasCharacters) {
        entry = scaffolds::canvasEntryFile(input, *canvasHTML);
    } else {
        writeText(folder + "/" + std::string(scaffolds::kCanvasResourceFile), *canvasHTML);
        entry = scaffolds::canvasResourceEntryFile(input);
    }
    writeText(folder + "/" + std::string(language::kEntryFile), entry);
    // Runs once all files are written, so notified observers see a complete folder, and before the
    // draft is made active, so the active id refers to a listed draft.
    reload();
    setActiveDraftId(draft.id);
    return draft;
}

Expected<void> ModuleDraftStore::deleteDraft(const Uuid& id)
{
    std::error_code error;
    fs::remove_all(draftFolder(id), error);
    std::error_code statusError;
    // Success is judged by whether the folder is gone, not by `error`, so deleting a draft that
    // has no folder succeeds. symlink_status does not follow links, so a dangling link still
    // counts as present.
    bool gone = !fs::exists(fs::symlink_status(draftFolder(id), statusError));
    // Cleared directly rather than through the setter, which would notify while the deleted draft
    // is still listed; the reload below notifies once for both.
    if (m_activeDraftId == id)
        m_activeDraftId.reset();
    reload();
    if (gone)
        return {};
    return fail(error ? error.message() : std::string("the draft's folder is still there"));
}

// Changes the record alone: the README title and the displayName() in the entry file keep the name
// they were created with.
void ModuleDraftStore::rename(const Uuid& id, std::string_view name)
{
    const auto* draft = find(id);
    if (!draft)
        return;
    auto renamed = *draft;
    renamed.name = std::string(name);
    renamed.updatedAt = now();
    writeManifest(renamed);
    reload();
}

void ModuleDraftStore::setIcon(const Uuid& id, std::string_view icon)
{
    const auto* draft = find(id);
    if (!draft)
        return;
    auto trimmed = text::trimmedWhitespace(icon);
    if (trimmed.empty())
        return;
    auto changedDraft = *draft;
    changedDraft.icon = trimmed;
    changedDraft.updatedAt = now();
    writeManifest(changedDraft);
    // Done before reload, so observers are called when the manifest and the entry file both carry
    // the new icon.
    rewriteIconLine(id, trimmed);
    reload();
}

void ModuleDraftStore::setPriceCents(const Uuid& id, std::int64_t cents)
{
    const auto* draft = find(id);
    // An unchanged price returns early, so it does not move the draft to the top of the list.
    if (!draft || cents < 0 || draft->priceCents == cents)
        return;
    auto changedDraft = *draft;
    changedDraft.priceCents = cents;
    changedDraft.updatedAt = now();
    writeManifest(changedDraft);
    reload();
}

// Replaces the first line that starts with kIconLinePrefix after its indentation. The whole line
// is rebuilt, so text an author added behind the declaration is lost. If no line matches, for
// instance after the author reformatted it, the file is left alone.
void ModuleDraftStore::rewriteIconLine(const Uuid& id, const std::string& icon) const
{
    auto path = draftFolder(id) + "/" + std::string(language::kEntryFile);
    auto source = base::readRegularFile(path);
    if (!source)
        return;
    auto lines = text::copies(text::split(*source, '\n'));
    for (auto& line : lines) {
        if (!trimmedSpacesAndTabs(line).starts_with(scaffolds::kIconLinePrefix))
            continue;
        auto indentation = line.substr(0, line.find_first_not_of(text::kSpacesAndTabs));
        line = scaffolds::iconLine(indentation, icon);
        (void)base::writeFileAtomically(path, fmt::to_string(fmt::join(lines, "\n")));
        return;
    }
}

std::vector<std::string> ModuleDraftStore::listFiles(const Uuid& id) const
{
    std::vector<std::string> files;
    const fs::path folder = draftFolder(id);
    std::error_code error;
    for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end; walk.increment(error)) {
        auto relative = walk->path().lexically_relative(folder).generic_string();
        std::error_code statusError;
        // The manifest is hidden at the top level only; Resources/manifest.json would be listed.
        // exists follows links, so a dangling link is left out.
        if (relative == kRecordFile || !walk->exists(statusError) || walk->is_directory(statusError)
            || base::isAtomicWriteTemporary(walk->path().filename().string()))
            continue;
        files.push_back(std::move(relative));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::string> ModuleDraftStore::urlForRelative(std::string_view relative, const Uuid& id) const
{
    std::error_code error;
    // Resolved as well because the drafts root may itself lie behind a link; the prefix test below
    // compares two resolved paths.
    auto folder = fs::canonical(draftFolder(id), error);
    if (error || !fs::is_directory(folder, error))
        return std::nullopt;
    auto trimmed = text::trimmed(relative, kPathTrim);
    if (trimmed.empty())
        return std::nullopt;
    // weakly_canonical resolves the part that exists and accepts a missing tail, so a file yet to
    // be written can be named. "Sources/../README.md" becomes README.md in the folder, while
    // "../x" ends up beside it and is refused below.
    auto candidate = fs::weakly_canonical((fs::path(draftFolder(id)) / trimmed).lexically_normal(), error);
    if (error)
        return std::nullopt;
    auto text = candidate.string();
    // The added slash refuses the folder itself and siblings whose names merely begin with the
    // folder's name.
    if (!text.starts_with(folder.string() + "/"))
        return std::nullopt;
    return text;
}

// Gives one spelling for different inputs: "./Sources//a.cpp" lands at "Sources/a.cpp" when no
// links are involved.
std::optional<std::string> ModuleDraftStore::landingOf(std::string_view relative, const Uuid& id) const
{
    auto landed = urlForRelative(relative, id);
    std::error_code error;
    auto folder = fs::canonical(draftFolder(id), error);
    if (!landed || error)
        return std::nullopt;
    return fs::path(*landed).lexically_relative(folder).string();
}

std::optional<std::string> ModuleDraftStore::readFile(const Uuid& id, std::string_view relative) const
{
    auto path = urlForRelative(relative, id);
    if (!path)
        return std::nullopt;
    auto bytes = base::readRegularFile(*path);
    // Text that is not valid UTF-8 is reported like a missing file.
    if (!bytes || !text::isValidUtf8(*bytes))
        return std::nullopt;
    return bytes;
}

bool ModuleDraftStore::writeFile(const Uuid& id, std::string_view relative, std::string_view content)
{
    auto path = urlForRelative(relative, id);
    if (!path)
        return false;
    std::error_code error;
    // The limit applies to new files only: with 1000 files present an existing one can still be
    // overwritten, and with 999 one more may be added.
    if (!fs::exists(*path, error) && regularFileCount(draftFolder(id)) >= kMaxDraftFiles)
        return false;
    (void)base::createDirectories(base::parentDirectory(*path));
    if (!base::writeFileAtomically(*path, content))
        return false;
    touch(id);
    return true;
}

bool ModuleDraftStore::deleteFile(const Uuid& id, std::string_view relative)
{
    auto path = urlForRelative(relative, id);
    if (!path)
        return false;
    std::error_code error;
    // remove_all also deletes a folder with its contents. A result of 0 means nothing was there,
    // which counts as failure and leaves updatedAt alone.
    if (fs::remove_all(*path, error) == 0 || error)
        return false;
    touch(id);
    return true;
}

Expected<PublishReceipt> ModuleDraftStore::publish(const Uuid& id)
{
    const auto* draft = find(id);
    if (!draft)
        return fail("No draft with id '" + id.text() + "'.");
    if (!m_options.publish)
        return fail("Publishing is not available in this program.");
    // The path callback captures `this`, so it may be used only while the store exists; the id is
    // captured by value.
    PublishSource source { *draft, listFiles(id), [this, id](std::string_view relative) { return urlForRelative(relative, id); } };
    return m_options.publish(source);
}

} // namespace kiv::didodura
