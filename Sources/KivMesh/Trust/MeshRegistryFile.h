#pragma once

#include "KivMesh/MeshIdentity.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kiv::mesh {

// The one small JSON file each mesh registry keeps in the mesh folder: read
// once, rewritten whole and atomically on every change. A file that cannot be
// read is set aside as "<name>.corrupt-<time>" before the next write, so
// trust that could still be recovered by hand is never overwritten.
class MeshRegistryFile {
public:
    using Log = std::function<void(MeshIdentityLogLevel, const std::string&)>;
    using Clock = std::chrono::system_clock;

    MeshRegistryFile(const std::string& baseDir, const std::string& fileName, Log log);

    // The file's JSON; nothing when it is missing or does not parse.
    std::optional<nlohmann::json> read();
    // As `read` the first time; nothing ever after (the registry holds
    // what it read).
    std::optional<nlohmann::json> readOnce();
    void write(const nlohmann::json& document);
    // Ends the record: the file goes and is not read again. False (logged)
    // when it is still there.
    bool erase();
    void warn(const std::string& message) const;
    // Marks JSON of the wrong shape as unreadable, like text that does not parse.
    void setAsideBeforeNextWrite() { m_setAsideBeforeWrite = true; }

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    Log m_log;
    bool m_setAsideBeforeWrite { false };
    bool m_wasRead { false };
};

// Dates in the registry files: seconds since 2001-01-01 with a fraction.
double registryDate(MeshRegistryFile::Clock::time_point moment);
std::optional<MeshRegistryFile::Clock::time_point> registryDateFrom(const nlohmann::json& value);

// The rows of a JSON array decoded one by one: a row `decode` refuses is
// skipped and logged, and the others are kept.
template <class Record, class Decode, class Keep>
void decodeRegistryRows(MeshRegistryFile& file, const nlohmann::json& rows, Decode decode, Keep keep)
{
    if (!rows.is_array()) {
        file.warn("Mesh registry " + file.path() + " does not hold a list; it is kept aside before the next write");
        file.setAsideBeforeNextWrite();
        return;
    }
    std::size_t index = 0;
    for (const auto& row : rows) {
        std::optional<Record> record = decode(row);
        if (record)
            keep(std::move(*record));
        else
            file.warn("Mesh registry " + file.path() + ": skipped unreadable row " + std::to_string(index));
        ++index;
    }
}

} // namespace kiv::mesh
