import QtQuick
import Kiv.Theme
import Kiv.Desktop

// The one-line status shown while an answer streams: "· " and a phrase that
// changes every seven seconds while the line is visible.
Text {
    id: line

    readonly property alias deck: phraseDeck

    text: phraseDeck.text
    textFormat: Text.PlainText
    font.family: "monospace"
    font.pixelSize: 13
    color: ThemeEnvironment.theme ? ThemeEnvironment.theme.textSecondary : "gray"
    maximumLineCount: 1
    elide: Text.ElideRight

    StreamingWhimsyDeck {
        id: phraseDeck
        running: line.visible
    }

    Behavior on text {
        SequentialAnimation {
            NumberAnimation { target: line; property: "opacity"; to: 0.2; duration: 125; easing.type: Easing.InOutQuad }
            PropertyAction {}
            NumberAnimation { target: line; property: "opacity"; to: 0.7; duration: 125; easing.type: Easing.InOutQuad }
        }
    }
}
