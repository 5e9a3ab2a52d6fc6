#pragma once

#include "KivNotifications/ForgeNoticeNames.h"
#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::didodura {

class ManifestSigner;

// The assistant's look into bundles this user published, and its in-place
// repair: list a bundle's files, read one, replace one exact piece of text
// in one (keeping a backup, re-signing the manifest and pushing the new text
// into the running module). Every access stays inside the published tree
// and the one bundle, links resolved; a refused call fails with the sentence
// the model reads. Any thread may call them.
class PublishedBundleTools {
public:
    static constexpr std::size_t kWholeReadBytes = 65'536;
    static constexpr std::size_t kReadEdgeCharacters = 32'768;
    // Larger files are not read at all.
    static constexpr std::size_t kMaxReadBytes = 64 * 1024 * 1024;
    static constexpr std::size_t kMaxPatchArgumentBytes = 1024 * 1024;
    static constexpr std::size_t kMaxPatchedFileBytes = 8 * 1024 * 1024;
    static constexpr std::size_t kMaxBackupsPerFile = 50;
    static constexpr const char* kBackupFolder = ".forge-backups";
    static constexpr const char* kFileWrote = notify::forge::kFileWrote;
    static constexpr const char* kModReload = "kiv.mod.reload";

    struct Dependencies {
        // This user's published tree.
        std::string publishedModulesDirectory;
        // Where bundles fetched from elsewhere wait; never patched.
        std::string storeQuarantine;
        ManifestSigner& signer;
        notify::NotificationCenter& center;
        // Writes the new text into the running copy of the module with that
        // app id; answers the app id when it did.
        std::function<std::optional<std::string>(const std::string& appId, const std::string& fileName, const std::string& content)> hotSwap;
        std::function<time::TimePoint()> now;
        // Standard error when absent.
        std::function<void(const std::string&)> log;
    };

    explicit PublishedBundleTools(Dependencies dependencies);

    Expected<std::string> publishedFiles(const nlohmann::json& arguments) const;
    Expected<std::string> publishedRead(const nlohmann::json& arguments) const;
    Expected<std::string> publishedPatch(const nlohmann::json& arguments);

    // The bundle folder of a manifest inside the published tree, or nothing.
    std::optional<std::string> resolveBundleDir(const std::string& manifestPath) const;
    // The file a bundle-relative path names, lexically inside the bundle.
    static std::optional<std::string> resolveBundleFile(const std::string& bundleDir, const std::string& relPath);

private:
    // The bytes of a regular file that, links resolved, lies in the bundle.
    static std::optional<std::string> readInside(const std::string& bundleDir, const std::string& file, std::size_t maxBytes);
    // Answers the backup's path; failures are ignored.
    std::string backUp(const std::string& bundleDir, const std::string& file, const std::string& bytes) const;
    void resign(const std::string& bundleDir) const;
    void print(const std::string& line) const;

    Dependencies m_deps;
    // Two patches of one file apply one after the other.
    std::mutex m_patchMutex;
};

} // namespace kiv::didodura
