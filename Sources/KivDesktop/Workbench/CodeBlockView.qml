import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Workbench

// A fenced code block of a message: its language over the code in a
// monospaced font, selectable, with a button that copies the code.
Rectangle {
    id: block

    property string language
    property string code
    property bool copied: false
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property int copiedMarkMs: 1000

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }
    function copyCode() {
        Workbench.copyText(code)
        copied = true
        Workbench.after(copiedMarkMs, block, function () { block.copied = false })
    }

    implicitHeight: header.height + codeText.implicitHeight + 16
    radius: 8
    color: theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.04) : Qt.rgba(1, 1, 1, 0.05)
    border.width: 0.5
    border.color: theme.cardStroke

    Item {
        id: header
        width: parent.width
        height: 26

        Text {
            objectName: "codeLanguage"
            textFormat: Text.PlainText
            anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            text: block.language !== "" ? block.language : "code"
            font { pixelSize: 10; weight: Font.Medium; family: "monospace" }
            color: block.theme.textSecondary
        }
        Item {
            objectName: "codeCopyButton"
            anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
            width: copyRow.implicitWidth + 8
            height: 20
            Row {
                id: copyRow
                anchors.centerIn: parent
                spacing: 4
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: block.copied ? "checkmark" : "doc.on.doc"
                    size: 10
                    color: block.theme.textSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: block.copied ? "Copied" : "Copy"
                    textFormat: Text.PlainText
                    font { pixelSize: 10; family: "monospace" }
                    color: block.theme.textSecondary
                }
            }
            MouseArea {
                id: copyArea
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: block.copyCode()
            }
            ToolTip.visible: copyArea.containsMouse
            ToolTip.delay: 800
            ToolTip.text: "Copy code"
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 0.5
            color: block.theme.cardStroke
        }
    }

    TextEdit {
        id: codeText
        objectName: "codeText"
        anchors { top: header.bottom; left: parent.left; right: parent.right; margins: 8; topMargin: 8 }
        readOnly: true
        selectByMouse: true
        textFormat: TextEdit.PlainText
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        text: block.code
        font { pixelSize: 12; family: "monospace" }
        color: block.theme.textPrimary[0]
    }
}
