import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// The mesh's peers and its newest events: three tiles, up to twelve peer
// rows and five event rows.
Column {
    id: panel

    property var model

    spacing: 10

    Row {
        width: panel.width
        spacing: 10
        ActivityMetric { width: (panel.width - 20) / 3; title: "Online"; value: panel.model.meshOnlineCount.toString(); tint: Colors.shade(ThemeEnvironment.theme, Colors.green) }
        ActivityMetric { width: (panel.width - 20) / 3; title: "Known"; value: panel.model.meshKnownCount.toString(); tint: Colors.shade(ThemeEnvironment.theme, Colors.cyan) }
        ActivityMetric { width: (panel.width - 20) / 3; title: "Events"; value: panel.model.meshEventCount.toString(); tint: Colors.shade(ThemeEnvironment.theme, Colors.purple) }
    }
    ActivityEmptyRow {
        width: panel.width
        visible: panel.model.meshKnownCount === 0
        text: "No mesh peers visible"
    }
    Repeater {
        model: panel.model.meshPeers
        delegate: Rectangle {
            required property var modelData
            objectName: "kiv.activity.mesh.peer"
            width: panel.width
            height: peerRow.implicitHeight + 12
            radius: 6
            color: Colors.wash(ThemeEnvironment.theme, 0.035)
            Row {
                id: peerRow
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 7
                    height: 7
                    radius: 3.5
                    color: modelData.isOnline ? Colors.shade(ThemeEnvironment.theme, Colors.green) : Colors.shade(ThemeEnvironment.theme, Colors.orange)
                }
                Text { objectName: "kiv.activity.mesh.peer.label"; textFormat: Text.PlainText; text: modelData.label; font.pixelSize: 11; font.weight: Font.DemiBold; color: Colors.text(ThemeEnvironment.theme) }
                Text { textFormat: Text.PlainText; text: modelData.shortID; font.pixelSize: 10; font.family: "monospace"; color: Colors.quiet(ThemeEnvironment.theme) }
                Text {
                    text: modelData.isOnline ? "online" : "connecting"
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.weight: Font.DemiBold
                    font.family: "monospace"
                    color: modelData.isOnline ? Colors.shade(ThemeEnvironment.theme, Colors.green) : Colors.shade(ThemeEnvironment.theme, Colors.orange)
                }
            }
        }
    }
    Repeater {
        model: panel.model.meshEvents
        delegate: Row {
            required property var modelData
            spacing: 8
            SymbolIcon { name: "wave.3.right"; size: 9; color: Colors.shade(ThemeEnvironment.theme, Colors.purple) }
            Text { textFormat: Text.PlainText; text: modelData.message; font.pixelSize: 10; font.family: "monospace"; color: Colors.quiet(ThemeEnvironment.theme); elide: Text.ElideRight }
            Text { textFormat: Text.PlainText; text: modelData.age; font.pixelSize: 9; font.family: "monospace"; color: Colors.quiet(ThemeEnvironment.theme) }
        }
    }
}
