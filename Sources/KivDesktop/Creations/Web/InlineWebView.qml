import QtQuick
import QtWebEngine
import Kiv.Canvas
import Kiv.Creations.Web

// A creation's HTML shown in place, over the card's own background. The
// page loads again only when its text changes, so a repeated update keeps
// its scroll position and script state. Its profile confines it to the
// creation's folder and keeps it off this machine and the local network.
Item {
    id: inline
    objectName: "kiv.creations.inlineWeb"
    property string html: ""
    property string folder: ""
    property string lastHTML: ""
    property bool ready: false
    // How many times a page was handed to the view.
    property int loads: 0
    readonly property alias blocked: access.blocked
    readonly property alias title: web.title

    InlineWebProfile {
        id: access
        folder: inline.folder
    }

    WebEngineView {
        id: web
        objectName: "kiv.creations.inlineWeb.view"
        onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the creation's preview", status, exitCode)
        anchors.fill: parent
        profile: access.profile
        backgroundColor: "transparent"
        settings.javascriptCanOpenWindows: false
        settings.pluginsEnabled: false
        settings.focusOnNavigationEnabled: false
        onNewWindowRequested: function (request) { }
        Component.onCompleted: {
            inline.ready = true
            inline.show(inline.html)
        }
        // A navigation still in flight when the view goes would be handed
        // to it after its QML context has gone.
        Component.onDestruction: stop()
    }

    onHtmlChanged: if (ready && html !== lastHTML) show(html)

    function show(text) {
        lastHTML = text
        loads += 1
        web.loadHtml(text, "https://localhost/")
    }
}
