import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One row of the folder sidebar: symbol, title, count; highlighted while
// its filter is the sheet's. A folder row also renames in place, offers
// its context menu and takes note drops.
Item {
    id: row

    property string title
    property string icon
    property int count: 0
    property bool active: false
    property bool isFolder: false
    property bool renaming: false
    property string renameDraft: ""
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property color dot: theme ? theme.dotColor : "gray"

    signal clicked()
    signal renameRequested()
    signal deleteRequested()
    signal renameCommitted(string draft)
    signal renameCancelled()
    signal dropped(string text)

    height: content.implicitHeight + 10

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 4
        anchors.rightMargin: 4
        radius: 5
        color: row.active ? Qt.rgba(row.dot.r, row.dot.g, row.dot.b, 0.12) : "transparent"
    }
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton && row.isFolder)
                menu.popup()
            else if (mouse.button === Qt.LeftButton)
                row.clicked()
        }
    }
    DropArea {
        objectName: "kiv.quicknotes.folderDrop"
        anchors.fill: parent
        enabled: row.isFolder
        keys: ["text/plain"]
        onDropped: drop => {
            row.dropped(drop.hasText ? drop.text : drop.getDataAsString("text/plain"))
            drop.accept()
        }
    }
    Row {
        id: content
        x: 14
        width: row.width - 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 6
        SymbolIcon {
            width: 14
            anchors.verticalCenter: parent.verticalCenter
            name: row.icon
            size: 10
            color: row.active ? row.dot : row.secondary
        }
        GradientText {
            objectName: "kiv.quicknotes.sidebarRow.title"
            visible: !row.renaming
            width: content.width - 14 - countText.width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            font.pixelSize: 11
            font.weight: row.active ? Font.DemiBold : Font.Normal
            colors: row.theme ? row.theme.textPrimary : ["white", "white"]
        }
        PlainTextField {
            id: renameField
            objectName: "kiv.quicknotes.renameField"
            visible: row.renaming
            takesKeysWhenShown: true
            width: content.width - 14 - countText.width - 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.renameDraft
            hint: "Folder"
            font.pixelSize: 11
            background: null
            padding: 0
            color: row.theme && row.theme.isLight ? "black" : "white"
            Keys.onReturnPressed: row.renameCommitted(text)
            Keys.onEnterPressed: row.renameCommitted(text)
            onCancelled: row.renameCancelled()
        }
        Text {
            id: countText
            objectName: "kiv.quicknotes.sidebarRow.count"
            anchors.verticalCenter: parent.verticalCenter
            text: row.count.toString()
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.family: "monospace"
            color: row.secondary
        }
    }
    PlainMenu {
        id: menu
        objectName: "kiv.quicknotes.folderMenu"
        MenuItem { text: "Rename"; onTriggered: row.renameRequested() }
        MenuSeparator {}
        MenuItem { text: "Delete folder\u2026"; onTriggered: row.deleteRequested() }
    }
}
