import QtQuick
import QtQuick.Dialogs
import Kiv.Theme
import QtWebEngine
import Kiv.Canvas
import Kiv.Canvas.Web

// A page on the canvas, confined: served under its own scheme with a
// content security policy, on an off-the-record profile that refuses every
// request outside that scheme, and allowed to navigate only to the page it
// was given. A link the user clicks opens in the user's browser when it is
// http(s). The page draws no background of its own, takes the mouse but
// never the keyboard focus, and is told it is hidden (its sound muted)
// while the tab is inactive or the window is not exposed.
Item {
    id: webRoot

    required property string htmlContent
    // The stream's newest fragment while an inline SVG stream runs, else null.
    property var svgFragment: null
    property bool isTabActive: true
    readonly property alias view: view
    readonly property alias controller: controller
    // A press on the page since its last navigation: only then is a link
    // navigation the user's own click rather than the page's script.
    property bool userClicked: false
    // Why the link last clicked on the page did not open, until one does.
    property string linkNotice: ""

    CanvasWebController {
        id: controller
        web: CanvasWeb
        htmlContent: webRoot.htmlContent
        svgFragment: webRoot.svgFragment
        isTabActive: webRoot.isTabActive
        pageLoading: view.loading
        windowExposed: webRoot.Window.visibility !== Window.Hidden && webRoot.Window.visibility !== Window.Minimized
        onLoadRequested: function (url) { view.url = url }
        onScriptRequested: function (script) { view.runJavaScript(script) }
        onVisibilityRequested: function (active) {
            view.runJavaScript(active ? CanvasWeb.resumeScript : CanvasWeb.pauseScript)
            view.audioMuted = !active
        }
    }

    WebEngineView {
        id: view
        objectName: "canvas.web.view"
        onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the canvas's page", status, exitCode)
        anchors.fill: parent
        profile: CanvasWeb.profile
        backgroundColor: "transparent"
        activeFocusOnPress: false
        settings.javascriptEnabled: true
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessRemoteUrls: false
        settings.localContentCanAccessFileUrls: false
        settings.focusOnNavigationEnabled: false
        settings.pluginsEnabled: false

        Component.onCompleted: {
            var script = WebEngine.script()
            script.name = "kivVisibility"
            script.sourceCode = CanvasWeb.visibilityScript
            script.injectionPoint = WebEngineScript.DocumentCreation
            script.worldId = WebEngineScript.MainWorld
            script.runsOnSubFrames = false
            userScripts.insert(script)
        }

        onNavigationRequested: function (request) {
            if (request.isMainFrame && controller.acceptNavigation(request.url))
                return
            request.action = WebEngineNavigationRequest.IgnoreRequest
            if (request.isMainFrame && webRoot.userClicked && request.navigationType === WebEngineNavigationRequest.LinkClickedNavigation)
                webRoot.linkNotice = CanvasKit.openLink(request.url)
            webRoot.userClicked = false
        }
        onNewWindowRequested: function (request) {
            if (request.userInitiated && webRoot.userClicked)
                webRoot.linkNotice = CanvasKit.openLink(request.requestedUrl)
            webRoot.userClicked = false
        }
        onFileDialogRequested: function (request) {
            request.accepted = true
            if (request.mode !== FileDialogRequest.FileModeOpen && request.mode !== FileDialogRequest.FileModeOpenMultiple) {
                request.dialogReject()
                return
            }
            fileDialog.request = request
            fileDialog.fileMode = request.mode === FileDialogRequest.FileModeOpenMultiple ? FileDialog.OpenFiles : FileDialog.OpenFile
            fileDialog.open()
        }
    }

    // Sees every press and passes it on to the page. The engine drops a
    // press on a view that neither has the focus nor takes it on press (in a
    // window that is not the active one too), so the view takes it for this
    // press alone and hands the focus straight back: the page gets the mouse,
    // never the keyboard.
    MouseArea {
        anchors.fill: view
        acceptedButtons: Qt.AllButtons
        onPressed: function (mouse) {
            webRoot.userClicked = true
            if (!view.activeFocusOnPress) {
                var holder = webRoot.Window.activeFocusItem
                view.activeFocusOnPress = true
                Qt.callLater(function () {
                    view.activeFocusOnPress = false
                    if (holder && holder !== view)
                        holder.forceActiveFocus()
                    else
                        view.focus = false
                })
            }
            mouse.accepted = false
        }
    }

    Rectangle {
        objectName: "canvas.web.linkNotice"
        visible: webRoot.linkNotice !== ""
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
        height: noticeText.implicitHeight + 12
        radius: 6
        color: "#2a2a2a"
        Text {
            id: noticeText
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 8 }
            text: "\u26A0\uFE0F " + webRoot.linkNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#f2f2f7"
        }
        TapHandler { onTapped: webRoot.linkNotice = "" }
    }

    SheetFileDialog {
        id: fileDialog
        property var request: null
        onAccepted: {
            var files = []
            for (var i = 0; i < selectedFiles.length; ++i)
                files.push(CanvasKit.localPath(String(selectedFiles[i])))
            request.dialogAccept(files)
            request = null
        }
        onRejected: {
            request.dialogReject()
            request = null
        }
    }

    Component.onDestruction: {
        view.runJavaScript(CanvasWeb.pauseScript)
        view.audioMuted = true
        view.stop()
    }
}
