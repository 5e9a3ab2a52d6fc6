import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.Workbench

// An attachment opened large in a window of its own: a header with the
// file name, Copy and Close, over the picture, the text, a referenced
// video's path with Reveal, or the file's kind and size.
Window {
    id: lightbox

    required property QtObject gallery
    required property string messageId
    required property string attachmentId
    readonly property var details: gallery ? gallery.details(messageId, attachmentId) : ({})
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool isReferencedVideo: details.kind === "video" && details.isReference === true
    readonly property bool hasText: details.text !== undefined
    readonly property string body: isReferencedVideo ? "video" : picture.decoded ? "image" : hasText ? "text" : "info"
    readonly property color headerFill: theme.mode === "white" ? Qt.rgba(0, 0, 0, 0.03)
        : theme.mode === "glass" ? Qt.rgba(1, 1, 1, 0.04) : theme.mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)

    signal closeRequested()

    component HeaderButton: Item {
        id: button
        property string symbol
        property string help
        signal clicked()
        width: 22
        height: 22
        SymbolIcon {
            anchors.centerIn: parent
            name: button.symbol
            size: 13
            color: lightbox.theme.textSecondary
        }
        MouseArea {
            id: buttonArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.clicked()
        }
        PlainToolTip {
            visible: buttonArea.containsMouse
            delay: 600
            text: button.help
        }
    }

    objectName: "kiv.workbench.lightbox"
    title: details.filename || ""
    flags: Qt.Dialog
    width: Math.min(1100, Math.max(480, Screen.desktopAvailableWidth * 0.6))
    height: Math.min(800, Math.max(400, Screen.desktopAvailableHeight * 0.6))
    minimumWidth: 480
    minimumHeight: 400
    color: theme.mode === "white" ? "white" : theme.mode === "glass" ? Qt.rgba(0.14, 0.14, 0.14, 1)
        : theme.mode === "black" ? Qt.rgba(0.16, 0.16, 0.16, 1) : "black"
    onClosing: lightbox.closeRequested()
    // It takes the keyboard, so Escape reaches it.
    onVisibleChanged: if (visible) requestActivate()

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: lightbox.closeRequested()
    }

    Item {
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: lightbox.closeRequested()

        Rectangle {
            id: header
            objectName: "lightboxHeader"
            width: parent.width
            height: 40
            color: lightbox.headerFill
            Text {
                objectName: "lightboxName"
                textFormat: Text.PlainText
                anchors { left: parent.left; leftMargin: 14; right: buttons.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                text: lightbox.details.filename || ""
                elide: Text.ElideMiddle
                font { pixelSize: 12; weight: Font.Medium; family: "monospace" }
                color: lightbox.theme.textBody[0]
            }
            Row {
                id: buttons
                anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                spacing: 10
                HeaderButton {
                    objectName: "lightboxCopy"
                    symbol: "doc.on.doc"
                    help: "Copy"
                    onClicked: lightbox.gallery.copy(lightbox.messageId, lightbox.attachmentId)
                }
                HeaderButton {
                    objectName: "lightboxClose"
                    symbol: "xmark"
                    help: "Close"
                    onClicked: lightbox.closeRequested()
                }
            }
        }
        Rectangle {
            id: divider
            anchors.top: header.bottom
            width: parent.width
            height: 1
            color: lightbox.theme.cardStroke
        }

        Item {
            id: bodyArea
            objectName: "lightboxBody"
            anchors { top: divider.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

            AttachmentPicture {
                id: picture
                objectName: "lightboxPicture"
                anchors { fill: parent; margins: 20 }
                visible: lightbox.body === "image"
                fit: true
                gallery: lightbox.details.kind === "image" ? lightbox.gallery : null
                messageId: lightbox.messageId
                attachmentId: lightbox.attachmentId
            }

            ScrollView {
                visible: lightbox.body === "text"
                anchors.fill: parent
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                TextEdit {
                    objectName: "lightboxText"
                    width: bodyArea.width - 32
                    x: 16
                    topPadding: 16
                    bottomPadding: 16
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
                    text: lightbox.hasText ? lightbox.details.text : ""
                    font { pixelSize: 12; family: "monospace" }
                    color: lightbox.theme.textBody[0]
                }
            }

            Column {
                objectName: "lightboxVideo"
                visible: lightbox.body === "video"
                anchors.centerIn: parent
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "play.rectangle.fill"
                    size: 64
                    color: lightbox.theme.dotColor
                }
                TextEdit {
                    anchors.horizontalCenter: parent.horizontalCenter
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    text: lightbox.details.path || ""
                    font { pixelSize: 11; family: "monospace" }
                    color: lightbox.theme.textSecondary
                }
                Button {
                    objectName: "lightboxReveal"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Reveal in Folder"
                    onClicked: lightbox.gallery.reveal(lightbox.messageId, lightbox.attachmentId)
                }
            }

            Column {
                objectName: "lightboxInfo"
                visible: lightbox.body === "info"
                anchors.centerIn: parent
                spacing: 12
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "doc"
                    size: 64
                    color: lightbox.theme.textSecondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: lightbox.details.filename || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: lightbox.theme.textBody[0]
                }
                Text {
                    objectName: "lightboxCaption"
                    textFormat: Text.PlainText
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: lightbox.details.caption || ""
                    font.pixelSize: 11
                    color: lightbox.theme.textSecondary
                }
                Text {
                    objectName: "lightboxCannotPreview"
                    visible: lightbox.details.kind === "image"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: lightbox.details.cannotPreview || ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: lightbox.theme.textSecondary
                }
            }
        }
    }
}
