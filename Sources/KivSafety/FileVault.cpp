/*
 * Holds files for a limited time in a private folder and hands them out against a token tied to
 * the entry's id and expiry. The index lives only in memory, so initialize empties the folder of
 * files no entry describes and then starts a thread that removes expired entries at intervals.
 * store checks type, size, lifetime and free space, writes the bytes under a random id and records
 * the entry; retrieve checks expiry and token before reading them back. Methods ending in Locked
 * expect the caller to hold the mutex, which guards the entries, the byte total and the cached
 * token key.
 */
#include "KivSafety/FileVault.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/Uuid.h"
#include "KivCrypto/Encoding.h"
#include "KivCrypto/KeyDerivation.h"
#include "KivText/Text.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <sys/stat.h>

namespace kiv::safety {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kKeyLength = 32;
constexpr int kPbkdf2Iterations = 100'000;
// Lifetimes beyond a century are refused rather than overflowing the clock.
constexpr double kLongestLifetime = 100.0 * 365 * 86'400;

// Checked before the allowed lists, so these types stay refused even if an allowed entry or prefix
// is later widened to cover them.
constexpr std::string_view kBlockedTypes[] = { "application/x-executable", "application/x-mach-binary", "application/x-elf",
    "application/x-dosexec", "application/x-sharedlib", "application/x-mach-o-executable",
    "application/vnd.microsoft.portable-executable" };
constexpr std::string_view kAllowedTypes[] = { "application/json", "application/pdf", "application/zip", "application/gzip",
    "application/x-tar", "application/xml", "application/xhtml+xml", "application/octet-stream", "application/javascript",
    "application/typescript", "application/wasm", "application/rtf",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation", "application/msword",
    "application/vnd.ms-excel", "application/vnd.ms-powerpoint" };
constexpr std::string_view kAllowedPrefixes[] = { "image/", "audio/", "video/", "text/", "font/" };

bool contains(std::span<const std::string_view> list, std::string_view value)
{
    return std::ranges::find(list, value) != list.end();
}

// Unknown types are refused. Case and surrounding blanks do not matter, so " Image/PNG" passes
// through the "image/" prefix. The allowed list needs an exact match: "application/json" passes,
// but the same type followed by "; charset=utf-8" does not.
bool isAllowedMimeType(std::string_view mimeType)
{
    const std::string type = text::asciiLowercased(text::trimmed(mimeType, text::kSpacesAndTabs));
    if (contains(kBlockedTypes, type))
        return false;
    if (contains(kAllowedTypes, type))
        return true;
    return std::ranges::any_of(kAllowedPrefixes, [&](std::string_view prefix) { return type.starts_with(prefix); });
}

// Trailing slashes go first, so "a/b/" gives "b" rather than an empty name. A lone "/" is returned
// as it is.
std::string lastPathComponent(std::string_view name)
{
    while (name.size() > 1 && name.back() == '/')
        name.remove_suffix(1);
    if (std::size_t slash = name.rfind('/'); slash != std::string_view::npos && name.size() > 1)
        name.remove_prefix(slash + 1);
    return std::string(name);
}

// Letters, marks and digits of any script, ".", "_", "-" and spaces stay.
std::string sanitizedFileName(std::string_view name)
{
    const std::string component = lastPathComponent(name);
    std::string kept;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(component.data());
    const auto length = static_cast<std::int32_t>(component.size());
    for (std::int32_t index = 0; index < length;) {
        const std::int32_t start = index;
        UChar32 c = 0;
        // Moves index past one whole character and sets c negative for malformed UTF-8, which is
        // then dropped. Copying the bytes from start to index keeps a multi-byte character in one
        // piece.
        U8_NEXT(bytes, index, length, c);
        if (c < 0)
            continue;
        const bool wordCharacter = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
        if (wordCharacter || c == '.' || c == '_' || c == '-' || c == ' ')
            kept.append(component, static_cast<std::size_t>(start), static_cast<std::size_t>(index - start));
    }
    return kept;
}

// Drops the fraction of a second. Store and retrieve both sign the same expiresAt through this
// function, so the token comes out the same each time.
std::int64_t wholeSecondsSince1970(time::TimePoint moment)
{
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// A new file with owner-only access. The files live only as long as their
// entries, so they are not flushed to disk; O_EXCL and O_NOFOLLOW keep the
// write from landing anywhere but a fresh file at that path.
bool writeNewPrivateFile(const std::string& path, std::string_view data)
{
    base::FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return false;
    // write may accept fewer bytes than offered, so the loop goes on from where the last call
    // stopped.
    for (std::size_t written = 0; written < data.size();) {
        const ssize_t count = ::write(file.get(), data.data() + written, data.size() - written);
        // On failure the partial file is removed. O_EXCL ensures that this call created it, so the
        // unlink does not hit a file that was there before.
        if (count <= 0) {
            ::unlink(path.c_str());
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Takes whole directory trees as well as files. The error_code overload reports filesystem
// failures without throwing, and they are ignored here.
void removeQuietly(const std::string& path)
{
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

} // namespace

FileVault::FileVault(Configuration configuration, LogFunction log, Clock now)
    : m_configuration(std::move(configuration))
    , m_log(std::move(log))
    , m_now(std::move(now))
{
}

// The cleanup thread works on this object through its this pointer, so it must have ended before
// the members are destroyed. Stored files stay on disk until the next initialize on the same
// folder.
FileVault::~FileVault() { stopCleanupLoop(); }

// The callback may be empty. Many calls come while m_mutex is held, so a callback must not call
// back into a vault method that takes it.
void FileVault::log(LogLevel level, const std::string& message) const
{
    if (m_log)
        m_log(level, message);
}

// Call this before storing anything: it deletes all it finds in the vault folder, including files
// of entries already recorded, so that folder must belong to the vault alone. The chmod gives a
// folder that existed beforehand owner-only access too.
void FileVault::initialize()
{
    const std::string& folder = m_configuration.vaultDirectory;
    (void)base::createDirectories(folder, 0700);
    ::chmod(folder.c_str(), 0700);

    std::error_code listing;
    // Paths are collected first and deleted afterwards, so the directory does not change under the
    // iterator. If the listing fails, nothing is deleted.
    std::vector<std::string> leftovers;
    for (fs::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing))
        leftovers.push_back(it->path().string());
    if (!listing && !leftovers.empty()) {
        for (const std::string& path : leftovers)
            removeQuietly(path);
        log(LogLevel::info, "filevault.recovered cleaned=" + std::to_string(leftovers.size()));
    }

    // Ends the thread of an earlier initialize, so at most one cleanup loop runs for this vault.
    stopCleanupLoop();
    m_cleanupThread = std::jthread([this](std::stop_token stop) { runCleanupLoop(stop); });
    log(LogLevel::info, "filevault.initialized path=" + folder);
}

void FileVault::runCleanupLoop(std::stop_token stop)
{
    // A NaN or infinite interval cannot be converted to clock ticks, so it counts as 0, as does a
    // negative one.
    const double interval = std::isfinite(m_configuration.cleanupInterval) ? std::max(0.0, m_configuration.cleanupInterval) : 0.0;
    const auto pause = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(interval));
    std::mutex waitMutex;
    while (!stop.stop_requested()) {
        std::unique_lock lock(waitMutex);
        // The predicate is always false, so the wait ends only when the pause is over or a stop is
        // requested, and stray wake-ups are absorbed. waitMutex protects no data; the condition
        // variable just needs a lock to wait on.
        m_wake.wait_for(lock, stop, pause, [] { return false; });
        // The wait ends the same way for a timeout and a stop, so this check prevents one more
        // cleanup after a stop request.
        if (stop.stop_requested())
            return;
        cleanup();
    }
}

// Must not be called with m_mutex held: the thread may be waiting for that mutex in cleanup(), and
// the join would then never return.
void FileVault::stopCleanupLoop()
{
    if (!m_cleanupThread.joinable())
        return;
    m_cleanupThread.request_stop();
    m_cleanupThread.join();
    m_cleanupThread = {};
}

// Stops the thread before taking the mutex, for the reason given at stopCleanupLoop. Only expired
// entries are removed; the others keep their files and are counted as remaining.
void FileVault::shutdown()
{
    stopCleanupLoop();
    std::lock_guard lock(m_mutex);
    cleanupLocked();
    log(LogLevel::info, "filevault.shutdown remaining=" + std::to_string(m_entries.size()));
}

// Adds only the reading of the source, which is left in place. Type, size and lifetime are judged
// by store.
std::optional<FileVault::VaultEntry> FileVault::storeFile(const std::string& sourceFilePath, std::string_view originalName,
    std::string_view mimeType, std::optional<double> expiresIn)
{
    if (!base::fileExists(sourceFilePath)) {
        log(LogLevel::error, "filevault.source_missing path=" + sourceFilePath);
        return std::nullopt;
    }
    Expected<std::string> contents = base::readFile(sourceFilePath);
    if (!contents) {
        log(LogLevel::error, "filevault.source_unreadable path=" + sourceFilePath);
        return std::nullopt;
    }
    return store(*contents, originalName, mimeType, expiresIn);
}

std::optional<FileVault::VaultEntry> FileVault::store(std::string_view data, std::string_view originalName,
    std::string_view mimeType, std::optional<double> expiresIn)
{
    const auto byteCount = static_cast<std::int64_t>(data.size());
    if (!isAllowedMimeType(mimeType)) {
        log(LogLevel::error, "filevault.mime_blocked type=" + std::string(mimeType) + " name=" + std::string(originalName));
        return std::nullopt;
    }
    if (byteCount > m_configuration.maxFileSize) {
        log(LogLevel::error, "filevault.too_large bytes=" + std::to_string(byteCount) + " max=" + std::to_string(m_configuration.maxFileSize));
        return std::nullopt;
    }
    const double lifetime = expiresIn.value_or(m_configuration.defaultExpiration);
    // NaN and infinity are refused because they cannot become a clock duration. A negative
    // lifetime is accepted and gives an entry that has already expired, which the next cleanup or
    // retrieve removes.
    if (!std::isfinite(lifetime) || std::abs(lifetime) > kLongestLifetime) {
        log(LogLevel::error, "filevault.bad_lifetime name=" + std::string(originalName));
        return std::nullopt;
    }

    std::lock_guard lock(m_mutex);
    // Expired files make room first. With a maximum of 100 bytes, 90 held and 30 of those expired,
    // an incoming 20 fits because 60 + 20 is 80. Filling the vault to exactly its maximum is
    // allowed.
    cleanupLocked();
    if (m_totalBytes + byteCount > m_configuration.maxVaultSize) {
        log(LogLevel::error, "filevault.full bytes=" + std::to_string(m_totalBytes) + " incoming=" + std::to_string(byteCount)
                + " max=" + std::to_string(m_configuration.maxVaultSize));
        return std::nullopt;
    }

    VaultEntry entry;
    entry.id = Uuid::random().text();
    entry.createdAt = m_now();
    entry.expiresAt = entry.createdAt + std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(lifetime));
    // Made before the file is written, so a missing key leaves nothing on disk to undo.
    std::optional<std::string> token = accessTokenLocked(entry.id, entry.expiresAt);
    if (!token) {
        log(LogLevel::error, "filevault.key_unavailable name=" + std::string(originalName));
        return std::nullopt;
    }
    entry.accessToken = std::move(*token);
    // The path is built from the random id alone, so the caller's file name has no influence on
    // where the bytes land.
    entry.storagePath = (fs::path(m_configuration.vaultDirectory) / entry.id).string();
    if (!writeNewPrivateFile(entry.storagePath, data)) {
        log(LogLevel::error, "filevault.write_failed path=" + entry.storagePath);
        return std::nullopt;
    }
    ::chmod(entry.storagePath.c_str(), 0600);
    entry.originalName = sanitizedFileName(originalName);
    entry.mimeType = std::string(mimeType);
    entry.sizeBytes = byteCount;
    // Recorded only after the write has succeeded, so a failed store changes neither the index nor
    // the byte total.
    m_entries[entry.id] = entry;
    m_totalBytes += byteCount;
    log(LogLevel::info, "filevault.stored name=" + std::string(originalName) + " bytes=" + std::to_string(byteCount)
            + " ttl=" + std::to_string(static_cast<std::int64_t>(lifetime)) + "s");
    return entry;
}

std::optional<std::pair<std::string, FileVault::VaultEntry>> FileVault::retrieve(const std::string& id, std::string_view token)
{
    // Held while the file is read too, so a cleanup cannot delete it between the checks and the
    // read.
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(id);
    if (found == m_entries.end()) {
        log(LogLevel::warn, "filevault.retrieve_miss id=" + text::shortID(id));
        return std::nullopt;
    }
    // A copy, because removeEntryLocked erases the map's own entry, and because the copy is
    // returned to the caller.
    const VaultEntry entry = found->second;
    // The moment of expiry itself counts as expired, matching the test in cleanupLocked. This
    // comes before the token check, so an expired entry is removed whatever token was sent.
    if (m_now() >= entry.expiresAt) {
        log(LogLevel::warn, "filevault.retrieve_expired id=" + text::shortID(id));
        removeEntryLocked(id);
        return std::nullopt;
    }
    std::optional<std::string> expected = accessTokenLocked(entry.id, entry.expiresAt);
    // The comparison takes no shortcut at the first differing character, so its duration does not
    // tell how much of a token was right. A wrong token leaves the entry in place.
    if (!expected || !crypto::constantTimeEquals(*expected, token)) {
        log(LogLevel::warn, "filevault.retrieve_bad_token id=" + text::shortID(id));
        return std::nullopt;
    }
    Expected<std::string> bytes = base::readFile(entry.storagePath);
    if (!bytes) {
        log(LogLevel::error, "filevault.retrieve_file_missing path=" + entry.storagePath);
        // Without its file the entry is useless, so it goes, and its size is taken off the total.
        removeEntryLocked(id);
        return std::nullopt;
    }
    return std::pair { std::move(*bytes), entry };
}

// One trailing slash is dropped from the base, so "host" and "host/" give the same result. A UUID
// and a hex token need no percent-encoding.
std::string FileVault::downloadURL(const VaultEntry& entry, std::string_view baseURL)
{
    if (baseURL.ends_with('/'))
        baseURL.remove_suffix(1);
    return std::string(baseURL) + "/v1/files/" + entry.id + "?token=" + entry.accessToken;
}

void FileVault::cleanup()
{
    std::lock_guard lock(m_mutex);
    cleanupLocked();
}

void FileVault::cleanupLocked()
{
    const time::TimePoint now = m_now();
    // Ids are gathered first because removeEntryLocked erases from the map, which would invalidate
    // the loop's iterator.
    std::vector<std::string> expired;
    for (const auto& [id, entry] : m_entries)
        if (entry.expiresAt <= now)
            expired.push_back(id);
    for (const std::string& id : expired)
        removeEntryLocked(id);
    if (!expired.empty())
        log(LogLevel::info, "filevault.cleaned removed=" + std::to_string(expired.size()) + " total=" + std::to_string(m_totalBytes));
}

void FileVault::removeEntryLocked(const std::string& id)
{
    auto found = m_entries.find(id);
    if (found == m_entries.end())
        return;
    // The size and path are read before the erase destroys them. A file that is already gone is no
    // obstacle: the entry is dropped either way.
    m_totalBytes = std::max<std::int64_t>(0, m_totalBytes - found->second.sizeBytes);
    std::error_code ignored;
    fs::remove(found->second.storagePath, ignored);
    m_entries.erase(found);
}

std::map<std::string, std::int64_t> FileVault::stats()
{
    // Expired entries count here until a cleanup, store or retrieve removes them.
    std::lock_guard lock(m_mutex);
    return { { "entries", static_cast<std::int64_t>(m_entries.size()) }, { "total_bytes", m_totalBytes },
        { "max_bytes", m_configuration.maxVaultSize } };
}

// Looks up by id only, without testing expiry or token, so it can still return an entry that
// retrieve would refuse as expired.
std::optional<FileVault::VaultEntry> FileVault::entry(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(id);
    return found == m_entries.end() ? std::nullopt : std::optional(found->second);
}

// Salt from its file when it holds exactly 16 bytes, else 16 new random
// bytes written there; the key is derived once and kept for the vault's life.
// Without randomness there is no key, and storing is refused.
std::optional<std::string> FileVault::tokenKeyLocked()
{
    // Saves repeating the deliberately slow derivation for every store and retrieve.
    if (m_cachedSecret)
        return m_cachedSecret;
    std::string salt;
    // A missing, unreadable or wrongly sized salt file all lead to a new salt. If writing that
    // salt fails the key still works, because it is cached for this object; a later vault would
    // simply derive another one.
    if (Expected<std::string> stored = base::readFile(m_configuration.saltPath); stored && stored->size() == kSaltLength) {
        salt = std::move(*stored);
    } else {
        salt.resize(kSaltLength);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
            return std::nullopt;
        (void)base::writeFileAtomically(m_configuration.saltPath, salt, 0600);
    }
    std::string key(kKeyLength, '\0');
    // OpenSSL returns 1 on success. A failure caches nothing, so the next call tries again.
    if (PKCS5_PBKDF2_HMAC(m_configuration.secretSeed.data(), static_cast<int>(m_configuration.secretSeed.size()),
            reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), kPbkdf2Iterations, EVP_sha256(),
            static_cast<int>(key.size()), reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        return std::nullopt;
    m_cachedSecret = std::move(key);
    return m_cachedSecret;
}

std::optional<std::string> FileVault::accessTokenLocked(const std::string& id, time::TimePoint expiresAt)
{
    std::optional<std::string> key = tokenKeyLocked();
    if (!key)
        return std::nullopt;
    // Signs text of the form "id:1700000000", so a token fits one entry with one expiry time and
    // no other.
    return crypto::hmacSha256Hex(*key, id + ":" + std::to_string(wholeSecondsSince1970(expiresAt)));
}

std::string FileVault::mimeType(std::string_view fileName)
{
    static const std::map<std::string, std::string, std::less<>> kByExtension {
        { "png", "image/png" }, { "jpg", "image/jpeg" }, { "jpeg", "image/jpeg" }, { "gif", "image/gif" },
        { "webp", "image/webp" }, { "svg", "image/svg+xml" }, { "bmp", "image/bmp" }, { "ico", "image/x-icon" },
        { "tiff", "image/tiff" }, { "tif", "image/tiff" }, { "mp4", "video/mp4" }, { "webm", "video/webm" },
        { "mov", "video/quicktime" }, { "avi", "video/x-msvideo" }, { "mkv", "video/x-matroska" }, { "mp3", "audio/mpeg" },
        { "wav", "audio/wav" }, { "aac", "audio/aac" }, { "ogg", "audio/ogg" }, { "flac", "audio/flac" },
        { "m4a", "audio/mp4" }, { "pdf", "application/pdf" }, { "json", "application/json" }, { "xml", "application/xml" },
        { "csv", "text/csv" }, { "txt", "text/plain" }, { "md", "text/plain" }, { "markdown", "text/plain" },
        { "html", "text/html" }, { "htm", "text/html" }, { "obj", "model/obj" }, { "stl", "model/stl" },
        { "glb", "model/gltf-binary" }, { "gltf", "model/gltf+json" }, { "zip", "application/zip" },
        { "tar", "application/x-tar" }, { "gz", "application/gzip" },
    };
    const std::string component = lastPathComponent(fileName);
    const std::size_t dot = component.rfind('.');
    // A leading dot marks a hidden file, not an extension, so ".png" gets the general type. Only
    // the last extension counts: "backup.tar.GZ" is looked up as "gz".
    if (dot == std::string::npos || dot == 0)
        return "application/octet-stream";
    auto found = kByExtension.find(text::asciiLowercased(std::string_view(component).substr(dot + 1)));
    return found == kByExtension.end() ? "application/octet-stream" : found->second;
}

// The output includes the access token and the storage path, so it needs the same care as the
// token itself.
void to_json(nlohmann::json& json, const FileVault::VaultEntry& entry)
{
    json = nlohmann::json { { "id", entry.id }, { "originalName", entry.originalName }, { "storagePath", entry.storagePath },
        { "mimeType", entry.mimeType }, { "sizeBytes", entry.sizeBytes },
        { "createdAt", time::iso8601(entry.createdAt, time::Precision::milliseconds) },
        { "expiresAt", time::iso8601(entry.expiresAt, time::Precision::milliseconds) }, { "accessToken", entry.accessToken } };
}

} // namespace kiv::safety
