#include "KivCreationsWeb/InlineWebProfile.h"

#include "KivBase/KIVLog.h"
#include "KivSSRFGuard/IPAddress.h"
#include "KivSSRFGuard/SSRFGuard.h"

#include <QWebEngineUrlRequestInfo>

#include <filesystem>
#include <span>
#include <system_error>

namespace kiv::desktop {

namespace {

constexpr std::size_t kMostBlockedKept = 64;

bool isLocalName(const QString& host)
{
    return host.isEmpty() || host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"))
        || host == QLatin1String("localhost.localdomain");
}

bool isLocalAddress(const ssrf::IPAddress& address)
{
    if (address.family == ssrf::IPAddress::Family::v6)
        return ssrf::isPrivateIPv6(address.bytes);
    const auto a = address.bytes[0];
    const auto b = address.bytes[1];
    // The shared range 100.64/10 is where tailnets put this machine's peers.
    const bool shared = a == 100 && (b & 0xC0) == 64;
    return shared || a >= 224 || ssrf::isPrivateIPv4(std::span<const std::uint8_t>(address.bytes.data(), ssrf::IPAddress::kIPv4Bytes));
}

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
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    if (scheme == QLatin1String("file"))
        return beneath(url.toLocalFile().toStdString(), folder);
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("wss") && scheme != QLatin1String("ws"))
        return false;
    auto host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (isLocalName(host))
        return false;
    if (auto address = ssrf::IPAddress::parse(host.toStdString()))
        return !isLocalAddress(*address);
    return true;
}

CreationPageInterceptor::CreationPageInterceptor(const std::string& folder, Blocked blocked, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_folder(folder)
    , m_blocked(std::move(blocked))
{
}

void CreationPageInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    auto url = info.requestUrl();
    if (allowsCreationPageRequest(url, m_folder))
        return;
    info.block(true);
    QMetaObject::invokeMethod(this, [this, url] { m_blocked(url); }, Qt::QueuedConnection);
}

InlineWebProfile::InlineWebProfile(QObject* parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this))
{
    m_profile->setOffTheRecord(true);
    m_profile->setUrlRequestInterceptor(new CreationPageInterceptor(
        m_folder,
        [this](const QUrl& url) {
            auto shown = url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
            base::KIVLog::warn("blocked a creation page's request to " + shown.toStdString(), "Creations");
            if (m_blocked.size() >= static_cast<qsizetype>(kMostBlockedKept))
                m_blocked.removeFirst();
            m_blocked.append(shown);
            Q_EMIT blockedChanged();
        },
        m_profile));
}

void InlineWebProfile::setFolder(const QString& folder)
{
    auto value = folder.toStdString();
    if (value == m_folder)
        return;
    m_folder = std::move(value);
    Q_EMIT folderChanged();
}

} // namespace kiv::desktop
