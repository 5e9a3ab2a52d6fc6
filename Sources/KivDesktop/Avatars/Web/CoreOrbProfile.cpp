/*
 * Sets up the web engine profile in which the core orb's page runs. The interceptor refuses
 * requests outside a short list of schemes, and the handler answers those of the theme scheme with
 * files from one folder. The scripts that prepare the page come from CoreOrbFeed and are only put
 * together here.
 */
#include "KivAvatarsWeb/CoreOrbProfile.h"

#include "KivAvatars/CoreOrbFeed.h"
#include "KivAvatars/CoreOrbPage.h"
#include "KivBase/KIVLog.h"
#include "KivOrbRenderers/OrbFrame.h"
#include "KivWebSchemes/WebSchemes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>

namespace kiv::desktop {

namespace {

constexpr auto kPageHost = "avatars";
constexpr auto kPageName = "core.html";

QByteArray themeScheme()
{
    return QByteArray(web::kThemeScheme.data(), static_cast<qsizetype>(web::kThemeScheme.size()));
}

QByteArray contentTypeOf(const QString& name)
{
    if (name.endsWith(QLatin1String(".html")))
        return "text/html";
    if (name.endsWith(QLatin1String(".js")))
        return "text/javascript";
    if (name.endsWith(QLatin1String(".css")))
        return "text/css";
    return "application/octet-stream";
}

// Refuses separators and a leading dot, so "core.html" passes while "../core.html" and ".hidden"
// do not.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.startsWith(QLatin1Char('.'));
}

} // namespace

CoreOrbPageHandler::CoreOrbPageHandler(QString folder, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_folder(std::move(folder))
{
}

void CoreOrbPageHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const auto url = job->requestUrl();
    // Drops the leading slash: "/core.html" becomes "core.html".
    const auto name = url.path().mid(1);
    if (job->requestMethod() != "GET" || url.host() != QLatin1String(kPageHost) || !isPlainFileName(name)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    QFile file(m_folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the body after this method has returned, so the buffer belongs to the job
    // and goes with it.
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(contentTypeOf(name), body);
}

CoreOrbInterceptor::CoreOrbInterceptor(QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
}

// Compares the whole scheme; QUrl has already put it in lower case.
bool CoreOrbInterceptor::admits(const QUrl& url)
{
    auto scheme = url.scheme().toLatin1();
    return scheme == themeScheme() || scheme == QByteArray(web::kArtScheme.data(), static_cast<qsizetype>(web::kArtScheme.size()))
        || scheme == "data" || scheme == "blob";
}

// Called on the engine's IO thread.
void CoreOrbInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (admits(info.requestUrl()))
        return;
    info.block(true);
    // Atomic because this is not the main thread; relaxed is enough for a plain count that orders
    // no other data.
    m_refused.fetchAndAddRelaxed(1);
    base::KIVLog::warn("refused the core orb page's request to " + info.requestUrl().toDisplayString(QUrl::RemoveQuery).toStdString(),
        "Avatars");
}

CoreOrbProfile::CoreOrbProfile(QObject* parent)
    : QObject(parent)
    , m_folder(CoreOrbPage::folder())
    , m_profile(new QQuickWebEngineProfile(this))
    , m_interceptor(new CoreOrbInterceptor(m_profile))
{
    // Off the record, the profile keeps cookies and cache in memory and leaves nothing on disk.
    m_profile->setOffTheRecord(true);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    // The handler is a child of the profile, as installing it does not hand over ownership.
    m_profile->installUrlSchemeHandler(themeScheme(), new CoreOrbPageHandler(m_folder, m_profile));
}

QUrl CoreOrbProfile::pageUrl() const
{
    return QUrl(QString::fromLatin1(CoreOrbPage::kPageUrl));
}

bool CoreOrbProfile::hasPage() const
{
    return QFileInfo(m_folder + QLatin1Char('/') + QLatin1String(kPageName)).isFile();
}

// Held from its first frame when motion is reduced, so the page never moves.
QString CoreOrbProfile::documentStartScript() const
{
    auto script = CoreOrbFeed::documentStartScript();
    // The hold comes after the start script in the same text, so it runs second.
    if (orbs::OrbEnvironment::reduceMotion())
        script += "\n" + CoreOrbFeed::holdScript(true);
    return QString::fromStdString(script);
}

} // namespace kiv::desktop

#include "moc_CoreOrbProfile.cpp"
