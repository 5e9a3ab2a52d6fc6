/*
 * Asks the code host for its latest release and compares the tag with the installed version. A
 * source is turned into a URL, a worker thread fetches it, judgeRelease turns the reply into an
 * outcome, and the main queue carries that to finish, which calls the caller back. Only the main
 * thread touches the checking flag and the callback, so they need no lock. The worker reads the
 * session and the dependencies through the object, so the object must outlive the thread.
 */
#include "KivSettingsCore/ReleaseCheck.h"

#include "KivUserDefaults/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kiv::settings {

namespace {

constexpr std::string_view kUpToDate = "You're up to date.";
constexpr std::string_view kCouldNotCheck = "Could not check for updates.";

// "." and ".." are refused although their characters are allowed, because as path segments they
// would change which path the URL names.
bool isPlainName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".."
        && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

// A host name or address with an optional port, and nothing a URL would
// read as a user, a path or a query.
bool isPlainHost(std::string_view host)
{
    // Without a colon, rfind gives npos and substr then takes the whole text as the name. With
    // several colons the last one splits, and the name check refuses those left over.
    auto colon = host.rfind(':');
    auto name = host.substr(0, colon);
    if (colon != std::string_view::npos) {
        auto port = host.substr(colon + 1);
        if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
    }
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

std::string storedText(const defaults::UserDefaults& settings, std::string_view key, std::string_view fallback)
{
    auto stored = settings.stringForKey(key);
    // A stored empty text counts as unset, so clearing a field brings the default back.
    return stored && !stored->empty() ? *stored : std::string(fallback);
}

} // namespace

ReleaseSource ReleaseSource::stored(const defaults::UserDefaults& settings)
{
    return { .apiHost = storedText(settings, kAPIHostKey, kDefaultAPIHost),
        .owner = storedText(settings, kOwnerKey, kDefaultOwner),
        .repository = storedText(settings, kRepositoryKey, kDefaultRepository) };
}

std::optional<std::string> ReleaseSource::latestReleaseURL() const
{
    if (!isPlainHost(apiHost) || !isPlainName(owner) || !isPlainName(repository))
        return std::nullopt;
    return "https://" + apiHost + "/repos/" + owner + "/" + repository + "/releases/latest";
}

std::optional<std::string> ReleaseSource::releasePageURL() const
{
    if (!isPlainName(owner) || !isPlainName(repository))
        return std::nullopt;
    return "https://" + std::string(kWebsiteHost) + "/" + owner + "/" + repository + "/releases/latest";
}

std::string_view strippedTag(std::string_view tag)
{
    if (tag.starts_with('v') || tag.starts_with('V'))
        tag.remove_prefix(1);
    return tag;
}

std::optional<std::vector<std::uint64_t>> parseVersion(std::string_view text)
{
    text = strippedTag(text);
    std::vector<std::uint64_t> parts;
    while (true) {
        auto dot = text.find('.');
        auto part = text.substr(0, dot);
        std::uint64_t value = 0;
        // from_chars stops at the first character that is not a digit, so the end must be compared
        // too: "4-beta" parses as 4 but ends early and is refused. A number too large for 64 bits
        // comes back as an error.
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || end != part.data() + part.size())
            return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

std::string ReleaseCheckOutcome::message() const
{
    switch (kind) {
    case Kind::available:
        return tag + " available";
    case Kind::upToDate:
        return std::string(kUpToDate);
    case Kind::failed:
        break;
    }
    return std::string(kCouldNotCheck);
}

ReleaseCheckOutcome judgeRelease(const net::FetchResult<nlohmann::json>& reply, std::string_view installedVersion)
{
    using Kind = ReleaseCheckOutcome::Kind;
    if (!reply || !reply->is_object())
        return { Kind::failed, {} };
    auto tagName = reply->find("tag_name");
    if (tagName == reply->end() || !tagName->is_string())
        return { Kind::failed, {} };
    const auto& tag = tagName->get_ref<const std::string&>();
    auto latest = parseVersion(tag);
    if (!latest)
        return { Kind::failed, {} };
    auto installed = parseVersion(installedVersion);
    if (!installed)
        return { Kind::upToDate, {} };
    // 1.4 and 1.4.0 are the same release.
    auto length = std::max(latest->size(), installed->size());
    // Vectors compare number by number and a shorter prefix counts as less, so without the zeros
    // 1.4.0 would look newer than 1.4. Comparing numbers, not text, also puts 1.10 after 1.9.
    latest->resize(length, 0);
    installed->resize(length, 0);
    if (*latest > *installed)
        return { Kind::available, std::string(strippedTag(tag)) };
    return { Kind::upToDate, {} };
}

ReleaseCheck::ReleaseCheck(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_self(std::make_shared<ReleaseCheck*>(this))
{
    m_session.caFile = m_deps.caFile;
}

ReleaseCheck::~ReleaseCheck()
{
    // The order matters. Dropping m_self first makes an outcome already queued find nothing to
    // call, the cancel cuts a running request short, and the join waits until the worker has
    // stopped using this object's members. A caller whose check is dropped this way is never
    // called back.
    m_self.reset();
    if (m_cancel)
        m_cancel->cancel();
    if (m_fetch.joinable())
        m_fetch.join();
}

bool ReleaseCheck::start(const ReleaseSource& source, std::function<void(ReleaseCheckOutcome)> done)
{
    if (m_checking)
        return false;
    m_checking = true;
    m_done = std::move(done);
    // The previous worker may still be joinable, but it posted its outcome before m_checking was
    // cleared, so it has no more than its last steps to finish.
    if (m_fetch.joinable())
        m_fetch.join();
    auto url = source.latestReleaseURL();
    if (!url) {
        // The failure is posted, not reported directly, so `done` does not run inside start. The
        // empty braces give the default outcome, whose kind is failed.
        m_deps.mainQueue.post([self = std::weak_ptr(m_self)] {
            if (auto check = self.lock())
                (*check)->finish({});
        });
        return true;
    }
    m_cancel = http::CancellationToken::create();
    // The callback holds the token itself and not this object, so firing late can only cancel the
    // request it was made for.
    m_deadline = m_deps.scheduler.schedule(kAbsoluteTimeout, [cancel = m_cancel] { cancel->cancel(); });
    // The thread uses `this` for the session and the installed version, which the join in the
    // destructor allows. The posted callback may run after that join, so it goes through the weak
    // pointer instead.
    m_fetch = std::jthread([this, url = *url, cancel = m_cancel, self = std::weak_ptr(m_self)] {
        auto reply = net::safefetch::json(url, "GET", std::nullopt, { { "Accept", "application/vnd.github+json" } }, std::nullopt,
            kMaxBytes, kIdleTimeoutSeconds, static_cast<double>(kAbsoluteTimeout.count()), m_session, cancel);
        auto outcome = judgeRelease(reply, m_deps.installedVersion);
        m_deps.mainQueue.post([self, outcome = std::move(outcome)] {
            if (auto check = self.lock())
                (*check)->finish(outcome);
        });
    });
    return true;
}

void ReleaseCheck::finish(ReleaseCheckOutcome outcome)
{
    m_deadline.cancel();
    m_checking = false;
    // The callback is taken out of the member and the flag cleared before the call, and no member
    // is touched afterwards. `done` may therefore start the next check or drop this object.
    if (auto done = std::exchange(m_done, {}))
        done(std::move(outcome));
}

} // namespace kiv::settings
