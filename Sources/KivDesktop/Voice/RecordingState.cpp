/*
 * Picks the application window to record and runs one capture of it at a time. A start makes its
 * checks, creates the output file and hands the capturer a request; the capturer's answer, not the
 * call itself, turns the recording on. One flag marks a start under way and another a stop, so the
 * asynchronous steps don't overlap. A requested stop and a capture that ends by itself both finish
 * in the same cleanup, once the capturer has answered. The setters emit their signal on a real
 * change only, so repeating one is harmless.
 */
#include "KivDesktop/Voice/RecordingState.h"

#include "KivBase/KIVLog.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cstdio>

namespace kiv::desktop {

namespace {

constexpr std::string_view kFailedPrefix = "Recording failed: ";

bool isPanel(const QWindow& window)
{
    // Qt's window types share bits, Qt::Tool being Popup and Dialog together, so the whole value
    // is compared instead of testing flags. An ordinary dialog isn't in the list and can be
    // recorded.
    switch (window.type()) {
    case Qt::Tool:
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Drawer:
    case Qt::Sheet:
    case Qt::SplashScreen:
        return true;
    default:
        return false;
    }
}

bool isCandidate(const QWindow* window)
{
    return window && window->isVisible() && !isPanel(*window);
}

// x11grab refuses an area that reaches past the screen.
WindowArea onScreen(const QWindow& window)
{
    // A window at x -50, 800 wide, on a desktop that begins at 0 becomes x 0, 750 wide. The clip
    // is against the virtual desktop, not one screen, so a window across two monitors stays whole.
    QRect frame = window.geometry();
    if (auto* screen = window.screen())
        frame = frame.intersected(screen->virtualGeometry());
    return { .x = double(frame.x()), .y = double(frame.y()), .width = double(frame.width()), .height = double(frame.height()),
        .scale = window.devicePixelRatio() };
}

} // namespace

std::optional<WindowArea> applicationWindowArea()
{
    // No focused window, or a focused popup, falls through to the searches below.
    if (auto* focused = QGuiApplication::focusWindow(); isCandidate(focused))
        return onScreen(*focused);
    const auto windows = QGuiApplication::topLevelWindows();
    for (auto* window : windows)
        if (window->objectName() == QLatin1String("kiv.main") && isCandidate(window))
            return onScreen(*window);
    for (auto* window : windows)
        if (isCandidate(window) && window->width() > 1)
            return onScreen(*window);
    return std::nullopt;
}

RecordingState::RecordingState(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

RecordingState::~RecordingState() = default;

QString RecordingState::elapsedString() const
{
    return QString::fromStdString(elapsedText(m_elapsed));
}

bool RecordingState::showCursor() const
{
    // A missing value, or one that isn't a boolean, counts as true.
    auto stored = m_deps.settings.objectForKey(showCursorKey);
    return stored && stored->is_boolean() ? stored->get<bool>() : true;
}

bool RecordingState::hideChromeSetting() const
{
    auto stored = m_deps.settings.objectForKey(hideChromeKey);
    return stored && stored->is_boolean() ? stored->get<bool>() : true;
}

void RecordingState::toggle()
{
    if (m_isRecording)
        stop();
    else
        start();
}

void RecordingState::start()
{
    if (m_isRecording || m_starting || m_stopping)
        return;
    // The old failure goes first, so what the bar shows afterwards belongs to this attempt.
    setLastError(std::nullopt);
    if (!m_deps.capturer.isAvailable()) {
        setLastError(std::string(kRecordingUnavailable));
        return;
    }
    auto window = m_deps.targetWindow ? m_deps.targetWindow() : std::nullopt;
    if (!window) {
        setLastError(std::string(kNoWindow));
        return;
    }
    // The file is created after the window was found, so a start without a window leaves no empty
    // file behind.
    auto path = createRecordingFile(m_deps.folder, m_deps.localNow());
    if (!path) {
        failStart(path.error().message);
        return;
    }
    m_outputPath = *path;
    // Set before the capturer is called, so that an answer given from within that call still finds
    // the flag and clears it.
    m_starting = true;
    CaptureRequest request { .area = captureArea(*window), .showCursor = showCursor(), .outputPath = m_outputPath };
    // The capturer may answer after this object is gone; the pointer is null by then and the
    // answer is dropped.
    QPointer<RecordingState> guard(this);
    m_deps.capturer.start(
        std::move(request),
        [guard](std::expected<void, CaptureStartError> result) {
            if (guard)
                guard->started(std::move(result));
        },
        [guard](const Error& error) {
            if (guard)
                guard->endedByItself(error);
        });
}

void RecordingState::started(std::expected<void, CaptureStartError> result)
{
    m_starting = false;
    if (!result) {
        // Nothing playable was written: the empty file goes too.
        std::remove(m_outputPath.c_str());
        // This message is shown as it is, without the "Recording failed" prefix the other failures
        // get.
        if (result.error().kind == CaptureStartError::Kind::unavailable) {
            setLastError(result.error().message);
            return;
        }
        failStart(result.error().message);
        return;
    }
    setRecording(true);
    setHideChrome(hideChromeSetting());
    // Time counts from the capturer's answer, so a slow start doesn't add to it.
    m_startedAt = m_deps.scheduler.now();
    setElapsed(0);
    m_timer = m_deps.scheduler.schedule(kTick, [this] { tick(); });
    base::KIVLog::info("[RecordingState] started → " + m_outputPath, "");
}

// The capture ended without a stop: the recording ends with it and the bar
// says why. The stop lets the ended session go, which removes the file it
// left unfinished, one no player could open.
void RecordingState::endedByItself(const Error& error)
{
    setLastError(std::string(kFailedPrefix) + error.message);
    base::KIVLog::warn("[RecordingState] output error: " + error.message, "");
    // The error above is kept even during a stop, but that stop's own callback does the cleanup.
    if (!m_isRecording || m_stopping)
        return;
    m_stopping = true;
    QPointer<RecordingState> guard(this);
    // The result of this stop is ignored: the error that ended the capture stays the one shown.
    m_deps.capturer.stop([guard](Expected<void>) {
        if (!guard)
            return;
        guard->m_stopping = false;
        guard->cleanup();
    });
}

void RecordingState::failStart(const std::string& message)
{
    setLastError(std::string(kFailedPrefix) + message);
    base::KIVLog::warn("[RecordingState] start failed: " + message, "");
}

void RecordingState::tick()
{
    // Measured from the start, not summed from ticks, so late ticks add no drift: three ticks 510
    // ms apart give 1.53 seconds, not 1.5.
    if (m_startedAt)
        setElapsed(std::chrono::duration<double>(m_deps.scheduler.now() - *m_startedAt).count());
    m_timer = m_deps.scheduler.schedule(kTick, [this] { tick(); });
}

void RecordingState::stop()
{
    // A stop during a start is dropped, not queued: the recording still begins when the capturer
    // answers.
    if (m_stopping || m_starting)
        return;
    if (!m_isRecording) {
        cleanup();
        return;
    }
    // The recording still reads as on until the capturer answers, and further toggles end at the
    // check above.
    m_stopping = true;
    QPointer<RecordingState> guard(this);
    m_deps.capturer.stop([guard](Expected<void> finished) {
        if (!guard)
            return;
        guard->m_stopping = false;
        if (finished) {
            base::KIVLog::info("[RecordingState] stopped", "");
        } else {
            guard->setLastError(std::string(kFailedPrefix) + finished.error().message);
            base::KIVLog::warn("[RecordingState] stop failed: " + finished.error().message, "");
        }
        guard->cleanup();
    });
}

void RecordingState::cleanup()
{
    // The elapsed time and the last error are left alone: the final length stays readable until
    // the next start sets it to zero.
    m_timer.cancel();
    m_startedAt.reset();
    setRecording(false);
    setHideChrome(false);
}

void RecordingState::setLastError(std::optional<std::string> text)
{
    if (text == m_lastError)
        return;
    m_lastError = std::move(text);
    Q_EMIT lastErrorChanged();
}

void RecordingState::setRecording(bool value)
{
    if (value == m_isRecording)
        return;
    m_isRecording = value;
    Q_EMIT isRecordingChanged();
}

void RecordingState::setHideChrome(bool value)
{
    if (value == m_hideChrome)
        return;
    m_hideChrome = value;
    Q_EMIT hideChromeChanged();
}

void RecordingState::setElapsed(double value)
{
    if (value == m_elapsed)
        return;
    m_elapsed = value;
    Q_EMIT elapsedChanged();
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_RecordingState.cpp"
