#pragma once

#include "KivTheme/ThemeMode.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kiv::theme {

// One offscreen frame asked of an animated renderer, drawn inactive.
struct OrbSnapshotRequest {
    QString renderer;
    Rgba colour;
    std::vector<std::pair<QString, double>> settings;
    QSizeF points;
    double scale { 1 };
};

// An animated orb renderer: the QML component shown for an active orb
// (it receives `color`, `isActive`, `agentID`, `letter` and `arguments`),
// and the still frame it draws for the thumbnail cache.
struct OrbRenderer {
    QUrl component;
    std::function<std::optional<QImage>(const OrbSnapshotRequest&)> snapshot;
};

// The renderers the app installs at start-up, before any orb is shown, by
// renderer name. It starts empty; a style whose renderer is missing is drawn
// as its still picture. Used on the main thread only, like every view.
class OrbRendererRegistry {
public:
    static OrbRendererRegistry& shared();

    void add(const QString& name, OrbRenderer renderer);
    // Its style is drawn as its still picture again.
    void remove(const QString& name);
    const OrbRenderer* find(const QString& name) const;
    // Counts the additions: pictures drawn by an earlier generation's
    // renderers (another program's, with its own clock) are stale.
    std::uint64_t generation() const { return m_generation; }

private:
    std::map<QString, OrbRenderer> m_renderers;
    std::uint64_t m_generation { 0 };
};

} // namespace kiv::theme
