/*
 * Keeps pictures as files in one folder, their thumbnails in another and a row about each in a
 * SQLite table. initialize must succeed first: until then m_database is null, and the methods that
 * need it return an empty or false result. Public methods take m_mutex and then use the private
 * helpers find, execUpdate, exec and backUp, which rely on that lock and take none themselves. New
 * pictures come in through save, which makes the uuid, or upsert, which takes a finished record;
 * both write the file before the row. Each successful write to the table ends in backUp.
 */
#include "KivImageLibrary/ImageLibrary.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/JsonShapes.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivSQLite/Database.h"

#include <fmt/format.h>

#include <filesystem>

namespace kiv::imagelibrary {

namespace {

// Runs at each initialize; IF NOT EXISTS leaves a table that is already there as it is, so a
// column added here does not reach an existing database. The order of the columns matters, because
// rows are read by position through Column.
constexpr std::string_view kCreateTable = "CREATE TABLE IF NOT EXISTS images ("
                                          "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                          "uuid TEXT UNIQUE NOT NULL, "
                                          "prompt TEXT, "
                                          "revised_prompt TEXT, "
                                          "backend TEXT NOT NULL, "
                                          "model TEXT, "
                                          "width INTEGER NOT NULL, "
                                          "height INTEGER NOT NULL, "
                                          "size_bytes INTEGER NOT NULL, "
                                          "style TEXT, "
                                          "quality TEXT, "
                                          "tags TEXT DEFAULT '[]', "
                                          "file_path TEXT NOT NULL, "
                                          "thumbnail_path TEXT, "
                                          "parent_uuid TEXT, "
                                          "generation_type TEXT NOT NULL DEFAULT 'original', "
                                          "metadata TEXT DEFAULT '{}', "
                                          "created_at TEXT NOT NULL, "
                                          "favorite INTEGER DEFAULT 0)";

constexpr std::string_view kCreateIndexes[] {
    "CREATE INDEX IF NOT EXISTS idx_images_created ON images(created_at)",
    "CREATE INDEX IF NOT EXISTS idx_images_favorite ON images(favorite)",
    "CREATE INDEX IF NOT EXISTS idx_images_backend ON images(backend)",
    "CREATE INDEX IF NOT EXISTS idx_images_parent ON images(parent_uuid)",
};

// Each column but id, in table order. The place in this list is both the number of the placeholder
// in the two INSERT statements and the value in Column, so the three must change together.
constexpr std::string_view kColumns = "uuid, prompt, revised_prompt, backend, model, width, height, size_bytes, style, quality, tags, "
                                      "file_path, thumbnail_path, parent_uuid, generation_type, metadata, created_at, favorite";

// Positions in a row of SELECT * FROM images. Counting starts at 1 because id, which no record
// carries, is column 0.
enum Column {
    uuidColumn = 1,
    promptColumn,
    revisedPromptColumn,
    backendColumn,
    modelColumn,
    widthColumn,
    heightColumn,
    sizeColumn,
    styleColumn,
    qualityColumn,
    tagsColumn,
    filePathColumn,
    thumbnailPathColumn,
    parentColumn,
    generationTypeColumn,
    metadataColumn,
    createdAtColumn,
    favoriteColumn,
};

// Tags are stored as JSON text, such as ["cat","sea"]; the quotes round each tag are what search
// relies on to match whole tags. When the dump fails, an empty list is stored and the picture is
// still kept.
std::string tagsText(const std::vector<std::string>& tags)
{
    return json::checkedDump(nlohmann::json(tags)).value_or("[]");
}

std::string metadataText(const std::map<std::string, std::string>& metadata)
{
    return json::checkedDump(nlohmann::json(metadata)).value_or("{}");
}

// Text that does not parse, or is no array of strings, counts as no tags, so one damaged row does
// not stop a listing. metadataFrom does the same for its object.
std::vector<std::string> tagsFrom(const std::string& text)
{
    auto parsed = json::parse(text);
    return parsed ? json::stringArray(*parsed).value_or(std::vector<std::string> {}) : std::vector<std::string> {};
}

std::map<std::string, std::string> metadataFrom(const std::string& text)
{
    auto parsed = json::parse(text);
    return parsed ? json::stringObject(*parsed).value_or(std::map<std::string, std::string> {}) : std::map<std::string, std::string> {};
}

// Reads by position, so it fits only a statement that selects * from images and stands on a row.
// NULL stays empty in the optional fields; the others fall back to a fixed value, such as
// "unknown" for the backend.
ImageRecord recordFromStatement(const sqlite::Statement& row)
{
    auto textOr = [&](int column, std::string fallback) { return row.columnOptionalText(column).value_or(std::move(fallback)); };
    ImageRecord record;
    record.uuid = textOr(uuidColumn, "");
    record.prompt = row.columnOptionalText(promptColumn);
    record.revisedPrompt = row.columnOptionalText(revisedPromptColumn);
    record.backend = textOr(backendColumn, "unknown");
    record.model = row.columnOptionalText(modelColumn);
    record.width = row.columnInt64(widthColumn);
    record.height = row.columnInt64(heightColumn);
    record.sizeBytes = row.columnInt64(sizeColumn);
    record.style = row.columnOptionalText(styleColumn);
    record.quality = row.columnOptionalText(qualityColumn);
    record.tags = tagsFrom(textOr(tagsColumn, "[]"));
    record.filePath = textOr(filePathColumn, "");
    record.thumbnailPath = row.columnOptionalText(thumbnailPathColumn);
    record.parentUUID = row.columnOptionalText(parentColumn);
    record.generationType = textOr(generationTypeColumn, "original");
    record.metadata = metadataFrom(textOr(metadataColumn, "{}"));
    record.createdAt = textOr(createdAtColumn, "");
    record.favorite = row.columnInt64(favoriteColumn) != 0;
    return record;
}

// Returns one of four fixed clauses, so the caller's text never becomes part of the SQL, and an
// unknown name sorts newest first. rowid settles ties between equal times in the order of
// insertion, which keeps pages from overlapping when several pictures share a time.
std::string orderClause(std::string_view sortBy)
{
    if (sortBy == "oldest")
        return "ORDER BY created_at ASC, rowid ASC";
    if (sortBy == "largest")
        return "ORDER BY size_bytes DESC";
    if (sortBy == "smallest")
        return "ORDER BY size_bytes ASC";
    return "ORDER BY created_at DESC, rowid DESC";
}

// Parsing alone is not enough: the text must also equal what the parsed value prints, so another
// spelling of the same uuid is refused and one uuid cannot name two sets of files.
bool isCanonicalUUID(const std::string& text)
{
    auto parsed = Uuid::parse(text);
    return parsed && parsed->text() == text;
}

} // namespace

// Only works out paths; no folder or database is touched until initialize. The later paths are
// built from m_baseDirectory because the parameter has been moved from by then.
ImageLibrary::ImageLibrary(std::string baseDirectory, LibraryLog log, Thumbnailer thumbnailer)
    : m_baseDirectory(std::move(baseDirectory))
    , m_imagesDirectory(m_baseDirectory + "/" + std::string(kImagesFolder))
    , m_thumbnailsDirectory(m_baseDirectory + "/" + std::string(kThumbnailsFolder))
    , m_databasePath(m_baseDirectory + "/" + std::string(kDatabaseName))
    , m_log(std::move(log))
    , m_thumbnailer(std::move(thumbnailer))
{
}

ImageLibrary::~ImageLibrary() = default;

void ImageLibrary::report(std::string_view level, const std::string& message) const
{
    // The log is optional; without one, messages are dropped.
    if (m_log)
        m_log(level, message);
}

std::string ImageLibrary::imagePath(const std::string& uuid) const
{
    return m_imagesDirectory + "/" + uuid + ".png";
}

std::string ImageLibrary::thumbnailPath(const std::string& uuid) const
{
    return m_thumbnailsDirectory + "/" + uuid + "_thumb.png";
}

bool ImageLibrary::isReady() const
{
    std::lock_guard lock(m_mutex);
    return m_database != nullptr;
}

// Until this is called backUp does nothing. Call it before initialize if the backup check made on
// opening is to run.
void ImageLibrary::keepBackupsIn(std::string folder)
{
    std::lock_guard lock(m_mutex);
    m_backups.emplace(sqlite::BackupRunner::Options { .backupsDirectory = std::move(folder), .busyPolicy = sqlite::BusySourcePolicy::retry });
}

// Called with the lock held. A failure is noted in the backup folder, which
// health reads, until a later backup succeeds.
void ImageLibrary::backUp(bool afterWrite)
{
    if (!m_backups || !m_database)
        return;
    // After a write the runner is told so; on opening it only checks whether a backup is due. A
    // failed backup is reported but does not change the result of the write that led to it.
    auto taken = afterWrite ? m_backups->runAfterWrite(*m_database) : m_backups->runIfDue(*m_database);
    if (!taken)
        report("error", "the day's backup of " + m_databasePath + " failed: " + taken.error().message);
}

std::optional<sqlite::StoreState> ImageLibrary::storeState() const
{
    // Takes in both what a failed opening left in m_state and the database itself, if one is open.
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_database.get()); });
}

// A second call on an open library returns at once. After a failed opening m_database is still
// null, so calling again tries anew.
void ImageLibrary::initialize()
{
    std::lock_guard lock(m_mutex);
    if (m_database)
        return;
    (void)base::createDirectories(m_imagesDirectory);
    (void)base::createDirectories(m_thumbnailsDirectory);
    auto opened = sqlite::openStore(m_databasePath, { .journal = sqlite::JournalMode::keepDefault });
    if (!opened) {
        // Kept for storeState; the next opening that succeeds clears it.
        m_state = opened.error();
        report("error", opened.error().error() + " (" + opened.error().sqliteMessage + ")");
        return;
    }
    m_state.reset();
    m_database = std::move(*opened);
    // The store is opened with its journal mode left alone, and the mode is set here, before the
    // table and its indexes are made.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    exec(kCreateTable);
    for (auto index : kCreateIndexes)
        exec(index);
    backUp(false);
    report("debug", "ImageLibrary initialized at " + m_baseDirectory);
}

// For statements without values or a result, as initialize uses them. A failure is reported and
// not returned, so the statements after it still run.
void ImageLibrary::exec(std::string_view sql)
{
    if (!m_database)
        return;
    if (auto done = m_database->execute(sql); !done) {
        auto message = m_database->lastErrorMessage();
        report("error", "SQL exec error: " + (message.empty() ? std::string("unknown") : message));
    }
}

// Runs one changing statement with its values bound in the order given. The caller holds m_mutex.
// True means that the statement ran to its end, not that a row matched: an UPDATE for an unknown
// uuid also ends in done.
bool ImageLibrary::execUpdate(std::string_view sql, const std::vector<std::variant<std::string, std::int64_t>>& bindings)
{
    if (!m_database)
        return false;
    auto statement = m_database->prepare(sql);
    if (!statement)
        return false;
    // SQLite numbers placeholders from 1, though result columns count from 0.
    int index = 1;
    for (const auto& value : bindings) {
        if (const auto* text = std::get_if<std::string>(&value))
            statement->bind(index, *text);
        else
            statement->bind(index, std::get<std::int64_t>(value));
        ++index;
    }
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::done)
        return false;
    backUp(true);
    return true;
}

// Stores a new picture under a fresh uuid: file first, then thumbnail, then row, so a row is not
// added for a picture that could not be written. Returns the finished record, or nothing when the
// library is not open or the picture or its row cannot be written.
std::optional<ImageRecord> ImageLibrary::save(const NewImage& image)
{
    std::unique_lock lock(m_mutex);
    if (!m_database)
        return std::nullopt;
    auto uuid = Uuid::random().text();
    auto path = imagePath(uuid);
    auto thumbnail = thumbnailPath(uuid);
    auto createdAt = time::iso8601(std::chrono::system_clock::now());
    if (!base::writeFileAtomically(path, image.imageData)) {
        report("error", "Failed to write image file: " + path);
        return std::nullopt;
    }
    // Other calls go on while the thumbnail is made.
    lock.unlock();
    // Runs without the lock, so several threads can be in the thumbnailer at once; each works on
    // its own paths because each save has its own uuid. The row does not exist yet, so other calls
    // cannot find this picture.
    if (m_thumbnailer)
        m_thumbnailer(path, thumbnail);
    lock.lock();
    // Checked again because the lock was given up in between.
    if (!m_database)
        return std::nullopt;
    auto tags = tagsText(image.tags);
    auto metadata = metadataText(image.metadata);
    // Seventeen placeholders for the first seventeen names in kColumns; the closing 0 is favorite,
    // as a new picture is not one.
    auto statement = m_database->prepare(fmt::format("INSERT INTO images ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)", kColumns));
    if (!statement) {
        report("error", "Failed to prepare insert: " + m_database->lastErrorMessage());
        return std::nullopt;
    }
    auto size = static_cast<std::int64_t>(image.imageData.size());
    statement->bind(1, uuid).bind(2, image.prompt).bind(3, image.revisedPrompt).bind(4, image.backend).bind(5, image.model);
    statement->bind(6, image.width).bind(7, image.height).bind(8, size).bind(9, image.style).bind(10, image.quality);
    statement->bind(11, tags).bind(12, path).bind(13, thumbnail).bind(14, image.parentUUID).bind(15, image.generationType);
    statement->bind(16, metadata).bind(17, createdAt);
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::done) {
        report("error", "Failed to insert image: " + m_database->lastErrorMessage());
        return std::nullopt;
    }
    backUp(true);
    // Built from the values just stored instead of reading the row back. thumbnailPath is set only
    // if the file is there, since the thumbnailer may be absent or may have written nothing.
    return ImageRecord {
        .uuid = uuid,
        .prompt = image.prompt,
        .revisedPrompt = image.revisedPrompt,
        .backend = image.backend,
        .model = image.model,
        .width = image.width,
        .height = image.height,
        .sizeBytes = size,
        .style = image.style,
        .quality = image.quality,
        .tags = image.tags,
        .filePath = path,
        .thumbnailPath = base::fileExists(thumbnail) ? std::optional(thumbnail) : std::nullopt,
        .parentUUID = image.parentUUID,
        .generationType = image.generationType,
        .metadata = image.metadata,
        .createdAt = createdAt,
        .favorite = false,
    };
}

// Newest first. A step that fails ends the loop like the last row does, so the uuids read so far
// are returned.
std::vector<std::string> ImageLibrary::allUUIDs()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> uuids;
    if (!m_database)
        return uuids;
    auto statement = m_database->prepare("SELECT uuid FROM images ORDER BY created_at DESC");
    if (!statement)
        return uuids;
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        if (auto uuid = statement->columnOptionalText(0))
            uuids.push_back(std::move(*uuid));
    }
    return uuids;
}

// Takes no lock itself: the caller must hold m_mutex, as get, upsert, addTags and the others do.
// Nothing is returned alike for an unknown uuid, a failed query and a library that is not open.
std::optional<ImageRecord> ImageLibrary::find(const std::string& uuid)
{
    if (!m_database)
        return std::nullopt;
    auto statement = m_database->prepare("SELECT * FROM images WHERE uuid = ?");
    if (!statement)
        return std::nullopt;
    statement->bind(1, uuid);
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return std::nullopt;
    return recordFromStatement(*statement);
}

std::optional<ImageRecord> ImageLibrary::get(const std::string& uuid)
{
    std::lock_guard lock(m_mutex);
    return find(uuid);
}

// Adds a record made elsewhere, keeping its uuid, time and favorite mark. The paths in the record
// are ignored, and the files go where this library's own imagePath and thumbnailPath put them.
bool ImageLibrary::upsert(const ImageRecord& record, const std::string& imageData, const std::optional<std::string>& thumbnailData)
{
    std::lock_guard lock(m_mutex);
    if (!m_database)
        return false;
    // The uuid names the files: a peer's "../../x" must not reach outside the library.
    if (!isCanonicalUUID(record.uuid))
        return false;
    // A known uuid counts as success and changes nothing, neither row nor files, so the same
    // record can be sent again. It also means that the files discardFiles removes below belong to
    // no row found here.
    if (find(record.uuid))
        return true;
    auto path = imagePath(record.uuid);
    auto thumbnail = thumbnailPath(record.uuid);
    if (!base::writeFileAtomically(path, imageData)) {
        report("error", "upsert: failed to write image file: " + path);
        return false;
    }
    // A thumbnail is optional: if none is given or its writing fails, the row gets NULL for its
    // path and the picture is kept all the same.
    bool thumbnailWritten = thumbnailData && base::writeFileAtomically(thumbnail, *thumbnailData).has_value();
    // Used when the row cannot be added, so that no files stay behind without a row to name them.
    auto discardFiles = [&] {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        if (thumbnailWritten)
            std::filesystem::remove(thumbnail, ignored);
    };
    // OR IGNORE also ends in done when a row with this uuid already exists, so such a clash counts
    // as success here too.
    auto statement
        = m_database->prepare(fmt::format("INSERT OR IGNORE INTO images ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", kColumns));
    if (!statement) {
        report("error", "upsert: failed to prepare: " + m_database->lastErrorMessage());
        discardFiles();
        return false;
    }
    statement->bind(1, record.uuid).bind(2, record.prompt).bind(3, record.revisedPrompt).bind(4, record.backend).bind(5, record.model);
    statement->bind(6, record.width).bind(7, record.height).bind(8, record.sizeBytes).bind(9, record.style).bind(10, record.quality);
    statement->bind(11, tagsText(record.tags)).bind(12, path);
    statement->bind(13, thumbnailWritten ? std::optional(thumbnail) : std::nullopt);
    statement->bind(14, record.parentUUID).bind(15, record.generationType).bind(16, metadataText(record.metadata));
    statement->bind(17, record.createdAt).bind(18, record.favorite ? 1 : 0);
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::done) {
        report("error", "upsert: failed to insert: " + m_database->lastErrorMessage());
        discardFiles();
        return false;
    }
    backUp(true);
    return true;
}

std::optional<std::string> ImageLibrary::imageData(const std::string& uuid)
{
    std::lock_guard lock(m_mutex);
    auto record = find(uuid);
    if (!record)
        return std::nullopt;
    // Reads the path stored in the row rather than working it out from the uuid. The lock is held
    // during the read, so remove cannot delete the file halfway through.
    return base::readRegularFile(record->filePath);
}

std::optional<std::string> ImageLibrary::thumbnailData(const std::string& uuid)
{
    std::lock_guard lock(m_mutex);
    auto record = find(uuid);
    if (!record || !record->thumbnailPath)
        return std::nullopt;
    return base::readRegularFile(*record->thumbnailPath);
}

// Builds one filter and uses it twice, first to count all matches and then to fetch a single page,
// so total can be larger than the number of records returned. Both statements run under one lock,
// so this object's other methods cannot change the table between them.
ImagePage ImageLibrary::search(const ImageSearch& search)
{
    std::lock_guard lock(m_mutex);
    ImagePage page;
    if (!m_database)
        return page;
    std::vector<std::string> conditions;
    std::vector<std::string> values;
    if (search.query && !search.query->empty()) {
        // Conditions and values must grow in step, as the values are bound in the order in which
        // the placeholders appear. This one has three, hence the three copies.
        conditions.push_back("(prompt LIKE ? OR revised_prompt LIKE ? OR tags LIKE ?)");
        values.insert(values.end(), 3, "%" + *search.query + "%");
    }
    for (const auto& tag : search.tags.value_or(std::vector<std::string> {})) {
        // The quotes belong to the stored JSON, so "cat" does not match a picture tagged only
        // "category". Each tag adds a condition of its own, and AND joins them, so a picture must
        // carry every tag asked for.
        conditions.push_back("tags LIKE ?");
        values.push_back("%\"" + tag + "\"%");
    }
    if (search.favoritesOnly)
        conditions.push_back("favorite = 1");
    auto filter = conditions.empty() ? std::string() : "WHERE " + fmt::format("{}", fmt::join(conditions, " AND "));
    auto bindValues = [&](sqlite::Statement& statement) {
        for (std::size_t i = 0; i < values.size(); ++i)
            statement.bind(static_cast<int>(i + 1), values[i]);
    };
    if (auto count = m_database->prepare("SELECT COUNT(*) FROM images " + filter)) {
        bindValues(*count);
        if (auto step = count->step(); step && *step == sqlite::Statement::Step::row)
            page.total = static_cast<int>(count->columnInt64(0));
    }
    // Pages count from 1, and anything lower is taken as the first: page 3 with a limit of 20
    // skips 40 rows. The cast makes the product 64 bits wide.
    auto offset = search.page < 2 ? 0 : static_cast<std::int64_t>(search.page - 1) * search.limit;
    auto rows = m_database->prepare("SELECT * FROM images " + filter + " " + orderClause(search.sortBy) + " LIMIT ? OFFSET ?");
    if (!rows)
        return page;
    bindValues(*rows);
    // These two follow the filter's placeholders: a query and one tag use 1 to 4, so the limit is
    // 5 and the offset 6.
    rows->bind(static_cast<int>(values.size() + 1), static_cast<std::int64_t>(search.limit));
    rows->bind(static_cast<int>(values.size() + 2), offset);
    while (true) {
        auto step = rows->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        page.records.push_back(recordFromStatement(*rows));
    }
    return page;
}

bool ImageLibrary::addTags(const std::string& uuid, const std::vector<std::string>& tags)
{
    std::lock_guard lock(m_mutex);
    auto record = find(uuid);
    if (!record)
        return false;
    // The list grows as it is checked, so repeats among the new tags are dropped too: "a" with
    // "b", "b" and "a" added becomes "a", "b". Reading and writing share one lock, so tags added
    // by two threads are both kept.
    auto merged = record->tags;
    for (const auto& tag : tags) {
        if (std::find(merged.begin(), merged.end(), tag) == merged.end())
            merged.push_back(tag);
    }
    return execUpdate("UPDATE images SET tags = ? WHERE uuid = ?", { tagsText(merged), uuid });
}

bool ImageLibrary::setFavorite(const std::string& uuid, bool favorite)
{
    std::lock_guard lock(m_mutex);
    // The explicit std::int64_t selects the integer kind of the variant.
    return execUpdate("UPDATE images SET favorite = ? WHERE uuid = ?", { std::int64_t { favorite ? 1 : 0 }, uuid });
}

// The record is read first because only the row knows where the files are. Errors in deleting them
// are ignored, so a file that is already gone does not keep its row in the list.
bool ImageLibrary::remove(const std::string& uuid)
{
    std::lock_guard lock(m_mutex);
    auto record = find(uuid);
    if (!record)
        return false;
    std::error_code ignored;
    std::filesystem::remove(record->filePath, ignored);
    if (record->thumbnailPath)
        std::filesystem::remove(*record->thumbnailPath, ignored);
    return execUpdate("DELETE FROM images WHERE uuid = ?", { uuid });
}

// Copies the stored bytes unchanged to the destination. An unknown uuid only gives false, while a
// failed read or write is also reported.
bool ImageLibrary::exportImage(const std::string& uuid, const std::string& destination)
{
    std::lock_guard lock(m_mutex);
    auto record = find(uuid);
    if (!record)
        return false;
    auto bytes = base::readFile(record->filePath);
    if (!bytes) {
        report("error", "Export failed: " + bytes.error().message);
        return false;
    }
    if (auto written = base::writeFileAtomically(destination, *bytes); !written) {
        report("error", "Export failed: " + written.error().message);
        return false;
    }
    return true;
}

// Each figure comes from its own query and is left out if that query fails, so a reader must allow
// for missing keys. Without a database the object is empty.
nlohmann::json ImageLibrary::stats()
{
    std::lock_guard lock(m_mutex);
    auto stats = nlohmann::json::object();
    if (!m_database)
        return stats;
    // SUM over no rows is NULL in SQL; COALESCE makes an empty library report 0 bytes.
    if (auto totals = m_database->prepare("SELECT COUNT(*), COALESCE(SUM(size_bytes),0) FROM images")) {
        if (auto step = totals->step(); step && *step == sqlite::Statement::Step::row) {
            stats["total_images"] = totals->columnInt64(0);
            stats["total_size_bytes"] = totals->columnInt64(1);
        }
    }
    if (auto favorites = m_database->prepare("SELECT COUNT(*) FROM images WHERE favorite = 1")) {
        if (auto step = favorites->step(); step && *step == sqlite::Statement::Step::row)
            stats["favorites"] = favorites->columnInt64(0);
    }
    auto backends = m_database->prepare("SELECT backend, COUNT(*) FROM images GROUP BY backend");
    if (!backends)
        return stats;
    // Becomes an object from backend name to number of pictures, such as {"a": 3, "b": 1}; a
    // backend without pictures does not appear.
    auto counts = nlohmann::json::object();
    while (true) {
        auto step = backends->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        if (auto backend = backends->columnOptionalText(0))
            counts[*backend] = backends->columnInt64(1);
    }
    stats["backends"] = counts;
    return stats;
}

} // namespace kiv::imagelibrary
