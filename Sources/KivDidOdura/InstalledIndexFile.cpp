/*
 * Reads and writes the list of installed modules, keeping older contents beside it. Before a write
 * replaces the file, content that yields no rows is renamed out of the way and any non-empty array
 * is pushed onto the numbered snapshots. Both steps work from the text read beforehand and ignore
 * their own errors, so only the folder creation and the final write decide the result.
 */
#include "KivDidOdura/InstalledIndexFile.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kiv::didodura {

namespace {

bool isNonEmptyArray(const std::string& content)
{
    auto parsed = json::parse(content);
    return parsed && parsed->is_array() && !parsed->empty();
}

bool isBlank(const std::string& content)
{
    return content.find_first_not_of(" \t\r\n") == std::string::npos;
}

bool isEmptyArray(const std::string& content)
{
    auto parsed = json::parse(content);
    return parsed && parsed->is_array() && parsed->empty();
}

} // namespace

InstalledIndexFile::InstalledIndexFile(std::string path, std::function<time::TimePoint()> now)
    : m_path(std::move(path))
    , m_now(std::move(now))
{
}

std::vector<InstalledModule> InstalledIndexFile::read() const
{
    auto content = base::readRegularFile(m_path);
    if (!content || content->empty())
        return {};
    return decodeIndexTolerantly(*content);
}

Expected<void> InstalledIndexFile::write(const std::vector<InstalledModule>& rows) const
{
    KIV_TRY(base::createDirectories(base::parentDirectory(m_path)));
    if (auto current = base::readRegularFile(m_path); current && !current->empty()) {
        // This may rename the file away; the rotation still works because it takes the text from
        // memory.
        setAsideIfCorrupt(*current);
        rotateSnapshots(*current);
    }
    return base::writeFileAtomically(m_path, encodeIndex(rows));
}

void InstalledIndexFile::setAsideIfCorrupt(const std::string& current) const
{
    // Blank text and "[]" hold no rows to lose, so they are not set aside. One decodable row is
    // enough to keep the file in place.
    if (isBlank(current) || isEmptyArray(current) || !decodeIndexTolerantly(current).empty())
        return;
    auto seconds = std::chrono::floor<std::chrono::seconds>(m_now());
    auto target = fmt::format("{}.corrupt-{:%Y%m%dT%H%M%SZ}", m_path, seconds);
    std::error_code error;
    // A second damaged file within the same second gets "-1" after the stamp, the next "-2", so an
    // earlier one is not overwritten.
    for (int attempt = 1; std::filesystem::exists(target, error); ++attempt)
        target = fmt::format("{}.corrupt-{:%Y%m%dT%H%M%SZ}-{}", m_path, seconds, attempt);
    std::filesystem::rename(m_path, target, error);
}

void InstalledIndexFile::rotateSnapshots(const std::string& current) const
{
    // An empty or unreadable list must not push a useful snapshot out.
    if (!isNonEmptyArray(current))
        return;
    std::error_code ignored;
    // Runs from the oldest down so nothing is overwritten before it is copied: .bak.1 goes to
    // .bak.2, then .bak.0 to .bak.1, and .bak.0 is written anew.
    for (int number = kSnapshotCount - 1; number >= 1; --number) {
        if (!std::filesystem::exists(snapshotPath(number - 1), ignored))
            continue;
        // copy_file without an overwrite option fails when the target exists, so the target is
        // removed first.
        std::filesystem::remove(snapshotPath(number), ignored);
        std::filesystem::copy_file(snapshotPath(number - 1), snapshotPath(number), ignored);
    }
    std::filesystem::remove(snapshotPath(0), ignored);
    (void)base::writeFileAtomically(snapshotPath(0), current);
}

} // namespace kiv::didodura
