#pragma once

#include "KivTheme/Legibility.h"
#include "KivTheme/ThemeMode.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace kiv::theme {

QColor toQColor(const Rgba& colour);
// The stops of a gradient as colours, evenly spaced from first to last.
QVariantList toColorList(const Gradient& gradient);

// The observable theme a window shares among its views: the current mode
// and every token of it. `modeChanged` fires only when the mode really
// changes, and every mode-dependent property notifies through it.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString mode READ modeName WRITE setModeName NOTIFY modeChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY modeChanged)
    Q_PROPERTY(bool isLight READ isLight NOTIFY modeChanged)
    Q_PROPERTY(int material READ material NOTIFY modeChanged)
    Q_PROPERTY(QString appearance READ appearance NOTIFY modeChanged)
    Q_PROPERTY(bool needsVibrancy READ needsVibrancy NOTIFY modeChanged)
    Q_PROPERTY(QColor opaqueBackground READ opaqueBackground NOTIFY modeChanged)
    Q_PROPERTY(QColor sheetBackground READ sheetBackground NOTIFY modeChanged)
    Q_PROPERTY(QColor sidebarTint READ sidebarTint NOTIFY modeChanged)
    Q_PROPERTY(QColor sidebarBackground READ sidebarBackground NOTIFY modeChanged)
    Q_PROPERTY(QColor contentBackground READ contentBackground NOTIFY modeChanged)
    Q_PROPERTY(QColor contentTint READ contentTint NOTIFY modeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY modeChanged)
    Q_PROPERTY(QColor dotColor READ dotColor NOTIFY modeChanged)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY modeChanged)
    Q_PROPERTY(QColor barBackground READ barBackground NOTIFY modeChanged)
    Q_PROPERTY(QColor cardStroke READ cardStroke NOTIFY modeChanged)
    Q_PROPERTY(QColor canvasBackground READ canvasBackground NOTIFY modeChanged)
    Q_PROPERTY(QString canvasBackgroundHex READ canvasBackgroundHex NOTIFY modeChanged)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY modeChanged)
    Q_PROPERTY(QVariantList textPrimary READ textPrimary NOTIFY modeChanged)
    Q_PROPERTY(QVariantList textBody READ textBody NOTIFY modeChanged)
    Q_PROPERTY(QVariantList brand READ brand NOTIFY modeChanged)
    Q_PROPERTY(qreal radiusTight READ radiusTight CONSTANT)
    Q_PROPERTY(qreal radiusStandard READ radiusStandard CONSTANT)
    Q_PROPERTY(qreal radiusLoose READ radiusLoose CONSTANT)
    Q_PROPERTY(int quickMotionMs READ quickMotionMs CONSTANT)

public:
    explicit Theme(QObject* parent = nullptr);
    Theme(ThemeMode mode, QObject* parent);

    ThemeMode themeMode() const { return m_mode; }
    void setThemeMode(ThemeMode mode);

    // The raw value; an unknown name written from QML reads as ThemeMode's
    // stored-name rules (older names accepted, anything else glass).
    QString modeName() const;
    void setModeName(const QString& name);

    // What the colour property `name` (a QColor or a list of them) is drawn
    // as; nothing for a property that is not a colour of the theme. Every
    // colour property is named here, so the theme's contrast test judges a
    // colour added later by its use.
    static std::optional<ColourUse> colourUse(std::string_view name);

    Surface surface() const { return { m_mode }; }
    Text text() const { return { m_mode }; }
    Accent accent() const { return { m_mode }; }
    Stroke stroke() const { return { m_mode }; }
    Radius radius() const { return {}; }
    Motion motion() const { return {}; }
    Typography typography() const { return {}; }

    QString displayName() const;
    bool isLight() const { return colorScheme(m_mode) == ColorScheme::light; }
    int material() const { return static_cast<int>(theme::material(m_mode)); }
    QString appearance() const;
    bool needsVibrancy() const { return theme::needsVibrancy(m_mode); }
    QColor opaqueBackground() const { return toQColor(theme::opaqueBackground(m_mode)); }
    QColor sheetBackground() const { return toQColor(theme::sheetBackground(m_mode)); }
    QColor sidebarTint() const { return toQColor(theme::sidebarTint(m_mode)); }
    QColor sidebarBackground() const { return toQColor(theme::sidebarBackground(m_mode)); }
    QColor contentBackground() const { return toQColor(theme::contentBackground(m_mode)); }
    QColor contentTint() const { return toQColor(theme::contentTint(m_mode)); }
    QColor textSecondary() const { return toQColor(secondaryText(m_mode)); }
    QColor dotColor() const { return toQColor(theme::dotColor(m_mode)); }
    QColor cardBackground() const { return toQColor(theme::cardBackground(m_mode)); }
    QColor barBackground() const { return toQColor(theme::barBackground(m_mode)); }
    QColor cardStroke() const { return toQColor(theme::cardStroke(m_mode)); }
    QColor canvasBackground() const { return toQColor(theme::canvasBackground(m_mode)); }
    QString canvasBackgroundHex() const { return QString::fromStdString(theme::canvasBackgroundHex(m_mode)); }
    QColor inputBackground() const { return toQColor(theme::inputBackground(m_mode)); }
    QVariantList textPrimary() const { return toColorList(glassTextGradient(m_mode)); }
    QVariantList textBody() const { return toColorList(glassBodyGradient(m_mode)); }
    QVariantList brand() const { return toColorList(brandGradient(m_mode)); }
    qreal radiusTight() const { return radius().tight; }
    qreal radiusStandard() const { return radius().standard; }
    qreal radiusLoose() const { return radius().loose; }
    int quickMotionMs() const { return static_cast<int>(motion().quick.durationSeconds * 1000); }

Q_SIGNALS:
    void modeChanged();

private:
    ThemeMode m_mode { ThemeMode::glass };
};

} // namespace kiv::theme
