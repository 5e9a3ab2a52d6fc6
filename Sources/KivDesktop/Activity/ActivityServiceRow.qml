import QtQuick
import Kiv.Theme
import "ActivityColors.js" as Colors

// A status row: the coloured dot, the title with its status pill, and the
// detail line below.
Rectangle {
    id: row

    property string title
    property string status
    property string detail
    readonly property color tint: Colors.status(ThemeEnvironment.theme, status)

    height: content.implicitHeight + 16
    radius: 6
    color: Colors.wash(ThemeEnvironment.theme, 0.035)

    Row {
        id: content
        x: 10
        y: 8
        width: row.width - 20
        spacing: 10
        Rectangle {
            objectName: "kiv.activity.service.dot"
            y: 4
            width: 8
            height: 8
            radius: 4
            color: row.tint
        }
        Column {
            width: content.width - 18
            spacing: 3
            Row {
                spacing: 8
                Text {
                    objectName: "kiv.activity.service.title"
                    text: row.title
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: Colors.text(ThemeEnvironment.theme)
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: pill.implicitWidth + 10
                    height: pill.implicitHeight + 2
                    radius: height / 2
                    color: Colors.faded(row.tint, 0.08)
                    Text {
                        id: pill
                        objectName: "kiv.activity.service.status"
                        anchors.centerIn: parent
                        text: row.status.toUpperCase()
                        textFormat: Text.PlainText
                        font.pixelSize: 8
                        font.bold: true
                        font.family: "monospace"
                        color: row.tint
                    }
                }
            }
            Text {
                objectName: "kiv.activity.service.detail"
                width: parent.width
                text: row.detail
                textFormat: Text.PlainText
                font.pixelSize: 10
                font.family: "monospace"
                color: Colors.quiet(ThemeEnvironment.theme)
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
