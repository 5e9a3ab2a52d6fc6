/*
 * Turns SVG, p5.js and three.js sources into PNG snapshots or into web views that keep running. A
 * snapshot call checks the sides, takes a slot and posts a closure to the main queue; there the
 * page is published and a SnapshotJob is started, while the calling worker waits on a future. One
 * deadline, counted from the call, bounds both the wait for a slot and the wait for the answer.
 * The web profile and its scheme handler are made on first need and shared by snapshots and live
 * views. Live views use neither slots nor queue, so their caller must already be on the main
 * thread.
 */
#include "KivArtWeb/WebArtRenderer.h"

#include "KivArt/ArtPages.h"
#include "KivBase/KIVLog.h"
#include "KivBase/MainQueue.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <cmath>
#include <future>
#include <type_traits>

namespace kiv::art::web {

namespace {

constexpr auto kSVG = "SVGRenderer";
constexpr auto kP5 = "P5jsRenderer";
constexpr auto kThree = "ThreeJsRenderer";
constexpr auto kCanvasScript = "document.querySelector('canvas') !== null";
constexpr auto kSvgScript = "document.querySelector('svg') !== null";
// How long past its own limits a waiting caller gives the main thread.
constexpr double kMainThreadGraceSeconds = 30;

// The sides arrive as 64-bit numbers and are later cast to int for the plan or view. Passing this
// check first is what keeps those casts lossless: 1 and 4096 pass, 0 and 4097 are errors.
Expected<void> checkSides(const char* renderer, std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1 || width > WebArtRenderer::kSideLimit || height > WebArtRenderer::kSideLimit)
        return fail(fmt::format("{}: the picture's sides must be 1…{} px, not {}×{}", renderer, WebArtRenderer::kSideLimit, width, height));
    return {};
}

// Bounds a caller's seconds so that the deadline arithmetic in run() can't overflow the clock's
// duration: -5 becomes 0, 9000 becomes 3600, and NaN or infinity also becomes 3600. The finite
// test comes first because clamping does not remove a NaN.
double finiteSeconds(double seconds)
{
    return std::isfinite(seconds) ? std::clamp(seconds, 0.0, 3600.0) : 3600.0;
}

} // namespace

WebArtRenderer::WebArtRenderer(WebArtSetup setup)
    : m_setup(std::move(setup))
{
}

WebArtRenderer::~WebArtRenderer() = default;

QWebEngineProfile& WebArtRenderer::profile()
{
    // m_profile is a QPointer, so it reads as null once the profile is destroyed, and the next
    // call then makes a new profile together with its handler.
    if (!m_profile) {
        auto root = m_setup.resourceRoot.empty() ? QString::fromLatin1(kBuiltInResourceRoot) : QString::fromStdString(m_setup.resourceRoot);
        // The callback captures a copy of the blocked function and not this, so it does not depend
        // on the renderer's lifetime. The query is dropped from the address before it is logged or
        // passed on.
        auto made = makeArtProfile(root, QCoreApplication::instance(), [blocked = m_setup.blocked](const QUrl& url) {
            auto address = url.toDisplayString(QUrl::RemoveQuery).toStdString();
            base::KIVLog::warn("blocked an art page's request to " + address, "ArtRenderer");
            if (blocked)
                blocked(address);
        });
        m_profile = made.profile;
        m_pages = made.pages;
    }
    return *m_profile;
}

ArtSchemeHandler& WebArtRenderer::pages()
{
    // m_pages is a plain pointer set together with the profile. Calling profile() first fills it
    // on first use and replaces it if the profile had to be made anew.
    profile();
    return *m_pages;
}

// Blocks the calling worker until the picture, an error or the deadline comes. The plan is a
// function, not a ready value, because building it touches the profile and the page handler, which
// belong to the main thread.
Expected<PngImage> WebArtRenderer::run(const std::string& renderer, std::int64_t width, std::int64_t height, double limitSeconds,
    std::function<Expected<SnapshotPlan>()> plan)
{
    KIV_TRY(checkSides(renderer.c_str(), width, height));
    // The future below is answered by work posted to the main thread, so waiting for it there
    // would block the very thread that has to answer.
    if (m_setup.mainQueue.isMainThread())
        return fail(renderer + ": called on the main thread, which renders the page: call it from a worker thread");
    // The page's deadline counts from here: time spent waiting for a turn
    // or for the main thread is its own.
    const auto askedAt = std::chrono::steady_clock::now();
    // With a timeout of 20 s and a settle time of 5 s, limitSeconds is 25 and the caller gives up
    // 55 s after the call. The sum is clamped again here, so the longest wait is 3630 s.
    const auto giveUp = askedAt
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(finiteSeconds(limitSeconds) + kMainThreadGraceSeconds));
    // Both waits use the same giveUp: in the 55 s example, 10 s spent waiting for a slot leave 45
    // s for the answer. The errors returned above this line hold no slot, so they have nothing to
    // release.
    if (!m_slots.try_acquire_until(giveUp))
        return fail(fmt::format("{}: snapshot failed — {} renders were running for the whole time limit", renderer, kConcurrentRenders));
    // Shared between the posted closure and the job's callback, so the promise still exists when
    // an answer comes after the caller has given up. Such a late answer is stored and read by
    // nobody.
    auto answer = std::make_shared<std::promise<Expected<PngImage>>>();
    auto result = answer->get_future();
    m_setup.mainQueue.post([this, answer, askedAt, plan = std::move(plan)] {
        auto made = plan();
        // A plan that fails, for instance because a script is missing, must still answer the
        // promise, or the worker would wait until the deadline. No job is started for it.
        if (!made) {
            answer->set_value(std::unexpected(made.error()));
            return;
        }
        // Hands the job the time of the call instead of the time it starts, so that queueing
        // counts against the page's own limit.
        made->askedAt = askedAt;
        new SnapshotJob(std::move(*made), profile(), [answer](Expected<PngImage> outcome) { answer->set_value(std::move(outcome)); });
    });
    const bool answered = result.wait_until(giveUp) == std::future_status::ready;
    // Released once for the one acquire, before either return, so a timeout gives its slot back
    // just as a success does.
    m_slots.release();
    if (!answered)
        return fail(renderer + ": snapshot failed — the main thread did not answer in time");
    return result.get();
}

Expected<PngImage> WebArtRenderer::snapshotSVG(const std::string& svg, const SVGRenderOptions& options)
{
    // The source and options are captured by value because the closure may run after a timed-out
    // caller has returned and its references are gone. An SVG has no settle time, so the timeout
    // alone is the limit.
    return run(kSVG, options.width, options.height, options.timeoutSeconds, [this, svg, options]() -> Expected<SnapshotPlan> {
        return SnapshotPlan { kSVG, pages().publish(svgPage(svg, options.backgroundCSSColor)), int(options.width), int(options.height),
            QString::fromLatin1(kSvgScript), std::chrono::milliseconds(25), options.timeoutSeconds, 0, std::nullopt };
    });
}

Expected<PngImage> WebArtRenderer::snapshotP5(const std::string& sketch, const P5RenderOptions& options)
{
    // Each part is made finite before the sum, so a NaN settle time can't turn the whole limit
    // into NaN. The waiting caller's limit has to include the settle time, since the job gets it
    // on top of the timeout.
    return run(kP5, options.width, options.height, finiteSeconds(options.timeoutSeconds) + finiteSeconds(options.settleSeconds),
        [this, sketch, options]() -> Expected<SnapshotPlan> {
            // Checked before publishing, so a missing library gives its own error at once instead
            // of a page that never shows a canvas.
            if (!pages().hasScript(QStringLiteral("p5.min.js")))
                return fail(std::string(render_errors::kP5Missing));
            return SnapshotPlan { kP5, pages().publish(p5Page(sketch, options)), int(options.width), int(options.height),
                QString::fromLatin1(kCanvasScript), std::chrono::milliseconds(50), options.timeoutSeconds, options.settleSeconds,
                std::string(render_errors::kP5NoCanvas) };
        });
}

Expected<PngImage> WebArtRenderer::snapshotThree(const std::string& scene, const ThreeRenderOptions& options)
{
    // Snapshots work on a copy with audio input switched off, whatever the caller asked for. The
    // page and the limits below must use this copy, not options.
    auto silent = options;
    silent.enableAudioInput = false;
    return run(kThree, silent.width, silent.height, finiteSeconds(silent.timeoutSeconds) + finiteSeconds(silent.settleSeconds),
        [this, scene, silent]() -> Expected<SnapshotPlan> {
            if (!pages().hasScript(QStringLiteral("three.min.js")))
                return fail(std::string(render_errors::kThreeMissing));
            return SnapshotPlan { kThree, pages().publish(threePage(scene, silent)), int(silent.width), int(silent.height),
                QString::fromLatin1(kCanvasScript), std::chrono::milliseconds(50), silent.timeoutSeconds, silent.settleSeconds,
                std::string(render_errors::kThreeNoCanvas) };
        });
}

// Makes the view and starts loading before returning, so the caller gets a page that may not have
// drawn yet. The last argument to makeArtView refuses in every case, as a p5 sketch has no audio
// option here.
Expected<std::unique_ptr<QWebEngineView>> WebArtRenderer::liveP5View(const std::string& sketch, const P5RenderOptions& options)
{
    KIV_TRY(checkSides(kP5, options.width, options.height));
    if (!pages().hasScript(QStringLiteral("p5.min.js")))
        return fail(std::string(render_errors::kP5Missing));
    auto view = makeArtView(profile(), int(options.width), int(options.height), [] { return false; });
    view->page()->load(pages().publish(p5Page(sketch, options)));
    return view;
}

Expected<std::unique_ptr<QWebEngineView>> WebArtRenderer::liveThreeView(const std::string& scene, const ThreeRenderOptions& options)
{
    KIV_TRY(checkSides(kThree, options.width, options.height));
    if (!pages().hasScript(QStringLiteral("three.min.js")))
        return fail(std::string(render_errors::kThreeMissing));
    // The status is read each time the callback runs, not when the view is made, so a decision
    // taken later counts. A setup without a status function means refusal. The copies keep the
    // callback independent of this renderer.
    auto allow = [enabled = options.enableAudioInput, status = m_setup.microphoneStatus] {
        return enabled && status && status() == MicrophoneStatus::authorized;
    };
    auto view = makeArtView(profile(), int(options.width), int(options.height), std::move(allow));
    view->page()->load(pages().publish(threePage(scene, options)));
    return view;
}

} // namespace kiv::art::web

std::unique_ptr<kiv::art::ArtRenderPort> kivMakeWebArtRenderer(const kiv::art::WebArtSetup& setup)
{
    // Ties the exported function to the alias that callers use for its type. As a lookup by symbol
    // name checks no types, a changed signature has to fail here, at build time.
    static_assert(std::is_same_v<decltype(kivMakeWebArtRenderer), kiv::art::MakeWebArtRenderer>);
    return std::make_unique<kiv::art::web::WebArtRenderer>(setup);
}

kiv::Expected<std::unique_ptr<QWebEngineView>> kivLiveP5View(
    kiv::art::ArtRenderPort& renderer, const std::string& sketch, const kiv::art::P5RenderOptions& options)
{
    static_assert(std::is_same_v<decltype(kivLiveP5View), kiv::art::web::LiveP5View>);
    // The port may be another implementation. The cast then gives null and the caller gets an
    // error instead of a view.
    auto* web = dynamic_cast<kiv::art::web::WebArtRenderer*>(&renderer);
    if (!web)
        return kiv::fail("P5jsRenderer: this port has no live views");
    return web->liveP5View(sketch, options);
}

kiv::Expected<std::unique_ptr<QWebEngineView>> kivLiveThreeView(
    kiv::art::ArtRenderPort& renderer, const std::string& scene, const kiv::art::ThreeRenderOptions& options)
{
    static_assert(std::is_same_v<decltype(kivLiveThreeView), kiv::art::web::LiveThreeView>);
    auto* web = dynamic_cast<kiv::art::web::WebArtRenderer*>(&renderer);
    if (!web)
        return kiv::fail("ThreeJsRenderer: this port has no live views");
    return web->liveThreeView(scene, options);
}
