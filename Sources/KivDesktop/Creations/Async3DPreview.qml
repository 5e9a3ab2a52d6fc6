import QtQuick
import QtQuick.Controls
import Kiv.Desktop
import Kiv.Canvas

// The live preview of a 3D creation: its own player page, a builder's
// page, or the tilting card of its picture, found once per creation.
Rectangle {
    id: preview
    objectName: "kiv.creations.preview3D"
    property var routes: null
    property string itemID: ""
    property string folder: ""
    property string fallbackLabel: ""
    property string fallbackAccent: ""
    property string html: ""
    property bool loading: true

    color: html !== "" ? "transparent" : loading ? Qt.rgba(0, 0, 0, 0.55) : "black"

    Component.onCompleted: load()
    onItemIDChanged: load()

    function load() {
        loading = true
        html = ""
        if (routes && itemID !== "")
            html = routes.previewPage(itemID, fallbackLabel, fallbackAccent)
        loading = false
    }

    // The web engine is loaded only once a page is shown.
    Loader {
        anchors.fill: parent
        active: preview.html !== "" && WebPages.shown
        sourceComponent: Loader {
            Component.onCompleted: setSource("qrc:/Kiv/Desktop/InlineWebPage.qml", { html: preview.html, folder: preview.folder })
            onLoaded: {
                item.html = Qt.binding(() => preview.html)
                item.folder = Qt.binding(() => preview.folder)
            }
        }
    }
    WebPagesOff {
        anchors.fill: parent
        visible: preview.html !== "" && !WebPages.shown
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        running: preview.loading && preview.html === ""
        visible: running
    }
}
