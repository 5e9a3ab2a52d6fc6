import QtQuick
import Kiv.Theme
import Kiv.Avatars

// The "core" style: the still picture until our page has drawn its first
// frame, then the page, fed the voice level. The page's view loads only
// once the orb is on screen in a shown window, after the window's next
// frame, so that frame holds no web engine and an orb nobody sees starts
// none. It is drawn over the orb view's effects, whose hidden source would
// give a web view no frames, at the orb's opacity and at the size the
// orb's scale shows it, so the page draws no more pixels than are seen.
// While the window is hidden, minimised or unmapped the view is hidden too,
// and the page draws nothing.
Item {
    id: root

    property color color: "white"
    property bool isActive: false
    property string agentID: ""
    property string letter: ""
    property var arguments: ({})
    // The page's view once loaded (its feeder, its profile); null before.
    readonly property Item page: pageLoader.item
    readonly property bool pageShown: page !== null && page.pageShown === true
    property Item host: null
    readonly property bool onScreen: exposure.shown && host !== null && host.visible && host.width > 0 && host.height > 0

    Component.onCompleted: host = orbView()

    function orbView() {
        for (var item = root.parent; item; item = item.parent) {
            if (item.rendererItem !== undefined && item.effectiveScale !== undefined)
                return item
        }
        return null
    }

    Image {
        anchors.fill: parent
        source: OrbKit.thumbnailSource("core", root.color, root.agentID)
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
        visible: !root.pageShown
    }

    WindowExposure {
        id: exposure
        window: root.Window.window
    }

    FrameGate {
        id: gate
        window: root.onScreen ? root.Window.window : null
        onOpened: pageLoader.active = true
    }

    Loader {
        id: pageLoader
        readonly property real shownScale: root.host ? root.host.effectiveScale : 1
        parent: root.host ? root.host : root
        anchors.centerIn: parent
        width: parent.width * shownScale
        height: parent.height * shownScale
        visible: root.onScreen
        opacity: root.host ? root.host.appearance.opacity : 1
        active: false
        asynchronous: true
        source: "qrc:/Kiv/Avatars/CoreOrbWebPage.qml"
        onLoaded: {
            item.isActive = Qt.binding(() => root.isActive)
            item.explosion = Qt.binding(() => root.arguments.explosion !== undefined ? root.arguments.explosion : 0.4)
            item.particleSize = Qt.binding(() => root.arguments.particleSize !== undefined ? root.arguments.particleSize : 2.65)
        }
    }
}
