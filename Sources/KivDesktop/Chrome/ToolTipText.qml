import QtQuick
import QtQuick.Controls

// A control's help text while it is hovered, under the control. It opens in
// the window's popup layer: under the 28-point title bar the shell and its
// apps are drawn after the bar, and would cover a label that is only a child
// of the control.
ToolTip {
    id: tip

    objectName: "kiv.toolTip"
    x: 0
    y: parent ? parent.height + 4 : 0
    margins: 4
    delay: 0
    timeout: -1
    closePolicy: Popup.NoAutoClose
    leftPadding: 6
    rightPadding: 6
    topPadding: 3
    bottomPadding: 3
    contentItem: Text {
        objectName: "kiv.toolTip.text"
        text: tip.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: 11
    }
    background: Rectangle {
        objectName: "kiv.toolTip.background"
        radius: 4
        color: Qt.rgba(0.1, 0.1, 0.1, 0.95)
    }
}
