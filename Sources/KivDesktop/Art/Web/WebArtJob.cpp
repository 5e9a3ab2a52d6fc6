#include "KivArtWeb/WebArtJob.h"

#include "KivArt/ArtPages.h"
#include "KivBase/KIVLog.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <fmt/format.h>

#include <cmath>

namespace kiv::art::web {

namespace {

std::chrono::milliseconds settleOf(double seconds)
{
    // Negative, not a number or beyond an hour: none, or an hour.
    if (!(seconds > 0))
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::min(seconds, 3600.0) * 1000));
}

// How long the view is given to show a frame the page has drawn, and how
// long past the deadline frames are waited for at most.
constexpr std::chrono::milliseconds kViewCatchUp { 400 };
constexpr std::chrono::seconds kFrameGrace { 2 };
// How long past its deadline a page that still answers is given to finish
// its snapshot, and how recently it must have answered to count as
// answering: a page caught in a loop is ended this soon after its deadline
// by the wall clock, however busy the machine or its renderer.
constexpr std::chrono::seconds kEndGrace { 3 };
constexpr std::chrono::seconds kUnanswered { 1 };

// Logged, with the document's address, by a script of the view's own world
// as the document is made, before any script of the page runs: console
// messages leave the renderer over its channel as they are logged, so it
// arrives even when the page's first script never returns. Only the first
// for the page's address counts, so a page that logs it too is not heard.
constexpr auto kDocumentBegunMarker = "kivart:document-begun ";

QWebEngineScript documentBegunScript()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("kivart-document-begun"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(QString::fromStdString(fmt::format("console.info('{}' + location.href);", kDocumentBegunMarker)));
    return script;
}

class ArtPage final : public QWebEnginePage {
public:
    ArtPage(QWebEngineProfile& profile, QObject* parent, DocumentBegun documentBegun)
        : QWebEnginePage(&profile, parent)
        , m_documentBegun(std::move(documentBegun))
    {
        if (m_documentBegun)
            scripts().insert(documentBegunScript());
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source) override
    {
        const auto marker = QLatin1String(kDocumentBegunMarker);
        if (m_documentBegun && message.startsWith(marker)) {
            m_documentBegun(QUrl(message.mid(marker.size())));
            return;
        }
        QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
    }

private:
    DocumentBegun m_documentBegun;
};

} // namespace

std::unique_ptr<QWebEngineView> makeArtView(
    QWebEngineProfile& profile, int width, int height, std::function<bool()> allowMicrophone, DocumentBegun documentBegun)
{
    auto view = std::make_unique<QWebEngineView>();
    auto* page = new ArtPage(profile, view.get(), std::move(documentBegun));
    page->setBackgroundColor(Qt::transparent);
    QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
        [page, allowMicrophone = std::move(allowMicrophone)](const QUrl& origin, QWebEnginePage::Feature feature) {
            const bool grant = feature == QWebEnginePage::MediaAudioCapture && allowMicrophone && allowMicrophone();
            page->setFeaturePermission(origin, feature, grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
        });
    view->setPage(page);
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->setFixedSize(width, height);
    return view;
}

Expected<PngImage> pngOf(QWebEngineView& view, int width, int height, const std::string& renderer)
{
    auto image = view.grab().toImage();
    if (image.isNull())
        return fail(render_errors::snapshotFailed(renderer, "the view gave no picture"));
    image.setDevicePixelRatio(1);
    if (image.width() != width || image.height() != height)
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32)) || png.isEmpty())
        return fail(render_errors::snapshotFailed(renderer, writer.errorString().toStdString()));
    return PngImage { std::string(png.constData(), static_cast<std::size_t>(png.size())), image.width(), image.height() };
}

SnapshotJob::SnapshotJob(SnapshotPlan plan, QWebEngineProfile& profile, Finished finished)
    : m_plan(std::move(plan))
    , m_finished(std::move(finished))
    , m_view(makeArtView(profile, m_plan.width, m_plan.height, [] { return false; }, [this](const QUrl& document) { documentBegun(document); }))
{
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] { deadlinePassed(); });
    const auto timeout = std::isfinite(m_plan.timeoutSeconds) ? std::min(m_plan.timeoutSeconds, 3600.0) : 3600.0;
    m_limit = std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
    const auto now = std::chrono::steady_clock::now();
    m_lastAnswer = now;
    m_deadline = (m_plan.askedAt == std::chrono::steady_clock::time_point {} ? now : m_plan.askedAt) + m_limit;
    if (!(m_plan.timeoutSeconds > 0) && m_plan.neverReady) {
        // No time to wait at all: no view is loaded, no script runs.
        QMetaObject::invokeMethod(this, [this] { finish(fail(*m_plan.neverReady)); }, Qt::QueuedConnection);
        return;
    }
    // The polls go on only as the page answers them; the deadline's own
    // timer goes off whether it answers or not, so a page caught in a loop
    // still ends its job.
    m_deadlineTimer.start(std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(m_deadline - now)));
    m_view->show();
    m_view->page()->load(m_plan.page);
    QMetaObject::invokeMethod(this, [this] { poll(); }, Qt::QueuedConnection);
}

// From here the page's scripts run, the first of them perhaps never to
// return; its quiet counts from now.
void SnapshotJob::documentBegun(const QUrl& document)
{
    if (m_done || m_documentBegun || document != m_plan.page)
        return;
    m_documentBegun = true;
    m_lastAnswer = std::chrono::steady_clock::now();
}

// The view goes first, while the job can still tell its page's late
// answers that it is done.
SnapshotJob::~SnapshotJob()
{
    m_done = true;
    m_view.reset();
}

void SnapshotJob::poll()
{
    if (m_done)
        return;
    if (std::chrono::steady_clock::now() >= m_deadline) {
        if (m_plan.neverReady)
            finish(fail(*m_plan.neverReady));
        else if (m_plan.timeoutSeconds > 0)
            afterNextFrames();
        else
            snapshot();
        return;
    }
    m_view->page()->runJavaScript(m_plan.readinessScript, [this](const QVariant& answer) {
        if (m_done)
            return;
        answered();
        if (answer.typeId() == QMetaType::Bool && answer.toBool())
            ready();
        else
            QTimer::singleShot(m_plan.pollInterval, this, [this] { poll(); });
    });
}

void SnapshotJob::ready()
{
    auto settle = settleOf(m_plan.settleSeconds);
    if (settle.count() == 0)
        afterNextFrames();
    else
        QTimer::singleShot(settle, this, [this] { afterNextFrames(); });
}

// The page has drawn, but the view may not show it yet: the snapshot waits
// for two of the page's frames to pass and for the view to take them up,
// as a snapshot that waits for pending screen updates does.
void SnapshotJob::afterNextFrames()
{
    if (m_done)
        return;
    m_view->page()->runJavaScript(QStringLiteral("window.__kivArtFrames = 0; requestAnimationFrame(() => requestAnimationFrame(() => "
                                                 "{ window.__kivArtFrames = 2; })); true"),
        [this](const QVariant&) {
            if (m_done)
                return;
            answered();
            waitForFrames();
        });
}

void SnapshotJob::waitForFrames()
{
    if (m_done)
        return;
    if (std::chrono::steady_clock::now() >= m_deadline + kFrameGrace) {
        snapshot();
        return;
    }
    m_view->page()->runJavaScript(QStringLiteral("window.__kivArtFrames === 2"), [this](const QVariant& answer) {
        if (m_done)
            return;
        answered();
        if (answer.typeId() == QMetaType::Bool && answer.toBool())
            QTimer::singleShot(kViewCatchUp, this, [this] { snapshot(); });
        else
            QTimer::singleShot(std::chrono::milliseconds(16), this, [this] { waitForFrames(); });
    });
}

// A page that still answers finishes as its plan says, within the grace;
// one that does not, or that overruns the grace, ends here, and its view,
// with its renderer, goes with the job.
void SnapshotJob::deadlinePassed()
{
    if (m_done)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto after = [this, now](std::chrono::steady_clock::time_point at) {
        m_deadlineTimer.start(std::chrono::ceil<std::chrono::milliseconds>(at - now) + std::chrono::milliseconds(1));
    };
    if (now < m_deadline) {
        after(m_deadline);
        return;
    }
    const auto last = m_deadline + kEndGrace;
    if (m_answeredOnce && now - m_lastAnswer < kUnanswered && now < last) {
        after(std::min(last, m_lastAnswer + kUnanswered));
        return;
    }
    const auto limit = render_errors::shortestSeconds(m_plan.timeoutSeconds);
    if (!m_documentBegun)
        endStuck(fmt::format("whose renderer did not make its document within its {} s deadline", limit));
    else
        endStuck(fmt::format("whose scripts ran without answering past its {} s deadline", limit));
}

void SnapshotJob::endStuck(const std::string& which)
{
    base::KIVLog::info(fmt::format("{}: ended a page {}", m_plan.renderer, which), "ArtRenderer");
    finish(fail(render_errors::didNotFinish(m_plan.timeoutSeconds)));
}

// Answers from before the page's document are from the empty one it
// replaces, and tell nothing of the page's scripts.
void SnapshotJob::answered()
{
    if (!m_documentBegun)
        return;
    m_lastAnswer = std::chrono::steady_clock::now();
    m_answeredOnce = true;
}

void SnapshotJob::snapshot()
{
    finish(pngOf(*m_view, m_plan.width, m_plan.height, m_plan.renderer));
}

void SnapshotJob::finish(Expected<PngImage> outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_view->hide();
    m_finished(std::move(outcome));
    deleteLater();
}

} // namespace kiv::art::web
