import QtQuick
import QtQuick.Controls
import QtWebEngine
import Kiv.Canvas
import Kiv.Theme
import Kiv.WebDesigner.Web

// The selected project's site as it lies on disk, at desktop width or in an
// iPad or iPhone frame, taking the page's in-place edits and creations
// dropped on it. Any other drag reaches the page itself.
Item {
    id: pane

    property var model
    readonly property alias controller: controller
    readonly property var view: viewLoader.item
    readonly property bool dropTargeted: drops.targeted
    readonly property string device: model ? model.devicePreview : "desktop"
    readonly property bool framed: device === "ipad" || device === "iphone"
    readonly property size deviceSize: device === "iphone" ? Qt.size(393, 852) : device === "ipad" ? Qt.size(820, 1180) : Qt.size(0, 0)

    objectName: "kiv.webdesigner.previewPane"
    clip: true

    WebPreviewController {
        id: controller
        objectName: "kiv.webdesigner.previewController"
        window: pane.model
        projectID: pane.model ? pane.model.selectedID : ""
        reloadToken: pane.model ? pane.model.previewReloadToken : 0
        pageURL: pane.view ? pane.view.url : ""
        onLoadRequested: function (url) { if (pane.view) pane.view.url = url }
        onReloadRequested: if (pane.view) pane.view.reloadAndBypassCache()
        onHtmlRequested: function (html) { if (pane.view) pane.view.loadHtml(html) }
    }

    // The under-page colour.
    Rectangle {
        anchors.fill: parent
        color: "#2a2a2c"
    }

    Flickable {
        id: canvas
        anchors.fill: parent
        interactive: pane.framed
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: pane.framed ? Math.max(width, pane.deviceSize.width + 48) : width
        contentHeight: pane.framed ? Math.max(height, pane.deviceSize.height + 48) : height

        Rectangle {
            visible: pane.framed
            x: frame.x
            y: frame.y + 4
            width: frame.width
            height: frame.height
            radius: 12
            color: "black"
            opacity: 0.25
        }
        Rectangle {
            id: frame
            objectName: "kiv.webdesigner.previewFrame"
            color: "white"
            radius: pane.framed ? 10 : 0
            clip: true
            width: pane.framed ? pane.deviceSize.width : Math.min(1000, canvas.width)
            height: pane.framed ? pane.deviceSize.height : Math.max(0, canvas.height - 10)
            x: (canvas.contentWidth - width) / 2
            y: pane.framed ? (canvas.contentHeight - height) / 2 : 10

            Loader {
                id: viewLoader
                anchors.fill: parent
                active: controller.profile !== null
                // Only now is the view the pane's: a load decided while it
                // was being made would have reached no view.
                onLoaded: controller.attachView()
                sourceComponent: WebEngineView {
                    objectName: "kiv.webdesigner.previewView"
                    onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the web designer's preview", status, exitCode)
                    profile: controller.profile
                    webChannel: controller.channel
                    backgroundColor: "transparent"
                    settings.javascriptCanOpenWindows: false
                    settings.localContentCanAccessRemoteUrls: false
                    settings.localContentCanAccessFileUrls: false
                    settings.pluginsEnabled: false
                    settings.focusOnNavigationEnabled: false
                    // The scheme's replies name no charset; the store's pages are UTF-8.
                    settings.defaultTextEncoding: "utf-8"

                    Component.onCompleted: {
                        var script = WebEngine.script()
                        script.name = "kivMessageHandlers"
                        script.sourceCode = controller.bridgeScript
                        script.injectionPoint = WebEngineScript.DocumentCreation
                        script.worldId = WebEngineScript.MainWorld
                        script.runsOnSubFrames = false
                        userScripts.insert(script)
                    }
                    // A navigation still in flight when the view goes would be
                    // handed to it after its QML context has gone.
                    Component.onDestruction: stop()
                }
            }
        }
    }

    PreviewDropTarget {
        id: drops
        objectName: "kiv.webdesigner.previewDrops"
        anchors.fill: parent
        controller: controller
    }

    Rectangle {
        id: dropOverlay
        objectName: "kiv.webdesigner.dropOverlay"
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: overlayRow.implicitWidth + 28
        height: overlayRow.implicitHeight + 16
        radius: height / 2
        color: Qt.rgba(0.04, 0.52, 1, 0.92)
        opacity: pane.dropTargeted ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Row {
            id: overlayRow
            anchors.centerIn: parent
            spacing: 8
            SymbolIcon { name: "plus.rectangle.on.rectangle"; size: 14; bold: true; color: ThemeKit.inkOn(dropOverlay.color); anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Drop to add to page"; color: ThemeKit.inkOn(dropOverlay.color); font.pixelSize: 12; font.bold: true; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
