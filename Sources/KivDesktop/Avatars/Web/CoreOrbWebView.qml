import QtQuick
import QtWebEngine
import Kiv.Canvas
import Kiv.Avatars.Web

// The core orb's page in a web view without a background of its own, on a
// profile that serves it from kivtheme://avatars/ and refuses every other
// address, asks for no device (each request is refused) and opens nothing;
// fed the voice level by the feeder. Without a page it loads nothing.
Item {
    id: root

    property bool isActive: true
    property real explosion: 0.4
    property real particleSize: 2.65
    // The page has loaded and drawn; until then the still stands in for it.
    readonly property bool pageShown: shown
    readonly property alias feeder: feed
    readonly property alias access: access
    readonly property alias view: web
    // The answer of the last `evaluate`, and how many came.
    property var evaluated
    property int evaluations: 0
    property bool shown: false

    function evaluate(expression) {
        web.runJavaScript(expression, function (result) {
            root.evaluated = result
            root.evaluations += 1
        })
    }

    CoreOrbProfile {
        id: access
    }

    WebEngineView {
        id: web
        objectName: "kiv.avatars.core.web"
        onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the core orb's page", status, exitCode)
        anchors.fill: parent
        profile: access.profile
        backgroundColor: "transparent"
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.pluginsEnabled: false
        settings.showScrollBars: false

        Component.onCompleted: {
            var start = WebEngine.script()
            start.name = "kivCoreOrbGlobals"
            start.sourceCode = access.documentStartScript
            start.injectionPoint = WebEngineScript.DocumentCreation
            start.worldId = WebEngineScript.MainWorld
            userScripts.insert(start)
            if (access.hasPage)
                url = access.pageUrl
        }
        // The page names itself "drawn" once its first frame is drawn.
        onTitleChanged: if (title === "drawn") root.shown = true
        onNavigationRequested: function (request) {
            if (request.url.toString() !== access.pageUrl.toString())
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        onFeaturePermissionRequested: function (origin, feature) { grantFeaturePermission(origin, feature, false) }
        onNewWindowRequested: function (request) { }
        onContextMenuRequested: function (request) { request.accepted = true }
    }

    // Fed from when the page has loaded: a feed sent earlier would be lost,
    // and in silence no other follows, so the page would never hold the
    // agent's tuning.
    CoreOrbFeeder {
        id: feed
        active: root.isActive && access.hasPage && !web.loading && web.loadProgress === 100
        explosion: root.explosion
        particleSize: root.particleSize
        onScript: function (text) { web.runJavaScript(text) }
    }
}
