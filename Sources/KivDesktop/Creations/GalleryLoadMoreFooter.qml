import QtQuick
import QtQuick.Controls
import Kiv.Theme

// Below the grid and the list while pages are left: "Load more (N left)",
// or a spinner while the next page loads.
Item {
    id: footer
    property var gallery: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property int remaining: gallery ? gallery.totalCount - gallery.recordCount : 0

    visible: remaining > 0
    height: visible ? 28 + 24 : 0
    width: parent ? parent.width : 0

    BusyIndicator {
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top }
        visible: footer.gallery && footer.gallery.loadingMore
        running: visible
        width: 20
        height: 20
    }
    Text {
        objectName: "kiv.creations.loadMore"
        anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 4 }
        visible: footer.gallery && !footer.gallery.loadingMore
        text: "Load more (" + footer.remaining + " left)"
        textFormat: Text.PlainText
        color: footer.theme ? footer.theme.textPrimary[0] : "white"
        font.pixelSize: 13
        TapHandler { onTapped: footer.gallery.loadMore() }
    }
}
