import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// The row a list shows while it has nothing.
Rectangle {
    id: row

    property string text

    height: label.implicitHeight + 16
    radius: 6
    color: Colors.wash(ThemeEnvironment.theme, 0.035)

    Row {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        SymbolIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "circle"
            size: 8
            color: Colors.quiet(ThemeEnvironment.theme)
        }
        Text {
            id: label
            objectName: "kiv.activity.emptyRow"
            text: row.text
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Colors.quiet(ThemeEnvironment.theme)
        }
    }
}
