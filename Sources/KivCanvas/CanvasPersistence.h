#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivCanvas/CanvasCalendar.h"
#include "KivCanvas/CanvasHistoryEntry.h"
#include "KivCanvas/CanvasLog.h"
#include "KivCanvas/CanvasRecords.h"
#include "KivCanvas/CanvasStorePaths.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::canvas {

// The canvas's files: one JSON file per history entry, the folders file, the
// schema marker, and the daily snapshots of all of them. It keeps no file
// open and no cache; every call goes to the file system. Used only on the
// thread that owns the store.
class CanvasPersistence {
public:
    using Clock = std::function<time::TimePoint()>;

    static constexpr int kSchemaVersion = 1;
    // What a load reads at most; larger files are skipped with a log line.
    static constexpr std::uintmax_t kMaxEntryFileBytes = 16 * 1024 * 1024;
    static constexpr std::uintmax_t kMaxFoldersFileBytes = 1024 * 1024;
    static constexpr std::size_t kMaxEntryFiles = 1000;
    // A prune keeps the newest snapshot of this many of the latest days...
    static constexpr std::size_t kDailySnapshotsKept = 14;
    // ...and the newest at or before each of these ages in days.
    static constexpr std::array<int, 4> kSnapshotAgesKept { 7, 14, 21, 28 };

    struct Options {
        Clock now { [] { return time::Clock::now(); } };
        CanvasCalendar calendar { CanvasCalendar::current() };
        CanvasLog log { standardErrorLog() };
    };

    // Creates the folders and, when there is none, the schema file; an
    // existing schema file is left as it is.
    static Expected<std::unique_ptr<CanvasPersistence>> create(CanvasStorePaths paths, Options options);
    static Expected<std::unique_ptr<CanvasPersistence>> create(CanvasStorePaths paths);

    const CanvasStorePaths& paths() const { return m_paths; }
    const CanvasCalendar& calendar() const { return m_options.calendar; }
    time::TimePoint now() const { return m_options.now(); }

    // Every readable entry file, newest first. An unreadable file is logged
    // ("skipping unreadable entry") and stays on disk; only a folder that
    // cannot be listed fails the load.
    Expected<std::vector<CanvasHistoryEntry>> loadEntries() const;
    Expected<void> writeEntry(const CanvasHistoryEntry& entry) const;
    // Nothing to remove is success.
    Expected<void> deleteEntry(const Uuid& id) const;
    // Removes every *.json (any letter case) in the entries folder.
    Expected<void> deleteAllEntries() const;

    // A missing file is no folders.
    Expected<std::vector<CreationsFolder>> loadFolders() const;
    Expected<void> writeFolders(const std::vector<CreationsFolder>& folders) const;

    // Before the first disk change of a calendar day: a snapshot of the
    // canvas folder, the marker, and a prune of old snapshots.
    Expected<void> backUpIfFirstChangeOfDay() const;
    // The same for a change made at `now`.
    Expected<void> backUpIfFirstChangeOfDay(time::TimePoint now) const;
    // No date for a missing or unparsable marker.
    Expected<std::optional<time::TimePoint>> readMarker() const;
    Expected<void> takeSnapshot(time::TimePoint at) const;
    Expected<void> prune(time::TimePoint now) const;

    std::string entryFile(const Uuid& id) const;
    static std::string snapshotName(time::TimePoint at);
    // The files' one encoding: pretty-printed, keys sorted.
    static Expected<std::string> encode(const json::Value& value);

private:
    CanvasPersistence(CanvasStorePaths paths, Options options)
        : m_paths(std::move(paths))
        , m_options(std::move(options))
    {
    }

    Expected<void> writeSchemaIfMissing() const;
    std::optional<CanvasHistoryEntry> readEntryFile(const std::string& path, const std::string& name) const;
    void log(std::string_view line) const;

    CanvasStorePaths m_paths;
    Options m_options;
};

} // namespace kiv::canvas
