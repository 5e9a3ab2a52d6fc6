#pragma once

#include <QObject>

namespace kiv::desktop {

// Whether a window recording asks the app to hide its chrome; the recording
// service writes it, and it stays false until one runs. Main thread only.
class RecordingState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hideChrome READ hideChrome WRITE setHideChrome NOTIFY hideChromeChanged)

public:
    using QObject::QObject;

    bool hideChrome() const { return m_hideChrome; }
    void setHideChrome(bool value);

Q_SIGNALS:
    void hideChromeChanged();

private:
    bool m_hideChrome { false };
};

} // namespace kiv::desktop
