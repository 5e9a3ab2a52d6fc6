#pragma once

#include "KivBase/DebugTrace.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::desktop::forging {

class CodeCloud;
class ForgingState;

// What the shell's forging place reads of the forge's state: whether the
// scene shows (a forge runs and the user has not dismissed it), whether it
// is drawn over the app without a backdrop, which display the user picked
// ("kiv.forge.display": the scene in the work area, "overlay", the default;
// the scene in a floating panel over the window, "panel"; or the code cloud
// in the scene's place, "cloud"; "none" in a program that shows no forge
// display), and the scene and cloud objects its views
// draw from.
class ForgingView final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(bool running READ running NOTIFY phaseChanged)
    Q_PROPERTY(bool overlayMode READ overlayMode NOTIFY overlayModeChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString display READ display NOTIFY displayChanged)

public:
    static constexpr const char* kDisplayKey = "kiv.forge.display";

    struct Dependencies {
        ForgingState& state;
        const base::DebugTrace& trace;
        Scheduler& scheduler;
        MainQueue& mainQueue;
        notify::NotificationCenter& center;
        const defaults::UserDefaults& settings;
        // The symbol of an installed app, empty when no app has the id.
        std::function<std::string(const std::string& appID)> appSymbol;
        // Off: no display at all, "none".
        bool displayShown { true };
    };

    explicit ForgingView(Dependencies dependencies, QObject* parent = nullptr);
    ~ForgingView() override;

    bool shown() const;
    bool running() const;
    bool overlayMode() const;
    QString phase() const;
    // Read again as each forge starts.
    QString display() const { return m_display; }
    // Reads the setting now.
    QString readDisplay();

    Q_INVOKABLE void dismiss();
    // The native side of a new page, owned by `owner` (the page's view).
    Q_INVOKABLE QObject* openScene(QObject* owner);
    // A new, empty cloud over the forge's state; `changed` after each change.
    std::unique_ptr<CodeCloud> makeCloud(std::function<void()> changed) const;
    Clock::TimePoint now() const { return m_deps.scheduler.now(); }

Q_SIGNALS:
    void shownChanged();
    void overlayModeChanged();
    void phaseChanged();
    void displayChanged();

private:
    Dependencies m_deps;
    Subscription m_subscription;
    bool m_shown { false };
    QString m_display;
};

} // namespace kiv::desktop::forging
