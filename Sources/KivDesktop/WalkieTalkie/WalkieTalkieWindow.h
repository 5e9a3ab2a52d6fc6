#pragma once

#include "KivBase/Scheduler.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <chrono>
#include <memory>
#include <string_view>

class QPropertyAnimation;
class QQuickWindow;

namespace kiv::desktop {

// The walkie-talkie's floating window around the window QML made: its first
// frame (the saved one, else the main screen's top right), the frame saved
// once a burst of moves and resizes has been still for a quarter second, the
// move back onto the main screen, and the fades in and out. Hiding only
// takes it off screen. Main thread only.
class WalkieTalkieWindow final : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view kFrameKey = "kiv.walkieTalkie.frame";
    static constexpr std::chrono::milliseconds kSaveDelay { 250 };
    static constexpr std::chrono::milliseconds kFade { 150 };

    WalkieTalkieWindow(std::unique_ptr<QQuickWindow> window, defaults::UserDefaults settings, Scheduler& scheduler);
    ~WalkieTalkieWindow() override;

    QQuickWindow& window() { return *m_window; }
    QRect frame() const;
    // Moves the window to the main screen's top right when its centre lies
    // on no screen.
    void recenterIfOffscreen();
    void fadeIn();
    void fadeOut();

private:
    void scheduleFrameSave();
    void shapeForScreen();
    void fadeTo(double opacity, bool hideAtEnd);

    std::unique_ptr<QQuickWindow> m_window;
    defaults::UserDefaults m_settings;
    Scheduler& m_scheduler;
    ScheduledCall m_pendingFrameSave;
    std::unique_ptr<QPropertyAnimation> m_fade;
};

} // namespace kiv::desktop
