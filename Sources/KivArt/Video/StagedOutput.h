#pragma once

#include "KivBase/Error.h"
#include "KivBase/FileDescriptor.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kiv::art {

// A fresh private folder in the folder a job's results go to: the job
// writes there, and a result replaces what the caller named only once the
// job has succeeded, by a rename within the one file system. A failed job
// thus leaves every file that was there before as it was. The folder, and
// whatever is still in it, is removed with the object.
class StagedOutput {
public:
    // Fails when `folder` cannot be opened without following a link (it is
    // judged with its links followed, so one now is a folder swapped since)
    // or the staging folder cannot be made in it.
    static Expected<StagedOutput> in(const std::filesystem::path& folder);

    StagedOutput(StagedOutput&& other) noexcept;
    StagedOutput& operator=(StagedOutput&&) = delete;
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;
    ~StagedOutput();

    const std::filesystem::path& path() const { return m_path; }

    // Moves `name` out of the staging folder to `finalName` in the folder it
    // was made in, replacing what is there; the moves go through the two
    // folders opened at the start, so no link swapped in since redirects them.
    Expected<void> place(const std::string& name, const std::string& finalName) const;
    // The same, but refusing to take the place of anything already there,
    // for results that must never stand in for a file the job did not make.
    Expected<void> placeNew(const std::string& name) const;
    // Which of `names` the folder already holds, in their order.
    std::vector<std::string> taken(const std::vector<std::string>& names) const;

private:
    StagedOutput(base::FileDescriptor folder, base::FileDescriptor staging, base::FileDescriptor lock, std::filesystem::path path);

    base::FileDescriptor m_folder;
    base::FileDescriptor m_staging;
    base::FileDescriptor m_lock;
    std::filesystem::path m_path;
};

// A job's folder opened and locked for as long as the descriptor lives, so
// a later start can tell a folder in use from one a killed job left.
Expected<base::FileDescriptor> lockFolder(const std::filesystem::path& folder);
// Removes `folder` when no living job holds its lock and it has lain
// unchanged a minute; false when it stays.
bool removeIfAbandoned(const std::filesystem::path& folder);
// Removes `folder` when no living job holds its lock, however recently it
// changed: for a folder that takes its name only once it is locked.
bool removeIfUnheld(const std::filesystem::path& folder);
// Removes the staging folders in `folder` that no living job holds, and
// the half-made ones that have lain unchanged a minute; false when one is
// still in use.
bool removeAbandonedStaging(const std::filesystem::path& folder);

// The folder at the absolute `path`, opened one part at a time without
// following a link at any of them.
Expected<base::FileDescriptor> openFolderNoFollow(const std::filesystem::path& path);

} // namespace kiv::art
