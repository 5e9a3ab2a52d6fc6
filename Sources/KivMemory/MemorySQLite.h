#pragma once

#include "KivMemory/MemoryEvents.h"
#include "KivMemory/ZuZError.h"
#include "KivSQLite/Database.h"

#include <memory>
#include <string>
#include <string_view>

namespace kiv::memory {

// The memory record database's layer over the SQLite wrapper: every failure
// becomes a ZuZError, and failures to open or to execute are also announced
// on the event sink.
class MemorySQLite {
public:
    using Error = ZuZError;

    explicit MemorySQLite(MemoryEventSink events = {})
        : m_events(std::move(events))
    {
    }

    // Opens (creating) the file; keeps SQLite's default rollback journal.
    ZuZResult<std::unique_ptr<sqlite::Database>> open(const std::string& path) const;
    ZuZResult<void> exec(sqlite::Database& db, std::string_view sql) const;
    ZuZResult<sqlite::Statement> prepare(sqlite::Database& db, std::string_view sql) const;
    ZuZResult<sqlite::Statement::Step> step(sqlite::Database& db, sqlite::Statement& statement) const;
    // The connection's current failure.
    ZuZError lastError(sqlite::Database& db, std::string_view suffix = {}) const;
    ZuZError migrationFailed(int64_t version, const ZuZError& cause) const;

    const MemoryEventSink& events() const { return m_events; }

private:
    MemoryEventSink m_events;
};

} // namespace kiv::memory
