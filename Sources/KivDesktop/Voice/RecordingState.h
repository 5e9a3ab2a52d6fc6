#pragma once

// moc cannot read the standard library's concepts that these reach.
#ifndef Q_MOC_RUN
#include "KivBase/Scheduler.h"
#include "KivDesktop/Voice/WindowCapturer.h"
#include "KivUserDefaults/UserDefaults.h"
#endif

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kiv::desktop {

// The window recording: starts and stops the capture of the application's
// window into a new file of the videos folder, ticks the elapsed time twice
// a second, keeps the last failure for the bar, and asks the app to hide its
// chrome while it records. Main thread only.
class RecordingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString elapsedString READ elapsedString NOTIFY elapsedChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hideChrome READ hideChrome NOTIFY hideChromeChanged)

public:
    static constexpr std::string_view showCursorKey = "kiv.rec.showCursor";
    static constexpr std::string_view hideChromeKey = "kiv.rec.hideChrome";
    static constexpr std::chrono::milliseconds kTick { 500 };
    static constexpr std::string_view kNoWindow = "Couldn't find the Kiv window to record.";

    struct Dependencies {
        WindowCapturer& capturer;
        defaults::UserDefaults settings;
        Scheduler& scheduler;
        // The window to record, or nothing.
        std::function<std::optional<WindowArea>()> targetWindow;
        // Where the recordings go (created when missing).
        std::string folder;
        // The local time of the start, for the file's name.
        std::function<std::tm()> localNow;
    };

    explicit RecordingState(Dependencies dependencies, QObject* parent = nullptr);
    ~RecordingState() override;

    bool isRecording() const { return m_isRecording; }
    double elapsed() const { return m_elapsed; }
    QString elapsedString() const;
    const std::optional<std::string>& lastError() const { return m_lastError; }
    bool hideChrome() const { return m_hideChrome; }

    // Stops a running recording, else starts one; a toggle while a start or a
    // stop is under way does nothing.
    Q_INVOKABLE void toggle();
    // Forgets the last failure, once the bar has said it.
    Q_INVOKABLE void dismissError() { setLastError(std::nullopt); }
    void start();
    void stop();

Q_SIGNALS:
    void isRecordingChanged();
    void elapsedChanged();
    void lastErrorChanged();
    void hideChromeChanged();

private:
    void started(std::expected<void, CaptureStartError> result);
    void failStart(const std::string& message);
    void endedByItself(const Error& error);
    void setLastError(std::optional<std::string> text);
    void setRecording(bool value);
    void setHideChrome(bool value);
    void setElapsed(double value);
    void tick();
    void cleanup();
    bool showCursor() const;
    bool hideChromeSetting() const;
    QString lastErrorText() const { return m_lastError ? QString::fromStdString(*m_lastError) : QString(); }

    Dependencies m_deps;
    bool m_isRecording { false };
    double m_elapsed { 0 };
    std::optional<std::string> m_lastError;
    bool m_hideChrome { false };
    bool m_starting { false };
    bool m_stopping { false };
    std::optional<Clock::TimePoint> m_startedAt;
    std::string m_outputPath;
    ScheduledCall m_timer;
};

// The application's window a recording takes, skipping panels and tool
// windows: the focused one, else the main window, else the first visible
// window wider than one point.
std::optional<WindowArea> applicationWindowArea();

} // namespace kiv::desktop
