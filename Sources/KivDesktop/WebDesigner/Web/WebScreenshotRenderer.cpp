/*
 * Turns a project page into a PNG file and reports its path, pixel size and byte count. render()
 * checks that the page is there, chooses the output path and starts a job on the main thread; the
 * job loads the page, lets it settle, grabs the view and writes the file. The answer comes back
 * through a promise the two share: a caller on the main thread runs a nested event loop meanwhile,
 * any other blocks with a time limit. Jobs share one browser profile, but each page has an
 * interceptor for its own project.
 */
#include "KivWebDesignerWeb/WebScreenshotRenderer.h"

#include "KivWebDesignerWeb/ProjectScheme.h"

#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebSchemes/WebSchemes.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImageWriter>
#include <QPointer>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <chrono>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <type_traits>

namespace kiv::webdesigner::views {

namespace {

// How long past its own time-outs a waiting caller gives the main thread
// before it stops waiting.
constexpr auto kMainThreadGrace = std::chrono::seconds(30);

using Outcome = Expected<PageRenderResult>;
using Finished = std::function<void(Outcome)>;

std::int64_t millisecondsSince1970()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The renderer's own profile: off the record, no file or remote access for
// its pages, the project scheme served. It lives as long as the application.
QWebEngineProfile& rendererProfile(const std::string& projectsDir)
{
    // The pointer turns null when the application deletes the profile, so it never dangles. The
    // projects folder is used only by the call that makes the profile.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        // Qt keeps a profile made without a storage name off the record.
        profile = new QWebEngineProfile(QCoreApplication::instance());
        kiv::web::closeRenderedPages(*profile->settings());
        auto schemeName = QByteArray(kProjectScheme.data(), static_cast<qsizetype>(kProjectScheme.size()));
        profile->installUrlSchemeHandler(schemeName, new ProjectSchemeHandler(projectsDir, profile));
    }
    return *profile;
}

// One page being photographed, from its load to the written file. It
// deletes itself once it has answered.
class RenderJob : public QObject {
public:
    RenderJob(const PageRenderRequest& request, std::string outputPath, QWebEngineProfile& profile, Finished finished)
        : m_outputPath(std::move(outputPath))
        , m_settle(PageRenderer::clampedSettle(request.settleSeconds))
        , m_timeoutSeconds(request.timeoutSeconds)
        , m_finished(std::move(finished))
        , m_interceptor(new ProjectRequestInterceptor(request.projectID, this))
        , m_view(std::make_unique<QWebEngineView>())
    {
        auto [width, height] = PageRenderer::clampedViewport(request.width, request.height);
        auto* page = new QWebEnginePage(&profile, m_view.get());
        // Set on the page and not on the profile, because jobs for different projects share the
        // profile.
        page->setUrlRequestInterceptor(m_interceptor);
        // Together with the translucent widget this keeps areas the page does not paint
        // transparent in the PNG.
        page->setBackgroundColor(Qt::transparent);
        m_view->setPage(page);
        // The view still has to be shown further down to be laid out and painted; this attribute
        // keeps its window off the screen.
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->setAttribute(Qt::WA_TranslucentBackground);
        m_view->resize(static_cast<int>(width), static_cast<int>(height));
        QObject::connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) { loadingChanged(info); });
        m_timeout.setSingleShot(true);
        QObject::connect(&m_timeout, &QTimer::timeout, this, [this] { finish(fail(PageRenderer::timeoutText(m_timeoutSeconds))); });
        // Held between 0 and 3600 seconds before the conversion: 45.5 becomes 45500 ms, 7200
        // becomes 3600000 ms, and a negative value fires on the next turn of the event loop.
        m_timeout.start(std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, std::min(m_timeoutSeconds, 3600.0)) * 1000)));
        m_view->show();
        page->load(projectPageURL(request.projectID, request.relativePath));
    }

private:
    void loadingChanged(const QWebEngineLoadingInfo& info)
    {
        // Only the first finished load counts; later navigations of the page neither restart the
        // settle time nor cause a second snapshot.
        if (m_loaded || m_done)
            return;
        if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            auto reason = info.errorString().toStdString();
            // An empty error text is replaced by the code, as in "load failed: error 404".
            finish(fail("load failed: " + (reason.empty() ? std::string("error ") + std::to_string(info.errorCode()) : reason)));
            return;
        }
        // Start and stop notices end here, so a load that is stopped is answered by the time-out.
        if (info.status() != QWebEngineLoadingInfo::LoadSucceededStatus)
            return;
        m_loaded = true;
        // The time-out covers the load alone. The settle time runs after it, which is why render()
        // adds the two for its own limit.
        m_timeout.stop();
        QTimer::singleShot(std::chrono::milliseconds(static_cast<std::int64_t>(m_settle * 1000)), this, [this] { snapshot(); });
    }

    void snapshot()
    {
        const QImage image = m_view->grab().toImage();
        if (image.isNull()) {
            finish(fail("snapshot failed: unknown"));
            return;
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image) || png.isEmpty()) {
            finish(fail("PNG encode failed"));
            return;
        }
        if (auto made = base::createDirectories(base::parentDirectory(m_outputPath)); !made) {
            finish(fail("write failed: " + made.error().message));
            return;
        }
        if (auto written = base::writeFileAtomically(m_outputPath, std::string_view(png.constData(), static_cast<std::size_t>(png.size()))); !written) {
            finish(fail("write failed: " + written.error().message));
            return;
        }
        // Width and height are the image's own pixels: a viewport 1280 wide on a screen with a
        // pixel ratio of 2 gives 2560.
        finish(PageRenderResult { .path = m_outputPath, .width = image.width(), .height = image.height(), .bytes = png.size() });
    }

    // Each way out of the job ends here. The guard lets one answer through, since setting a
    // promise twice throws. Deletion is deferred because this can run inside a signal from the
    // job's own page or timer.
    void finish(Outcome outcome)
    {
        if (m_done)
            return;
        m_done = true;
        m_timeout.stop();
        m_view->hide();
        m_finished(std::move(outcome));
        deleteLater();
    }

    std::string m_outputPath;
    double m_settle;
    double m_timeoutSeconds;
    Finished m_finished;
    QTimer m_timeout;
    // A child of the job, so QObject's destructor deletes it, after the members have been
    // destroyed.
    ProjectRequestInterceptor* m_interceptor;
    // Its page goes with it, before the interceptor it uses.
    std::unique_ptr<QWebEngineView> m_view;
    bool m_loaded = false;
    bool m_done = false;
};

// The absolute page path when the project has a regular file there; the
// store's path rule applies, so the page is inside the project or none.
Expected<void> pageExists(const std::string& projectsDir, const PageRenderRequest& request)
{
    const auto clean = WebDesignerStore::sanitizedPath(request.relativePath);
    const auto path = projectsDir + "/" + request.projectID + "/" + clean;
    // lstat does not follow a link in the last part of the path, so a page that is itself a
    // symbolic link is refused, as a folder is.
    struct stat info {};
    if (!WebDesignerStore::isValidProjectID(request.projectID) || clean.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("file not found: " + path);
    return {};
}

} // namespace

WebScreenshotRenderer::WebScreenshotRenderer(Setup setup)
    : m_setup(std::move(setup))
{
}

Expected<PageRenderResult> WebScreenshotRenderer::render(const PageRenderRequest& request)
{
    KIV_TRY(pageExists(m_setup.projectsDir, request));
    const auto output = screenshotPath(m_setup.screenshotsDir, request.projectID, millisecondsSince1970());
    // Shared because a caller that stops waiting leaves render() while the job may still answer;
    // the promise has to live until then.
    auto answer = std::make_shared<std::promise<Outcome>>();
    auto result = answer->get_future();
    // Captures by value, since the posted call may run after render() has returned. The job is not
    // held here, as it deletes itself.
    auto start = [request, output, answer, projectsDir = m_setup.projectsDir] {
        new RenderJob(request, output, rendererProfile(projectsDir), [answer](Outcome outcome) { answer->set_value(std::move(outcome)); });
    };
    if (m_setup.mainQueue.isMainThread()) {
        // A call made on the main thread turns the event loop itself until
        // the page has answered.
        start();
        // Blocking here would stop the very thread that loads the page. The loop looks at the
        // future every 20 ms and ends once it is ready.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (result.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                loop.quit();
        });
        poll.start(std::chrono::milliseconds(20));
        loop.exec();
        return result.get();
    }
    m_setup.mainQueue.post(start);
    // Has the same 3600-second cap as the job. A time-out of 30 s and a settle time of 2 s give 30
    // + 2 + 30 = 62 s.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::duration<double>(std::min(request.timeoutSeconds, 3600.0) + clampedSettle(request.settleSeconds)) + kMainThreadGrace);
    // Giving up does not cancel the job, which may still write its file later.
    if (result.wait_for(limit) != std::future_status::ready)
        return fail("renderer unavailable");
    return result.get();
}

} // namespace kiv::webdesigner::views

std::unique_ptr<kiv::webdesigner::PageRenderer> kivMakeWebScreenshotRenderer(const kiv::webdesigner::views::ScreenshotRendererSetup& setup)
{
    // A lookup by name checks no types, so this stops the build if the function and the type
    // declared for it drift apart.
    static_assert(std::is_same_v<decltype(kivMakeWebScreenshotRenderer), kiv::webdesigner::views::MakeScreenshotRenderer>);
    return std::make_unique<kiv::webdesigner::views::WebScreenshotRenderer>(setup);
}
