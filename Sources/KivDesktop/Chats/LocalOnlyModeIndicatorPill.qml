import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The capsule that says local-only mode is on; a tap asks the settings for
// their security section. Absent, and taking no room, while the mode is off.
Item {
    id: pill

    required property Theme theme
    property bool isOn: false
    readonly property color tint: Qt.rgba(0, 0.9, 1, 1)
    readonly property string help: "Local-Only Mode is on. Click to open Settings → Security."
    signal tapped()

    visible: isOn
    implicitWidth: isOn ? capsule.width : 0
    implicitHeight: isOn ? capsule.height : 0

    Rectangle {
        id: capsule
        objectName: "kiv.chats.localOnlyPill.capsule"
        width: label.implicitWidth + 16
        height: label.implicitHeight + 8
        radius: height / 2
        color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.08)
        border.color: Qt.rgba(pill.tint.r, pill.tint.g, pill.tint.b, 0.25)
        border.width: 0.5
        Accessible.role: Accessible.Button
        Accessible.name: "Local-Only Mode active. Click to open Settings."

        Row {
            id: label
            anchors.centerIn: parent
            spacing: 4
            SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock.fill"; size: 10; bold: true; color: pill.tint }
            Text {
                objectName: "kiv.chats.localOnlyPill.text"
                anchors.verticalCenter: parent.verticalCenter
                text: "Local-Only"
                textFormat: Text.PlainText
                font { pixelSize: 10; weight: Font.Medium }
                color: ThemeKit.legibleIn(ThemeEnvironment.theme.mode, pill.tint)
            }
        }
        HoverHandler { id: hover }
        MouseArea { anchors.fill: parent; onClicked: pill.tapped() }
        PlainToolTip {
            visible: hover.hovered
            delay: 0
            text: pill.help
        }
    }
}
