/*
 * Keeps paired devices, the live pairing code, the linked account and pending challenges in memory
 * under m_mutex, and writes devices and account through the storage callbacks. Methods that read
 * or change devices call bootstrap first, so that stored records are in before new work touches
 * them. A device change is made under the lock; the lock is then released and saveDevices writes a
 * fresh snapshot, after which mesh observers are told. Methods ending in Locked expect the caller
 * to hold m_mutex. Codes and challenges do not pass through storage, so they last as long as the
 * manager.
 */
#include "KivPairing/PairingManager.h"

#include "KivBase/Ascii.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"
#include "KivCrypto/Encoding.h"
#include "KivPairing/PairingFiles.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kiv::pairing {

namespace {

// How many leading bytes of an id or Apple user ID the shortened log lines show.
constexpr std::size_t shortIDLength = 8;
constexpr std::size_t shortNodeIDLength = 16;
constexpr std::int64_t secondsPerDay = 86'400;

std::string prefixOf(std::string_view text, std::size_t count) { return std::string(text.substr(0, std::min(count, text.size()))); }

// The characters a URL query may carry as they are; everything else is %XX.
std::string percentEncodedForQuery(std::string_view text)
{
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?";
    std::string out;
    // Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: é turns
    // into %C3%A9, a space into %20, while a colon stays as it is. The unsigned type keeps bytes
    // above 127 from being formatted as negative numbers.
    for (unsigned char c : text) {
        if (base::isAsciiLetterOrDigit(static_cast<char>(c)) || allowed.find(static_cast<char>(c)) != std::string_view::npos)
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

} // namespace

// The callbacks hold a reference to `files`, which must outlive every manager built over them.
// They are listed by position, so their order has to follow the fields of Storage.
PairingManager::Storage PairingManager::storageOver(PairingFiles& files)
{
    return Storage {
        [&files] { return files.loadDevices(); },
        [&files](const std::vector<PairedDevice>& devices) { files.saveDevices(devices); },
        [&files] { return files.loadAccount(); },
        [&files](const UserAccount& account) { files.saveAccount(account); },
        [&files] { files.clearAccount(); },
    };
}

PairingManager::PairingManager(Options options)
    : m_options(std::move(options))
{
    // Filled in once here, so newToken and generateCode can call the source without testing it.
    if (!m_options.randomBytes)
        m_options.randomBytes = [](std::size_t count) { return base::secureRandomBytes(count); };
}

// Some callers log while holding m_mutex, among them expireCodeLocked and verifyToken. The log
// callback must therefore not call back into a method that takes that lock.
void PairingManager::log(std::string_view level, std::string_view message) const
{
    if (m_options.log)
        m_options.log(level, message);
}

// The URL-safe form of base64 lets the random bytes travel as text in headers and queries without
// further escaping.
std::string PairingManager::newToken() const { return crypto::base64UrlEncode(m_options.randomBytes(tokenBytes)); }

// Builds the record without adding it: the caller appends it to m_devices under the lock and saves
// afterwards. Expiry counts from the pairing moment; verifyToken later moves lastSeen but leaves
// expiresAt alone, and renewToken moves both.
PairedDevice PairingManager::newDevice(const std::string& name, TimePoint at) const
{
    PairedDevice device;
    device.id = Uuid::random().text();
    device.name = name;
    device.token = newToken();
    device.pairedAt = at;
    device.lastSeen = at;
    device.expiresAt = at + PairedDevice::defaultExpiryInterval;
    return device;
}

// Loads the stored records once. m_bootstrapMutex is held throughout, so a second caller waits for
// the finished load instead of seeing half of it; the load callbacks must not call a method that
// bootstraps. m_loaded is set last, so a load that throws is tried again by the next call.
void PairingManager::bootstrap()
{
    std::lock_guard once(m_bootstrapMutex);
    if (m_loaded)
        return;
    auto devices = m_options.storage.loadDevices ? m_options.storage.loadDevices() : std::vector<PairedDevice> {};
    auto account = m_options.storage.loadUserAccount ? m_options.storage.loadUserAccount() : std::nullopt;
    int purged = 0;
    {
        std::lock_guard lock(m_mutex);
        // Devices paired before the load finished stay after the loaded ones.
        devices.insert(devices.end(), m_devices.begin(), m_devices.end());
        m_devices = std::move(devices);
        // An account linked in memory before the load is newer than the stored one and stays.
        if (!m_account)
            m_account = account;
        if (!m_devices.empty())
            log("info", fmt::format("Loaded {} paired device(s)", m_devices.size()));
        // Purged in the same locked step as the merge, so no other caller sees the stale devices
        // in between.
        purged = purgeStaleDevicesLocked(staleDeviceDays);
        m_loaded = true;
    }
    // Done after the lock is released, since saveDevices takes m_mutex itself. With nothing
    // purged, the stored list is not rewritten.
    if (purged > 0) {
        saveDevices();
        log("info", fmt::format("Auto-purged {} stale device(s) on startup", purged));
    }
    if (account)
        log("info", "Loaded user account: " + account->email);
}

// Makes a new code and returns its QR text; the bare code is read through codeState. A single code
// is live at a time: a new one replaces the last, restarts its lifetime and clears the count of
// wrong tries. The TLS parts are appended when given, so without them the text carries host, port
// and code alone.
std::string PairingManager::generateCode(std::string_view host, std::uint16_t port, const std::optional<std::string>& tlsFingerprint,
    std::optional<std::uint16_t> tlsPort)
{
    std::string code;
    const auto bytes = m_options.randomBytes(codeLength);
    for (std::size_t i = 0; i < codeLength; ++i) {
        const auto byte = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
        code += codeAlphabet[byte % codeAlphabet.size()];
    }
    auto qr = fmt::format("kiv://pair?host={}&port={}&code={}", host, port, code);
    if (tlsFingerprint)
        qr += "&tlsFP=" + percentEncodedForQuery(*tlsFingerprint);
    if (tlsPort)
        qr += "&tlsPort=" + std::to_string(*tlsPort);
    {
        // All five fields change under one lock, so a reader does not get a new code beside an old
        // QR text or expiry.
        std::lock_guard lock(m_mutex);
        m_pairingCode = code;
        m_pairingActive = true;
        m_pairingCodeExpiresAt = m_options.now() + codeLifetime;
        m_qrString = qr;
        m_failedCodeAttempts = 0;
    }
    log("info", fmt::format("Pairing code generated, expires in {}s", codeLifetime.count()));
    return qr;
}

// Returns every code field to the state of no live code. Reached when a code is used, has lapsed,
// has drawn too many wrong tries, or is ended by request.
void PairingManager::expireCodeLocked()
{
    m_pairingCode.clear();
    m_pairingActive = false;
    m_pairingCodeExpiresAt.reset();
    m_qrString.clear();
    m_failedCodeAttempts = 0;
    log("info", "Code expired");
}

void PairingManager::expireCode()
{
    std::lock_guard lock(m_mutex);
    expireCodeLocked();
}

// Returns true to the one call that ends a lapsed code; the next call finds it inactive and gets
// false. The expiry moment itself counts as lapsed: a code that expires at second 400 is live at
// 399 and swept at 400.
bool PairingManager::sweepExpiredCodeLocked(TimePoint now)
{
    if (!m_pairingActive || !m_pairingCodeExpiresAt || now < *m_pairingCodeExpiresAt)
        return false;
    expireCodeLocked();
    return true;
}

bool PairingManager::sweepExpiredCode()
{
    std::lock_guard lock(m_mutex);
    return sweepExpiredCodeLocked(m_options.now());
}

// A copy of the fields as they stand, without a sweep: a lapsed code still reads as active until
// sweepExpiredCode or pair has run.
PairingManager::CodeState PairingManager::codeState()
{
    std::lock_guard lock(m_mutex);
    return { m_pairingCode, m_pairingActive, m_pairingCodeExpiresAt, m_qrString };
}

// Trades the live code for a new device and its token. The sweep, the comparison, the new record
// and the end of the code share one hold of the lock, so of two callers with the same right code
// the first pairs and the second gets notActive.
std::expected<PairingManager::Paired, PairingManager::CodeRefusal> PairingManager::pair(std::string_view code, const std::string& deviceName)
{
    bootstrap();
    Paired paired;
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_options.now();
        sweepExpiredCodeLocked(now);
        if (!m_pairingActive || m_pairingCode.empty()) {
            log("warn", "Pairing not active or code expired");
            return std::unexpected(CodeRefusal::notActive);
        }
        // The given code is uppercased and the stored one is not, so a code typed in lower case
        // matches as long as codeAlphabet holds no lower-case letters. The constant-time
        // comparison keeps the reply's timing from telling how many characters were right.
        if (!crypto::constantTimeEquals(text::asciiUppercased(code), m_pairingCode)) {
            log("warn", "Code mismatch");
            // With a limit of 3, the first two wrong codes return mismatch; the third ends the
            // code and returns attemptsExhausted, and even the right code then gets notActive
            // until a new one is generated.
            if (++m_failedCodeAttempts < maxFailedCodeAttempts)
                return std::unexpected(CodeRefusal::mismatch);
            expireCodeLocked();
            return std::unexpected(CodeRefusal::attemptsExhausted);
        }
        auto device = newDevice(deviceName, now);
        // Token and id are copied out before the record is moved into the list.
        paired = { device.token, device.id };
        m_devices.push_back(std::move(device));
        expireCodeLocked();
    }
    saveDevices();
    log("info", fmt::format("Paired '{}' \u2192 {}", deviceName, paired.deviceId));
    return paired;
}

// Adds a device without a code and without any check of its own, so deciding who may pair this way
// rests with the caller. Each call makes a new device, even under a name already in the list.
PairingManager::Paired PairingManager::autoPair(const std::string& deviceName, const std::optional<std::string>& appleUserID)
{
    bootstrap();
    Paired paired;
    {
        std::lock_guard lock(m_mutex);
        auto device = newDevice(deviceName, m_options.now());
        device.appleUserID = appleUserID;
        paired = { device.token, device.id };
        m_devices.push_back(std::move(device));
    }
    saveDevices();
    log("info", fmt::format("Auto-paired '{}' \u2192 {}", deviceName, paired.deviceId));
    return paired;
}

// Pairs a device on the strength of an account token and links that account to this manager, in
// place of any earlier one. The validator runs before m_mutex is taken, so a slow one does not
// hold up token checks.
std::expected<PairingManager::AuthPaired, PairingManager::AuthFailure> PairingManager::authPair(
    const std::string& authToken, const std::string& deviceName)
{
    bootstrap();
    if (!m_options.validateAuthToken)
        return std::unexpected(AuthFailure { AuthFailure::Kind::authValidatorNotConfigured, "Auth validator not configured" });
    auto validated = m_options.validateAuthToken(authToken);
    if (!validated) {
        // A validator that reports itself unconfigured keeps that kind; every other failure
        // becomes authValidationFailed with its text kept, so callers have two kinds to handle.
        if (validated.error().kind == AuthFailure::Kind::authValidatorNotConfigured)
            return std::unexpected(validated.error());
        return std::unexpected(AuthFailure { AuthFailure::Kind::authValidationFailed, validated.error().text });
    }
    AuthPaired paired;
    UserAccount account;
    {
        std::lock_guard lock(m_mutex);
        const auto now = m_options.now();
        auto device = newDevice(deviceName, now);
        device.userID = validated->userID;
        paired = { device.token, device.id, validated->userID, validated->email };
        m_devices.push_back(std::move(device));
        // The local copy is what gets written once the lock is gone, so storage does not read
        // m_account unguarded.
        account = UserAccount { validated->userID, validated->email, now, now };
        m_account = account;
    }
    saveDevices();
    if (m_options.storage.saveUserAccount)
        m_options.storage.saveUserAccount(account);
    log("info", fmt::format("Auth-paired '{}' for user {} \u2192 {}", deviceName, paired.email, paired.deviceId));
    return paired;
}

// The pointer leads into m_devices: it holds while m_mutex is held and the list is not resized.
// Callers copy what they need before unlocking. Null when no device has the token.
PairedDevice* PairingManager::findByTokenLocked(const std::string& token)
{
    for (auto& device : m_devices) {
        if (crypto::constantTimeEquals(device.token, token))
            return &device;
    }
    return nullptr;
}

// Finds by id, with the same limit on the pointer's life as findByTokenLocked.
PairedDevice* PairingManager::findLocked(const std::string& deviceId)
{
    auto found = std::find_if(m_devices.begin(), m_devices.end(), [&](const PairedDevice& device) { return device.id == deviceId; });
    return found == m_devices.end() ? nullptr : &*found;
}

// The check that counts as use: it refuses an unknown, expired or long idle token, and otherwise
// marks the device as seen now. lastSeen moves in memory on each success, but the list is written
// at intervals, so frequent requests do not each cost a write.
bool PairingManager::verifyToken(const std::string& token)
{
    bootstrap();
    bool write = false;
    {
        std::lock_guard lock(m_mutex);
        auto* device = token.empty() ? nullptr : findByTokenLocked(token);
        if (!device)
            return false;
        const auto now = m_options.now();
        if (device->isAbsolutelyExpired(now)) {
            log("warn", fmt::format("Token rejected \u2014 expired device '{}'", device->name));
            return false;
        }
        // Idle for exactly tokenIdleExpiry still passes. The logged days are whole ones, rounded
        // down: 129,600 seconds, a day and a half, shows as 1d.
        const auto idle = now - device->activityTime();
        if (idle > tokenIdleExpiry) {
            const auto days = std::chrono::duration_cast<std::chrono::seconds>(idle).count() / secondsPerDay;
            log("warn", fmt::format("Token rejected \u2014 idle {}d for '{}'", days, device->name));
            return false;
        }
        device->lastSeen = now;
        // With an interval of 60 seconds and a write at 1000, a check at 1059 stays in memory and
        // one at 1060 writes. A check at 900 means the clock was set back; it writes too, instead
        // of putting off writes until the clock reaches 1060 again.
        auto written = m_lastSeenWritten.find(device->id);
        if (written == m_lastSeenWritten.end() || now - written->second >= lastSeenWriteInterval || now < written->second) {
            m_lastSeenWritten[device->id] = now;
            write = true;
        }
    }
    if (write)
        saveDevices();
    return true;
}

// Unlike verifyToken, leaves lastSeen alone and does not apply the idle limit, so asking does not
// keep a device active.
bool PairingManager::isAuthorized(const std::string& token)
{
    bootstrap();
    std::lock_guard lock(m_mutex);
    const auto now = m_options.now();
    bool authorized = false;
    // Goes on after a match, so the number of comparisons does not tell where in the list the
    // token sits.
    for (const auto& device : m_devices) {
        if (crypto::constantTimeEquals(device.token, token) && !device.isAbsolutelyExpired(now))
            authorized = true;
    }
    return authorized;
}

// Names the token's device without looking at expiry or idleness; an id returned here does not
// mean verifyToken would accept the token.
std::optional<std::string> PairingManager::deviceID(const std::string& token)
{
    bootstrap();
    std::lock_guard lock(m_mutex);
    auto* device = findByTokenLocked(token);
    if (!device)
        return std::nullopt;
    return device->id;
}

// A device has one pending challenge: a new one replaces the old along with its count of failed
// attempts. Lapsed entries of all devices are dropped here, so challenges left unanswered do not
// pile up.
void PairingManager::storePendingChallenge(const std::string& deviceId, const std::string& challenge)
{
    std::lock_guard lock(m_mutex);
    const auto now = m_options.now();
    std::erase_if(m_pendingChallenges, [now](const auto& entry) { return entry.second.expiry <= now; });
    m_pendingChallenges[deviceId] = PendingChallenge { challenge, now + challengeLifetime };
}

// Hands the challenge out once. It is erased even when it has lapsed, and a second call gets
// nothing.
std::optional<std::string> PairingManager::consumePendingChallenge(const std::string& deviceId)
{
    std::lock_guard lock(m_mutex);
    auto found = m_pendingChallenges.find(deviceId);
    if (found == m_pendingChallenges.end())
        return std::nullopt;
    auto pending = std::move(found->second);
    m_pendingChallenges.erase(found);
    if (pending.expiry > m_options.now())
        return pending.challenge;
    return std::nullopt;
}

// Unlike consumePendingChallenge, keeps the challenge through a wrong answer so that it can be
// tried again. Expiry is judged before `verifies` runs.
PairingManager::ChallengeAnswer PairingManager::answerPendingChallenge(
    const std::string& deviceId, const std::function<bool(const std::string& challenge)>& verifies)
{
    std::string challenge;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_pendingChallenges.find(deviceId);
        if (found == m_pendingChallenges.end())
            return ChallengeAnswer::none;
        if (found->second.expiry <= m_options.now()) {
            m_pendingChallenges.erase(found);
            return ChallengeAnswer::none;
        }
        challenge = found->second.challenge;
    }
    // Runs without the lock, so a slow check does not block the manager. The entry may change
    // meanwhile, which is why it is looked up anew below instead of reusing the first iterator.
    const bool verified = verifies(challenge);
    std::lock_guard lock(m_mutex);
    auto found = m_pendingChallenges.find(deviceId);
    // Another answer used it up, or a new challenge replaced it, meanwhile.
    if (found == m_pendingChallenges.end() || found->second.challenge != challenge)
        return ChallengeAnswer::none;
    if (verified) {
        m_pendingChallenges.erase(found);
        return ChallengeAnswer::accepted;
    }
    // With a limit of 3, the third wrong answer removes the challenge but is still told refused; a
    // fourth gets none.
    if (++found->second.failedAttempts >= maxChallengeAttempts)
        m_pendingChallenges.erase(found);
    return ChallengeAnswer::refused;
}

std::vector<PairedDevice> PairingManager::listDevices()
{
    bootstrap();
    std::lock_guard lock(m_mutex);
    return m_devices;
}

void PairingManager::observeMeshBindings(MeshBindingObserver observer)
{
    std::lock_guard lock(m_observerMutex);
    m_meshBindingObserver = std::move(observer);
}

// Calls a copy of the observer with no lock held, so it may call back into the manager or set
// another observer. One replaced during a round still hears the rest of that round. Changes are
// told in list order, which puts the removal of an old node before the binding of a new one.
void PairingManager::tellMeshBindings(const std::vector<MeshBindingChange>& changes)
{
    if (changes.empty())
        return;
    MeshBindingObserver observer;
    {
        std::lock_guard lock(m_observerMutex);
        observer = m_meshBindingObserver;
    }
    if (!observer)
        return;
    for (const auto& change : changes)
        observer(change);
}

// Devices without a node ID yield no change. The ID is lowercased because a stored record may
// carry it in another case than setMeshNodeID uses.
void PairingManager::noteRemovedNodes(const std::vector<PairedDevice>& removed, std::vector<MeshBindingChange>& changes)
{
    for (const auto& device : removed) {
        if (device.meshNodeID && !device.meshNodeID->empty())
            changes.push_back({ MeshBindingChange::Kind::removed, device.id, text::asciiLowercased(*device.meshNodeID), device.name });
    }
}

bool PairingManager::unpair(const std::string& deviceId)
{
    bootstrap();
    std::vector<PairedDevice> removed;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_devices, [&](PairedDevice& device) {
            if (device.id != deviceId)
                return false;
            // Copied before it is erased, since the notice to the mesh observer needs the device's
            // name and node ID.
            removed.push_back(device);
            return true;
        });
        // Without this, the write times of removed devices would stay in the map for good.
        if (!removed.empty())
            m_lastSeenWritten.erase(deviceId);
    }
    // An id no device has is the caller's text: nothing is written or logged.
    if (removed.empty())
        return false;
    saveDevices();
    log("info", "Removed device " + deviceId);
    std::vector<MeshBindingChange> changes;
    noteRemovedNodes(removed, changes);
    tellMeshBindings(changes);
    return !removed.empty();
}

// The first binding stays: false means either an unknown device or one already bound. Test and
// assignment share one lock, so two callers cannot both bind.
bool PairingManager::bindAppleUserIDIfMissing(const std::string& deviceId, const std::string& appleUserID)
{
    bootstrap();
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(deviceId);
        if (!device || device->appleUserID)
            return false;
        device->appleUserID = appleUserID;
    }
    saveDevices();
    log("info", fmt::format("Bound Apple user {}\u2026 to device {}\u2026", prefixOf(appleUserID, shortIDLength), prefixOf(deviceId, shortIDLength)));
    return true;
}

// Gives the device a new token under the same id. The old token stops matching as soon as the new
// one is in memory, before the save, and both the idle and the absolute limits start over. An
// unknown id changes nothing.
std::optional<std::string> PairingManager::renewToken(const std::string& deviceId)
{
    bootstrap();
    std::string token = newToken();
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(deviceId);
        if (!device)
            return std::nullopt;
        device->token = token;
        device->lastSeen = m_options.now();
        device->expiresAt = m_options.now() + PairedDevice::defaultExpiryInterval;
    }
    saveDevices();
    log("info", fmt::format("Renewed the token of device {}\u2026", prefixOf(deviceId, shortIDLength)));
    return token;
}

// Removes a device when it is older than the cutoff and another of the same name is the more
// recent. With 30 days, of two devices named Phone last active 40 and 90 days ago the second goes;
// a lone Tablet idle for 200 days stays.
int PairingManager::purgeStaleDevicesLocked(int olderThanDays)
{
    const auto cutoff = m_options.now() - std::chrono::seconds(static_cast<std::int64_t>(olderThanDays) * secondsPerDay);
    std::map<std::string, std::size_t> latestByName;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        auto [kept, inserted] = latestByName.try_emplace(m_devices[i].name, i);
        // Strictly later wins, so of two equally recent devices the one earlier in the list is
        // kept.
        if (!inserted && m_devices[i].activityTime() > m_devices[kept->second].activityTime())
            kept->second = i;
    }
    std::vector<PairedDevice> remaining;
    int removed = 0;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        const bool latest = latestByName[m_devices[i].name] == i;
        if (!latest && m_devices[i].activityTime() < cutoff) {
            ++removed;
            continue;
        }
        // Moving is possible because the latest indices are settled by the first pass, and this
        // pass reads each record before moving it.
        remaining.push_back(std::move(m_devices[i]));
    }
    m_devices = std::move(remaining);
    return removed;
}

// Unlinks the account; the devices and their tokens go as well when wipeData is set, and otherwise
// keep working.
void PairingManager::unpairUser(bool wipeData)
{
    bootstrap();
    {
        std::lock_guard lock(m_mutex);
        m_account.reset();
    }
    if (m_options.storage.clearUserAccount)
        m_options.storage.clearUserAccount();
    log("info", "User account unlinked from this Base");
    if (!wipeData)
        return;
    std::vector<PairedDevice> removed;
    {
        std::lock_guard lock(m_mutex);
        // Takes the whole list out in one step: saveDevices then writes an empty list, while the
        // removed records remain at hand for the mesh notices.
        removed = std::exchange(m_devices, {});
        m_lastSeenWritten.clear();
    }
    saveDevices();
    log("info", "All paired devices removed (wipe_data)");
    std::vector<MeshBindingChange> changes;
    noteRemovedNodes(removed, changes);
    tellMeshBindings(changes);
}

// Replaces any earlier key. An unknown id is ignored without a word to the caller.
void PairingManager::storeDevicePublicKey(const std::string& deviceId, const std::string& publicKey)
{
    bootstrap();
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(deviceId);
        if (!device)
            return;
        device->publicKey = publicKey;
    }
    saveDevices();
    log("info", "Public key stored for device " + prefixOf(deviceId, shortIDLength));
}

// Keeps a node ID bound to at most one device, whatever its letter case. The search for another
// holder and the assignment share one lock, so two devices cannot claim the same ID at once.
bool PairingManager::setMeshNodeID(const std::string& deviceId, const std::string& meshNodeID)
{
    bootstrap();
    const auto lowered = text::asciiLowercased(meshNodeID);
    std::vector<MeshBindingChange> changes;
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(deviceId);
        if (!device)
            return false;
        const bool takenByAnother = std::any_of(m_devices.begin(), m_devices.end(), [&](const PairedDevice& other) {
            return other.id != deviceId && other.meshNodeID && text::asciiLowercased(*other.meshNodeID) == lowered;
        });
        if (takenByAnother) {
            log("warn", fmt::format("Refused mesh node ID {}\u2026 for device {}\u2026: bound to another device",
                            prefixOf(meshNodeID, shortNodeIDLength), prefixOf(deviceId, shortIDLength)));
            return false;
        }
        // Has to come before the assignment, while the old ID is still there. Going from AB12 to
        // cd34 tells removed ab12, then bound cd34; setting ab12 over AB12 tells bound alone.
        if (device->meshNodeID && !device->meshNodeID->empty() && text::asciiLowercased(*device->meshNodeID) != lowered)
            changes.push_back({ MeshBindingChange::Kind::removed, device->id, text::asciiLowercased(*device->meshNodeID), device->name });
        device->meshNodeID = lowered;
        changes.push_back({ MeshBindingChange::Kind::bound, device->id, lowered, device->name });
    }
    saveDevices();
    log("info", fmt::format("Mesh node ID stored for device {}: {}\u2026", prefixOf(deviceId, shortIDLength), prefixOf(meshNodeID, shortNodeIDLength)));
    tellMeshBindings(changes);
    return true;
}

// Returns a copy, so it stays valid after the lock is gone but does not follow later changes.
std::optional<PairedDevice> PairingManager::deviceForMeshNodeID(const std::string& meshNodeID)
{
    bootstrap();
    const auto lowered = text::asciiLowercased(meshNodeID);
    std::lock_guard lock(m_mutex);
    for (const auto& device : m_devices) {
        if (device.meshNodeID && text::asciiLowercased(*device.meshNodeID) == lowered)
            return device;
    }
    return std::nullopt;
}

// An unset argument leaves the stored value as it is, so a caller can send one part alone. A set
// but empty relay list does replace the old one, leaving zero endpoints.
bool PairingManager::setMeshInviteMetadata(const std::string& deviceId, const std::optional<std::string>& keyAgreementPublicKeyHex,
    const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort)
{
    bootstrap();
    std::size_t relayCount = 0;
    bool hasTailscale = false;
    {
        std::lock_guard lock(m_mutex);
        auto* device = findLocked(deviceId);
        if (!device)
            return false;
        if (keyAgreementPublicKeyHex)
            device->meshKeyAgreementPublicKeyHex = text::asciiLowercased(*keyAgreementPublicKeyHex);
        if (relayEndpoints)
            device->relayEndpoints = relayEndpoints;
        if (tailscaleHostPort)
            device->tailscaleHostPort = tailscaleHostPort;
        // Read from the record after the merge: the log line tells what the device now has, not
        // what this call brought.
        relayCount = device->relayEndpoints ? device->relayEndpoints->size() : 0;
        hasTailscale = device->tailscaleHostPort.has_value();
    }
    saveDevices();
    log("info", fmt::format("Mesh invite metadata stored for device {} (relay_endpoints={}, tailscale={})", prefixOf(deviceId, shortIDLength),
                    relayCount, hasTailscale));
    return true;
}

std::optional<UserAccount> PairingManager::currentUserAccount()
{
    bootstrap();
    std::lock_guard lock(m_mutex);
    return m_account;
}

// Takes m_saveMutex and then m_mutex, so it must be called with m_mutex released. Holding
// m_saveMutex over both snapshot and write keeps saves in order: otherwise a thread with a
// snapshot of one device could write after another had written two, and the second would be lost
// from storage. m_mutex is free during the write, so slow storage does not block token checks.
void PairingManager::saveDevices()
{
    if (!m_options.storage.saveDevices)
        return;
    std::lock_guard saving(m_saveMutex);
    std::vector<PairedDevice> snapshot;
    {
        std::lock_guard lock(m_mutex);
        snapshot = m_devices;
    }
    m_options.storage.saveDevices(snapshot);
}

} // namespace kiv::pairing
