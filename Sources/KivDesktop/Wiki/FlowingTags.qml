import QtQuick
import QtQuick.Controls

// Every tag of a card on one line, as stored, scrolling sideways when wider
// than the sheet.
ScrollView {
    id: tags

    property var names: []
    property color secondary: "gray"

    implicitHeight: row.implicitHeight
    contentWidth: row.implicitWidth
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

    Row {
        id: row
        spacing: 6
        Repeater {
            model: tags.names
            Rectangle {
                required property string modelData
                implicitWidth: label.implicitWidth + 16
                implicitHeight: label.implicitHeight + 6
                radius: height / 2
                color: Qt.rgba(tags.secondary.r, tags.secondary.g, tags.secondary.b, 0.1)
                Text {
                    id: label
                    anchors.centerIn: parent
                    text: parent.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: tags.secondary
                }
            }
        }
    }
}
