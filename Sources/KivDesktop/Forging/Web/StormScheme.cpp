/*
 * Serves the forging scene's page from the program's Qt resources and keeps that page from loading
 * anything else. One web engine profile carries both halves: an interceptor that lets a request
 * pass by its scheme alone, and a handler that turns a kiv-storm URL into a resource or a refusal.
 * The decisions sit in free functions without state, which the two Qt classes only translate into
 * replies, failures and blocks.
 */
#include "KivForgingWeb/StormScheme.h"

#include "KivBase/KIVLog.h"
#include "KivWebSchemes/WebSchemes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QQmlWebChannel>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>

namespace kiv::forging::web {

namespace {

constexpr const char* kScenePage = "forging-scene.html";
constexpr const char* kSceneURL = "kiv-storm://local/forging-scene.html";

// The scene's files, and the web channel's page script where its library
// keeps it.
QString resourcePath(const QString& name)
{
    if (name == QLatin1String("qwebchannel.js"))
        return QStringLiteral(":/qtwebchannel/qwebchannel.js");
    return QStringLiteral(":/kiv-storm/") + name;
}

} // namespace

QByteArray stormContentType(const QString& extension)
{
    static const std::pair<const char*, const char*> kTypes[] = {
        { "html", "text/html" },
        { "js", "application/javascript" },
        { "css", "text/css" },
        { "json", "application/json" },
        { "png", "image/png" },
        { "jpg", "image/jpeg" },
        { "jpeg", "image/jpeg" },
        { "svg", "image/svg+xml" },
        { "wasm", "application/wasm" },
    };
    // The extension is lowered first, so "JS" and "js" give the same type; an unknown or empty one
    // falls through to the generic binary type.
    auto lower = extension.toLower();
    for (const auto& [name, type] : kTypes)
        if (lower == QLatin1String(name))
            return type;
    return "application/octet-stream";
}

std::expected<StormAsset, StormRefusal> stormAsset(const QUrl& url)
{
    if (url.isEmpty())
        return std::unexpected(StormRefusal { 400, QStringLiteral("missing URL") });
    auto name = url.fileName();
    if (name.isEmpty())
        return std::unexpected(StormRefusal { 400, QStringLiteral("empty filename") });
    QFile file(resourcePath(name));
    if (name.contains(QLatin1Char('/')) || !file.open(QIODevice::ReadOnly))
        return std::unexpected(StormRefusal { 404, QStringLiteral("not bundled: ") + name });
    return StormAsset { file.readAll(), stormContentType(QFileInfo(name).suffix()) };
}

bool stormAllows(const QUrl& url)
{
    auto scheme = url.scheme();
    return scheme == QLatin1String(kiv::web::kStormScheme.data()) || scheme == QLatin1String("data") || scheme == QLatin1String("blob");
}

void StormSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    auto asset = stormAsset(job->requestUrl());
    if (!asset) {
        base::KIVLog::warn("kiv-storm " + std::to_string(asset.error().code) + ": " + asset.error().description.toStdString(), "Forging");
        job->fail(asset.error().code == 404 ? QWebEngineUrlRequestJob::UrlNotFound : QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    // The reply is read after this function returns, so the buffer lives on the heap with the job
    // as its parent and goes when the job does. The data is set before opening because QBuffer
    // ignores setData while it is open.
    auto* body = new QBuffer(job);
    body->setData(asset->bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(asset->contentType, body);
}

void StormRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (stormAllows(info.requestUrl()))
        return;
    info.block(true);
    // The query is cut from the logged URL, so its values stay out of the log.
    base::KIVLog::warn("blocked the forging scene's request to " + info.requestUrl().toDisplayString(QUrl::RemoveQuery).toStdString(), "Forging");
}

StormProfile::StormProfile(QObject* parent)
    : QObject(parent)
    , m_profile(new QQuickWebEngineProfile(this))
    , m_channel(new QQmlWebChannel(this))
{
    m_profile->setOffTheRecord(true);
    // The profile does not take ownership of an interceptor or a scheme handler, so each gets the
    // profile as its QObject parent and lives as long as it.
    m_profile->setUrlRequestInterceptor(new StormRequestInterceptor(m_profile));
    m_profile->installUrlSchemeHandler(QByteArray(kiv::web::kStormScheme.data(), static_cast<qsizetype>(kiv::web::kStormScheme.size())),
        new StormSchemeHandler(m_profile));
}

void StormProfile::attach(QObject* scene)
{
    // The page finds the object under this name, so it must match the one its script uses. A null
    // scene registers nothing.
    if (scene)
        m_channel->registerObject(QStringLiteral("forging"), scene);
}

QUrl StormProfile::sceneURL() const
{
    if (!QFile::exists(resourcePath(QString::fromLatin1(kScenePage))))
        return {};
    return QUrl(QString::fromLatin1(kSceneURL));
}

QString StormProfile::fallbackPage() const
{
    return QStringLiteral("<html><body style='font-family:sans-serif;color:#fff;background:#000;padding:40px'>"
                          "forging-scene.html missing from Resources \u2014 reinstall Kiv.</body></html>");
}

} // namespace kiv::forging::web

#include "moc_StormScheme.cpp"
