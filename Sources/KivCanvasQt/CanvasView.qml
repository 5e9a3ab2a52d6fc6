import QtQuick
import Kiv.Theme
import Kiv.Canvas

// The canvas's main view: the artifact the store holds, at full size, above
// the creative process's timeline. The primary surface follows the store:
// a running SVG stream or a page goes to the web view, a lone video address
// to the video preview, other text to the text preview, and nothing to show
// leaves the area clear, so the centre overlay and the install fireworks
// behind it show.
Item {
    id: canvasView

    required property QtObject store
    // Shown centred at 260 by 260 behind the artifact, when given.
    property Component centerOverlay: null
    property QtObject theme: ThemeEnvironment.theme
    readonly property string surfaceName: store.primarySurface
    readonly property Item primaryItem: primary.item
    // The opaque colour the view's host paints under it, if any. Where that
    // is the canvas colour already the view paints none of its own: a
    // software rasteriser would fill the whole view again for every frame of
    // the orb's breathing.
    property color backdrop: "transparent"

    Rectangle {
        objectName: "canvas.background"
        anchors.fill: parent
        color: canvasView.theme.canvasBackground
        visible: !Qt.colorEqual(canvasView.backdrop, color)
    }

    Item {
        id: contentArea
        objectName: "canvas.content"
        anchors { left: parent.left; right: parent.right; top: parent.top; topMargin: 50; bottom: timeline.top }

        // One animation per token: a new token replaces the running one.
        Repeater {
            model: canvasView.store.fireworksToken !== "" ? [canvasView.store.fireworksToken] : []

            ForgeInstallFireworks {
                required property string modelData
                objectName: "canvas.fireworks"
                anchors.fill: parent
                accent: canvasView.theme.dotColor
                Accessible.ignored: true
                opacity: 0
                Component.onCompleted: opacity = 1
                Behavior on opacity { NumberAnimation { duration: 200 } }
                onCompleted: canvasView.store.finishFireworks(modelData)
            }
        }

        Loader {
            objectName: "canvas.centerOverlay"
            anchors.centerIn: parent
            width: 260
            height: 260
            opacity: 0.85
            active: canvasView.centerOverlay !== null
            sourceComponent: canvasView.centerOverlay
        }

        Loader {
            id: primary
            objectName: "canvas.primary"
            anchors.fill: parent
            sourceComponent: {
                switch (canvasView.surfaceName) {
                case "web": return WebPages.shown ? webComponent : webOffComponent
                case "video": return videoComponent
                case "preview": return previewComponent
                default: return undefined
                }
            }
        }
    }

    ProcessTimelineView {
        id: timeline
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: implicitHeight
        store: canvasView.store
    }

    Component {
        id: previewComponent
        CanvasPreviewView {
            content: canvasView.store.content
            isTabActive: true
        }
    }

    Component {
        id: videoComponent
        CanvasVideoPreview {
            url: canvasView.store.videoURL
            title: canvasView.store.title
        }
    }

    Component {
        id: webOffComponent
        // The core orb floats in the canvas's middle; the line goes near the foot.
        WebPagesOff { objectName: "canvas.webOff"; lineOffset: Math.max(0, height / 2 - 80) }
    }

    // The web engine is loaded only once a page is shown.
    Component {
        id: webComponent
        Loader {
            objectName: "canvas.web"
            Component.onCompleted: setSource(Qt.resolvedUrl("CanvasWebPage.qml"), {
                htmlContent: canvasView.store.webPage,
                svgFragment: canvasView.store.webFragment,
                isTabActive: true
            })
            onLoaded: {
                item.htmlContent = Qt.binding(() => canvasView.store.webPage)
                item.svgFragment = Qt.binding(() => canvasView.store.webFragment)
            }
        }
    }
}
