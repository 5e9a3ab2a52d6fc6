/*
 * Serves art pages and their scripts from memory and from one resource folder, and blocks requests
 * to other schemes. A renderer publishes its HTML, gets back a numbered address and loads it; the
 * handler then finds the page by that number, while other paths are looked up as files. The
 * profile maker joins the handler and the interceptor, and the scripts-only installers reuse the
 * handler without handing out a way to publish.
 */
#include "KivArtWeb/ArtScheme.h"

#include "KivBase/KIVLog.h"
#include "KivWebSchemes/WebSchemes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>

namespace kiv::art::web {

namespace {

constexpr auto kResourceHost = "res";
constexpr auto kPagePrefix = "/page-";
constexpr auto kPageSuffix = ".html";

QByteArray artSchemeName()
{
    return QByteArray(kiv::web::kArtScheme.data(), static_cast<qsizetype>(kiv::web::kArtScheme.size()));
}

QByteArray mimeTypeOf(const QString& name)
{
    if (name.endsWith(QLatin1String(".js")))
        return "text/javascript";
    if (name.endsWith(QLatin1String(".html")))
        return "text/html";
    return "application/octet-stream";
}

void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, QByteArray body)
{
    // The job owns the buffer, so the body stays readable as long as the job may read it and is
    // freed with it.
    auto* buffer = new QBuffer(job);
    buffer->setData(std::move(body));
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

// A plain file name: no folder, no parent step, nothing hidden.
bool isPlainName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.startsWith(QLatin1Char('.'));
}

} // namespace

ArtSchemeHandler::ArtSchemeHandler(QString resourceRoot, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_root(std::move(resourceRoot))
{
}

QUrl ArtSchemeHandler::publish(std::string_view page)
{
    auto number = m_nextPage++;
    m_pages.emplace(number, QByteArray(page.data(), static_cast<qsizetype>(page.size())));
    // Numbers only grow and the map is sorted by them, so the first entry is the oldest:
    // publishing page 17 drops page 1, whose address then answers not found.
    while (m_pages.size() > kKeptPages)
        m_pages.erase(m_pages.begin());
    return QUrl(QString::fromLatin1(artSchemeName()) + QStringLiteral("://") + QLatin1String(kResourceHost) + QLatin1String(kPagePrefix)
        + QString::number(number) + QLatin1String(kPageSuffix));
}

bool ArtSchemeHandler::hasScript(const QString& name) const
{
    // The name is checked before it is joined to the root, so a path with a folder or a leading
    // dot never reaches the disk.
    return isPlainName(name) && QFileInfo(m_root + QLatin1Char('/') + name).isFile();
}

void ArtSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const auto url = job->requestUrl();
    if (job->requestMethod() != "GET" || url.host() != QLatin1String(kResourceHost)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto path = url.path();
    // A path of this shape is settled here and never falls through to the folder.
    if (path.startsWith(QLatin1String(kPagePrefix)) && path.endsWith(QLatin1String(kPageSuffix))) {
        bool numbered = false;
        // "/page-12.html" loses its six leading characters, then its last five, leaving "12".
        // "/page-.html" leaves nothing, which fails as a number.
        auto digits = path.mid(qsizetype(std::char_traits<char>::length(kPagePrefix)));
        digits.chop(qsizetype(std::char_traits<char>::length(kPageSuffix)));
        auto page = m_pages.find(digits.toULongLong(&numbered));
        if (!numbered || page == m_pages.end()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        reply(job, "text/html", page->second);
        return;
    }
    // Drops the leading slash, so "/three.min.js" becomes "three.min.js".
    const auto name = path.mid(1);
    QFile file(m_root + QLatin1Char('/') + name);
    // The name check comes first, so a refused name is never opened.
    if (!hasScript(name) || !file.open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    reply(job, mimeTypeOf(name), file.readAll());
}

bool admitsArtRequest(const QString& scheme)
{
    return scheme == QLatin1String(artSchemeName()) || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

ArtRequestInterceptor::ArtRequestInterceptor(Blocked blocked, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_blocked(std::move(blocked))
{
}

void ArtRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    auto url = info.requestUrl();
    if (admitsArtRequest(url.scheme()))
        return;
    info.block(true);
    // The report is queued, so the callback runs from the event loop after the request is settled.
    // It takes a copy of the address because `info` serves only during this call.
    if (m_blocked)
        QMetaObject::invokeMethod(this, [this, url] { m_blocked(url); }, Qt::QueuedConnection);
}

ArtProfile makeArtProfile(const QString& resourceRoot, QObject* parent, ArtRequestInterceptor::Blocked blocked)
{
    auto* profile = new QWebEngineProfile(parent);
    auto* settings = profile->settings();
    kiv::web::closeRenderedPages(*settings);
    // Offscreen pages get no click, so sound and video must be able to start without one.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    auto* pages = new ArtSchemeHandler(resourceRoot, profile);
    profile->installUrlSchemeHandler(artSchemeName(), pages);
    // Like the handler, the interceptor is a child of the profile, so neither is destroyed before
    // the profile that uses it.
    profile->setUrlRequestInterceptor(new ArtRequestInterceptor(std::move(blocked), profile));
    return { profile, pages };
}

void installArtScripts(QWebEngineProfile& profile)
{
    profile.installUrlSchemeHandler(artSchemeName(), makeArtScriptsHandler(&profile));
}

QWebEngineUrlSchemeHandler* makeArtScriptsHandler(QObject* parent)
{
    // Each call makes a separate handler with its own empty page map, so pages published for
    // rendering cannot be reached through it.
    return new ArtSchemeHandler(QString::fromLatin1(kBuiltInResourceRoot), parent);
}

} // namespace kiv::art::web

#include "moc_ArtScheme.cpp"
