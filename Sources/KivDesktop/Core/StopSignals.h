#pragma once

#include "KivBase/FileDescriptor.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace kiv::desktop {

// SIGINT and SIGTERM as a call on the main thread: the handler only writes a
// byte into a socket pair, and the event loop reads it and calls `onStop`.
// The newest one hears the signals; when it goes, the one before it hears
// them again, or the default handlers come back.
class StopSignals : public QObject {
    Q_OBJECT

public:
    explicit StopSignals(std::function<void()> onStop, QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool isInstalled() const { return m_installed; }

private:
    void received();

    std::function<void()> m_onStop;
    base::FileDescriptor m_readEnd;
    base::FileDescriptor m_writeEnd;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_previousWake { -1 };
    bool m_installed { false };
};

} // namespace kiv::desktop
