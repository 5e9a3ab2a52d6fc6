import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A capsule button of the workspace: primary (accent fill and glow),
// secondary (a faint white capsule) or ghost (outline on hover only).
AbstractButton {
    id: pill

    property string role: "secondary"
    property color accent: "white"
    property string symbol: ""
    property bool symbolOnly: false
    property string help: ""

    readonly property real textOpacity: role === "primary" ? 1
        : role === "secondary" ? (pressed ? 0.7 : hovered ? 1 : 0.85)
        : (pressed ? 0.5 : hovered ? 0.85 : 0.55)
    readonly property color fill: role === "primary" ? Qt.rgba(accent.r, accent.g, accent.b, pressed ? 0.55 : hovered ? 0.45 : 0.35)
        : role === "secondary" ? Qt.rgba(1, 1, 1, pressed ? 0.10 : hovered ? 0.08 : 0.05)
        : "transparent"
    readonly property color border: role === "primary" ? Qt.rgba(accent.r, accent.g, accent.b, pressed ? 0.7 : hovered ? 0.55 : 0.35)
        : role === "secondary" ? Qt.rgba(1, 1, 1, pressed ? 0.20 : hovered ? 0.18 : 0.10)
        : Qt.rgba(1, 1, 1, hovered ? 0.18 : 0.08)

    hoverEnabled: true
    opacity: enabled ? 1 : 0.5
    leftPadding: role === "ghost" ? 10 : 14
    rightPadding: leftPadding
    topPadding: role === "ghost" ? 8 : 9
    bottomPadding: topPadding
    Accessible.name: text
    PlainToolTip {
        visible: pill.help !== "" && pill.hovered
        delay: 600
        text: pill.help
    }

    contentItem: Row {
        spacing: 6
        SymbolIcon {
            visible: pill.symbol !== ""
            name: pill.symbol
            size: 12.5
            color: "white"
            opacity: pill.textOpacity
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: !pill.symbolOnly
            text: pill.text
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "white"
            opacity: pill.textOpacity
            elide: Text.ElideRight
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        radius: height / 2
        color: pill.fill
        border { width: 0.6; color: pill.border }
        Behavior on color { ColorAnimation { duration: 140; easing.type: Easing.OutQuad } }
        Rectangle {
            visible: pill.role === "primary"
            anchors.fill: parent
            anchors.margins: -1
            radius: height / 2
            color: "transparent"
            border { width: 0.5; color: Qt.rgba(pill.accent.r, pill.accent.g, pill.accent.b, 0.45) }
        }
    }
}
