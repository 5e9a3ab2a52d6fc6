/*
 * Copies the rows of an older vectors.db into the active one with a single INSERT ... SELECT over
 * an attached database. runIfNeeded asks the completion flag, looks for both files, attaches the
 * older one, counts its rows and copies them. The flag is set when there is no older file, when
 * the count is below 1 and after a copy that ran. A missing active file, or a failed open, attach
 * or insert, leaves it unset, so a later call tries again.
 */
#include "KivMemory/Migrations/LegacyVectorsImport.h"

#include "KivBase/Files.h"
#include "KivSQLite/Database.h"
#include "KivBase/KIVLog.h"

#include <filesystem>

namespace kiv::memory {
namespace {

using base::KIVLog;

// Used for both the target and the source of the copy, so the columns pair up by position.
// embedding_model is left out because a bound tag takes its place.
constexpr const char* kImportedColumns = "text, category, source, timestamp, importance, embedding, text_hash, entities, last_accessed_at, "
                                 "access_count, pinned, pinned_by, pinned_at, confidence, sensitivity";

// A read-only URI for the path; characters that mean something in a URI are
// percent-encoded so the path cannot add parameters.
std::string readOnlyURI(const std::string& path)
{
    std::string uri = "file:";
    for (char c : path) {
        // The percent sign is encoded too, or a literal %20 in a path would be decoded to a space.
        // "/a?b" becomes "file:/a%3Fb?mode=ro".
        if (c == '%' || c == '?' || c == '#') {
            char encoded[4];
            std::snprintf(encoded, sizeof encoded, "%%%02X", static_cast<unsigned char>(c));
            uri += encoded;
        } else {
            uri += c;
        }
    }
    return uri + "?mode=ro";
}

} // namespace

// For "/x/Data" the older file is "/x/Kiv/memory/vectors.db". The directory must come without a
// trailing slash, since parent_path of "/x/Data/" is "/x/Data" itself.
LegacyVectorsImport::LegacyVectorsImport(const std::string& dataDirectory, CompletionFlag flag)
    : LegacyVectorsImport(std::filesystem::path(dataDirectory).parent_path().string() + "/Kiv/memory/vectors.db", dataDirectory + "/memory/vectors.db",
          std::move(flag))
{
}

LegacyVectorsImport::LegacyVectorsImport(std::string legacyVectorsPath, std::string activeVectorsPath, CompletionFlag flag)
    : m_legacyPath(std::move(legacyVectorsPath))
    , m_activePath(std::move(activeVectorsPath))
    , m_flag(std::move(flag))
{
}

int64_t LegacyVectorsImport::runIfNeeded()
{
    // Both functions of the flag may be empty; without isSet the import runs on each call.
    if (m_flag.isSet && m_flag.isSet())
        return 0;
    auto markComplete = [this] {
        if (m_flag.set)
            m_flag.set();
    };
    if (!base::fileExists(m_legacyPath)) {
        markComplete();
        KIVLog::debug("Legacy vectors import: no legacy file at " + m_legacyPath + " — nothing to do", kLogSubsystem);
        return 0;
    }
    if (!base::fileExists(m_activePath)) {
        KIVLog::warn("Legacy vectors import: active DB missing at " + m_activePath + " — deferring", kLogSubsystem);
        return 0;
    }
    auto opened = sqlite::Database::openReportingFailure(m_activePath, { sqlite::OpenMode::readWrite, sqlite::JournalMode::writeAheadLog, 5000 });
    if (!opened) {
        KIVLog::error("Legacy vectors import: cannot open active DB — " + opened.error().sqliteMessage, kLogSubsystem);
        return 0;
    }
    auto& db = **opened;
    (void)db.execute("PRAGMA synchronous=NORMAL");
    auto attach = db.prepare("ATTACH DATABASE ? AS legacy");
    if (!attach || !attach->bind(1, readOnlyURI(m_legacyPath)).run()) {
        KIVLog::error("Legacy vectors import: ATTACH failed", kLogSubsystem);
        return 0;
    }
    auto detach = [&db] { (void)db.execute("DETACH DATABASE legacy"); };

    int64_t count = 0;
    if (auto counted = db.prepare("SELECT COUNT(*) FROM legacy.memories")) {
        auto step = counted->step();
        if (step && *step == sqlite::Statement::Step::row)
            count = counted->columnInt64(0);
    }
    if (count < 1) {
        markComplete();
        KIVLog::info("Legacy vectors import: 0 rows in legacy store — marking complete", kLogSubsystem);
        detach();
        return 0;
    }
    int64_t inserted = 0;
    {
        // OR IGNORE leaves out a row that conflicts with a uniqueness rule of the active table
        // instead of failing the copy. As one statement, it keeps nothing if it fails midway.
        auto insert = db.prepare(std::string("INSERT OR IGNORE INTO main.memories (") + kImportedColumns + ", embedding_model) SELECT " + kImportedColumns
            + ", ? FROM legacy.memories");
        if (!insert) {
            KIVLog::error("Legacy vectors import: prepare INSERT failed", kLogSubsystem);
            detach();
            return 0;
        }
        insert->bind(1, kLegacyModelTag);
        if (!insert->run()) {
            KIVLog::error("Legacy vectors import: INSERT failed — " + db.lastErrorMessage(), kLogSubsystem);
            detach();
            return 0;
        }
        // Ignored rows are not counted: 97 changes out of 100 older rows are reported as 3
        // skipped.
        inserted = db.changes();
    }
    markComplete();
    KIVLog::info("Legacy vectors import: " + std::to_string(inserted) + " rows imported (of " + std::to_string(count) + " in legacy store; "
            + std::to_string(count - inserted) + " skipped as duplicates). Embeddings tagged 'nomic-embed-text-legacy' — re-embed pass will refresh them.",
        kLogSubsystem);
    detach();
    return inserted;
}

} // namespace kiv::memory
