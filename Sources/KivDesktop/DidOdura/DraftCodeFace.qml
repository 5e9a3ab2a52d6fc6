import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The code face of the shown draft: its files on the left, the shown file
// on the right, numbered when it is code.
SplitView {
    id: face

    property var model
    property var theme
    readonly property color secondary: theme ? theme.textSecondary : "gray"
    readonly property var primary: theme ? theme.textPrimary : ["white", "white"]
    readonly property color ink: theme && theme.isLight ? "black" : "white"
    readonly property color sidebar: theme ? theme.sidebarBackground : Qt.rgba(0.1, 0.1, 0.1, 1)
    readonly property color gutter: !theme ? "black"
        : theme.mode === "white" ? "white"
        : theme.mode === "glass" ? Qt.rgba(0.14, 0.14, 0.14, 1)
        : theme.mode === "black" ? Qt.rgba(0.16, 0.16, 0.16, 1)
        : "black"

    objectName: "kiv.didodura.code"
    orientation: Qt.Horizontal
    handle: Item { implicitWidth: 8 }

    Rectangle {
        objectName: "kiv.didodura.fileList"
        SplitView.minimumWidth: 220
        SplitView.preferredWidth: 260
        SplitView.maximumWidth: 320
        radius: 18
        color: Qt.rgba(face.sidebar.r, face.sidebar.g, face.sidebar.b, 0.7)
        border { width: 1; color: Qt.rgba(face.secondary.r, face.secondary.g, face.secondary.b, 0.10) }

        Row {
            id: listHeader
            x: 14
            y: 12
            width: parent.width - 28
            Text { text: "FILES"; font.pixelSize: 11; font.weight: Font.DemiBold; font.letterSpacing: 0.6; color: face.secondary }
            Item { width: parent.width - 40 - count.width; height: 1 }
            Text {
                id: count
                objectName: "kiv.didodura.fileCount"
                text: face.model ? face.model.fileRows.count : 0
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: face.secondary
            }
        }
        ListView {
            anchors { fill: parent; topMargin: listHeader.y + listHeader.height + 8; bottomMargin: 10 }
            clip: true
            spacing: 2
            model: face.model ? face.model.fileRows : null
            ScrollBar.vertical: ScrollBar {}
            delegate: Item {
                id: row
                required property string path
                required property string glyph
                required property bool selected
                objectName: "kiv.didodura.file." + path
                width: ListView.view.width
                height: 24
                Rectangle {
                    anchors { fill: parent; leftMargin: 8; rightMargin: 8 }
                    radius: 6
                    color: row.selected && face.theme ? Qt.rgba(face.theme.dotColor.r, face.theme.dotColor.g, face.theme.dotColor.b, 0.12) : "transparent"
                }
                Row {
                    x: 14
                    width: parent.width - 28
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    SymbolIcon { name: row.glyph; size: 10; color: face.secondary; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        width: parent.width - 20
                        text: row.path
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        elide: Text.ElideMiddle
                        color: row.selected ? face.ink : face.secondary
                    }
                }
                TapHandler { onTapped: face.model.selectFile(row.path) }
            }
        }
    }

    Rectangle {
        objectName: "kiv.didodura.viewer"
        SplitView.minimumWidth: 360
        SplitView.fillWidth: true
        radius: 18
        color: Qt.rgba(face.sidebar.r, face.sidebar.g, face.sidebar.b, 0.4)
        border { width: 1; color: Qt.rgba(face.secondary.r, face.secondary.g, face.secondary.b, 0.10) }

        Row {
            id: viewerHeader
            x: 18
            y: 12
            width: parent.width - 36
            spacing: 6
            SymbolIcon { name: face.model ? face.model.shownGlyph : "doc"; size: 11; color: face.secondary }
            Text {
                objectName: "kiv.didodura.shownPath"
                width: parent.width - 100
                text: face.model && face.model.shownPath !== "" ? face.model.shownPath : "Pick a file from the left"
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                elide: Text.ElideMiddle
                color: face.secondary
            }
            Text {
                objectName: "kiv.didodura.lineCount"
                visible: face.model && face.model.shownText !== ""
                text: face.model ? face.model.shownLineCount + " lines" : ""
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: face.secondary
            }
        }
        Rectangle {
            id: divider
            anchors { left: parent.left; right: parent.right; top: viewerHeader.bottom; topMargin: 12 }
            height: 1
            color: Qt.rgba(face.secondary.r, face.secondary.g, face.secondary.b, 0.15)
        }

        // Code: the numbers and the lines, built as they scroll into view.
        ListView {
            id: code
            objectName: "kiv.didodura.codeLines"
            visible: face.model && face.model.shownIsCode
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom; bottomMargin: 8 }
            clip: true
            topMargin: 14
            bottomMargin: 14
            contentWidth: Math.max(width, widest + face.model.numberWidth + 8 + 28)
            flickableDirection: Flickable.AutoFlickIfNeeded
            property real widest: 0
            model: visible ? face.model.codeLines : null
            ScrollBar.vertical: ScrollBar {}
            ScrollBar.horizontal: ScrollBar {}
            Rectangle {
                parent: code
                z: -1
                x: 0
                y: 0
                width: face.model ? face.model.numberWidth + 8 : 42
                height: code.height
                color: Qt.rgba(face.gutter.r, face.gutter.g, face.gutter.b, 0.3)
            }
            delegate: Row {
                required property int index
                required property string display
                objectName: "kiv.didodura.codeLine"
                Text {
                    objectName: "kiv.didodura.lineNumber"
                    width: face.model.numberWidth
                    horizontalAlignment: Text.AlignRight
                    text: index + 1
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 10
                    color: face.secondary
                    rightPadding: 0
                    height: 16
                    verticalAlignment: Text.AlignVCenter
                }
                Item { width: 8 + 14; height: 1 }
                Text {
                    text: display === "" ? " " : display
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: face.ink
                    height: 16
                    verticalAlignment: Text.AlignVCenter
                    Component.onCompleted: code.widest = Math.max(code.widest, implicitWidth)
                }
            }
        }

        // Anything else: the text as it stands.
        ScrollView {
            objectName: "kiv.didodura.plainText"
            visible: face.model && !face.model.shownIsCode
            anchors { left: parent.left; right: parent.right; top: divider.bottom; bottom: parent.bottom }
            clip: true
            TextEdit {
                objectName: "kiv.didodura.plainTextBody"
                padding: 18
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                text: face.model && !face.model.shownIsCode ? face.model.shownText : ""
                textFormat: TextEdit.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: face.ink
            }
        }
    }
}
