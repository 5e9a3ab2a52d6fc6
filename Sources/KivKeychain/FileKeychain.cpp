#include "KivKeychain/FileKeychain.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include "KivBase/NlohmannJson.h"

#include <sys/stat.h>

namespace kiv::keychain {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr std::string_view kFileExtension = ".json";


Expected<void> checkName(std::string_view what, std::string_view name)
{
    if (name.empty())
        return fail("The keychain " + std::string(what) + " name is empty; give the secret a " + std::string(what) + " name.");
    return {};
}

// Reads a service file's accounts. The error names the file, never its
// contents.
Expected<nlohmann::json> readEntries(const std::string& path)
{
    if (!base::fileExists(path))
        return nlohmann::json::object();
    auto contents = KIV_TRY(base::readFile(path));
    auto entries = nlohmann::json::parse(contents, nullptr, false);
    if (entries.is_discarded() || !entries.is_object())
        return fail("The keychain file " + path + " is damaged (not a JSON object); move it away to start that service afresh.");
    return entries;
}

} // namespace

FileKeychain::FileKeychain(std::string dataDirectory)
    : m_folder(std::move(dataDirectory) + "/keychain")
{
}

std::string FileKeychain::filePathForService(std::string_view service) const
{
    return m_folder + "/" + base::safeFileName(service) + std::string(kFileExtension);
}

Expected<std::optional<std::string>> FileKeychain::get(std::string_view service, std::string_view account)
{
    KIV_TRY(checkName("service", service));
    KIV_TRY(checkName("account", account));
    // Every change replaces the file whole (or removes it), so a read needs
    // no lock against one: it finds the old file or the new.
    const auto path = filePathForService(service);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::optional<std::string>();
    if (auto secret = readBefore(path, status, account))
        return std::move(*secret);
    return readAndKeep(path, status, account);
}

namespace {

bool sameTime(const timespec& kept, const timespec& now)
{
    return kept.tv_sec == now.tv_sec && kept.tv_nsec == now.tv_nsec;
}

} // namespace

std::optional<std::optional<std::string>> FileKeychain::readBefore(const std::string& path, const struct stat& status,
    std::string_view account) const
{
    std::shared_lock lock(m_readMutex);
    auto found = m_read.find(path);
    if (found == m_read.end())
        return std::nullopt;
    const auto& read = found->second;
    if (read.device != status.st_dev || read.inode != status.st_ino || read.size != status.st_size
        || !sameTime(read.modified, status.st_mtim) || !sameTime(read.changed, status.st_ctim))
        return std::nullopt;
    auto secret = read.secrets.find(account);
    if (secret == read.secrets.end())
        return std::optional<std::optional<std::string>>(std::optional<std::string>());
    return std::optional<std::optional<std::string>>(secret->second);
}

Expected<std::optional<std::string>> FileKeychain::readAndKeep(const std::string& path, const struct stat& status, std::string_view account)
{
    std::unique_lock lock(m_readMutex);
    m_read.erase(path);
    // Kept under the identity seen before the read: should the file change
    // in between, the next read finds another and reads again.
    auto entries = KIV_TRY(readEntries(path));
    ReadFile read { status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, {} };
    for (const auto& [name, value] : entries.items()) {
        if (value.is_string())
            read.secrets.emplace(name, value.get<std::string>());
    }
    auto secret = read.secrets.find(account);
    std::optional<std::string> answer;
    if (secret != read.secrets.end())
        answer = secret->second;
    m_read.emplace(path, std::move(read));
    return answer;
}

// A file this keychain replaced may have come back with the identity of the
// one read before (a reused inode, the same size, within one tick of the file
// system's clock): what was kept of it goes.
void FileKeychain::forget(const std::string& path)
{
    std::unique_lock lock(m_readMutex);
    m_read.erase(path);
}

static Expected<void> writeEntries(const std::string& folder, const std::string& path, const nlohmann::json& entries)
{
    KIV_TRY(base::createDirectories(folder, kFolderMode));
    // The folder may predate us with a wider mode; secrets need it private.
    if (::chmod(folder.c_str(), kFolderMode) != 0)
        return std::unexpected(systemError("chmod", folder));
    auto text = json::checkedDump(entries, json::Layout::pretty);
    if (!text)
        return fail("The secret was not stored: a keychain account name or secret is not valid UTF-8.");
    return base::writeFileAtomically(path, *text + "\n", kFileMode);
}

Expected<void> FileKeychain::set(std::string_view service, std::string_view account, std::string_view secret)
{
    KIV_TRY(checkName("service", service));
    KIV_TRY(checkName("account", account));
    std::lock_guard lock(m_mutex);
    auto path = filePathForService(service);
    auto entries = KIV_TRY(readEntries(path));
    entries[std::string(account)] = std::string(secret);
    auto written = writeEntries(m_folder, path, entries);
    forget(path);
    return written;
}

Expected<void> FileKeychain::remove(std::string_view service, std::string_view account)
{
    KIV_TRY(checkName("service", service));
    KIV_TRY(checkName("account", account));
    std::lock_guard lock(m_mutex);
    auto path = filePathForService(service);
    auto entries = KIV_TRY(readEntries(path));
    if (entries.erase(std::string(account)) == 0)
        return {};
    forget(path);
    if (entries.empty()) {
        if (::unlink(path.c_str()) != 0)
            return std::unexpected(systemError("unlink", path));
        return {};
    }
    auto written = writeEntries(m_folder, path, entries);
    forget(path);
    return written;
}

} // namespace kiv::keychain
