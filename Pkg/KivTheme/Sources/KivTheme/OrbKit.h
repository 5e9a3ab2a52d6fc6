#pragma once

#include "KivTheme/AgentOrbView.h"

#include <QColor>
#include <QObject>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kiv::theme {

AvatarAppearance appearanceFromMap(const QVariantMap& map);
QVariantMap appearanceToMap(const AvatarAppearance& appearance);

// What AgentOrbView asks of C++: the appearance helpers, the dispatch and
// the thumbnail source. Creating it installs the "orbthumb" image provider
// on its engine, so any QML that shows an orb can load thumbnails.
class OrbKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap defaultAppearance READ defaultAppearance CONSTANT)

public:
    // Not default-constructible, so QML builds it through `create`.
    explicit OrbKit(QObject* parent);
    static OrbKit* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QVariantMap defaultAppearance() const;
    Q_INVOKABLE double intrinsicScale(const QString& styleID) const;
    Q_INVOKABLE QString defaultStyle(const QString& agentID) const;
    Q_INVOKABLE double glowOpacity(double glow) const;
    Q_INVOKABLE double glowRadius(double glow) const;
    // branch, renderer, component (empty when no renderer is installed),
    // arguments, agentID (absent when the renderer takes none) and letter.
    Q_INVOKABLE QVariantMap rendererChoice(const QString& styleID, const QString& agentID, const QVariantMap& appearance) const;
    Q_INVOKABLE QString thumbnailSource(const QString& styleID, const QColor& colour, const QString& agentID) const;
    // The QML component of the installed renderer of that name, for callers
    // that build a renderer no style names; empty when none is installed.
    Q_INVOKABLE QUrl rendererComponent(const QString& renderer) const;
};

} // namespace kiv::theme
