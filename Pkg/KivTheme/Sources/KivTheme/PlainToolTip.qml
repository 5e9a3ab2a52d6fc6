import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A tooltip whose text is never read as markup: what it shows may be a
// name, a note or a label that came from outside. It draws in the theme's
// colours, not the style's pale yellow, in whatever window it opens.
ToolTip {
    id: tip

    contentItem: Text {
        objectName: "kiv.plainToolTip.text"
        readonly property Theme theme: ThemeEnvironment.theme
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        color: theme && theme.isLight ? "#1c1c1e" : "#f2f2f7"
    }
    background: Rectangle {
        readonly property Theme theme: ThemeEnvironment.theme
        readonly property color ink: theme && theme.isLight ? "#1c1c1e" : "#f2f2f7"
        radius: 6
        color: theme && theme.isLight ? "#f4f4f4" : "#2a2a2a"
        border.width: 1
        border.color: Qt.rgba(ink.r, ink.g, ink.b, 0.18)
    }
}
