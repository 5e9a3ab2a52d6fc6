import QtQuick
import QtWebEngine
import Kiv.Canvas
import Kiv.Forging.Web

// The forging scene's page on its own profile. The page talks to `scene`
// (the native side, as "forging" on the web channel) and `scene` answers
// with scripts this view runs in the page.
Item {
    id: root

    property QtObject scene: null
    readonly property bool busy: web.loading

    StormProfile { id: storm }

    WebEngineView {
        id: web
        objectName: "kiv.forging.web.view"
        onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the forging scene", status, exitCode)
        anchors.fill: parent
        profile: storm.profile
        backgroundColor: "transparent"
        webChannel: storm.channel
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessFileUrls: false
        settings.localContentCanAccessRemoteUrls: false
        settings.pluginsEnabled: false
        onNewWindowRequested: function (request) { }
        onContextMenuRequested: function (request) { request.accepted = true }
    }

    Connections {
        target: root.scene
        function onScript(source) { web.runJavaScript(source) }
    }

    function load() {
        if (!root.scene)
            return
        storm.attach(root.scene)
        if (storm.sceneURL.toString() !== "")
            web.url = storm.sceneURL
        else
            web.loadHtml(storm.fallbackPage)
    }
    onSceneChanged: load()
}
