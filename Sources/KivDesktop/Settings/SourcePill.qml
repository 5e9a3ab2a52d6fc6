import QtQuick

// A device source's label on a capsule of its colour.
Rectangle {
    property string label
    property color tint
    property color fill

    implicitWidth: pillText.implicitWidth + 12
    implicitHeight: pillText.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: fill

    Text {
        id: pillText
        anchors.centerIn: parent
        text: parent.label
        textFormat: Text.PlainText
        font.pixelSize: 9
        font.weight: Font.DemiBold
        color: parent.tint
    }
}
