import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// A metric tile: the value above its title.
Rectangle {
    id: tile

    property string title
    property string value
    property color tint: "white"

    height: column.implicitHeight + 20
    radius: 6
    color: Colors.wash(ThemeEnvironment.theme, 0.045)

    Column {
        id: column
        x: 12
        y: 10
        spacing: 5
        Text {
            objectName: "kiv.activity.metric.value"
            text: tile.value
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            font.family: "monospace"
            color: tile.tint
        }
        Text {
            text: tile.title
            textFormat: Text.PlainText
            font.pixelSize: 9
            font.weight: Font.DemiBold
            color: Colors.quiet(ThemeEnvironment.theme)
        }
    }
}
