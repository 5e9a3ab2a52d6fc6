/*
 * Turns the canvas's history, folder list and schema marker into JSON files and back, reporting
 * failures as values. A load lists the folder, keeps the JSON files and reads them one by one,
 * dropping a bad entry with a log line. A save encodes first and then replaces the file
 * atomically, so a value that cannot be encoded leaves the old file alone. An object comes only
 * from create, which has prepared the folders and the schema file by then.
 */
#include "KivCanvas/CanvasPersistence.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivCanvas/CanvasDirectory.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cstdio>
#include <fmt/format.h>

namespace kiv::canvas {

namespace fs = std::filesystem;

CanvasLog standardErrorLog()
{
    return [](std::string_view line) { isBookkeepingLine(line) ? base::KIVLog::debug(line, {}) : base::KIVLog::info(line, {}); };
}

bool isBookkeepingLine(std::string_view line)
{
    // The prefix alone decides the level: "[CanvasStore] loaded 12 history entries from ..." is a
    // debug line, "[CanvasStore] purged 2 ..." is not. Rewording the store's message would move it
    // to the info lines.
    return line.starts_with("[CanvasStore] loaded ");
}

namespace detail {

Error fileError(std::string_view action, const fs::path& path, const std::error_code& code)
{
    return Error { fmt::format("Could not {} {}: {}.", action, path.string(), code.message()) };
}

// Sorted by path, because a directory iterator promises no order and loadEntries cuts the list at
// a fixed count.
Expected<std::vector<fs::path>> visibleItems(const fs::path& folder)
{
    std::error_code code;
    fs::directory_iterator items(folder, code);
    if (code)
        return std::unexpected(fileError("list", folder, code));
    std::vector<fs::path> visible;
    // increment(code) reports a failure through the code instead of throwing, and makes the
    // iterator the end one. The loop then stops, and the check after it tells a broken listing
    // from a finished one.
    for (fs::directory_iterator end; items != end; items.increment(code)) {
        if (!items->path().filename().string().starts_with('.'))
            visible.push_back(items->path());
    }
    if (code)
        return std::unexpected(fileError("list", folder, code));
    std::sort(visible.begin(), visible.end());
    return visible;
}

bool exists(const fs::path& path)
{
    std::error_code code;
    // symlink_status does not follow a link, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(path, code));
}

bool hasJsonExtension(const fs::path& path)
{
    return text::asciiLowercased(path.extension().string()) == ".json";
}

} // namespace detail

namespace {

// A size that cannot be read counts as 0 and passes the limit, which leaves it to the read that
// follows to report the cause.
std::uintmax_t sizeOf(const fs::path& path)
{
    std::error_code code;
    auto size = fs::file_size(path, code);
    return code ? 0 : size;
}

} // namespace

Expected<std::unique_ptr<CanvasPersistence>> CanvasPersistence::create(CanvasStorePaths paths, Options options)
{
    // Plain new, because the constructor is private and make_unique could not reach it. If either
    // step below fails, the half-prepared object is destroyed and the caller gets the error.
    std::unique_ptr<CanvasPersistence> persistence(new CanvasPersistence(std::move(paths), std::move(options)));
    KIV_TRY(persistence->m_paths.ensureDirectories());
    KIV_TRY(persistence->writeSchemaIfMissing());
    return persistence;
}

Expected<std::unique_ptr<CanvasPersistence>> CanvasPersistence::create(CanvasStorePaths paths)
{
    return create(std::move(paths), Options {});
}

Expected<void> CanvasPersistence::writeSchemaIfMissing() const
{
    if (detail::exists(m_paths.schemaFile))
        return {};
    auto bytes = KIV_TRY(encode(json::Value { { "schema_version", kSchemaVersion } }));
    return base::writeFileAtomically(m_paths.schemaFile, bytes);
}

Expected<std::string> CanvasPersistence::encode(const json::Value& value)
{
    return json::checkedDump(value, json::Layout::pretty);
}

std::string CanvasPersistence::entryFile(const Uuid& id) const
{
    return fmt::format("{}/{}.json", m_paths.entriesDir, id.text());
}

void CanvasPersistence::log(std::string_view line) const
{
    if (m_options.log)
        m_options.log(line);
}

// Each failure gives one log line and no entry, so a damaged file costs the load only itself. The
// id is compared twice: with the file's name, and with the text in the JSON, since the parsed id
// alone would not show how it was spelled there.
std::optional<CanvasHistoryEntry> CanvasPersistence::readEntryFile(const std::string& path, const std::string& name) const
{
    auto skip = [&](std::string_view reason) {
        log(fmt::format("CanvasPersistence: skipping unreadable entry {}: {}", name, reason));
        return std::nullopt;
    };
    // Checked before reading, so an oversized file is not brought into memory. The limit is
    // inclusive: 16,777,216 bytes are still read.
    if (auto size = sizeOf(path); size > kMaxEntryFileBytes)
        return skip(fmt::format("the file holds {} bytes, more than the {} an entry may have.", size, kMaxEntryFileBytes));
    auto bytes = base::readFile(path);
    if (!bytes)
        return skip(bytes.error().message);
    auto object = json::parse(*bytes);
    if (!object)
        return skip(object.error().message);
    auto entry = entryFromJson(*object);
    if (!entry)
        return skip(entry.error().message);
    // Files are named and deleted by id: one whose name is not its own
    // upper-case id could never be deleted and would come back at every start.
    if (fs::path(name).stem().string() != entry->id.text() || json::string(*object, "id").value_or("") != entry->id.text())
        return skip(fmt::format("the file name is not the entry's upper-case id {}.json.", entry->id.text()));
    return std::move(*entry);
}

Expected<std::vector<CanvasHistoryEntry>> CanvasPersistence::loadEntries() const
{
    if (!detail::exists(m_paths.entriesDir))
        return std::vector<CanvasHistoryEntry> {};
    // Leftovers of unfinished atomic writes go before the folder is listed.
    base::removeAtomicWriteTemporaries(m_paths.entriesDir);
    auto items = KIV_TRY(detail::visibleItems(m_paths.entriesDir));
    std::erase_if(items, [](const fs::path& item) { return !detail::hasJsonExtension(item); });
    // Counted after the filter, so other files do not use up the limit. The cut goes by name, not
    // by time: of 1,200 files the last 200 names are left unread, however new their entries are.
    if (items.size() > kMaxEntryFiles) {
        log(fmt::format("CanvasPersistence: {} entry files; reading only the first {}", items.size(), kMaxEntryFiles));
        items.resize(kMaxEntryFiles);
    }
    std::vector<CanvasHistoryEntry> entries;
    for (const auto& item : items) {
        if (auto entry = readEntryFile(item.string(), item.filename().string()))
            entries.push_back(std::move(*entry));
    }
    // Stable, so entries with equal times keep the order of their file names.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& first, const auto& second) { return first.timestamp > second.timestamp; });
    return entries;
}

Expected<void> CanvasPersistence::writeEntry(const CanvasHistoryEntry& entry) const
{
    auto bytes = KIV_TRY(encode(toJson(entry)));
    return base::writeFileAtomically(entryFile(entry.id), bytes);
}

Expected<void> CanvasPersistence::deleteEntry(const Uuid& id) const
{
    std::error_code code;
    fs::path file = entryFile(id);
    fs::remove(file, code);
    // A file that was not there leaves the code clear; remove tells of it only by returning false.
    if (code)
        return std::unexpected(detail::fileError("remove", file, code));
    return {};
}

Expected<void> CanvasPersistence::deleteAllEntries() const
{
    if (!detail::exists(m_paths.entriesDir))
        return {};
    // Stops at the first file that cannot be removed; those before it are already gone.
    for (const auto& item : KIV_TRY(detail::visibleItems(m_paths.entriesDir))) {
        if (!detail::hasJsonExtension(item))
            continue;
        std::error_code code;
        fs::remove(item, code);
        if (code)
            return std::unexpected(detail::fileError("remove", item, code));
    }
    return {};
}

Expected<std::vector<CreationsFolder>> CanvasPersistence::loadFolders() const
{
    if (!detail::exists(m_paths.foldersFile))
        return std::vector<CreationsFolder> {};
    // Unlike an oversized entry, this fails the load, as the list is one file and cannot be read
    // in part.
    if (auto size = sizeOf(m_paths.foldersFile); size > kMaxFoldersFileBytes)
        return fail(fmt::format("{} holds {} bytes, more than the {} the folders file may have.", m_paths.foldersFile, size, kMaxFoldersFileBytes));
    auto bytes = KIV_TRY(base::readFile(m_paths.foldersFile));
    auto array = KIV_TRY(json::parse(bytes));
    return foldersFromJson(array);
}

Expected<void> CanvasPersistence::writeFolders(const std::vector<CreationsFolder>& folders) const
{
    auto bytes = KIV_TRY(encode(foldersToJson(folders)));
    return base::writeFileAtomically(m_paths.foldersFile, bytes);
}

} // namespace kiv::canvas
