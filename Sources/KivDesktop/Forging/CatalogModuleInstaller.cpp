#include "KivDesktop/Forging/CatalogModuleInstaller.h"

#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"
#include "KivBase/FileHash.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Time.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivHttp/CurlUrl.h"
#include "KivHttp/HttpClient.h"
#include "KivText/Text.h"
#include "KivText/Unicode.h"

#include <archive.h>
#include <archive_entry.h>
#include <unicode/uchar.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace kiv::desktop::forging {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxRedirects = 5;
constexpr std::size_t kMaxManifestBytes = 1024 * 1024;

struct ArchiveDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
using Archive = std::unique_ptr<archive, ArchiveDeleter>;

std::string lowercasedHex(std::string_view text) { return text::asciiLowercased(text); }

bool isSha256Hex(std::string_view text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::optional<std::string> schemeOf(const std::string& url)
{
    http::CurlUrl parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto scheme = http::curlUrlPart(parsed.get(), CURLUPART_SCHEME);
    return scheme ? std::optional(text::asciiLowercased(*scheme)) : std::nullopt;
}

std::optional<std::string> resolved(const std::string& base, const std::string& location)
{
    http::CurlUrl url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return http::curlUrlPart(url.get(), CURLUPART_URL);
}

// An entry may only name a file or folder inside the install root: no
// absolute path, no "..", no link of either kind and no device.
bool isSafeEntry(archive_entry* entry, std::string_view name)
{
    if (name.empty() || name.front() == '/' || archive_entry_symlink(entry) || archive_entry_hardlink(entry))
        return false;
    auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return false;
    for (auto piece : fs::path(name))
        if (piece == "..")
            return false;
    return true;
}

Error refused(std::string_view name) { return Error { fmt::format("Refused unsafe path '{}' \u2014 bundle entry escapes the install root.", name) }; }

Expected<Archive> openArchive(const std::string& path)
{
    Archive handle(archive_read_new());
    if (!handle)
        return fail("unzip failed: out of memory");
    archive_read_support_format_zip(handle.get());
    if (archive_read_open_filename(handle.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return fail(fmt::format("unzip failed: {}", archive_error_string(handle.get()) ? archive_error_string(handle.get()) : "unreadable archive"));
    return handle;
}

std::string archiveError(archive* handle, std::string_view fallback)
{
    return fmt::format("unzip failed: {}", archive_error_string(handle) ? archive_error_string(handle) : fallback);
}

Error tooManyEntries(std::size_t limit) { return Error { fmt::format("the bundle holds more than {} entries, the most a bundle may hold", limit) }; }

Error tooLarge(std::uint64_t limit) { return Error { fmt::format("the bundle unpacks to more than {} bytes, the most a bundle may hold", limit) }; }

// Names and the count of entries come from the headers alone, so this pass
// unpacks nothing.
Expected<void> checkEntries(const std::string& zipPath, const UnpackBounds& bounds)
{
    auto handle = KIV_TRY(openArchive(zipPath));
    archive_entry* entry = nullptr;
    int status = ARCHIVE_OK;
    std::size_t count = 0;
    while ((status = archive_read_next_header(handle.get(), &entry)) == ARCHIVE_OK) {
        const char* name = archive_entry_pathname(entry);
        if (!isSafeEntry(entry, name ? name : ""))
            return std::unexpected(refused(name ? name : ""));
        if (++count > bounds.maxEntries)
            return std::unexpected(tooManyEntries(bounds.maxEntries));
    }
    if (status != ARCHIVE_EOF)
        return fail(archiveError(handle.get(), "damaged archive"));
    return {};
}

// Where the manifest sits in the archive: at the top, or in one folder
// there.
bool isManifestName(std::string_view name, bool atTop)
{
    auto normal = fs::path(name).lexically_normal();
    auto pieces = static_cast<std::size_t>(std::distance(normal.begin(), normal.end()));
    return normal.filename() == "manifest.json" && pieces == (atTop ? 1u : 2u);
}

struct ArchivedManifest {
    std::string path;
    std::string text;
};

Expected<std::string> readEntryText(archive* handle, std::size_t limit)
{
    std::string text;
    char buffer[16 * 1024];
    la_ssize_t got = 0;
    while ((got = archive_read_data(handle, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > limit)
            return fail("manifest.json is not a JSON object");
    }
    if (got < 0)
        return fail(archiveError(handle, "damaged entry"));
    return text;
}

// The manifest is read from the archive itself, so its signature is known
// before a byte of the bundle reaches the disk.
Expected<std::optional<ArchivedManifest>> readArchivedManifest(const std::string& zipPath)
{
    for (const bool atTop : { true, false }) {
        auto handle = KIV_TRY(openArchive(zipPath));
        archive_entry* entry = nullptr;
        while (archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
            std::string name = archive_entry_pathname(entry);
            if (archive_entry_filetype(entry) != AE_IFREG || !isManifestName(name, atTop))
                continue;
            auto text = KIV_TRY(readEntryText(handle.get(), kMaxManifestBytes));
            return ArchivedManifest { fs::path(name).lexically_normal().string(), std::move(text) };
        }
    }
    return std::nullopt;
}

// Reads every entry's bytes without writing them, so a bundle that expands
// past the bound is refused before anything is unpacked.
Expected<void> measureEntries(const std::string& zipPath, const UnpackBounds& bounds)
{
    auto handle = KIV_TRY(openArchive(zipPath));
    archive_entry* entry = nullptr;
    std::uint64_t total = 0;
    while (archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        std::uint64_t end = 0;
        int status = ARCHIVE_OK;
        while ((status = archive_read_data_block(handle.get(), &block, &size, &offset)) == ARCHIVE_OK) {
            end = std::max(end, static_cast<std::uint64_t>(offset) + size);
            if (total + end > bounds.maxBytes)
                return std::unexpected(tooLarge(bounds.maxBytes));
        }
        if (status != ARCHIVE_EOF)
            return fail(archiveError(handle.get(), "damaged entry"));
        total += end;
    }
    return {};
}

// `left` is what the bound still allows; the archive is read again here,
// so the bound holds even if it reads differently from the measuring pass.
Expected<void> writeEntry(archive* handle, const fs::path& target, std::uint64_t& left, std::uint64_t limit)
{
    auto failedTo = [&target](const char* call) { return fail("unzip failed: " + systemError(call, target.string()).message); };
    base::FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return failedTo("open");
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    std::uint64_t end = 0;
    int status = ARCHIVE_OK;
    while ((status = archive_read_data_block(handle, &block, &size, &offset)) == ARCHIVE_OK) {
        end = std::max(end, static_cast<std::uint64_t>(offset) + size);
        if (end > left)
            return std::unexpected(tooLarge(limit));
        if (::lseek(file.get(), offset, SEEK_SET) < 0)
            return failedTo("lseek");
        auto bytes = static_cast<const char*>(block);
        while (size > 0) {
            auto written = ::write(file.get(), bytes, size);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return failedTo("write");
            bytes += written;
            size -= static_cast<std::size_t>(written);
        }
    }
    if (status != ARCHIVE_EOF)
        return fail(archiveError(handle, "damaged entry"));
    left -= end;
    return {};
}

// Every entry was checked before the first byte is written; a name met
// twice fails rather than replace what an earlier entry wrote.
Expected<void> extractZip(const std::string& zipPath, const fs::path& into, const UnpackBounds& bounds)
{
    auto handle = KIV_TRY(openArchive(zipPath));
    archive_entry* entry = nullptr;
    std::uint64_t left = bounds.maxBytes;
    std::size_t count = 0;
    while (archive_read_next_header(handle.get(), &entry) == ARCHIVE_OK) {
        if (++count > bounds.maxEntries)
            return std::unexpected(tooManyEntries(bounds.maxEntries));
        std::string name = archive_entry_pathname(entry);
        auto target = (into / name).lexically_normal();
        std::error_code error;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            fs::create_directories(target, error);
            if (error)
                return fail(fmt::format("unzip failed: {}: {}", name, error.message()));
            continue;
        }
        fs::create_directories(target.parent_path(), error);
        if (error)
            return fail(fmt::format("unzip failed: {}: {}", name, error.message()));
        if (auto written = writeEntry(handle.get(), target, left, bounds.maxBytes); !written)
            return std::unexpected(written.error());
    }
    return {};
}

bool sameKey(const std::optional<std::string>& trusted, const std::string& key)
{
    return trusted && !key.empty() && text::asciiLowercased(*trusted) == text::asciiLowercased(key);
}

} // namespace

std::string safeModuleID(std::string_view modId)
{
    auto unicode = text::toUnicode(modId);
    std::string safe;
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        UChar32 c = unicode.char32At(i);
        bool kept = c == '-' || c == '_' || (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        safe += kept ? text::toUtf8(icu::UnicodeString(c)) : "_";
    }
    std::string collapsed;
    for (char c : safe)
        if (c != '_' || collapsed.empty() || collapsed.back() != '_')
            collapsed += c;
    return std::string(text::trimmed(collapsed, "_"));
}

CatalogModuleInstaller::CatalogModuleInstaller(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.wallClock)
        m_deps.wallClock = [] { return std::chrono::system_clock::now(); };
}

CatalogModuleInstaller::~CatalogModuleInstaller()
{
    m_quitting->cancel();
    m_runs.clear();
}

void CatalogModuleInstaller::install(CatalogInstallRequest request, std::function<void(CatalogInstallEvent)> onEvent, std::function<void(bool)> done)
{
    // One thread an install, joined at quit; a person installs a handful.
    m_runs.emplace_back([this, request = std::move(request), onEvent = std::move(onEvent), done = std::move(done)] {
        bool installed = run(request, [this, &onEvent](CatalogInstallEvent event) { m_deps.mainQueue.post([onEvent, event] { onEvent(event); }); });
        m_deps.mainQueue.post([done, installed] {
            if (done)
                done(installed);
        });
    });
}

bool CatalogModuleInstaller::run(const CatalogInstallRequest& request, const std::function<void(CatalogInstallEvent)>& emit)
{
    auto failed = [&emit](std::string message) {
        emit(CatalogInstallEvent::failed(std::move(message)));
        return false;
    };
    auto scheme = schemeOf(request.bundleURL);
    if (!scheme || (*scheme != "https" && !(*scheme == "http" && m_deps.allowPlainHTTP)))
        return failed("Bundle URL is not a valid http(s) URL.");
    auto expected = request.expectedHash.value_or("");
    if (!isSha256Hex(expected))
        return failed("No verified bundle for this module.");

    auto parent = fs::path(m_deps.quarantineRoot) / safeModuleID(request.modId);
    if (auto made = base::createDirectories(parent.string(), 0700); !made)
        return failed("Couldn't create quarantine dir: " + made.error().message);
    auto stamp = time::iso8601(m_deps.wallClock());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    auto pattern = (parent / (stamp + "-XXXXXX")).string();
    // A refused install leaves nothing: its folder, and the module's folder
    // when no other install of it is kept there (removing a folder that
    // still holds one fails, and is meant to).
    auto leaveNoFolder = [&parent] {
        std::error_code ignored;
        fs::remove(parent, ignored);
    };
    if (!::mkdtemp(pattern.data())) {
        auto error = systemError("mkdtemp", pattern);
        leaveNoFolder();
        return failed("Couldn't create quarantine dir: " + error.message);
    }
    const fs::path folder = pattern;
    auto discard = [&folder, &leaveNoFolder] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        leaveNoFolder();
    };

    const auto zipPath = (folder / "bundle.zip").string();
    emit(CatalogInstallEvent::downloading(0));
    if (auto fetched = download(request.bundleURL, zipPath, [&emit](double fraction) { emit(CatalogInstallEvent::downloading(fraction)); }); !fetched) {
        discard();
        return failed("Download failed: " + fetched.error().message);
    }
    emit(CatalogInstallEvent::downloading(1));

    emit(CatalogInstallEvent::verifying());
    auto actual = base::sha256HexOfFile(zipPath).value_or("");
    if (lowercasedHex(actual) != lowercasedHex(expected)) {
        discard();
        return failed(fmt::format("Bundle hash mismatch. Expected {}\u2026, got {}\u2026", expected.substr(0, 12), actual.substr(0, 12)));
    }
    auto manifest = checkBeforeUnpacking(zipPath, request);
    if (!manifest) {
        discard();
        return failed(manifest.error().message);
    }
    if (auto unpacked = extractZip(zipPath, folder / "bundle", m_deps.bounds); !unpacked) {
        discard();
        return failed("Extraction failed: " + unpacked.error().message);
    }
    std::error_code ignored;
    fs::remove(zipPath, ignored);
    const auto manifestPath = (folder / "bundle" / manifest->path).string();
    if (auto digests = didodura::checkFileDigests(fs::path(manifestPath).parent_path(), manifest->json); !digests) {
        discard();
        return failed("Signature check failed: " + digests.error().message);
    }

    emit(CatalogInstallEvent::installing());
    auto installed = m_deps.load(manifestPath);
    if (!installed) {
        discard();
        return failed("Install failed: " + installed.error().message);
    }
    emit(CatalogInstallEvent::succeeded(installed->displayName));
    return true;
}

// Nothing of the bundle is written until its entries' names, their count,
// the manifest's signature and key, and then the bytes the entries expand
// to have passed.
Expected<CatalogModuleInstaller::CheckedManifest> CatalogModuleInstaller::checkBeforeUnpacking(
    const std::string& zipPath, const CatalogInstallRequest& request) const
{
    auto extraction = [](Error error) { return fail("Extraction failed: " + error.message); };
    if (auto entries = checkEntries(zipPath, m_deps.bounds); !entries)
        return extraction(std::move(entries).error());
    auto archived = readArchivedManifest(zipPath);
    if (!archived)
        return extraction(std::move(archived).error());
    if (!*archived)
        return fail("No manifest.json found in the bundle.");
    auto manifest = nlohmann::json::parse((*archived)->text, nullptr, false);
    if (auto signedBy = checkSignature(manifest, request); !signedBy)
        return fail("Signature check failed: " + signedBy.error().message);
    if (auto measured = measureEntries(zipPath, m_deps.bounds); !measured)
        return extraction(std::move(measured).error());
    return CheckedManifest { (*archived)->path, std::move(manifest) };
}

Expected<void> CatalogModuleInstaller::checkSignature(const nlohmann::json& manifest, const CatalogInstallRequest& request) const
{
    if (!manifest.is_object())
        return fail("manifest.json is not a JSON object");
    if (!didodura::ManifestSigner::verify(manifest))
        return fail("the manifest's signature does not verify");
    auto key = didodura::ManifestSigner::publisherKey(manifest).value_or("");
    if (sameKey(request.boundKey, key) || sameKey(request.ownKey, key))
        return {};
    auto handle = request.creatorHandle.value_or("");
    if (handle.empty())
        return fail("the catalogue names no creator handle for this module");
    if (handle.starts_with('@'))
        handle.erase(0, 1);
    return fail(fmt::format("the signing key is not the one the catalogue binds to @{}", handle));
}

// Each hop is screened before it is fetched, so a catalogue or a redirect
// cannot aim the download at a private address.
Expected<void> CatalogModuleInstaller::download(const std::string& url, const std::string& destination, const std::function<void(double)>& progress) const
{
    std::string current = url;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        http::RequestOptions options;
        options.idleTimeout = kSilenceLimit;
        options.maxBodyBytes = kMaxBundleBytes;
        options.caFile = m_deps.caFile;
        options.cancellation = m_quitting;
        if (m_deps.screen) {
            auto admitted = m_deps.screen(current);
            if (!admitted)
                return fail(admitted.error());
            options.pinnedAddresses = *admitted;
        }
        std::ofstream file(destination, std::ios::binary | std::ios::trunc);
        if (!file)
            return std::unexpected(systemError("open", destination));
        std::size_t expected = 0, written = 0;
        int status = 0;
        std::optional<std::string> location;
        double reported = -1;
        auto head = http::HttpClient().streamReadingRefusals(
            { .method = "GET", .url = current }, options,
            [&](std::string_view chunk) {
                if (status < 200 || status > 299)
                    return false;
                file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                written += chunk.size();
                double fraction = expected > 0 ? std::min(0.99, static_cast<double>(written) / static_cast<double>(expected)) : 0.05;
                if (fraction - reported >= 0.01 || (expected == 0 && reported < 0)) {
                    reported = fraction;
                    progress(fraction);
                }
                return static_cast<bool>(file);
            },
            [&](const http::ResponseHead& received) {
                status = received.status;
                location = received.headers.find("Location");
                if (auto length = received.headers.find("Content-Length"))
                    expected = std::strtoull(length->c_str(), nullptr, 10);
                return true;
            });
        if (!head)
            return fail(head.error().message);
        if (status >= 300 && status < 400 && location) {
            auto next = resolved(current, *location);
            if (!next || !schemeOf(*next) || (*schemeOf(*next) != "https" && !(m_deps.allowPlainHTTP && *schemeOf(*next) == "http")))
                return fail("the bundle's address redirected to an address that is not https");
            current = *next;
            continue;
        }
        if (status < 200 || status > 299)
            return fail(fmt::format("HTTP {}", status));
        file.close();
        if (!file)
            return std::unexpected(systemError("write", destination));
        return {};
    }
    return fail("too many redirects");
}

} // namespace kiv::desktop::forging
