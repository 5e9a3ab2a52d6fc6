import QtQuick
import Kiv.Theme
import Kiv.Chat

// One transcript row: the header, tool chips, the text bubble, install
// offers and, while an assistant reply streams, the live status strip.
Item {
    id: bubble

    property string messageId
    property string role: "user"
    property string content
    property bool isStreaming: false
    property var agentName
    property string status: "idle"
    property var toolCalls: []
    property var installOffers: []

    readonly property Theme theme: ThemeEnvironment.theme
    readonly property bool isUser: role === "user"
    readonly property bool isAssistant: role === "assistant"
    // The least free room beside a user or assistant message.
    readonly property real sideRoom: 40
    readonly property real columnWidth: role === "tool" ? width : Math.max(0, width - sideRoom)
    property bool isHovered: hover.hovered

    readonly property var statusWords: ({ idle: "", thinking: "thinking", streaming: "streaming", error: "error", failed: "build failed" })
    readonly property string headerText: {
        var name = agentName ? String(agentName) : "Assistant"
        var word = statusWords[status] || ""
        return word === "" ? name : name + " \u00B7 " + word
    }
    readonly property color systemOrange: Qt.rgba(1, 0.584, 0, 1)

    function faded(colour, opacity) { return Qt.rgba(colour.r, colour.g, colour.b, colour.a * opacity) }

    implicitHeight: column.implicitHeight

    HoverHandler { id: hover }

    Column {
        id: column
        width: bubble.columnWidth
        x: bubble.isUser ? bubble.width - width : 0
        spacing: 4

        Text {
            objectName: "bubbleHeader"
            visible: bubble.isAssistant
            text: bubble.headerText
            textFormat: Text.PlainText
            leftPadding: 4
            rightPadding: 4
            font.pixelSize: 11
            font.weight: Font.Medium
            color: bubble.theme.textSecondary
        }

        ToolCallStrip {
            objectName: "toolCallStrip"
            visible: bubble.toolCalls && bubble.toolCalls.length > 0
            toolCalls: bubble.toolCalls || []
            anchors.right: bubble.isUser ? parent.right : undefined
        }

        Item {
            id: textBubble
            objectName: "textBubble"
            visible: bubble.content !== "" || !bubble.isStreaming
            width: Math.min(column.width, textEdit.implicitWidth + 24)
            height: textEdit.implicitHeight + 16
            anchors.right: bubble.isUser ? parent.right : undefined
            readonly property color borderColor: bubble.status === "failed" ? bubble.faded(bubble.systemOrange, 0.55)
                : bubble.faded(bubble.theme.textSecondary, bubble.isUser ? 0.30 : 0.22)
            readonly property real borderWidth: bubble.status === "failed" ? 1.0 : 0.5

            Rectangle {
                objectName: "bubbleBackground"
                anchors.fill: parent
                radius: bubble.theme.radiusLoose
                color: bubble.faded(bubble.theme.cardBackground, bubble.isHovered ? 0.15 : 0)
                border.width: textBubble.borderWidth
                border.color: textBubble.borderColor
            }

            TextEdit {
                id: textEdit
                objectName: "messageText"
                x: 12
                y: 8
                width: Math.min(implicitWidth, column.width - 24)
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                horizontalAlignment: bubble.isUser ? TextEdit.AlignRight : TextEdit.AlignLeft
                text: bubble.content
                font.pixelSize: 13
                color: bubble.theme.textPrimary[0]
                layer.enabled: true
                layer.effect: GradientFill {
                    start: Qt.point(0, 0)
                    end: Qt.point(textEdit.width, textEdit.height)
                    gradient: Gradient {
                        GradientStop { position: 0; color: bubble.theme.textPrimary[0] }
                        GradientStop { position: 1; color: bubble.theme.textPrimary[bubble.theme.textPrimary.length - 1] }
                    }
                }
            }
        }

        Column {
            objectName: "installOffers"
            visible: bubble.installOffers && bubble.installOffers.length > 0
            topPadding: 4
            spacing: 8
            width: column.width
            Repeater {
                model: bubble.installOffers || []
                delegate: InstallOfferCard {
                    required property var modelData
                    offer: modelData
                    width: column.width
                }
            }
        }

        Loader {
            objectName: "liveStatus"
            active: bubble.isAssistant && bubble.isStreaming
            visible: active
            width: column.width
            sourceComponent: Item {
                implicitHeight: strip.implicitHeight + 6
                LiveForgeStatus {
                    id: strip
                    y: 6
                    x: 4
                    width: parent.width - 8
                    isActive: true
                }
            }
        }
    }
}
