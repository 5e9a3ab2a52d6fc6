import QtQuick
import QtQuick.Layouts
import QtWebEngine
import Kiv.Canvas
import Kiv.Theme
import Kiv.WebDesigner.Web

// The selected file in the code editor, saved a moment after every pause in
// typing; a file that is not text, or none, gets a placeholder instead.
ColumnLayout {
    id: pane

    property var model
    property color secondary: "gray"
    property color primary: "white"
    property color toolbarColor: "transparent"
    readonly property alias controller: controller
    readonly property string path: model ? model.selectedFilePath : ""
    readonly property bool opensAsText: path !== "" && controller.opensAsText(path)

    objectName: "kiv.webdesigner.editorPane"
    spacing: 0

    WebCodeEditorController {
        id: controller
        objectName: "kiv.webdesigner.editorController"
        window: pane.model
        projectID: pane.model ? pane.model.selectedID : ""
        filePath: pane.opensAsText ? pane.path : ""
        onScriptRequested: function (script) { if (editorLoader.item) editorLoader.item.runJavaScript(script) }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: toolbarRow.implicitHeight + 16
        color: pane.toolbarColor
        RowLayout {
            id: toolbarRow
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8
            SymbolIcon { name: "chevron.left.slash.chevron.right"; color: pane.secondary }
            Text {
                objectName: "kiv.webdesigner.editorPath"
                Layout.fillWidth: true
                text: pane.path !== "" ? pane.path : "Pick a file from the tree"
                textFormat: Text.PlainText
                color: pane.path !== "" ? pane.primary : pane.secondary
                font.pixelSize: 11
                font.family: pane.path !== "" ? "monospace" : ""
                elide: Text.ElideMiddle
            }
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: pane.secondary
        opacity: 0.2
    }

    Item {
        Layout.fillWidth: true
        Layout.fillHeight: true

        Loader {
            id: editorLoader
            anchors.fill: parent
            active: pane.opensAsText && controller.profile !== null
            sourceComponent: WebEngineView {
                objectName: "kiv.webdesigner.editorView"
                onRenderProcessTerminated: (status, exitCode) => WebPages.rendererEnded("the web designer's code editor", status, exitCode)
                profile: controller.profile
                webChannel: controller.channel
                backgroundColor: "#1e1e1e"
                settings.javascriptCanOpenWindows: false
                settings.localContentCanAccessRemoteUrls: false
                settings.localContentCanAccessFileUrls: false
                settings.pluginsEnabled: false
                Component.onCompleted: {
                    var script = WebEngine.script()
                    script.name = "kivMessageHandlers"
                    script.sourceCode = controller.bridgeScript
                    script.injectionPoint = WebEngineScript.DocumentCreation
                    script.worldId = WebEngineScript.MainWorld
                    script.runsOnSubFrames = false
                    userScripts.insert(script)
                    controller.pageStarted()
                    url = controller.pageURL
                }
                // A navigation still in flight when the view goes would be
                // handed to it after its QML context has gone.
                Component.onDestruction: stop()
            }
        }

        component Placeholder: Column {
            property string symbol
            property string title
            property string detail
            anchors.centerIn: parent
            width: parent.width
            spacing: 8
            SymbolIcon { name: parent.symbol; size: 32; color: pane.secondary; anchors.horizontalCenter: parent.horizontalCenter }
            Text { textFormat: Text.PlainText; text: parent.title; color: pane.primary; font.pixelSize: 13; anchors.horizontalCenter: parent.horizontalCenter }
            Text {
                text: parent.detail
                textFormat: Text.PlainText
                color: pane.secondary
                font.pixelSize: 11
                width: parent.width - 60
                x: 30
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        Placeholder {
            objectName: "kiv.webdesigner.editorEmpty"
            visible: pane.path === ""
            symbol: "doc.text.magnifyingglass"
            title: "Select a file to edit"
            detail: "HTML, CSS, JS, JSON, Markdown — pick anything from the file tree."
        }
        Placeholder {
            objectName: "kiv.webdesigner.editorBinary"
            visible: pane.path !== "" && !pane.opensAsText
            symbol: "doc.zipper"
            title: "Binary asset"
            detail: "This file isn't text — open it in your file manager or replace it via the agent."
        }
        Rectangle {
            anchors.fill: parent
            visible: pane.opensAsText && controller.unreadable
            color: "#1e1e1e"
            Placeholder {
                objectName: "kiv.webdesigner.editorUnreadable"
                symbol: "doc.questionmark"
                title: "Can't open this file as text."
                detail: "It is not UTF-8 text, is too large, or is gone. Nothing in it was changed."
            }
        }
    }
}
