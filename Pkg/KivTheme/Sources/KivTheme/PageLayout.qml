import QtQuick
import Kiv.Theme

// Wraps a page in side gutters, holds its width between 600 and 1000 and
// sets it 50 below the top. The application binds the dock's two stored
// settings; inactive, the page is left exactly as it is.
Item {
    id: page

    property bool active: true
    property string dockPosition: "left"
    property bool dockAutoHide: true
    property real maxWidth: ThemeKit.maxContentWidth
    default property alias content: holder.data

    readonly property real leadingGutter: ThemeKit.pageLeadingGutter(dockPosition, dockAutoHide)
    readonly property real trailingGutter: ThemeKit.pageTrailingGutter(dockPosition, dockAutoHide)
    readonly property real contentWidth: active
        ? Math.min(Math.max(width - leadingGutter - trailingGutter, ThemeKit.minContentWidth), Math.max(maxWidth, ThemeKit.minContentWidth))
        : width
    readonly property real contentX: active ? Math.max(leadingGutter, (width - contentWidth) / 2) : 0

    Item {
        id: holder
        objectName: "pageContent"
        x: page.contentX
        y: page.active ? ThemeKit.topPadding : 0
        width: page.contentWidth
        height: page.height - y
    }
}
