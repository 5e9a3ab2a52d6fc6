#include "KivSafety/SQLCipherMigration.h"

#include <filesystem>

namespace kiv::safety::sqlciphermigration {

namespace fs = std::filesystem;

MigrationResult migrate(const std::string& /*databasePath*/, const std::string& /*keyHex*/)
{
    return SkippedNotYetWired { "The SQLCipher library is not linked into this build; run the migration with "
                                "KIV_SQLCIPHER_LINKED=1 once it is." };
}

std::vector<std::string> enumerateSnapshots(const std::string& folder)
{
    std::vector<std::string> snapshots;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(".")) {
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(error))
            continue;
        if (name.ends_with(backupSuffix) || name.ends_with(cleartextSuffix))
            snapshots.push_back(it->path().string());
    }
    return snapshots;
}

} // namespace kiv::safety::sqlciphermigration
