import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Workbench

// One attachment of a message as a 96-point tile: the picture of an image,
// else its kind's symbol with the file name on a strip. A click runs onTap;
// a double click, where the bubble offers one, runs doubleTapAction.
Item {
    id: thumb

    required property QtObject gallery
    required property string messageId
    required property var attachment
    property var doubleTapAction: null
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool isImage: attachment.kind === "image"
    readonly property bool showsPicture: isImage && picture.decoded
    readonly property string tooltip: doubleTapAction ? attachment.filename + " — double-click to open in canvas" : attachment.filename
    readonly property color placeholderFill: theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.03)
        : theme.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04) : theme.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)
    readonly property color borderColor: theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.06)
        : theme.mode === "glass" ? Qt.rgba(1, 1, 1, 0.06) : theme.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(1, 1, 1, 0.04)

    signal tapped()

    width: 96
    height: 96

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: thumb.showsPicture ? "transparent" : thumb.placeholderFill
        clip: true

        AttachmentPicture {
            id: picture
            objectName: "thumbPicture"
            anchors.fill: parent
            visible: thumb.showsPicture
            gallery: thumb.isImage ? thumb.gallery : null
            messageId: thumb.messageId
            attachmentId: thumb.attachment.id
        }
        SymbolIcon {
            objectName: "thumbSymbol"
            visible: !thumb.showsPicture
            anchors.centerIn: parent
            name: Conversation.thumbSymbol(thumb.attachment.kind)
            size: 28
            color: thumb.theme.textSecondary
        }
        Rectangle {
            objectName: "thumbName"
            visible: !thumb.isImage
            anchors { left: parent.left; bottom: parent.bottom }
            width: Math.min(96, nameText.implicitWidth + 12)
            height: nameText.implicitHeight + 6
            color: Qt.rgba(0, 0, 0, 0.55)
            Text {
                id: nameText
                anchors { fill: parent; leftMargin: 6; rightMargin: 6; topMargin: 3; bottomMargin: 3 }
                text: thumb.attachment.filename
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font { pixelSize: 9; family: "monospace" }
                color: "white"
            }
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: "transparent"
        border.width: 0.5
        border.color: thumb.borderColor
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: thumb.tapped()
        onDoubleClicked: if (thumb.doubleTapAction) thumb.doubleTapAction()
    }
    PlainToolTip {
        objectName: "thumbTooltip"
        visible: area.containsMouse
        delay: 800
        text: thumb.tooltip
    }
}
