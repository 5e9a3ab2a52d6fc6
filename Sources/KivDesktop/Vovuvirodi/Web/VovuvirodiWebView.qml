import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtWebEngine
import Kiv.Canvas
import Kiv.Theme
import Kiv.Vovuvirodi
import Kiv.Vovuvirodi.Web

// The page (or the note that it is missing) in a web view without a
// background of its own, free to start its sound by itself, on a profile
// that keeps it in its folder. Its context menu opens the web inspector in
// a window of its own, in process; no debugging port is ever opened.
Item {
    id: root

    property VovuvirodiPage model

    VovuvirodiProfile {
        id: access
        folder: root.model ? root.model.pageFolder : ""
    }

    WebEngineView {
        id: web
        objectName: "kiv.vovuvirodi.web.view"
        onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the Vovuvirodi page", status, exitCode)
        anchors.fill: parent
        profile: access.profile
        backgroundColor: "transparent"
        settings.playbackRequiresUserGesture: false
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessRemoteUrls: false
        settings.pluginsEnabled: false

        Component.onCompleted: {
            if (!root.model)
                return
            if (root.model.pageURL.toString() !== "")
                url = root.model.pageURL
            else
                loadHtml(root.model.fallbackHTML)
        }
        onContextMenuRequested: function (request) {
            request.accepted = true
            pageMenu.popup()
        }
        onNewWindowRequested: function (request) { }
    }

    PlainMenu {
        id: pageMenu
        MenuItem {
            text: "Inspect Element"
            onTriggered: {
                inspector.active = true
                inspector.item.show()
                inspector.item.raise()
            }
        }
    }

    Loader {
        id: inspector
        active: false
        sourceComponent: Window {
            title: "Vovuvirodi Web Inspector"
            width: 900
            height: 600
            WebEngineView {
                anchors.fill: parent
                profile: web.profile
                inspectedView: web
            }
        }
    }
}
