import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A vertically scrolling page of cards in one centred column between 600
// and `maxWidth` wide (a maximum below 600 is taken as 600).
ScrollView {
    id: layout

    // Not `topInset`: the scroll view's own padding property of that name is final.
    property real columnTopInset: ThemeKit.topPadding
    property real cardSpacing: 12
    property real maxWidth: 800
    property string dockPosition: "left"
    property bool dockAutoHide: true
    default property alias content: column.data

    readonly property real leadingGutter: ThemeKit.pageLeadingGutter(dockPosition, dockAutoHide)
    readonly property real trailingGutter: ThemeKit.pageTrailingGutter(dockPosition, dockAutoHide)
    readonly property real columnWidth: Math.min(Math.max(width - leadingGutter - trailingGutter, ThemeKit.minContentWidth),
        Math.max(maxWidth, ThemeKit.minContentWidth))

    contentWidth: Math.max(width, columnWidth + leadingGutter + trailingGutter)
    contentHeight: columnTopInset + column.implicitHeight + ThemeKit.columnBottomPadding
    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
    // Unseen, the style's bar would still take the presses along the page's
    // bottom edge, where the last card's buttons can stand.
    ScrollBar.horizontal.policy: contentWidth > width ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff

    Column {
        id: column
        objectName: "columnContent"
        x: Math.max(layout.leadingGutter, (layout.width - width) / 2)
        y: layout.columnTopInset
        width: layout.columnWidth
        spacing: layout.cardSpacing
    }
}
