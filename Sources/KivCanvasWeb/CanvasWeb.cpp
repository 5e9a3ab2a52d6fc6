/*
 * Serves pages held in memory to the web engine under the canvas's own scheme, and blocks requests
 * that the canvas rules refuse. Publishing stores a page under a new number and returns its
 * address; when the engine requests that address, the handler looks the number up and replies with
 * the stored bytes. The handler and the interceptor work through one profile, made on first use.
 */
#include "KivCanvasWeb/CanvasWeb.h"

#include "KivBase/KIVLog.h"
#include "KivCanvasQt/CanvasQtText.h"
#include "KivCanvasQt/CanvasWebRules.h"

#include <QBuffer>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestJob>

#include <cstring>

namespace kiv::canvas::views {

namespace {

constexpr const char* kPagePrefix = "page/";

QByteArray schemeName()
{
    return QByteArray(kCanvasScheme.data(), static_cast<qsizetype>(kCanvasScheme.size()));
}

} // namespace

QUrl CanvasPageHandler::publish(std::string_view page)
{
    auto number = m_nextPage++;
    auto served = withContentSecurityPolicy(page);
    m_pages.emplace(number, QByteArray(served.data(), static_cast<qsizetype>(served.size())));
    // Pages beyond kKeptPages are dropped from the front, so an address handed out earlier can
    // stop working; requestStarted then answers UrlNotFound.
    while (m_pages.size() > kKeptPages)
        m_pages.erase(m_pages.begin());
    return QUrl(QString::fromLatin1(schemeName()) + QLatin1Char(':') + QLatin1String(kPagePrefix) + QString::number(number));
}

void CanvasPageHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    auto path = job->requestUrl().path();
    bool numbered = false;
    // "page/12" gives 12. The flag, not the number, tells whether parsing worked, since 0 is also
    // what a failed parse returns.
    auto number = path.startsWith(QLatin1String(kPagePrefix)) ? path.mid(static_cast<qsizetype>(std::strlen(kPagePrefix))).toULongLong(&numbered) : 0;
    auto page = numbered ? m_pages.find(number) : m_pages.end();
    if (page == m_pages.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job is the buffer's parent, so the buffer lives as long as the job that reads it. Its
    // QByteArray shares the page's bytes, which therefore outlast the page's removal from m_pages.
    auto* body = new QBuffer(job);
    body->setData(page->second);
    body->open(QIODevice::ReadOnly);
    job->reply("text/html", body);
}

CanvasRequestInterceptor::CanvasRequestInterceptor(Blocked blocked, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_blocked(std::move(blocked))
{
}

void CanvasRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    auto url = info.requestUrl();
    if (allowsCanvasRequest(url.scheme().toStdString()))
        return;
    info.block(true);
    // Queued, so the report runs from the event loop after this call has returned. The lambda
    // copies the address because info belongs to the engine, and the call is dropped if the
    // interceptor is destroyed first.
    QMetaObject::invokeMethod(this, [this, url] { m_blocked(url); }, Qt::QueuedConnection);
}

CanvasWeb::CanvasWeb(QObject* parent)
    : QObject(parent)
{
}

CanvasWeb::~CanvasWeb() = default;

QQuickWebEngineProfile* CanvasWeb::profile()
{
    if (m_profile)
        return m_profile;
    m_profile = new QQuickWebEngineProfile(this);
    m_profile->setOffTheRecord(true);
    m_pages = new CanvasPageHandler(this);
    m_interceptor = new CanvasRequestInterceptor(
        [this](const QUrl& url) {
            // The log line leaves out the query, which may hold page data; the signal carries the
            // whole address.
            base::KIVLog::warn("blocked a page's request to " + url.toDisplayString(QUrl::RemoveQuery).toStdString(), "CanvasWebView");
            Q_EMIT requestBlocked(url);
        },
        this);
    // The profile does not take ownership of either object, so both were made as children of this
    // one.
    m_profile->installUrlSchemeHandler(schemeName(), m_pages);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    return m_profile;
}

QString CanvasWeb::visibilityScript() const
{
    // The namespace is spelled out because the bare name would find this method and call it again
    // without end.
    return qText(views::visibilityScript());
}

QString CanvasWeb::pauseScript() const
{
    return qText(views::pauseScript());
}

QString CanvasWeb::resumeScript() const
{
    return qText(views::resumeScript());
}

QUrl CanvasWeb::publish(std::string_view page)
{
    // Called for its side effect: m_pages is created together with the profile.
    profile();
    return m_pages->publish(page);
}

} // namespace kiv::canvas::views

#include "moc_CanvasWeb.cpp"
