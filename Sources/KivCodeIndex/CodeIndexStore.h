#pragma once

#include "KivCodeIndex/CodeIndexRecords.h"
#include "KivSQLite/StoreState.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kiv::sqlite {
class Database;
}

namespace kiv::codeindex {

// The code index's SQLite snapshot: one row per indexed file and one per
// declaration in it. Opened on first use and again after a failed open; every
// operation runs under one mutex, so calls from any thread run one at a time.
// No operation reports failure: a store that cannot open answers empty lists,
// nothing or zero counts, and the cause is in the log.
class CodeIndexStore {
public:
    static constexpr std::string_view kLogSubsystem = "CodeIndex";
    // Where the program keeps its index, under its per-user support folder.
    static constexpr std::string_view kDefaultLocation = "code-index/index.sqlite";

    struct Counts {
        std::int64_t files { 0 };
        std::int64_t symbols { 0 };

        friend bool operator==(const Counts&, const Counts&) = default;
    };

    // `dbPath` is fixed for the store's life; nothing is opened yet.
    explicit CodeIndexStore(std::string dbPath);
    // Opens the file when it is not open yet; the state that keeps it from
    // serving, when one does.
    std::optional<sqlite::StoreState> openState();
    ~CodeIndexStore();
    CodeIndexStore(const CodeIndexStore&) = delete;
    CodeIndexStore& operator=(const CodeIndexStore&) = delete;

    const std::string& dbPath() const { return m_dbPath; }
    // The state the last open read, without opening: none before the first
    // open and while the file is open, so asking never makes the file.
    std::optional<sqlite::StoreState> lastState();

    // True once the file is open and its schema statements ran.
    bool initializeIfNeeded();
    // The next operation opens the file again.
    void close();

    std::optional<double> mtime(const std::string& path);
    // Writes the file's row and replaces its declarations, in one transaction.
    void upsertFile(const CodeIndexFile& file, const std::vector<CodeIndexSymbol>& symbols);
    // Forgets these files and their declarations, in one transaction.
    void deletePaths(const std::vector<std::string>& paths);
    // Forgets every file under `rootPath` and its declarations.
    void clearUnder(const std::string& rootPath);
    std::set<std::string> allKnownPathsUnder(const std::string& rootPath);
    // Files under `underDir` with extension `ext` (each filter off when absent
    // or empty), by ascending path.
    std::vector<CodeIndexFile> listFiles(const std::optional<std::string>& underDir, const std::optional<std::string>& ext, int limit);
    // Declarations whose name holds `name` (a LIKE fragment: ASCII letters in
    // any case, % and _ as wildcards), of `kind` when given, by ascending name.
    std::vector<CodeIndexSymbol> searchSymbols(const std::string& name, const std::optional<std::string>& kind, int limit);
    // Files whose whole path holds `query`, by ascending path.
    std::vector<CodeIndexFile> searchFilenames(const std::string& query, int limit);
    Counts counts();

    // Held by a refresh for its whole walk, so two refreshes of one store run
    // one after the other: the second finds the first's rows and skips them.
    // Reads and single writes do not take it.
    std::unique_lock<std::mutex> lockForRefresh() { return std::unique_lock(m_refresh); }

private:
    bool openLocked();
    void exec(std::string_view sql);

    std::mutex m_refresh;
    std::mutex m_mutex;
    sqlite::StateReading m_stateReading;
    const std::string m_dbPath;
    std::unique_ptr<sqlite::Database> m_db;
    std::optional<sqlite::StoreState> m_state;
    bool m_initialized { false };
};

} // namespace kiv::codeindex
