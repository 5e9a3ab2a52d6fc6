#pragma once

#include <QColor>
#include <QUrl>
#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace kiv::theme {

// The kit's mode-independent helpers for QML: card sizes, page metrics,
// symbol glyphs and the backdrop tint.
class ThemeKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList cardSizes READ cardSizes CONSTANT)
    Q_PROPERTY(QString symbolFontFamily READ symbolFontFamily CONSTANT)
    Q_PROPERTY(qreal topPadding READ topPadding CONSTANT)
    Q_PROPERTY(qreal minContentWidth READ minContentWidth CONSTANT)
    Q_PROPERTY(qreal maxContentWidth READ maxContentWidth CONSTANT)
    Q_PROPERTY(qreal columnBottomPadding READ columnBottomPadding CONSTANT)

public:
    explicit ThemeKit(QObject* parent = nullptr);

    QStringList cardSizes() const;
    QString symbolFontFamily() const;
    qreal topPadding() const;
    qreal minContentWidth() const;
    qreal maxContentWidth() const;
    qreal columnBottomPadding() const;

    // "S", "M", "L", "Full"; empty for an unknown raw value.
    Q_INVOKABLE QString cardSizeLabel(const QString& size) const;
    Q_INVOKABLE int gridSpan(const QString& size) const;
    Q_INVOKABLE qreal pageLeadingGutter(const QString& dockPosition, bool dockAutoHide) const;
    Q_INVOKABLE qreal pageTrailingGutter(const QString& dockPosition, bool dockAutoHide) const;
    // Empty for a name the table does not know.
    Q_INVOKABLE QString symbolGlyph(const QString& name) const;
    // The tint that stands in for a behind-window material on X11.
    Q_INVOKABLE QColor backdropTint(int material, const QString& appearance) const;
    // The Gaussian deviation, in pixels, of a blur or soft shadow of
    // `radius` pixels; every effect that blurs by a radius uses it.
    Q_INVOKABLE qreal blurDeviation(qreal radius) const;
    // How two opaque colours contrast (1 to 21), as the web's accessibility
    // guidelines measure it; their alpha is ignored.
    Q_INVOKABLE qreal contrastRatio(const QColor& first, const QColor& second) const;
    // Black or white, whichever contrasts more with `ground`: every label on
    // a filled button takes it, since one of the two reaches 4.58:1 on any
    // ground.
    Q_INVOKABLE QColor inkOn(const QColor& ground) const;
    // A label colour of a hue of its own (a destructive red, a warning
    // orange, a link's blue) as it reads at 4.5:1 on every surface of the
    // theme `mode` names: the colour itself where it already does, else a
    // deeper or lighter one of its hue. A binding passes the theme's `mode`,
    // so the colour follows a change of theme.
    Q_INVOKABLE QColor legibleIn(const QString& mode, const QColor& ink) const;
    // Shows `dialog` (a Qt Quick file or folder dialog) in the window of the
    // view that holds it or, where that window hangs on another, in the
    // window at the top of the chain, following the view into any window.
    Q_INVOKABLE void showInOwnerWindow(QObject* dialog) const;
    // Qt's file dialog draws its path bar's folders in the button text colour
    // on a white ground of its own, which a dark theme's light text leaves
    // unreadable: the bar takes no ground of its own once `dialog` shows.
    Q_INVOKABLE void clearPathBarGround(QObject* dialog) const;
    // The person's home folder as a URL, where a file dialog starts.
    Q_INVOKABLE QUrl homeFolder() const;
};

} // namespace kiv::theme
