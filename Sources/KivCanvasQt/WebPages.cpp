/*
 * Gives a QML engine the object that says whether web pages may show. configure leaves a sandbox
 * choice on the engine as a named child, and create copies it into the new instance, or takes the
 * process's own choice when there is none. An instance already made keeps its copy, so configure
 * has to come first.
 */
#include "KivCanvasQt/WebPages.h"

#include "KivBase/KIVLog.h"

#include <QQmlEngine>

#include <fmt/format.h>

namespace kiv::canvas::views {

namespace {

constexpr const char* kWebPagesConfigurationName = "kivWebPagesConfiguration";

// Kept on the engine until the engine makes its WebPages instance.
class WebPagesConfiguration : public QObject {
public:
    WebPagesConfiguration(WebSandbox sandbox, QObject* engine)
        : QObject(engine)
        , sandbox(std::move(sandbox))
    {
        setObjectName(QString::fromLatin1(kWebPagesConfigurationName));
    }

    WebSandbox sandbox;
};

// The web engine's termination statuses, in its order.
constexpr const char* kRendererEnds[] = { "ended", "ended abnormally", "crashed", "was killed" };

} // namespace

WebPages::WebPages(WebSandbox sandbox, QObject* parent)
    : QObject(parent)
    , m_sandbox(std::move(sandbox))
{
}

void WebPages::configure(QQmlEngine& engine, const WebSandbox& sandbox)
{
    // A second call replaces the first choice. With two children of the same name, create could
    // pick up the old one; deleting null on the first call does nothing.
    delete engine.findChild<QObject*>(QString::fromLatin1(kWebPagesConfigurationName), Qt::FindDirectChildrenOnly);
    new WebPagesConfiguration(sandbox, &engine);
}

WebPages* WebPages::create(QQmlEngine* engine, QJSEngine*)
{
    // The cast yields null both when nothing was found and when the name belongs to an object of
    // another type, and either way the process's own choice applies.
    auto* found = engine ? engine->findChild<QObject*>(QString::fromLatin1(kWebPagesConfigurationName), Qt::FindDirectChildrenOnly) : nullptr;
    if (auto* configuration = dynamic_cast<WebPagesConfiguration*>(found))
        return new WebPages(configuration->sandbox);
    return new WebPages(WebSandbox::ofProcess());
}

QString WebPages::offText() const
{
    if (shown())
        return {};
    return QString::fromUtf8(WebSandbox::kOffLine.data(), static_cast<qsizetype>(WebSandbox::kOffLine.size()));
}

void WebPages::rendererEnded(const QString& page, int status, int exitCode) const
{
    // A status outside the table is logged as plain "ended" and does not index past the array;
    // status 2 reads "crashed".
    const bool known = status >= 0 && status < static_cast<int>(std::size(kRendererEnds));
    base::KIVLog::error(fmt::format("The renderer of {} (QtWebEngineProcess) {} (exit code {}); Kiv runs on, and the view stays empty until it "
                                    "loads a page again.",
                            page.toStdString(), known ? kRendererEnds[status] : "ended", exitCode),
        "WebPages");
}

} // namespace kiv::canvas::views
