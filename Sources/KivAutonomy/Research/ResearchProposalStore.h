#pragma once

#include "KivAutonomy/Research/ResearchProposal.h"
#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreState.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::autonomy::research {

// The research proposals in one SQLite file of the data folder. Calls on
// one store run one at a time; several stores may be open on the same file,
// each with its own connection, and wait for each other's writes.
// Until `initialize` has opened the file every call does nothing and
// answers its empty result.
class ResearchProposalStore {
public:
    static constexpr std::string_view kDefaultFileName = "research.db";

    struct Configuration {
        std::string fileName { kDefaultFileName };
    };

    explicit ResearchProposalStore(const std::string& dataDirectory);
    ResearchProposalStore(const std::string& dataDirectory, const Configuration& configuration);
    ~ResearchProposalStore();
    ResearchProposalStore(const ResearchProposalStore&) = delete;
    ResearchProposalStore& operator=(const ResearchProposalStore&) = delete;

    // Keeps a backup of the file in `folder`: the day's copy at the open and
    // one after the day's first write, through the one backup runner.
    // Called before `initialize`; a store without it keeps none.
    void keepBackupsIn(std::string folder);
    // Opens or creates the file and its table; once ready, does nothing.
    void initialize();
    bool isReady() const;
    // Why the file could not be opened, when it could not.
    std::optional<sqlite::StoreState> storeState() const;
    const std::string& path() const { return m_path; }

    // Writes the whole record, replacing a row with the same id.
    bool insert(const ResearchProposal& proposal);
    void updateStatus(const Uuid& id, ProposalStatus status);
    // Newest first.
    std::vector<ResearchProposal> fetchAll();
    // Highest confidence first, then newest.
    std::vector<ResearchProposal> fetchPending();
    // The cycle of the newest row, highest confidence first.
    std::vector<ResearchProposal> fetchLatestCycle();
    int countPending();
    void deleteAll();

private:
    void run(std::string_view sql);
    std::vector<ResearchProposal> readRows(std::string_view sql);
    void backUp(bool afterWrite);

    const std::string m_path;
    mutable std::mutex m_mutex;
    mutable sqlite::StateReading m_stateReading;
    std::unique_ptr<sqlite::Database> m_db;
    std::optional<sqlite::StoreState> m_state;
    std::optional<sqlite::BackupRunner> m_backups;
};

} // namespace kiv::autonomy::research
