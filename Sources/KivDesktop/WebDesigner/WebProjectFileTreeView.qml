import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.WebDesigner

// The selected project's folder as a tree: folders open and close, a tap on
// a file opens it in the editor, and files are made, deleted and shown in
// the file manager from here.
Rectangle {
    id: tree

    property var model
    property string projectID: model ? model.selectedID : ""
    property color secondary: "gray"
    property color primary: "white"
    readonly property alias files: files

    objectName: "kiv.webdesigner.fileTree"
    color: "transparent"

    ProjectFileTreeModel {
        id: files
        objectName: "kiv.webdesigner.fileTreeModel"
        window: tree.model
        projectID: tree.projectID
    }

    component HeaderButton: AbstractButton {
        id: button
        property string symbol
        property string help
        implicitWidth: 22
        implicitHeight: 22
        contentItem: SymbolIcon { name: button.symbol; size: 12; color: tree.primary }
        background: Rectangle { radius: 4; color: button.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent" }
        PlainToolTip {
            visible: button.hovered
            text: button.help
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            spacing: 6
            SymbolIcon { name: "folder"; color: tree.secondary }
            Text { text: "Files"; color: tree.primary; font.pixelSize: 13; font.weight: Font.Medium }
            Item { Layout.fillWidth: true }
            HeaderButton {
                objectName: "kiv.webdesigner.newFile"
                symbol: "doc.badge.plus"
                help: "New file"
                onClicked: {
                    newFileName.text = ""
                    newFileSheet.message = ""
                    newFileSheet.open()
                }
            }
            HeaderButton { objectName: "kiv.webdesigner.refreshFiles"; symbol: "arrow.clockwise"; help: "Refresh"; onClicked: files.reload() }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: tree.secondary; opacity: 0.2 }

        Column {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: files.empty
            topPadding: 40
            spacing: 6
            SymbolIcon { name: "tray"; size: 22; color: tree.secondary; anchors.horizontalCenter: parent.horizontalCenter }
            Text { text: "No files yet"; color: tree.secondary; font.pixelSize: 11; anchors.horizontalCenter: parent.horizontalCenter }
        }

        ListView {
            id: rows
            objectName: "kiv.webdesigner.fileRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            Layout.topMargin: 6
            visible: !files.empty
            clip: true
            spacing: 1
            model: files
            delegate: Rectangle {
                id: row
                required property string fullPath
                required property string name
                required property int depth
                required property bool isDirectory
                required property bool expanded
                required property string icon
                required property bool selected
                objectName: "kiv.webdesigner.fileRow." + fullPath
                width: ListView.view.width
                height: rowContent.implicitHeight + 6
                radius: 4
                color: selected ? "#0a84ff" : "transparent"
                RowLayout {
                    id: rowContent
                    anchors.fill: parent
                    anchors.leftMargin: row.depth * 12 + 6
                    anchors.rightMargin: 6
                    spacing: 4
                    Item {
                        implicitWidth: 10
                        implicitHeight: 10
                        SymbolIcon {
                            anchors.centerIn: parent
                            visible: row.isDirectory
                            name: row.expanded ? "chevron.down" : "chevron.right"
                            size: 9
                            bold: true
                            color: row.selected ? ThemeKit.inkOn(row.color) : tree.secondary
                        }
                    }
                    SymbolIcon { name: row.icon; size: 11; color: row.selected ? ThemeKit.inkOn(row.color) : tree.secondary }
                    Text {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        color: row.selected ? ThemeKit.inkOn(row.color) : tree.primary
                        font.pixelSize: 12
                        elide: Text.ElideMiddle
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: function (mouse) {
                        if (row.isDirectory) {
                            if (mouse.button === Qt.LeftButton)
                                files.toggle(row.fullPath)
                            return
                        }
                        if (mouse.button === Qt.RightButton) {
                            fileMenu.path = row.fullPath
                            fileMenu.popup()
                            return
                        }
                        files.select(row.fullPath)
                    }
                }
            }
        }
    }

    PlainMenu {
        id: fileMenu
        objectName: "kiv.webdesigner.fileMenu"
        property string path
        MenuItem { text: "Open in editor"; onTriggered: files.select(fileMenu.path) }
        MenuItem { text: "Show in Folder"; onTriggered: files.reveal(fileMenu.path) }
        MenuSeparator {}
        MenuItem { objectName: "kiv.webdesigner.deleteFile"; text: "Delete"; onTriggered: files.deleteFile(fileMenu.path) }
    }

    Popup {
        id: newFileSheet
        objectName: "kiv.webdesigner.newFileSheet"
        property string message
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        width: 380
        padding: 20
        background: Rectangle { radius: 10; color: "#2c2c2e" }
        function create() {
            var outcome = files.createFile(newFileName.text)
            if (outcome === "")
                close()
            message = outcome
        }
        contentItem: ColumnLayout {
            spacing: 14
            Text { text: "New file"; color: "white"; font.pixelSize: 15; font.bold: true }
            Text {
                Layout.fillWidth: true
                text: "Path is relative to the project root (e.g. css/about.css, pages/contact.html)."
                color: tree.secondary
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
            PlainTextField {
                id: newFileName
                objectName: "kiv.webdesigner.newFileName"
                Layout.fillWidth: true
                hint: "path/to/file.html"
                takesKeysWhenShown: true
                onAccepted: newFileSheet.create()
                onCancelled: newFileSheet.close()
            }
            Text {
                objectName: "kiv.webdesigner.newFileMessage"
                visible: newFileSheet.message !== ""
                text: newFileSheet.message
                textFormat: Text.PlainText
                color: "#ff9f0a"
                font.pixelSize: 11
            }
            RowLayout {
                Layout.fillWidth: true
                Button { text: "Cancel"; onClicked: newFileSheet.close() }
                Item { Layout.fillWidth: true }
                Button {
                    id: createButton
                    objectName: "kiv.webdesigner.createFile"
                    text: "Create"
                    highlighted: true
                    onClicked: newFileSheet.create()
                }
            }
        }
    }
}
