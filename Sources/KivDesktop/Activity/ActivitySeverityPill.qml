import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// A severity's pill, 54 wide.
Item {
    id: pill

    property string severity

    width: 54
    height: label.implicitHeight + 4

    Rectangle {
        width: label.implicitWidth + 12
        height: parent.height
        radius: 3
        color: Colors.faded(Colors.severity(ThemeEnvironment.theme, pill.severity), 0.08)
        Text {
            id: label
            anchors.centerIn: parent
            text: pill.severity
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.weight: Font.DemiBold
            font.family: "monospace"
            color: Colors.severity(ThemeEnvironment.theme, pill.severity)
        }
    }
}
