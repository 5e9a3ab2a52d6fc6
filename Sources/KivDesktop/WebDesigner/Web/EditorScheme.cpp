/*
 * Serves the code editor's page and library under a scheme of its own and limits what that page
 * may request. The interceptor passes a request by its scheme alone; the handler then checks
 * method and host, maps the path to a source file and sends its content. Paths that map to
 * nothing, files that cannot be opened and files over the size limit all end as not found.
 */
#include "KivWebDesignerWeb/EditorScheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>

namespace kiv::webdesigner::views {

namespace {

constexpr auto kEditorPageResource = ":/kiveditor/index.html";
constexpr auto kEditorHost = "editor";
// The library's largest file is far below this.
constexpr qint64 kMaxEditorFileBytes = 8 * 1024 * 1024;

QByteArray editorSchemeName()
{
    return QByteArray(kEditorScheme.data(), static_cast<qsizetype>(kEditorScheme.size()));
}

// The type comes from the suffix of the requested path, compared case-sensitively; other suffixes
// are sent as plain bytes.
QByteArray editorContentType(const QString& path)
{
    if (path.endsWith(QLatin1String(".html")))
        return "text/html; charset=utf-8";
    if (path.endsWith(QLatin1String(".css")))
        return "text/css; charset=utf-8";
    if (path.endsWith(QLatin1String(".js")))
        return "text/javascript; charset=utf-8";
    return "application/octet-stream";
}

// The file behind a request path; empty for anything outside the page and its library.
QString editorSourceOf(const QString& path, const QString& libraryRoot)
{
    // The path arrives fully decoded, so an encoded "%2e%2e" is caught here too. The test is
    // broad: a name such as "a..b.js" is refused as well.
    if (path.contains(QLatin1String("..")) || path.contains(QLatin1Char('\\')))
        return {};
    if (path == QLatin1String("/") || path == QLatin1String("/index.html"))
        return QString::fromLatin1(kEditorPageResource);
    // Dropping four characters removes "/lib" and keeps the slash: "/lib/x/y.js" becomes the
    // library root followed by "/x/y.js". The root therefore needs no slash at its end.
    if (path.startsWith(QLatin1String("/lib/")))
        return libraryRoot + path.mid(4);
    return {};
}

} // namespace

QUrl editorPageURL()
{
    QUrl url;
    url.setScheme(QString::fromLatin1(editorSchemeName()));
    url.setHost(QString::fromLatin1(kEditorHost));
    url.setPath(QStringLiteral("/index.html"));
    return url;
}

EditorSchemeHandler::EditorSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void EditorSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const auto url = job->requestUrl();
    // The interceptor does not look at the host, so an address of this scheme with another host is
    // turned away here.
    if (job->requestMethod() != "GET" || url.host() != QLatin1String(kEditorHost)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const auto path = url.path(QUrl::FullyDecoded);
    QFile file(editorSourceOf(path, m_libraryRoot));
    // The empty name, which stands for a refused path, is tested before opening. The size is
    // checked before readAll brings the whole file into memory.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > kMaxEditorFileBytes) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // Parented to the job, so the buffer outlives this method and goes away with the request.
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(editorContentType(path), body);
}

bool EditorRequestInterceptor::allows(const QUrl& url)
{
    const auto scheme = url.scheme().toLower();
    // The blank page has to pass, since it has none of the listed schemes; the comparison is with
    // the whole address, so other "about:" pages stay blocked.
    return scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QString::fromLatin1(editorSchemeName())
        || url == QUrl(QStringLiteral("about:blank"));
}

void EditorRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!allows(info.requestUrl()))
        info.block(true);
}

} // namespace kiv::webdesigner::views
