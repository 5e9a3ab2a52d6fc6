import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Chat

// The tool calls of one message as chips; running calls count their seconds
// on a 1 s tick of the timing seam that starts when the strip is built. A
// failed call's chip tells why on hover and, clicked, below itself: the
// tool's words, as plain text.
Column {
    id: strip

    property var toolCalls: []
    // Past this a failed call's words wrap.
    property real errorWidth: 360
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property var ticker: ChatViews.makeTicker(1000, strip)
    readonly property color systemOrange: Qt.rgba(1, 0.584, 0, 1)
    readonly property color systemGreen: Qt.rgba(0.204, 0.78, 0.349, 0.85)

    function label(call, now) {
        var name = String(call.name).replace(/_/g, " ")
        if (!call.isRunning)
            return name
        var started = call.startedAt ? call.startedAt.getTime() : now
        return name + " (" + ChatViews.elapsedSeconds(started, now) + "s)\u2026"
    }
    function icon(call) {
        if (call.isRunning)
            return "circle.dotted"
        return call.result === "error" ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
    }
    function iconColor(call) {
        if (call.isRunning)
            return theme.dotColor
        return call.result === "error" ? systemOrange : systemGreen
    }

    spacing: 3
    leftPadding: 4
    rightPadding: 4

    Repeater {
        model: strip.toolCalls
        delegate: Column {
            id: entry
            required property var modelData
            required property int index
            readonly property string failure: !modelData.isRunning && modelData.result === "error" && modelData.error ? String(modelData.error) : ""
            property bool expanded: false
            spacing: 3

            Rectangle {
                objectName: "toolChip_" + entry.index
                implicitWidth: chipRow.implicitWidth + 16
                implicitHeight: chipRow.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(strip.theme.textSecondary.r, strip.theme.textSecondary.g, strip.theme.textSecondary.b, strip.theme.textSecondary.a * 0.12)
                border.width: 0.5
                border.color: Qt.rgba(strip.theme.textSecondary.r, strip.theme.textSecondary.g, strip.theme.textSecondary.b, strip.theme.textSecondary.a * 0.22)

                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 6
                    SymbolIcon {
                        objectName: "toolChipIcon"
                        anchors.verticalCenter: parent.verticalCenter
                        name: strip.icon(entry.modelData)
                        size: 10
                        bold: true
                        color: strip.iconColor(entry.modelData)
                    }
                    Text {
                        objectName: "toolChipLabel"
                        anchors.verticalCenter: parent.verticalCenter
                        text: strip.label(entry.modelData, strip.ticker.now)
                        textFormat: Text.PlainText
                        font.family: "monospace"
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        color: strip.theme.textSecondary
                    }
                }

                MouseArea {
                    id: chipArea
                    objectName: "toolChipArea"
                    anchors.fill: parent
                    enabled: entry.failure !== ""
                    hoverEnabled: true
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: entry.expanded = !entry.expanded
                }

                PlainToolTip {
                    objectName: "toolChipToolTip"
                    visible: chipArea.containsMouse && !entry.expanded
                    delay: 400
                    text: entry.failure
                }
            }

            Text {
                objectName: "toolChipError"
                visible: entry.expanded && entry.failure !== ""
                width: Math.min(implicitWidth, strip.errorWidth)
                leftPadding: 8
                text: entry.failure
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: strip.theme.textSecondary
            }
        }
    }
}
