#include "KivDidOdura/Tools/PeerBundleFetch.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/Signing/BundleDigests.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivHttp/CurlUrl.h"
#include "KivSSRFGuard/SSRFGuard.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <sys/xattr.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace kiv::didodura {

namespace {

namespace fs = std::filesystem;

using Outcome = std::expected<std::string, std::string>;

constexpr std::size_t kExcerptBytes = 200;
constexpr std::int64_t kInitialBuffer = 4 * 1024 * 1024;
constexpr const char* kQuarantineAttribute = "user.com.apple.quarantine";
constexpr std::string_view kQuarantineValue = "0083;00000000;Kiv;peer";

std::string failure(std::string_view reason)
{
    return fmt::format("forge_fetch_from_peer: {}", reason);
}

std::unexpected<Error> refused(std::string_view reason)
{
    return fail(failure(reason));
}

// The scheme, host and port a URL reaches, or nothing when it does not parse.
std::optional<std::string> origin(const std::string& url)
{
    http::CurlUrl parsed(curl_url());
    if (!parsed || url.find('\0') != std::string::npos || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = http::curlUrlPart(parsed.get(), CURLUPART_SCHEME);
    auto host = http::curlUrlPart(parsed.get(), CURLUPART_HOST);
    auto port = http::curlUrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port)
        return std::nullopt;
    return text::asciiLowercased(*scheme) + "://" + text::asciiLowercased(*host) + ":" + *port;
}

bool isQueryCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-._~!$&'()*+,;=:@/?").find(c) != std::string_view::npos;
}

std::string queryEncoded(std::string_view value)
{
    std::string encoded;
    for (char c : value) {
        if (isQueryCharacter(c))
            encoded += c;
        else
            encoded += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return encoded;
}

bool isFolderName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The textual test of the listing's paths, then the resolved one: the path
// must name a file strictly inside the bundle folder, never its manifest.
bool isSafeRelativePath(const std::string& path)
{
    if (path.empty() || path.find("..") != std::string::npos || path.front() == '/' || path.find('\0') != std::string::npos)
        return false;
    auto normal = fs::path(path).lexically_normal();
    return normal.has_filename() && *normal.begin() != ".." && normal != "manifest.json" && !normal.is_absolute();
}

std::optional<std::int64_t> parsedLength(const std::optional<std::string>& header)
{
    if (!header)
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, problem] = std::from_chars(header->data(), header->data() + header->size(), value);
    if (problem != std::errc() || end != header->data() + header->size())
        return std::nullopt;
    return value;
}

// One bounded GET: a non-2xx answer fails with its status and the start of
// its body, a declared length over the cap fails before the body is read,
// and the read stops at the first byte beyond the cap.
Outcome fetchData(const http::HttpClient& client, const std::string& url, const std::string& token, std::int64_t cap,
    const http::PinnedAddresses& pinned, const PeerFetchLimits& limits)
{
    http::HttpRequest request;
    request.url = url;
    if (!token.empty())
        request.headers.add("Authorization", "Bearer " + token);
    http::RequestOptions options;
    options.connectTimeout = limits.requestTimeout;
    options.idleTimeout = limits.requestTimeout;
    options.absoluteTimeout = limits.requestDeadline;
    options.maxBodyBytes = std::numeric_limits<std::size_t>::max();
    options.pinnedAddresses = pinned;

    int status = 0;
    bool refused = false;
    std::optional<std::string> refusal;
    std::string body;
    auto onHead = [&](const http::ResponseHead& head) {
        status = head.status;
        if (status < 200 || status > 299) {
            refused = true;
            return true;
        }
        if (auto declared = parsedLength(head.headers.find("Content-Length")); declared && *declared > cap) {
            refusal = fmt::format("peer declared Content-Length {} bytes which exceeds cap of {} bytes", *declared, cap);
            return false;
        }
        body.reserve(static_cast<std::size_t>(std::min(cap, kInitialBuffer)));
        return true;
    };
    auto onChunk = [&](std::string_view chunk) {
        if (refused) {
            body.append(chunk.substr(0, kExcerptBytes - body.size()));
            return body.size() < kExcerptBytes;
        }
        if (static_cast<std::int64_t>(chunk.size()) > cap - static_cast<std::int64_t>(body.size())) {
            refusal = fmt::format("response body exceeded cap of {} bytes mid-stream", cap);
            return false;
        }
        body.append(chunk);
        return true;
    };
    auto head = client.streamReadingRefusals(request, options, onChunk, onHead);
    if (refusal)
        return std::unexpected(*refusal);
    if (!head) {
        if (head.error().kind == http::HttpErrorKind::absoluteTimeout)
            return std::unexpected(fmt::format("operation exceeded absolute deadline of {}s",
                std::chrono::duration_cast<std::chrono::seconds>(limits.requestDeadline).count()));
        return std::unexpected(head.error().message);
    }
    if (refused)
        return std::unexpected(fmt::format("HTTP {}: {}", status, text::isValidUtf8(body) ? body : std::string()));
    return body;
}

// Marks what came from the peer the way downloaded content is marked, so the
// loader treats it as quarantined; a file system without user attributes
// keeps no mark, and the install gate still decides.
void markQuarantined(const fs::path& root)
{
    std::error_code error;
    ::setxattr(root.c_str(), kQuarantineAttribute, kQuarantineValue.data(), kQuarantineValue.size(), 0);
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        ::setxattr(it->path().c_str(), kQuarantineAttribute, kQuarantineValue.data(), kQuarantineValue.size(), 0);
}

Outcome verifyBundle(const fs::path& folder, const std::string& manifestBytes)
{
    auto manifest = json::parse(manifestBytes);
    if (!manifest || !manifest->is_object())
        return std::unexpected(std::string("manifest is not a JSON object"));
    if (!ManifestSigner::verify(*manifest))
        return std::unexpected(std::string("the manifest's signature does not verify under the key it carries"));
    if (auto digests = checkFileDigests(folder, *manifest); !digests)
        return std::unexpected(digests.error().message);
    return std::string();
}

// Moves the finished staging folder over any earlier fetch of the same
// bundle, so the folder never mixes two fetches.
Outcome landBundle(const fs::path& staging, const fs::path& destination)
{
    std::error_code error;
    fs::path previous;
    if (fs::exists(destination, error)) {
        previous = destination.parent_path() / (".replaced-" + Uuid::random().text());
        fs::rename(destination, previous, error);
        if (error)
            return std::unexpected(error.message());
    }
    fs::rename(staging, destination, error);
    if (error)
        return std::unexpected(error.message());
    if (!previous.empty())
        fs::remove_all(previous, error);
    return std::string();
}

struct Chosen {
    std::string fetchPath;
    std::string stamp;
};

std::expected<Chosen, std::string> chooseEntry(const nlohmann::json& listing, const std::string& target, const std::string& stamp)
{
    const auto* published = listing.is_object() ? json::find(listing, "published") : nullptr;
    if (!published || !published->is_array()
        || !std::all_of(published->begin(), published->end(), [](const nlohmann::json& entry) { return entry.is_object(); }))
        return std::unexpected(failure("peer returned malformed listing."));
    std::vector<const nlohmann::json*> kept;
    for (const auto& entry : *published)
        if (json::stringIfPresent(entry, "targetAppId") == target)
            kept.push_back(&entry);
    if (kept.empty())
        return std::unexpected(failure(fmt::format("peer has no published bundle for target_app_id='{}'.", target)));
    const nlohmann::json* chosen = nullptr;
    for (const auto* entry : kept) {
        auto at = json::stringIfPresent(*entry, "publishedAt").value_or("");
        auto path = json::stringIfPresent(*entry, "fetchPath").value_or("");
        if (stamp.empty()) {
            if (!chosen || at > json::stringIfPresent(*chosen, "publishedAt").value_or(""))
                chosen = entry;
        } else if (at == stamp || (path.size() > stamp.size() && path.ends_with("/" + stamp))) {
            chosen = entry;
            break;
        }
    }
    if (!chosen)
        return std::unexpected(failure(fmt::format("peer has no bundle stamped '{}' for '{}'.", stamp, target)));
    auto fetchPath = json::stringIfPresent(*chosen, "fetchPath");
    if (!fetchPath)
        return std::unexpected(failure("peer entry missing fetchPath."));
    auto slash = fetchPath->rfind('/');
    return Chosen { *fetchPath, slash == std::string::npos ? *fetchPath : fetchPath->substr(slash + 1) };
}

// One pass of the tool, from the listing to the landed bundle.
class PeerFetch {
public:
    PeerFetch(const http::HttpClient& client, const PeerBundleFetcher::Dependencies& deps, http::PinnedAddresses pinned,
        std::string base, std::string token)
        : m_client(client)
        , m_deps(deps)
        , m_pinned(std::move(pinned))
        , m_base(std::move(base))
        , m_token(std::move(token))
        , m_deadline(deps.clock.now() + deps.limits.fetchBudget)
    {
    }

    Expected<std::string> run(const std::string& target, const std::string& stamp)
    {
        auto listing = fetchData(m_client, m_base + "/v1/modules/published", m_token, m_deps.limits.listingBytes, m_pinned, m_deps.limits);
        if (!listing)
            return refused("peer list fetch failed: " + listing.error());
        auto parsed = json::parse(*listing);
        if (!parsed)
            return refused("peer list fetch failed: " + parsed.error().message);
        auto chosen = chooseEntry(*parsed, target, stamp);
        if (!chosen)
            return fail(chosen.error());
        if (auto refusal = checkOrigin(chosen->fetchPath))
            return fail(*refusal);
        if (!isFolderName(target) || !isFolderName(chosen->stamp))
            return refused(fmt::format("refusing to use '{}' as a folder name in the quarantine.", isFolderName(target) ? chosen->stamp : target));
        return fetchBundle(target, *chosen);
    }

private:
    std::optional<std::string> checkOrigin(const std::string& fetchPath) const
    {
        auto listingOrigin = origin(m_base + "/v1/modules/published");
        if (fetchPath.empty() || fetchPath.front() != '/' || origin(m_base + fetchPath + "/manifest.json") != listingOrigin)
            return failure(fmt::format("peer entry's fetchPath leaves the peer: '{}'.", fetchPath));
        return std::nullopt;
    }

    bool pastDeadline() const { return m_deps.clock.now() > m_deadline; }

    Expected<std::string> fetchBundle(const std::string& target, const Chosen& chosen)
    {
        auto manifestURL = m_base + chosen.fetchPath + "/manifest.json";
        if (!origin(manifestURL))
            return refused("failed to compose manifest URL.");
        if (pastDeadline())
            return refused("bundle fetch budget of 300s elapsed before manifest fetch.");
        auto manifest = fetchData(m_client, manifestURL, m_token, m_deps.limits.manifestBytes, m_pinned, m_deps.limits);
        if (!manifest)
            return refused("manifest fetch failed: " + manifest.error());
        auto parsed = json::parse(*manifest);
        if (!parsed || !parsed->is_object())
            return refused("manifest is not valid JSON.");
        std::vector<std::string> files;
        if (const auto* list = json::find(*parsed, "files"); list && list->is_array()
            && std::all_of(list->begin(), list->end(), [](const nlohmann::json& item) { return item.is_string(); }))
            for (const auto& item : *list)
                files.push_back(item.get<std::string>());
        if (files.empty())
            return refused("manifest has empty files list.");
        if (files.size() > m_deps.limits.files)
            return refused(fmt::format("manifest declares {} files, exceeds cap of {}.", files.size(), m_deps.limits.files));
        if (m_deps.quarantineDirectory.empty())
            return refused("cannot resolve Application Support directory.");

        auto parent = fs::path(m_deps.quarantineDirectory) / target;
        auto staging = parent / (".fetch-" + Uuid::random().text());
        auto result = fillStaging(staging, chosen, *manifest, files);
        if (result)
            result = landAndDescribe(staging, parent / chosen.stamp, target, chosen.stamp, files.size());
        if (!result) {
            std::error_code ignored;
            fs::remove_all(staging, ignored);
            return fail(result.error());
        }
        return *result;
    }

    Outcome fillStaging(const fs::path& staging, const Chosen& chosen, const std::string& manifest, const std::vector<std::string>& files)
    {
        (void)base::createDirectories(staging.string());
        if (auto written = base::writeFileAtomically((staging / "manifest.json").string(), manifest); !written)
            return std::unexpected(failure("local manifest write failed: " + written.error().message));
        std::int64_t total = 0;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& path = files[i];
            if (!isSafeRelativePath(path))
                return std::unexpected(failure(fmt::format("peer manifest contains unsafe path '{}'.", path)));
            if (pastDeadline())
                return std::unexpected(failure(fmt::format("bundle fetch budget of 300s elapsed at {}/{} files.", i, files.size())));
            auto remaining = m_deps.limits.bundleBytes - total;
            if (remaining <= 0)
                return std::unexpected(failure(fmt::format("bundle aggregate cap of {} bytes reached at {}/{} files.", m_deps.limits.bundleBytes, i, files.size())));
            auto url = m_base + chosen.fetchPath + "/file?path=" + queryEncoded(path);
            if (!origin(url))
                return std::unexpected(failure(fmt::format("failed to compose file URL for '{}'.", path)));
            auto body = fetchData(m_client, url, m_token, std::min(m_deps.limits.fileBytes, remaining), m_pinned, m_deps.limits);
            if (!body)
                return std::unexpected(failure(fmt::format("file fetch failed for '{}': {}", path, body.error())));
            total += static_cast<std::int64_t>(body->size());
            auto destination = staging / fs::path(path).lexically_normal();
            (void)base::createDirectories(destination.parent_path().string());
            if (auto written = base::writeFileAtomically(destination.string(), *body); !written)
                return std::unexpected(failure(fmt::format("local write failed for '{}': {}", path, written.error().message)));
        }
        if (auto verified = verifyBundle(staging, manifest); !verified)
            return std::unexpected(failure(fmt::format("bundle failed verification \u2014 {}.", verified.error())));
        return std::string();
    }

    Outcome landAndDescribe(const fs::path& staging, const fs::path& destination, const std::string& target, const std::string& stamp, std::size_t count)
    {
        markQuarantined(staging);
        if (auto landed = landBundle(staging, destination); !landed)
            return std::unexpected(failure("local manifest write failed: " + landed.error()));
        auto manifestPath = (destination / "manifest.json").string();
        nlohmann::json result {
            { "files_fetched", count },
            { "manifest_path", manifestPath },
            { "next_step", fmt::format("Call forge_install with manifest_path='{}' to load the bundle into this process.", manifestPath) },
            { "stamp", stamp },
            { "target_app_id", target },
        };
        auto text = json::checkedDump(result, json::Layout::pretty);
        return text ? *text : std::string("Fetched.");
    }

    const http::HttpClient& m_client;
    const PeerBundleFetcher::Dependencies& m_deps;
    http::PinnedAddresses m_pinned;
    std::string m_base;
    std::string m_token;
    Clock::TimePoint m_deadline;
};

} // namespace

PeerBundleFetcher::PeerBundleFetcher(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.screen)
        m_deps.screen = [](std::string_view url) { return ssrf::checkPeerURLForSSRF(url); };
}

Expected<std::string> PeerBundleFetcher::execute(const nlohmann::json& arguments) const
{
    auto peer = stringArgument(arguments, "peer_url");
    auto target = stringArgument(arguments, "target_app_id");
    if (peer.empty() || target.empty())
        return fail("forge_fetch_from_peer requires `peer_url` and `target_app_id`.");
    auto base = peer.ends_with('/') ? peer.substr(0, peer.size() - 1) : peer;
    if (!origin(base + "/v1/modules/published"))
        return refused(fmt::format("peer_url '{}' is not a valid URL.", base));
    auto pinned = m_deps.screen(base + "/v1/modules/published");
    if (!pinned)
        return refused(fmt::format("peer_url '{}' refused: {}.", base, pinned.error()));
    // Only the caller's token goes out, and only to this peer: this
    // machine's own gateway token is never handed to another machine.
    PeerFetch fetch(m_http, m_deps, *pinned, base, stringArgument(arguments, "token"));
    return fetch.run(target, stringArgument(arguments, "stamp"));
}

} // namespace kiv::didodura
