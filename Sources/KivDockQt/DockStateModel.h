#pragma once

#include "KivAppKitQt/AppKitEnvironment.h"
#include "KivDock/DockGeometry.h"
#include "KivDock/DockState.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace kiv::dock {

// One dock's reveal state for its view (`DockState` in QML). Its delayed
// hide goes through the scheduler of the `environment` it is given (the
// AppKit singleton); until then it is revealed and does nothing.
class DockStateModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DockState)
    Q_PROPERTY(kiv::appkit::AppKitEnvironment* environment READ environment WRITE setEnvironment NOTIFY environmentChanged)
    Q_PROPERTY(bool isRevealed READ isRevealed NOTIFY isRevealedChanged)
    Q_PROPERTY(QVariant cursorAlongAxis READ cursorAlongAxis NOTIFY cursorAlongAxisChanged)
    Q_PROPERTY(bool hasPendingHide READ hasPendingHide NOTIFY hasPendingHideChanged)
    Q_PROPERTY(double lastScrollOffset READ lastScrollOffset NOTIFY lastScrollOffsetChanged)

public:
    explicit DockStateModel(QObject* parent = nullptr);
    ~DockStateModel() override;

    appkit::AppKitEnvironment* environment() const { return m_environment; }
    void setEnvironment(appkit::AppKitEnvironment* environment);

    bool isRevealed() const;
    QVariant cursorAlongAxis() const;
    bool hasPendingHide() const;
    double lastScrollOffset() const { return m_scroll.lastOffset(); }

    Q_INVOKABLE void reveal();
    Q_INVOKABLE void scheduleHide(double seconds);
    Q_INVOKABLE void cancelPendingHide();
    // A number, or undefined/null for no cursor.
    Q_INVOKABLE void setCursor(const QVariant& cursor);
    Q_INVOKABLE void syncReveal(bool autoHide);
    Q_INVOKABLE void applyScrollDelta(double newOffset);

Q_SIGNALS:
    void environmentChanged();
    void isRevealedChanged();
    void cursorAlongAxisChanged();
    void hasPendingHideChanged();
    void lastScrollOffsetChanged();

private:
    // The values last announced; the reveal state reports any change at
    // all, this tells which of them moved.
    struct Shown {
        bool isRevealed { true };
        QVariant cursorAlongAxis;
        bool hasPendingHide { false };
        double lastScrollOffset { 0 };
    };

    Shown current() const { return { isRevealed(), cursorAlongAxis(), hasPendingHide(), lastScrollOffset() }; }
    void announce();

    appkit::AppKitEnvironment* m_environment { nullptr };
    std::unique_ptr<DockState> m_state;
    DockScrollTracker m_scroll;
    Shown m_shown { current() };
};

} // namespace kiv::dock
