import QtQuick
import QtQuick.Controls.Basic
import Kiv.Theme

// The mesh switch: its dot, symbol and word follow what the runtime does
// ("MESH ON" only while it runs), and a click flips the switch, which
// starts or stops the runtime.
AbstractButton {
    id: meshSwitch

    property QtObject model
    readonly property bool enabledSetting: model !== null && model.meshEnabled
    readonly property string state: model ? model.switchState : "off"
    readonly property color dot: state === "on" ? "#30d158" : state === "degraded" ? "#ff9f0a" : Qt.rgba(1, 0.27, 0.23, 0.7)
    readonly property color fill: state === "on" ? Qt.rgba(0.15, 0.35, 0.2, 0.8) : state === "degraded" ? Qt.rgba(0.4, 0.3, 0.1, 0.8) : Qt.rgba(0, 0, 0, 0.6)
    readonly property color stroke: state === "on" ? Qt.rgba(0.19, 0.82, 0.35, 0.3) : state === "degraded" ? Qt.rgba(1, 0.62, 0.04, 0.3) : Qt.rgba(1, 1, 1, 0.16)

    objectName: "kiv.world.meshSwitch"
    text: model ? model.switchWord : "MESH OFF"
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    PlainToolTip {
        id: tip
        visible: meshSwitch.hovered
        text: meshSwitch.enabledSetting ? "Disable Mesh" : "Enable Mesh"
    }
    readonly property string tooltip: tip.text
    onClicked: model.toggleMesh()

    background: Rectangle {
        radius: 8
        color: meshSwitch.fill
        border { width: 1; color: meshSwitch.stroke }
    }
    // Every state is a dark pill, so its white word reads on the light
    // ground of the White theme too; the word is never faded.
    contentItem: Row {
        spacing: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 8
            height: 8
            radius: 4
            color: meshSwitch.dot
        }
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: meshSwitch.enabledSetting ? "network" : "network.slash"
            size: 13
            bold: true
            color: "white"
            opacity: meshSwitch.enabledSetting ? 1 : 0.75
        }
        Text {
            objectName: "kiv.world.meshSwitch.word"
            anchors.verticalCenter: parent.verticalCenter
            text: meshSwitch.text
            textFormat: Text.PlainText
            color: "white"
            font { pixelSize: 12; weight: Font.Bold; family: "monospace"; letterSpacing: 1 }
        }
    }
}
