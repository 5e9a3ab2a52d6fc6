import QtQuick
import Kiv.Theme

// A label on a capsule of one of the fixed colours, in the ink that reads on it.
Rectangle {
    id: pill
    property string text
    property string colourName: "gray"
    property int pointSize: 9

    readonly property var colours: ({ "gray": "#8e8e93", "orange": "#ff9500", "green": "#34c759", "red": "#ff3b30" })
    width: label.implicitWidth + 12
    height: label.implicitHeight + 4
    radius: height / 2
    // Opaque: the label's ink is chosen for the fill as it is, not as a
    // faded fill would show over each theme's ground.
    color: colours[colourName] || colours.gray

    Text {
        id: label
        objectName: pill.objectName + ".text"
        anchors.centerIn: parent
        text: pill.text
        textFormat: Text.PlainText
        color: ThemeKit.inkOn(pill.color)
        font.pixelSize: pill.pointSize + 1
        font.bold: true
    }
}
