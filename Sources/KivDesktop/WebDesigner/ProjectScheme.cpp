/*
 * Registers the project scheme with the web engine, builds addresses in it, answers requests for
 * them from disk and decides which requests a page may make. The project ID travels as the host:
 * projectPageURL writes it there, and both the handler and the interceptor read it back. A page's
 * request meets the interceptor first and, if let through, the handler, which runs the path
 * through the store's rule again because a page can ask for paths that projectPageURL never built.
 */
#include "ProjectScheme.h"

#include "KivBrain/Routes/WebProjectFilesRoute.h"
#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace kiv::webdesigner::views {

namespace {

QByteArray schemeName()
{
    return QByteArray(kProjectScheme.data(), static_cast<qsizetype>(kProjectScheme.size()));
}

} // namespace

// The web engine requires custom schemes to be registered before the application object is
// created; a later call has no effect on how the scheme is treated.
void registerProjectScheme()
{
    QWebEngineUrlScheme scheme(schemeName());
    // With Host syntax an address has a host but no port or user part, so each project ID forms an
    // origin of its own.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Local: the profile's rules for local content (no remote or file
    // addresses) govern its pages, and pages of other schemes cannot load it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QUrl projectPageURL(std::string_view projectID, std::string_view relativePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(schemeName()));
    url.setHost(QString::fromStdString(std::string(projectID)));
    // DecodedMode takes the path literally, so a '%' or '?' in a file name is encoded rather than
    // read as part of the address syntax.
    url.setPath(QLatin1Char('/') + QString::fromStdString(WebDesignerStore::sanitizedPath(relativePath)), QUrl::DecodedMode);
    return url;
}

ProjectSchemeHandler::ProjectSchemeHandler(std::string projectsDir, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_projectsDir(std::move(projectsDir))
{
}

void ProjectSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto url = job->requestUrl();
    const auto id = url.host().toStdString();
    auto path = WebDesignerStore::sanitizedPath(url.path(QUrl::FullyDecoded).toStdString());
    // An address with no path, such as the bare host, opens the project's start page.
    if (path.empty())
        path = "index.html";
    std::optional<std::string> bytes;
    // The ID becomes part of a folder path, so it is checked before it is joined; a refused ID
    // leaves bytes unset and ends as not found.
    if (WebDesignerStore::isValidProjectID(id))
        bytes = ConfinedFolder(m_projectsDir + "/" + id).readFile(path, kMaxServedBytes);
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the buffer, because the engine reads from it after this method has returned.
    auto* body = new QBuffer(job);
    body->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArray(brain::webprojectfilesroute::mimeType(path).data()), body);
}

ProjectRequestInterceptor::ProjectRequestInterceptor(std::string projectID, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_projectID(std::move(projectID))
{
}

bool ProjectRequestInterceptor::allows(const QUrl& url, std::string_view projectID)
{
    const auto scheme = url.scheme().toLower();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return true;
    return scheme == QString::fromLatin1(schemeName()) && url.host().toStdString() == projectID;
}

void ProjectRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!allows(info.requestUrl(), m_projectID))
        info.block(true);
}

} // namespace kiv::webdesigner::views

#include "moc_ProjectScheme.cpp"
