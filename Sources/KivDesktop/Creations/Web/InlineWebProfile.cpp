/*
 * Gives an inline page a profile whose requests pass through an interceptor, which asks the page
 * rule about each one. A refusal is blocked at once, then logged and added to a bounded list that
 * QML can read.
 */
#include "KivCreationsWeb/InlineWebProfile.h"

#include "KivBase/KIVLog.h"

#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInfo>

#include <cstddef>

namespace kiv::desktop {

namespace {

// The 65th refusal drops the oldest, so a page that keeps asking can't grow the list without end.
constexpr std::size_t kMostBlockedKept = 64;

} // namespace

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
    // The report is queued rather than made inside the request callback, and is dropped if the
    // interceptor is destroyed first.
    QMetaObject::invokeMethod(this, [this, url] { m_blocked(url); }, Qt::QueuedConnection);
}

InlineWebProfile::InlineWebProfile(QObject* parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this))
{
    m_profile->setOffTheRecord(true);
    // The interceptor keeps a reference to m_folder, so setFolder takes effect without installing
    // a new one. While the folder is empty, every file URL is refused.
    m_profile->setUrlRequestInterceptor(new CreationPageInterceptor(
        m_folder,
        [this](const QUrl& url) {
            // Queries and user info can hold secrets, so they reach neither the log nor the list.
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
