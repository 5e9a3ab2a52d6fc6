import QtQuick
import QtQuick.Controls.Basic
import Kiv.Theme

// The panel's small capsule buttons: "Link", "Accept", "Reject".
AbstractButton {
    id: capsule

    // A wash of colour over the panel's sheet ground; the label takes black
    // or white, whichever reads on the two as they blend.
    property color fill: Qt.rgba(0.04, 0.52, 1, 0.4)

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
        color: ThemeKit.inkOn(Qt.tint(ThemeEnvironment.theme.sheetBackground, capsule.fill))
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
