#include "KivArtWeb/WebArtJob.h"

#include "KivArt/ArtPages.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPixmap>
#include <QVariant>
#include <QWebEnginePage>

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
// A page that has not answered once by its deadline may be caught in a
// loop from its first script, or be a cold renderer on a busy machine that
// has not run a script yet: it is given this much longer to answer.
constexpr std::chrono::seconds kFirstAnswerGrace { 20 };
// How long past its deadline a job waits at most for its page's renderer
// to start before the deadline counts anyway.
constexpr std::chrono::seconds kRendererStart { 30 };
constexpr std::chrono::milliseconds kRendererWatch { 50 };

} // namespace

std::unique_ptr<QWebEngineView> makeArtView(QWebEngineProfile& profile, int width, int height, std::function<bool()> allowMicrophone)
{
    auto view = std::make_unique<QWebEngineView>();
    auto* page = new QWebEnginePage(&profile, view.get());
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
    , m_view(makeArtView(profile, m_plan.width, m_plan.height, [] { return false; }))
{
    const auto timeout = std::isfinite(m_plan.timeoutSeconds) ? std::min(m_plan.timeoutSeconds, 3600.0) : 3600.0;
    m_started = std::chrono::steady_clock::now();
    m_lastAnswer = m_started;
    m_deadline = m_started + std::chrono::milliseconds(static_cast<std::int64_t>(timeout * 1000));
    if (!(m_plan.timeoutSeconds > 0) && m_plan.neverReady) {
        // No time to wait at all: no view is loaded, no script runs.
        QMetaObject::invokeMethod(this, [this] { finish(fail(*m_plan.neverReady)); }, Qt::QueuedConnection);
        return;
    }
    // The polls go on only as the page answers them; the deadline's own
    // timer goes off whether it answers or not, so a page caught in a loop
    // still ends its job. Its time counts from the page's renderer being up,
    // since a renderer slow to start on a busy machine runs no sketch yet.
    m_view->show();
    m_view->page()->load(m_plan.page);
    watchRenderer();
    QMetaObject::invokeMethod(this, [this] { poll(); }, Qt::QueuedConnection);
}

// The page's renderer process is known once it runs; the engine does not
// announce it for every page, so it is looked for.
void SnapshotJob::watchRenderer()
{
    if (m_done || m_hardDeadline)
        return;
    if (m_view->page()->renderProcessPid() != 0 || std::chrono::steady_clock::now() >= m_deadline + kRendererStart) {
        startDeadline();
        return;
    }
    QTimer::singleShot(kRendererWatch, this, [this] { watchRenderer(); });
}

void SnapshotJob::startDeadline()
{
    if (m_hardDeadline)
        return;
    const auto now = std::chrono::steady_clock::now();
    m_lastAnswer = now;
    m_hardDeadline = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(m_deadline - m_started);
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(*m_hardDeadline - now), this, [this] { deadlinePassed(); });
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
    // A page that answers is given time while it goes on answering, up to
    // a last limit; one that never answered, until its first answer's grace.
    const auto last = *m_hardDeadline + kFirstAnswerGrace + (m_answeredOnce ? kFrameGrace : std::chrono::seconds(0));
    const auto quiet = std::max<std::chrono::steady_clock::duration>(kUnanswered, kSlowestAnswers * m_longestWait);
    const bool alive = m_answeredOnce ? now - m_lastAnswer < quiet : true;
    if (alive && now < last) {
        const auto next = m_answeredOnce ? std::min(last, m_lastAnswer + quiet) : last;
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(next - now) + std::chrono::milliseconds(1), this,
            [this] { deadlinePassed(); });
        return;
    }
    finish(fail(render_errors::didNotFinish(m_plan.timeoutSeconds)));
}

void SnapshotJob::answered()
{
    const auto now = std::chrono::steady_clock::now();
    m_longestWait = std::max(m_longestWait, now - m_lastAnswer);
    m_lastAnswer = now;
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
