/*
 * Offers QML the kit's metrics, labels, glyphs and colour arithmetic, and places Qt Quick dialogs.
 * The value methods are thin adapters: they convert Qt strings and colours to standard-library
 * types and Rgba, call the free functions of this namespace and convert the result back, keeping
 * no state between calls. The two dialog methods meet in the dialog's `parentWindow` property,
 * which one writes and the other reads to find where the dialog is drawn.
 */
#include "KivTheme/ThemeKit.h"

#include "KivTheme/LayoutKit.h"
#include "KivTheme/Legibility.h"
#include "KivTheme/Theme.h"

#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>

namespace kiv::theme {

namespace {

Rgba fromQColor(const QColor& colour)
{
    return { colour.redF(), colour.greenF(), colour.blueF(), colour.alphaF() };
}

// Climbs the transient parents to the window that hangs on none; null in gives null out.
QWindow* topOfChain(QWindow* window)
{
    while (window && window->transientParent())
        window = window->transientParent();
    return window;
}

QString fromView(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null byte.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ThemeKit::ThemeKit(QObject* parent)
    : QObject(parent)
{
}

QStringList ThemeKit::cardSizes() const
{
    QStringList sizes;
    for (auto size : kAllCardSizes)
        sizes.append(fromView(rawValue(size)));
    return sizes;
}

QString ThemeKit::symbolFontFamily() const
{
    return QString::fromUtf8(kSymbolFontFamily);
}

qreal ThemeKit::topPadding() const
{
    return PageMetrics::topPadding;
}

qreal ThemeKit::minContentWidth() const
{
    return PageMetrics::minContentWidth;
}

qreal ThemeKit::maxContentWidth() const
{
    return PageMetrics::maxContentWidth;
}

qreal ThemeKit::columnBottomPadding() const
{
    return PageMetrics::columnBottomPadding;
}

QString ThemeKit::cardSizeLabel(const QString& size) const
{
    auto parsed = cardSizeFromRawValue(size.toStdString());
    return parsed ? fromView(label(*parsed)) : QString();
}

int ThemeKit::gridSpan(const QString& size) const
{
    auto parsed = cardSizeFromRawValue(size.toStdString());
    // The namespace prefix is required: inside the class a bare gridSpan would find this method
    // instead of the free function. An unknown size gives 0.
    return parsed ? theme::gridSpan(*parsed) : 0;
}

qreal ThemeKit::pageLeadingGutter(const QString& dockPosition, bool dockAutoHide) const
{
    return theme::pageLeadingGutter(dockPosition.toStdString(), dockAutoHide);
}

qreal ThemeKit::pageTrailingGutter(const QString& dockPosition, bool dockAutoHide) const
{
    return theme::pageTrailingGutter(dockPosition.toStdString(), dockAutoHide);
}

QString ThemeKit::symbolGlyph(const QString& name) const
{
    return QString::fromStdString(theme::symbolGlyph(name.toStdString()));
}

QColor ThemeKit::backdropTint(int material, const QString& appearance) const
{
    // The mode that uses each material supplies its content background,
    // drawn opaque since nothing behind the window shows through on X11.
    auto mode = ThemeMode::black;
    // The light appearance is tested first, so vibrantLight gives White's ground even with the
    // hudWindow material. A material matching neither test stays black; jetBlack shares
    // underWindowBackground with black and so gets the same grey.
    if (material == static_cast<int>(Material::sidebar) || appearance == QStringLiteral("vibrantLight"))
        mode = ThemeMode::white;
    else if (material == static_cast<int>(Material::hudWindow))
        mode = ThemeMode::glass;
    auto tint = contentBackground(mode);
    tint.alpha = 1;
    return toQColor(tint);
}

// The added 1 keeps the deviation above zero at radius 0 (about 0.3); a radius of 9 gives 10 /
// 3.3333, about 3.
qreal ThemeKit::blurDeviation(qreal radius) const { return (radius + 1) / 3.3333; }

qreal ThemeKit::contrastRatio(const QColor& first, const QColor& second) const
{
    return theme::contrastRatio(fromQColor(first), fromQColor(second));
}

QColor ThemeKit::inkOn(const QColor& ground) const
{
    return contrastRatio(ground, Qt::black) >= contrastRatio(ground, Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
}

QColor ThemeKit::legibleIn(const QString& mode, const QColor& ink) const
{
    return toQColor(legibleInk(themeModeFrom(mode.toStdString()), fromQColor(ink)));
}

void ThemeKit::showInOwnerWindow(QObject* dialog) const
{
    QObject* holder = dialog ? dialog->parent() : nullptr;
    while (holder && !qobject_cast<QQuickItem*>(holder) && !qobject_cast<QWindow*>(holder))
        holder = holder->parent();
    // Does nothing once the dialog is gone or while the view is in no window, so the dialog then
    // keeps the parent window it had.
    auto place = [dialog = QPointer(dialog)](QWindow* window) {
        if (dialog && (window = topOfChain(window)))
            dialog->setProperty("parentWindow", QVariant::fromValue(window));
    };
    if (auto* item = qobject_cast<QQuickItem*>(holder)) {
        // The view may not be in a window yet, so later changes are followed too. With the dialog
        // as context, the connection ends when the dialog is destroyed.
        QObject::connect(item, &QQuickItem::windowChanged, dialog, place);
        place(item->window());
    } else {
        place(qobject_cast<QWindow*>(holder));
    }
}

// The dialog's own sheet lies in the overlay of the window it shows in.
void ThemeKit::clearPathBarGround(QObject* dialog) const
{
    auto* window = dialog ? qobject_cast<QQuickWindow*>(dialog->property("parentWindow").value<QWindow*>()) : nullptr;
    if (!window)
        return;
    // `dialog` only picks the window: each file or folder dialog sheet in its overlay is treated.
    // Qt's classes here are private, so they are matched by name, and without a match nothing
    // changes.
    for (auto* layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (auto* sheet : layer->childItems()) {
            auto* popup = sheet->parent();
            if (!popup || !(popup->inherits("QQuickFileDialogImpl") || popup->inherits("QQuickFolderDialogImpl")))
                continue;
            for (auto* item : popup->findChildren<QQuickItem*>())
                if (item->inherits("QQuickFolderBreadcrumbBar"))
                    if (auto* ground = item->property("background").value<QQuickItem*>())
                        ground->setProperty("color", QColor(Qt::transparent));
        }
    }
}

QUrl ThemeKit::homeFolder() const
{
    return QUrl::fromLocalFile(QDir::homePath());
}

} // namespace kiv::theme

#include "moc_ThemeKit.cpp"
