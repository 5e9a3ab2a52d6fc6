import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.AppKit
import Kiv.Chat
import Kiv.Desktop
import Kiv.Workbench

// One message of the transcript drawer: the user's on the right, the
// assistant's and tool messages on the left, each with a header, its
// attachments in rows of four, tool chips, its text without reasoning
// blocks and, while it streams, a working line. Non-tool messages offer a
// copy button on hover and a "Copy" menu item; both copy the raw text.
Item {
    id: bubble

    property string messageId
    property string role: "user"
    property string content
    property bool isStreaming: false
    // "error" or "failed": a reply that failed or was cut off, told so in its header.
    property string status: "idle"
    property var agentName
    property var timestamp
    property var attachments: []
    property var toolCalls: []
    // The name the Profile settings give the user; "You" while none is set.
    property string userName: ""
    // Decodes the attachments' pictures and opens them.
    property QtObject gallery: null
    // The message whose text was just copied with the button.
    property string copiedID: ""
    readonly property int copiedMarkMs: 1000

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool isUser: role === "user"
    readonly property bool isTool: role === "tool"
    readonly property bool isAssistant: !isUser && !isTool
    readonly property bool isHovered: hover.hovered
    readonly property string shownText: Workbench.displayedText(content)
    readonly property string speaker: isUser ? (userName !== "" ? userName : "You") : isTool ? "Tool" : (agentName ? String(agentName) : "Assistant")
    readonly property real sideRoom: 60
    readonly property real copySide: 22
    readonly property real columnWidth: Math.max(0, width - sideRoom - (isTool ? 0 : copySide))
    readonly property color toolOrange: Qt.rgba(1, 0.584, 0, 0.5)

    signal attachmentToCanvas(string attachmentId)
    signal attachmentOpened(string attachmentId)

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }
    function copyMessage() {
        Workbench.copyText(content)
        copiedID = messageId
        var copied = messageId
        Workbench.after(copiedMarkMs, bubble, function () {
            if (bubble.copiedID === copied)
                bubble.copiedID = ""
        })
    }

    implicitHeight: column.implicitHeight + 4

    HoverHandler { id: hover }
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }
    PlainMenu {
        id: contextMenu
        MenuItem {
            objectName: "copyMenuItem"
            text: "Copy"
            onTriggered: Workbench.copyText(bubble.content)
        }
    }

    Item {
        id: copyButton
        objectName: "copyButton"
        visible: !bubble.isTool
        width: bubble.copySide
        height: bubble.copySide
        y: column.y + textBox.y
        x: bubble.isUser ? column.x + textBox.x - width : column.x + textBox.x + textBox.width
        opacity: bubble.isHovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        readonly property string symbol: bubble.copiedID === bubble.messageId && bubble.messageId !== "" ? "checkmark" : "doc.on.doc"

        SymbolIcon {
            anchors.centerIn: parent
            name: copyButton.symbol
            size: 11
            color: bubble.faded(bubble.theme.textPrimary[0], 0.4)
        }
        MouseArea {
            id: copyArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: bubble.copyMessage()
        }
        ToolTip.visible: copyArea.containsMouse
        ToolTip.delay: 800
        ToolTip.text: "Copy message"
    }

    Column {
        id: column
        y: 2
        width: bubble.columnWidth
        x: bubble.isUser ? bubble.width - width : 0
        spacing: 6

        Row {
            objectName: "bubbleHeader"
            anchors.right: bubble.isUser ? parent.right : undefined
            spacing: 4
            leftPadding: bubble.isUser ? 0 : 4
            rightPadding: bubble.isUser ? 4 : 0
            layoutDirection: bubble.isUser ? Qt.RightToLeft : Qt.LeftToRight

            Rectangle {
                visible: bubble.isAssistant
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: bubble.theme.dotColor
            }
            SymbolIcon {
                visible: bubble.isTool
                anchors.verticalCenter: parent.verticalCenter
                name: "gearshape"
                size: 8
                color: bubble.toolOrange
            }
            NameText {
                objectName: "speaker"
                anchors.verticalCenter: parent.verticalCenter
                // Room for the dot and the time beside it.
                width: Math.min(implicitWidth, column.width - 90)
                text: bubble.speaker
                font { pixelSize: bubble.isTool ? 10 : 11; weight: bubble.isTool ? Font.Bold : Font.Medium; family: "monospace" }
                color: bubble.isTool ? ThemeKit.legibleIn(ThemeEnvironment.theme.mode, bubble.toolOrange) : bubble.theme.textSecondary
            }
            Text {
                objectName: "time"
                visible: !bubble.isTool
                anchors.verticalCenter: parent.verticalCenter
                text: bubble.timestamp ? Conversation.stamp(bubble.timestamp) : ""
                textFormat: Text.PlainText
                font { pixelSize: 9; family: "monospace" }
                color: bubble.faded(bubble.theme.textSecondary, 0.6)
            }
            Text {
                objectName: "failedStatus"
                visible: bubble.isAssistant && (bubble.status === "error" || bubble.status === "failed")
                anchors.verticalCenter: parent.verticalCenter
                text: "\u00B7 error"
                textFormat: Text.PlainText
                font { pixelSize: 11; weight: Font.Medium; family: "monospace" }
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, Qt.rgba(1, 0.584, 0, 1))
            }
        }

        Column {
            objectName: "attachments"
            visible: bubble.attachments.length > 0
            anchors.right: bubble.isUser ? parent.right : undefined
            spacing: 6
            leftPadding: 4
            rightPadding: 4
            Repeater {
                model: Workbench.attachmentRows(bubble.attachments)
                delegate: Row {
                    required property var modelData
                    required property int index
                    objectName: "attachmentRow_" + index
                    anchors.right: bubble.isUser ? parent.right : undefined
                    spacing: 6
                    Repeater {
                        model: parent.modelData
                        delegate: AttachmentThumb {
                            required property var modelData
                            objectName: "attachment_" + modelData.id
                            gallery: bubble.gallery
                            messageId: bubble.messageId
                            attachment: modelData
                            doubleTapAction: !bubble.isUser && modelData.kind === "image"
                                ? function () { bubble.attachmentToCanvas(modelData.id) } : null
                            onTapped: bubble.attachmentOpened(modelData.id)
                        }
                    }
                }
            }
        }

        ToolCallStrip {
            objectName: "toolCallStrip"
            visible: bubble.toolCalls.length > 0
            toolCalls: bubble.toolCalls
            anchors.right: bubble.isUser ? parent.right : undefined
        }

        Item {
            id: textBox
            objectName: "messageContent"
            visible: bubble.shownText !== ""
            anchors.right: bubble.isUser ? parent.right : undefined
            readonly property real horizontalPadding: bubble.isUser ? 12 : 4
            readonly property real verticalPadding: bubble.isUser ? 8 : 2
            width: Math.min(column.width, markdown.naturalWidth + 2 * horizontalPadding)
            height: markdown.implicitHeight + 2 * verticalPadding

            Rectangle {
                visible: bubble.isUser
                anchors.fill: parent
                radius: bubble.theme.radiusLoose
                color: bubble.faded(bubble.theme.cardBackground, bubble.isHovered ? 0.15 : 0)
                border.width: 1
                border.color: bubble.faded(bubble.theme.textSecondary, 0.2)
            }
            MarkdownContent {
                id: markdown
                objectName: "markdown"
                x: textBox.horizontalPadding
                y: textBox.verticalPadding
                maxWidth: column.width - 2 * textBox.horizontalPadding
                text: bubble.shownText
                textColor: bubble.theme.textPrimary[0]
                horizontalAlignment: bubble.isUser ? TextEdit.AlignRight : TextEdit.AlignLeft
            }
        }

        Row {
            objectName: "streamingLabel"
            visible: bubble.isStreaming
            spacing: 4
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                scale: 0.5
                running: parent.visible
            }
            StreamingWhimsy { anchors.verticalCenter: parent.verticalCenter }
        }
    }

    Rectangle {
        objectName: "hoverOutline"
        visible: bubble.isAssistant
        x: column.x
        y: column.y
        width: column.width
        height: column.height
        radius: 10
        color: "transparent"
        border.width: 0.5
        border.color: bubble.theme.cardStroke
        opacity: bubble.isHovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
    }
}
