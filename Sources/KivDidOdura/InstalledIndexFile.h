#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"
#include "KivDidOdura/InstalledModule.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv::didodura {

// installed.json and the three snapshots beside it.
class InstalledIndexFile {
public:
    static constexpr int kSnapshotCount = 3;

    InstalledIndexFile(std::string path, std::function<time::TimePoint()> now);

    const std::string& path() const { return m_path; }
    std::string snapshotPath(int number) const { return m_path + ".bak." + std::to_string(number); }

    // The rows that decode; none for a missing, empty or damaged file.
    std::vector<InstalledModule> read() const;

    // Replaces the file atomically with `rows`, after keeping the previous
    // content as .bak.0 (older ones moving up to .bak.2). A file that holds
    // something but yields no row is first renamed
    // installed.json.corrupt-<UTC stamp>, so a damaged index is never lost
    // to the next write. Fails when the folder cannot be made or the file
    // cannot be written.
    Expected<void> write(const std::vector<InstalledModule>& rows) const;

private:
    void setAsideIfCorrupt(const std::string& current) const;
    void rotateSnapshots(const std::string& current) const;

    std::string m_path;
    std::function<time::TimePoint()> m_now;
};

} // namespace kiv::didodura
