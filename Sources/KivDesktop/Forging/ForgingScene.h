#pragma once

#include "KivBase/DebugTrace.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/Forging/ForgingState.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace kiv::desktop::forging {

// The native side of one forging scene page: it keeps the page in step with
// the forge's state once the page says "ready" (the state itself is the
// buffer until then) and takes the page's messages. One per page; a new page
// starts over and must say "ready" again. Main thread only.
class ForgingScene final : public QObject {
    Q_OBJECT

public:
    struct Dependencies {
        ForgingState& state;
        const base::DebugTrace& trace;
        // The main screen's size, none without a screen.
        std::function<std::optional<QSizeF>()> mainScreen;
    };

    ForgingScene(Dependencies dependencies, QObject* parent);

    // A message the page posted to "forging".
    Q_INVOKABLE void receive(const QVariant& body);

    // The argument form every call into the page uses: a whole JSON string
    // literal, quotes included.
    static std::string jsString(const std::string& text);
    // The shortest text that reads back as `value`, always with a fraction.
    static std::string jsNumber(double value);

Q_SIGNALS:
    // A call for the page to run; the page's view runs it and ignores its result.
    void script(const QString& source);

private:
    void onChange(Property property);
    void syncIntentIfNeeded();
    void syncFiles();
    void syncThinking();
    void handlePhase(Phase phase);
    void call(const std::string& source);
    void diag(const std::string& message) const;

    Dependencies m_deps;
    Subscription m_subscription;
    bool m_sceneReady { false };
    std::set<Uuid> m_sentFileIDs;
    std::set<Uuid> m_sentThinkIDs;
    bool m_lastResolveSent { false };
    std::optional<std::string> m_lastIntent;
};

} // namespace kiv::desktop::forging
