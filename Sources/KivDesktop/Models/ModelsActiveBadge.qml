import QtQuick
import Kiv.Theme

// "ACTIVE" in the theme's text ink on a capsule tinted with its accent
// (the accent itself is a grey close to the surfaces it lies on).
Rectangle {
    readonly property Theme theme: ThemeEnvironment.theme
    readonly property color accent: theme ? theme.dotColor : "#4a90e2"

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 5
    radius: height / 2
    color: Qt.rgba(accent.r, accent.g, accent.b, 0.14)
    border.width: 0.5
    border.color: Qt.rgba(accent.r, accent.g, accent.b, 0.4)

    Text {
        id: label
        anchors.centerIn: parent
        text: "ACTIVE"
        font.pixelSize: 9
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: parent.theme.textPrimary[0]
    }
}
