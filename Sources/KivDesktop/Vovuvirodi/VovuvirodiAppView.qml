import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import QtWebEngine
import Kiv.Vovuvirodi

// The particle workspace edge to edge on black: the page (or the note that
// it is missing) in a web view without a background of its own, free to
// start its sound by itself. Its context menu opens the web inspector in a
// window of its own, in process; no debugging port is ever opened.
Rectangle {
    id: view

    property VovuvirodiPage model

    objectName: "ai.qavo.apps.vovuvirodi.view"
    color: "black"

    WebEngineView {
        id: web
        objectName: "kiv.vovuvirodi.web.view"
        anchors.fill: parent
        profile: view.model ? view.model.profile : null
        backgroundColor: "transparent"
        settings.playbackRequiresUserGesture: false
        settings.javascriptCanOpenWindows: false
        settings.localContentCanAccessRemoteUrls: false
        settings.pluginsEnabled: false

        Component.onCompleted: {
            if (!view.model)
                return
            if (view.model.pageURL.toString() !== "")
                url = view.model.pageURL
            else
                loadHtml(view.model.fallbackHTML)
        }
        onContextMenuRequested: function (request) {
            request.accepted = true
            pageMenu.popup()
        }
        onNewWindowRequested: function (request) { }
    }

    Menu {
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
