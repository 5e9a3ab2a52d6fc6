import QtQuick
import QtQuick.Controls.Basic

// The panel's small capsule buttons: "Link", "Accept", "Reject".
AbstractButton {
    id: capsule

    // A wash of colour over the panel's dark ground, on which the white
    // label reads.
    property color fill: Qt.rgba(0.04, 0.52, 1, 0.4)
    property real textOpacity: 0.7

    leftPadding: 6
    rightPadding: 6
    topPadding: 2
    bottomPadding: 2
    font { pixelSize: 8; weight: Font.DemiBold }
    background: Rectangle { radius: height / 2; color: capsule.fill }
    contentItem: Text {
        text: capsule.text
        textFormat: Text.PlainText
        font: capsule.font
        color: Qt.rgba(1, 1, 1, capsule.textOpacity)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
