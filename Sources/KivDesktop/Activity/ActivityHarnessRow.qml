import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// A coding-agent task: who started it and when, its prompt, and its
// summary once it has finished or else its last output line.
Rectangle {
    id: row

    property var activity

    height: column.implicitHeight + 20
    radius: 6
    color: Colors.wash(ThemeEnvironment.theme, 0.04)

    Column {
        id: column
        x: 10
        y: 10
        width: row.width - 20
        spacing: 6
        Row {
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 3.5
                color: row.activity.isLive ? Colors.shade(ThemeEnvironment.theme, Colors.green) : Colors.quiet(ThemeEnvironment.theme)
            }
            Text {
                text: row.activity.caller
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.family: "monospace"
                color: Colors.shade(ThemeEnvironment.theme, Colors.cyan)
            }
            Text {
                text: row.activity.id
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: Colors.quiet(ThemeEnvironment.theme)
            }
            Text {
                text: row.activity.age
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.family: "monospace"
                color: Colors.quiet(ThemeEnvironment.theme)
            }
        }
        Text {
            width: parent.width
            text: row.activity.prompt
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Colors.text(ThemeEnvironment.theme)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: row.activity.summary !== "" ? row.activity.summary : row.activity.lastLine
            textFormat: Text.PlainText
            font.pixelSize: 10
            font.family: "monospace"
            color: row.activity.summary !== "" ? Colors.shade(ThemeEnvironment.theme, Colors.green) : Colors.quiet(ThemeEnvironment.theme)
            wrapMode: Text.Wrap
            maximumLineCount: row.activity.summary !== "" ? 1000 : 2
            elide: Text.ElideRight
        }
    }
}
