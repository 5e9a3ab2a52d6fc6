import QtQuick
import Kiv.Theme

// The one heading of every Models section: the upper-case title, and its
// count when one is given (a negative count shows none).
Row {
    id: heading

    property string title
    property int count: -1
    readonly property Theme theme: ThemeEnvironment.theme

    spacing: 6

    Text {
        objectName: "title"
        text: heading.title
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: heading.theme ? heading.theme.textSecondary : "gray"
    }
    Text {
        objectName: "count"
        visible: heading.count >= 0
        text: heading.count.toString()
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.family: "monospace"
        color: heading.theme ? heading.theme.textSecondary : "gray"
    }
}
