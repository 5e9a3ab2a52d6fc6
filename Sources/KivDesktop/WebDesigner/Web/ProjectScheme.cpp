/*
 * Turns project files into web addresses and back, serves them from the projects folder and
 * confines each page to its own project. projectPageURL and projectIDOfURL are the two halves of
 * one format, and the handler and the interceptor both rely on the second to learn which project
 * is meant. The interceptor decides whether a page may ask at all; the handler then validates the
 * ID and the path by itself, since the address is written by the page.
 */
#include "KivWebDesignerWeb/ProjectScheme.h"

#include "KivBrain/Routes/WebProjectFilesRoute.h"
#include "KivWebDesigner/ConfinedFolder.h"
#include "KivWebDesigner/WebDesignerStore.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace kiv::webdesigner::views {

namespace {

QByteArray schemeName()
{
    return QByteArray(kProjectScheme.data(), static_cast<qsizetype>(kProjectScheme.size()));
}

// The engine takes the bare media type; the charset the gateway names would
// make it refuse the reply.
QByteArray contentType(const std::string& path)
{
    auto type = brain::webprojectfilesroute::mimeType(path);
    // "text/html; charset=utf-8" becomes "text/html". Without a semicolon, find gives npos and the
    // whole type is kept.
    type = type.substr(0, type.find(';'));
    return QByteArray(type.data(), static_cast<qsizetype>(type.size()));
}

} // namespace

QUrl projectPageURL(std::string_view projectID, std::string_view relativePath)
{
    QUrl url;
    url.setScheme(QString::fromLatin1(schemeName()));
    // The ID 12345678 gives the host "p-12345678", which projectIDOfURL strips back to 12345678.
    url.setHost(QString::fromStdString(std::string(kProjectHostPrefix) + std::string(projectID)));
    // The path is set as decoded text, so a '%' or '?' in a file name is encoded instead of
    // starting an escape or a query.
    url.setPath(QLatin1Char('/') + QString::fromStdString(WebDesignerStore::sanitizedPath(relativePath)), QUrl::DecodedMode);
    return url;
}

std::string projectIDOfURL(const QUrl& url)
{
    if (url.scheme().toLower() != QString::fromLatin1(schemeName()))
        return {};
    const auto host = url.host().toStdString();
    // A host without the prefix names no project, even if the rest would be a valid ID.
    if (!host.starts_with(kProjectHostPrefix))
        return {};
    return host.substr(kProjectHostPrefix.size());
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
    const auto id = projectIDOfURL(url);
    // Decoding comes before the path rule, so the rule judges the real characters and not their
    // escapes.
    auto path = WebDesignerStore::sanitizedPath(url.path(QUrl::FullyDecoded).toStdString());
    if (path.empty())
        path = "index.html";
    std::optional<std::string> bytes;
    // The ID is validated before it is joined into a folder path. A refused ID, a failed read and
    // an address without a project all leave bytes unset and give the same not-found answer.
    if (WebDesignerStore::isValidProjectID(id))
        bytes = ConfinedFolder(m_projectsDir + "/" + id).readFile(path, kMaxServedBytes);
    if (!bytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The engine reads the reply after this method returns; as a child of the job, the buffer
    // lives as long as the request does.
    auto* body = new QBuffer(job);
    body->setData(QByteArray(bytes->data(), static_cast<qsizetype>(bytes->size())));
    body->open(QIODevice::ReadOnly);
    job->reply(contentType(path), body);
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
    // The empty page a view holds before its first load reaches nothing.
    if (url == QUrl(QStringLiteral("about:blank")))
        return true;
    const auto id = projectIDOfURL(url);
    // Foreign addresses yield an empty ID. Without the first test, an interceptor made with an
    // empty project ID would match and admit all of them.
    return !id.empty() && id == projectID;
}

void ProjectRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!allows(info.requestUrl(), m_projectID))
        info.block(true);
}

} // namespace kiv::webdesigner::views

#include "moc_ProjectScheme.cpp"
