import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A small round "xmark" button with a tooltip.
Item {
    id: button

    property real side: 22
    property real symbolSize: 10
    property bool bold: false
    property string help
    property color fillTint
    property color strokeTint
    readonly property Theme theme: ThemeEnvironment.theme
    signal clicked

    width: side
    height: side

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.fillTint
        border.width: 0.5
        border.color: button.strokeTint
    }
    SymbolIcon {
        anchors.centerIn: parent
        name: "xmark"
        size: button.symbolSize
        bold: true
        color: button.theme.textSecondary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
    PlainToolTip {
        visible: area.containsMouse
        delay: 800
        text: button.help
    }
}
