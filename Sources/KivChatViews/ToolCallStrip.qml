import QtQuick
import Kiv.Theme
import Kiv.Chat

// The tool calls of one message as chips; running calls count their seconds
// on a 1 s tick of the timing seam that starts when the strip is built.
Column {
    id: strip

    property var toolCalls: []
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
        delegate: Rectangle {
            required property var modelData
            required property int index
            objectName: "toolChip_" + index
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
                    name: strip.icon(modelData)
                    size: 10
                    bold: true
                    color: strip.iconColor(modelData)
                }
                Text {
                    objectName: "toolChipLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: strip.label(modelData, strip.ticker.now)
                    textFormat: Text.PlainText
                    font.family: "monospace"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: strip.theme.textSecondary
                }
            }
        }
    }
}
