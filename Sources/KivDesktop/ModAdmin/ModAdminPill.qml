import QtQuick

// A white label on a capsule of one of the fixed colours.
Rectangle {
    id: pill
    property string text
    property string colourName: "gray"
    property int pointSize: 9

    readonly property var colours: ({ "gray": "#8e8e93", "orange": "#ff9500", "green": "#34c759", "red": "#ff3b30" })
    width: label.implicitWidth + 12
    height: label.implicitHeight + 4
    radius: height / 2
    color: colours[colourName] || colours.gray
    opacity: 0.85

    Text {
        id: label
        objectName: pill.objectName + ".text"
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: pill.pointSize + 1
        font.bold: true
    }
}
