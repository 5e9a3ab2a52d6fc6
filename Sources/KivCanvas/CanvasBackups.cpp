// The daily snapshots of the canvas folder and their prune.

#include "KivCanvas/CanvasPersistence.h"

#include "KivBase/Files.h"
#include "KivCanvas/CanvasDates.h"
#include "KivCanvas/CanvasDirectory.h"
#include "KivText/Text.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>

namespace kiv::canvas {

namespace fs = std::filesystem;

namespace {

// A backup folder with the date read from its name; file-system times play no part.
struct Snapshot {
    fs::path folder;
    time::TimePoint date;
};

// "2026-03-01T09-30-05Z" back to its date: the hyphens after the T were colons.
std::optional<time::TimePoint> snapshotDate(const std::string& name)
{
    // Splitting at the T keeps the hyphens of the date: only "T09-30-05Z" is turned into
    // "T09:30:05Z" before the halves are joined again.
    auto t = name.find('T');
    if (t == std::string::npos)
        return std::nullopt;
    auto clock = name.substr(t);
    std::replace(clock.begin(), clock.end(), '-', ':');
    auto date = parseMarkerDate(name.substr(0, t) + clock);
    if (!date)
        return std::nullopt;
    return *date;
}

// The type of the item itself, without following a link. A failed lookup throws nothing and gives
// a type that is neither file nor folder, so copyItem and prune both pass over the item.
fs::file_type typeOf(const fs::path& path)
{
    std::error_code code;
    return fs::symlink_status(path, code).type();
}

// Regular files and folders only: a link is not followed, so a snapshot
// never copies anything from outside the canvas folder.
Expected<void> copyItem(const fs::path& from, const fs::path& to)
{
    std::error_code code;
    switch (typeOf(from)) {
    case fs::file_type::regular:
        // Overwriting lets a second snapshot within the same second, which gets the same folder
        // name, go through instead of failing on files already there.
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, code);
        if (code)
            return std::unexpected(detail::fileError("copy", from, code));
        return {};
    case fs::file_type::directory: {
        KIV_TRY(base::createDirectories(to.string()));
        fs::directory_iterator items(from, code);
        // A failure to open or advance the listing ends the loop and is reported below it. Names
        // that begin with "." are copied at this depth, whereas takeSnapshot leaves them out at
        // the top level.
        for (fs::directory_iterator end; !code && items != end; items.increment(code))
            KIV_TRY(copyItem(items->path(), to / items->path().filename()));
        if (code)
            return std::unexpected(detail::fileError("list", from, code));
        return {};
    }
    // Links, devices and items whose type could not be read are skipped and count as success.
    default:
        return {};
    }
}

// The newest of `snapshots` (the first listed among equals), or nothing.
const Snapshot* newestOf(const std::vector<const Snapshot*>& snapshots)
{
    const Snapshot* newest = nullptr;
    for (const auto* snapshot : snapshots)
        if (!newest || snapshot->date > newest->date)
            newest = snapshot;
    return newest;
}

// The union of two rules: the newest snapshot of each recent day, and for each kept age the newest
// one at least that old. A snapshot chosen by both is held once. The result points into
// `candidates`, so that vector must not be changed or moved while the set is in use.
std::set<const Snapshot*> keepers(const std::vector<Snapshot>& candidates, time::TimePoint now, const CanvasCalendar& calendar)
{
    std::set<const Snapshot*> kept;
    // Descending order puts the latest day first, which the cut-off by count below relies on.
    std::map<time::TimePoint, std::vector<const Snapshot*>, std::greater<>> byDay;
    for (const auto& candidate : candidates)
        byDay[calendar.startOfDay(candidate.date)].push_back(&candidate);
    std::size_t days = 0;
    for (auto& [day, snapshots] : byDay) {
        // Counts days that have a snapshot, not calendar days, so a week without changes uses up
        // none of the allowance.
        if (days++ == CanvasPersistence::kDailySnapshotsKept)
            break;
        kept.insert(newestOf(snapshots));
    }
    for (int age : CanvasPersistence::kSnapshotAgesKept) {
        // For an age of 7, say, and a now of 10 March 12:00, the cutoff is 3 March 12:00; with
        // snapshots from 1, 2 and 5 March, the one from 2 March is kept.
        auto cutoff = calendar.daysBefore(now, age);
        std::vector<const Snapshot*> oldEnough;
        for (const auto& candidate : candidates)
            if (candidate.date <= cutoff)
                oldEnough.push_back(&candidate);
        if (const auto* newest = newestOf(oldEnough))
            kept.insert(newest);
    }
    return kept;
}

} // namespace

// The form snapshotDate reads back, with hyphens for colons, which Windows does not allow in file
// names. A change here must be matched there, or prune no longer recognises the folders.
std::string CanvasPersistence::snapshotName(time::TimePoint at)
{
    auto name = markerDateText(at);
    std::replace(name.begin(), name.end(), ':', '-');
    return name;
}

// A missing marker and one whose text is no date both give an empty result, which the caller takes
// as no backup yet. Only a file that exists but cannot be read is an error.
Expected<std::optional<time::TimePoint>> CanvasPersistence::readMarker() const
{
    if (!detail::exists(m_paths.lastBackupMarker))
        return std::optional<time::TimePoint> {};
    auto bytes = KIV_TRY(base::readFile(m_paths.lastBackupMarker));
    auto date = parseMarkerDate(text::trimmedWhitespace(bytes));
    if (!date)
        return std::optional<time::TimePoint> {};
    return std::optional<time::TimePoint>(*date);
}

Expected<void> CanvasPersistence::takeSnapshot(time::TimePoint at) const
{
    fs::path snapshot = fs::path(m_paths.backupsDir) / snapshotName(at);
    // Made before the canvas folder is looked for, so a canvas that does not exist yet still gets
    // an empty snapshot.
    KIV_TRY(base::createDirectories(snapshot.string()));
    if (!detail::exists(m_paths.canvasDir))
        return {};
    for (const auto& item : KIV_TRY(detail::visibleItems(m_paths.canvasDir)))
        KIV_TRY(copyItem(item, snapshot / item.filename()));
    return {};
}

Expected<void> CanvasPersistence::prune(time::TimePoint now) const
{
    if (!detail::exists(m_paths.backupsDir))
        return {};
    std::vector<Snapshot> candidates;
    for (const auto& item : KIV_TRY(detail::visibleItems(m_paths.backupsDir))) {
        if (typeOf(item) != fs::file_type::directory)
            continue;
        // Folders whose names are not snapshot dates never become candidates, so they are neither
        // counted nor removed.
        if (auto date = snapshotDate(item.filename().string()))
            candidates.push_back({ item, *date });
    }
    auto kept = keepers(candidates, now, m_options.calendar);
    for (const auto& candidate : candidates) {
        if (kept.contains(&candidate))
            continue;
        std::error_code code;
        fs::remove_all(candidate.folder, code);
        if (code)
            return std::unexpected(detail::fileError("remove", candidate.folder, code));
    }
    return {};
}

Expected<void> CanvasPersistence::backUpIfFirstChangeOfDay() const
{
    return backUpIfFirstChangeOfDay(m_options.now());
}

// One `now` serves the day check, the folder name, the marker and the prune, so they agree even
// when midnight passes during the copy.
Expected<void> CanvasPersistence::backUpIfFirstChangeOfDay(time::TimePoint now) const
{
    auto marker = KIV_TRY(readMarker());
    if (marker && m_options.calendar.isSameDay(*marker, now))
        return {};
    KIV_TRY(takeSnapshot(now));
    // Written only after the copy succeeded: a failed snapshot leaves the old marker, and the next
    // change that day tries again. Pruning comes last, so the new snapshot takes part in the
    // choice.
    KIV_TRY(base::writeFileAtomically(m_paths.lastBackupMarker, markerDateText(now)));
    return prune(now);
}

} // namespace kiv::canvas
