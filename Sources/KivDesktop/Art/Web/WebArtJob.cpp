#include "KivArtWeb/WebArtJob.h"

#include "KivArt/ArtPages.h"
#include "KivBase/Files.h"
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

#include <charconv>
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
constexpr std::chrono::seconds kFrameGrace { 5 };
// A page that has been quiet for this long by its deadline, and for three
// times the longest wait it kept between two answers before, is taken to
// be stuck: it is polled far more often while it runs, and a renderer on a
// busy machine may answer slowly but answers.
constexpr std::chrono::seconds kUnanswered { 1 };
constexpr int kSlowestAnswers = 3;
// A page is stuck once its renderer's main thread has run for its whole
// time without answering: a renderer on a busy machine waits for the
// processor more than it runs, and is given up to this much longer than its
// deadline for that, as is one that has not made the page's document yet.
constexpr std::chrono::seconds kSlowRendererGrace { 20 };
// How long past its deadline a job waits at most for its page's renderer
// to start before the deadline counts anyway.
constexpr std::chrono::seconds kRendererStart { 30 };
constexpr std::chrono::milliseconds kRendererWatch { 50 };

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

// How long the main thread of a renderer process has run on a processor,
// from the kernel's scheduler statistics; none when they cannot be read.
std::optional<std::chrono::nanoseconds> mainThreadRunTime(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    auto stats = base::readFile(fmt::format("/proc/{0}/task/{0}/schedstat", pid));
    if (!stats)
        return std::nullopt;
    std::int64_t ran = 0;
    const auto [end, code] = std::from_chars(stats->data(), stats->data() + stats->size(), ran);
    if (code != std::errc() || ran < 0)
        return std::nullopt;
    return std::chrono::nanoseconds(ran);
}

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
    m_lastAnswer = std::chrono::steady_clock::now();
    m_deadline = m_lastAnswer + m_limit;
    if (!(m_plan.timeoutSeconds > 0) && m_plan.neverReady) {
        // No time to wait at all: no view is loaded, no script runs.
        QMetaObject::invokeMethod(this, [this] { finish(fail(*m_plan.neverReady)); }, Qt::QueuedConnection);
        return;
    }
    // The polls go on only as the page answers them; the deadline's own
    // timer goes off whether it answers or not, so a page caught in a loop
    // still ends its job. Its time counts from the page's document being
    // made (from the renderer being up until then), since a renderer slow
    // to start on a busy machine runs no sketch yet.
    m_view->show();
    m_view->page()->load(m_plan.page);
    watchRenderer();
    QMetaObject::invokeMethod(this, [this] { poll(); }, Qt::QueuedConnection);
}

// The page's renderer process is known once it runs; the engine does not
// announce it for every page, so it is looked for.
void SnapshotJob::watchRenderer()
{
    if (m_done || m_deadlineCounts)
        return;
    if (m_view->page()->renderProcessPid() != 0 || std::chrono::steady_clock::now() >= m_deadline + kRendererStart) {
        startDeadline();
        return;
    }
    QTimer::singleShot(kRendererWatch, this, [this] { watchRenderer(); });
}

void SnapshotJob::startDeadline()
{
    m_lastAnswer = std::chrono::steady_clock::now();
    m_deadline = m_lastAnswer + m_limit;
    m_deadlineCounts = true;
    m_deadlineTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(m_limit));
}

// From here the page's scripts run, the first of them perhaps never to
// return: its deadline counts from now, with no grace for a slow start.
void SnapshotJob::documentBegun(const QUrl& document)
{
    if (m_done || m_documentBegun || document != m_plan.page)
        return;
    m_documentBegun = true;
    startDeadline();
    m_ranAtLastAnswer = mainThreadRunTime(m_view->page()->renderProcessPid());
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

// A page that still answers finishes as its plan says, within the frames'
// grace; one that does not, or that overruns the grace, ends here, and its
// view, with its renderer, goes with the job.
void SnapshotJob::deadlinePassed()
{
    if (m_done)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto after = [this, now](std::chrono::steady_clock::time_point at) {
        m_deadlineTimer.start(std::chrono::duration_cast<std::chrono::milliseconds>(at - now) + std::chrono::milliseconds(1));
    };
    if (now < m_deadline) {
        after(m_deadline);
        return;
    }
    const auto limit = render_errors::shortestSeconds(m_plan.timeoutSeconds);
    const auto ceiling = m_deadline + kSlowRendererGrace;
    if (!m_documentBegun) {
        if (now < ceiling) {
            base::KIVLog::info(fmt::format("{}: the page's renderer has not made its document by the {} s deadline; it is given {} s more, "
                                           "as a renderer slow to start",
                                   m_plan.renderer, limit, kSlowRendererGrace.count()),
                "ArtRenderer");
            after(ceiling);
            return;
        }
        endStuck(fmt::format("whose renderer did not make its document within its {} s deadline and {} s more", limit, kSlowRendererGrace.count()));
        return;
    }
    // Unanswered since its last answer, or since its document was made: a
    // page that never answered has the whole of its time, one that answered
    // before as long as it ever kept quiet, and three times over.
    const auto quiet = m_answeredOnce ? std::max<std::chrono::steady_clock::duration>(kUnanswered, kSlowestAnswers * m_longestWait)
                                      : std::chrono::steady_clock::duration(m_limit);
    const auto ranSince = [&]() -> std::chrono::steady_clock::duration {
        const auto ran = mainThreadRunTime(m_view->page()->renderProcessPid());
        if (ran && m_ranAtLastAnswer)
            return std::chrono::duration_cast<std::chrono::steady_clock::duration>(*ran - *m_ranAtLastAnswer);
        return now - m_lastAnswer;
    }();
    if (ranSince >= quiet || (m_answeredOnce && now >= m_deadline + kFrameGrace)) {
        endStuck(fmt::format("whose scripts ran without answering past its {} s deadline", limit));
        return;
    }
    if (now >= ceiling) {
        endStuck(fmt::format("whose renderer did not run it within its {} s deadline and {} s more", limit, kSlowRendererGrace.count()));
        return;
    }
    // It cannot have run the rest of its quiet time sooner than that.
    auto next = std::min(ceiling, now + (quiet - ranSince));
    if (m_answeredOnce)
        next = std::min(next, m_deadline + kFrameGrace);
    after(next);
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
    const auto now = std::chrono::steady_clock::now();
    m_longestWait = std::max(m_longestWait, now - m_lastAnswer);
    m_lastAnswer = now;
    m_ranAtLastAnswer = mainThreadRunTime(m_view->page()->renderProcessPid());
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
