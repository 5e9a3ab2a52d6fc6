/*
 * Locates, reads and writes the bar's small files, moving one it cannot read out of the way and
 * reporting no error to the caller.
 */
#include "BarFiles.h"

#include "KivBase/Files.h"

#include <filesystem>
#include <system_error>

namespace kiv::workbench {

std::string barLayoutDirectory(const std::string& dataDirectory)
{
    auto directory = dataDirectory + "/layout";
    (void)base::createDirectories(directory);
    return directory;
}

std::optional<std::string> readBarFile(const std::string& path)
{
    std::error_code error;
    // Looks at the entry itself, not a link's target, so a dangling link counts as present and is
    // set aside instead of passing for absent.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)))
        return std::nullopt;
    auto bytes = base::readRegularFileNoFollow(path, kMaxBarFileBytes);
    if (!bytes)
        setAsideMalformed(path);
    return bytes;
}

void setAsideMalformed(const std::string& path)
{
    std::error_code error;
    // An earlier ".bad" file of the same name is replaced, and a failed rename is ignored.
    std::filesystem::rename(path, path + ".bad", error);
}

void writeBarFile(const std::string& path, const std::string& contents)
{
    (void)base::writeFileAtomically(path, contents);
}

} // namespace kiv::workbench
