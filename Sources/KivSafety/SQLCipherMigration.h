#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// Converting a plain database into an encrypted one. The conversion is not
// part of this build: `migrate` always answers that it was skipped.
namespace kiv::safety::sqlciphermigration {

struct MigratedSuccessfully {
    std::int64_t rowsCopied { 0 };
};
struct SkippedNotYetWired {
    std::string reason;
};
struct Failure {
    std::string message;
};
struct AlreadyEncrypted { };

using MigrationResult = std::variant<MigratedSuccessfully, SkippedNotYetWired, Failure, AlreadyEncrypted>;

inline constexpr std::string_view backupSuffix = ".before-migration.bak";
inline constexpr std::string_view cleartextSuffix = ".cleartext";

MigrationResult migrate(const std::string& databasePath, const std::string& keyHex);

// The backup and plain-text copies a conversion leaves behind, in the folder
// and its subfolders, hidden files and folders skipped. Empty when the
// folder cannot be walked.
std::vector<std::string> enumerateSnapshots(const std::string& folder);

} // namespace kiv::safety::sqlciphermigration
