import QtQuick
import Kiv.Theme

// Text filled with a theme gradient (a list of evenly spaced colours). It
// elides within its width; while cut, the pointer resting on it shows the
// whole text, as NameText does.
Item {
    id: root
    property alias text: label.text
    readonly property alias truncated: label.truncated
    property alias font: label.font
    property alias textFormat: label.textFormat
    property var colors: ["white", "white"]
    property bool diagonal: true

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        textFormat: Text.PlainText
        anchors.fill: parent
        visible: false
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    GradientFill {
        anchors.fill: label
        source: label
        start: Qt.point(0, root.diagonal ? 0 : height / 2)
        end: Qt.point(width, root.diagonal ? height : height / 2)
        gradient: Gradient {
            GradientStop { position: 0; color: root.colors[0] }
            GradientStop { position: root.colors.length > 2 ? 0.5 : 1; color: root.colors[1] }
            GradientStop { position: 1; color: root.colors[root.colors.length - 1] }
        }
    }

    HoverHandler { id: hover }
    PlainToolTip {
        objectName: "kiv.nameText.tip"
        visible: hover.hovered && label.truncated
        delay: 400
        text: label.text
    }
}
