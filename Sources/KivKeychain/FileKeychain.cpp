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
    std::lock_guard lock(m_mutex);
    auto entries = KIV_TRY(readEntries(filePathForService(service)));
    auto it = entries.find(std::string(account));
    if (it == entries.end() || !it->is_string())
        return std::optional<std::string>();
    return std::optional<std::string>(it->get<std::string>());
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
    return writeEntries(m_folder, path, entries);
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
    if (entries.empty()) {
        if (::unlink(path.c_str()) != 0)
            return std::unexpected(systemError("unlink", path));
        return {};
    }
    return writeEntries(m_folder, path, entries);
}

} // namespace kiv::keychain
