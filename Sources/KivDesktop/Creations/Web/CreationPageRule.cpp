/*
 * Decides whether a creation's page may load a URL, by scheme first and by host second. Inline
 * data passes, file URLs are compared with the creation's folder after links are resolved, and web
 * and web socket URLs pass unless their host is a local name or a private address. A scheme
 * outside these is refused.
 */
#include "KivCreationsWeb/CreationPageRule.h"

#include "KivSSRFGuard/IPAddress.h"
#include "KivSSRFGuard/SSRFGuard.h"

#include <filesystem>
#include <span>
#include <system_error>

namespace kiv::desktop {

namespace {

bool isLocalName(const QString& host)
{
    return host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))
        || host == QLatin1String("localhost.localdomain");
}

bool isLocalAddress(const ssrf::IPAddress& address)
{
    if (address.family == ssrf::IPAddress::Family::v6)
        return ssrf::isPrivateIPv6(address.bytes);
    return ssrf::isPrivateIPv4(std::span<const std::uint8_t>(address.bytes.data(), ssrf::IPAddress::kIPv4Bytes));
}

// Both paths are made canonical before they are compared, so links and ".." can't hide where a
// file lies. With folder /c/one, the path /c/one/../two/x becomes /c/two/x, whose relative form
// ../two/x is refused. A plain prefix test would wrongly accept /c/one-b/x.
bool beneath(const std::string& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    auto target = std::filesystem::weakly_canonical(path, error);
    if (error)
        return false;
    auto root = std::filesystem::weakly_canonical(folder, error);
    if (error)
        return false;
    auto relative = target.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

} // namespace

bool allowsCreationPageRequest(const QUrl& url, const std::string& folder)
{
    const auto scheme = url.scheme();
    // These URLs carry no host, and an empty host counts as local below, so they must be answered
    // before the host is looked at.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    if (scheme == QLatin1String("file"))
        return beneath(url.toLocalFile().toStdString(), folder);
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("wss") && scheme != QLatin1String("ws"))
        return false;
    auto host = url.host().toLower();
    // "localhost." names the same host as "localhost", but would match none of the local names
    // with its dot.
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (isLocalName(host))
        return false;
    if (auto address = ssrf::IPAddress::parse(host.toStdString()))
        return !isLocalAddress(*address);
    return true;
}

} // namespace kiv::desktop
