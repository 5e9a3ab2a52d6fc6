#pragma once

#include <QObject>

namespace kiv::orbs {

// Where orbs hear that the motion setting changed; main thread only.
class OrbEnvironmentNotifier final : public QObject {
    Q_OBJECT

public:
    static OrbEnvironmentNotifier& shared();

Q_SIGNALS:
    void motionChanged();
};

} // namespace kiv::orbs
