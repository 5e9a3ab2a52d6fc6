/*
 * Stores the paired devices, account and owner as JSON text through the sealed store, each save
 * writing the whole document. Reads pass through parsed, which turns missing bytes and broken JSON
 * alike into nothing. The devices file gets extra care: loadDevices sets an unreadable one aside,
 * so it has to run before the first saveDevices for the old contents to be kept. m_mutex guards
 * only that step, not the reads and writes.
 */
#include "KivPairing/PairingFiles.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"

#include <fmt/format.h>

namespace kiv::pairing {

namespace {

constexpr mode_t pairingFolderMode = 0700;
constexpr mode_t corruptCopyMode = 0600;

std::optional<nlohmann::json> parsed(const std::optional<std::string>& bytes)
{
    if (!bytes)
        return std::nullopt;
    auto value = json::parse(*bytes);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

} // namespace

PairingFiles::PairingFiles(std::string directory, KeychainSealedStore& sealed, PairingLog log, std::function<TimePoint()> now)
    : m_directory(std::move(directory))
    , m_sealed(sealed)
    , m_log(std::move(log))
    , m_now(std::move(now))
{
    (void)base::createDirectories(m_directory, pairingFolderMode);
}

void PairingFiles::keepUnreadableCopy(const std::string& path)
{
    // Reads the file directly, not through the sealed store, so the copy holds the bytes just as
    // they lie on disk.
    auto raw = base::readRegularFile(path);
    if (!raw)
        return;
    auto copy = path + ".corrupt-" + time::fileNameStamp(m_now());
    if (auto written = base::writeNewFile(copy, *raw, corruptCopyMode); written)
        m_log("warn", fmt::format("Unreadable device file kept as {}", *written));
}

std::vector<PairedDevice> PairingFiles::loadDevices()
{
    const auto path = devicesPath();
    // A missing file is the normal first start and is settled here, before an empty result can
    // mean a damaged file.
    if (!base::fileExists(path))
        return {};
    auto document = parsed(m_sealed.read(path));
    std::vector<PairedDevice> devices;
    bool anyRow = false;
    if (document && document->is_array()) {
        for (const auto& row : *document) {
            anyRow = true;
            if (auto device = pairedDeviceFromJSON(row)) {
                devices.push_back(std::move(*device));
                continue;
            }
            // The row has already failed to decode, so its id is dug out with a type test at each
            // step; "?" stands for a row without a text id.
            auto id = row.is_object() && row.contains("id") && row["id"].is_string() ? row["id"].get<std::string>() : std::string("?");
            m_log("warn", fmt::format("Skipped a paired device that does not decode (id {})", id));
        }
    }
    // An empty array is a valid list and makes no copy. Two rows that both fail do; one good row
    // among three does not.
    const bool nothingDecoded = !document || !document->is_array() || (anyRow && devices.empty());
    if (nothingDecoded) {
        std::lock_guard lock(m_mutex);
        // Testing and setting the flag under the lock lets two loads at once make one copy between
        // them.
        if (!m_devicesSetAside) {
            keepUnreadableCopy(path);
            m_devicesSetAside = true;
        }
    }
    return devices;
}

void PairingFiles::saveDevices(const std::vector<PairedDevice>& devices)
{
    auto array = nlohmann::json::array();
    for (const auto& device : devices)
        array.push_back(toJSON(device));
    (void)m_sealed.write(json::dump(array), devicesPath());
}

std::optional<UserAccount> PairingFiles::loadAccount()
{
    auto document = parsed(m_sealed.read(accountPath()));
    if (!document)
        return std::nullopt;
    return userAccountFromJSON(*document);
}

void PairingFiles::saveAccount(const UserAccount& account) { (void)m_sealed.write(json::dump(toJSON(account)), accountPath()); }

void PairingFiles::clearAccount() { m_sealed.remove(accountPath()); }

std::optional<std::string> PairingFiles::ownerAppleUserID()
{
    auto document = parsed(m_sealed.read(ownerPath()));
    if (!document || !document->is_object())
        return std::nullopt;
    auto owner = document->find("appleUserID");
    // An owner file of another shape reads as no owner bound.
    if (owner == document->end() || !owner->is_string())
        return std::nullopt;
    return owner->get<std::string>();
}

void PairingFiles::setOwner(const std::string& appleUserID)
{
    // "boundAt" is only written here; ownerAppleUserID reads the id alone.
    nlohmann::json owner { { "appleUserID", appleUserID }, { "boundAt", pairingDateText(m_now()) } };
    (void)m_sealed.write(json::dump(owner), ownerPath());
}

void PairingFiles::clearOwner() { m_sealed.remove(ownerPath()); }

} // namespace kiv::pairing
