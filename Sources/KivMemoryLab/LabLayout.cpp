/*
 * Formats timestamps for use in file names and writes JSON values to disk, creating the parent
 * folder when needed.
 */
#include "KivMemoryLab/LabLayout.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <algorithm>

namespace kiv::memorylab {

std::string labStamp(time::TimePoint moment)
{
    auto stamp = time::iso8601(moment);
    std::ranges::replace(stamp, ':', '-');
    return stamp;
}

Expected<void> writeLabJson(const std::string& path, const nlohmann::json& value)
{
    // The text is made before the disk is touched, so a value that cannot be dumped creates no
    // folder and leaves an existing file as it was.
    auto text = json::checkedDump(value, json::Layout::pretty);
    if (!text)
        return fail("Could not write " + path + ": " + text.error().message);
    if (auto made = base::createDirectories(base::parentDirectory(path), 0700); !made)
        return fail("Could not create the folder of " + path + ": " + made.error().message);
    if (auto written = base::writeFileAtomically(path, *text, 0600); !written)
        return fail("Could not write " + path + ": " + written.error().message);
    return {};
}

} // namespace kiv::memorylab
