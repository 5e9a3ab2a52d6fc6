import QtQuick
import QtQuick.Layouts
import Kiv.Theme

// The window's status line at the foot of the left rail: the publish's
// progress and outcome and the other messages of the window, until it is
// dismissed or replaced.
Rectangle {
    id: card

    property var pages
    // The window's own messages: a launcher's refusal to open or show the
    // project, an edit's outcome.
    property var window
    property color secondary
    property string mode
    // The latest of the two, whichever spoke last.
    property string shown: pages && pages.status.length > 0 ? pages.status : window ? window.publishStatus : ""

    objectName: "kiv.webdesigner.publishStatus"
    visible: shown.length > 0
    Connections {
        target: card.pages
        function onStatusChanged() { card.shown = card.pages.status }
    }
    Connections {
        target: card.window
        function onPublishStatusChanged() { card.shown = card.window.publishStatus }
    }
    implicitHeight: row.implicitHeight + 16
    radius: 8
    color: mode === "white" ? Qt.rgba(0, 0, 0, 0.03) : mode === "glass" ? Qt.rgba(1, 1, 1, 0.04) : mode === "jetBlack" ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.02)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        SymbolIcon { name: "icloud"; size: 14; color: card.secondary }
        Text {
            objectName: "kiv.webdesigner.publishStatus.text"
            Layout.fillWidth: true
            Layout.minimumWidth: 4
            text: card.shown
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: card.secondary
            // Whole: a refusal's last words say what to do instead.
            wrapMode: Text.WordWrap
        }
        SymbolIcon {
            objectName: "kiv.webdesigner.publishStatus.dismiss"
            name: "xmark.circle.fill"
            size: 11
            color: card.secondary
            TapHandler {
                onTapped: {
                    if (card.pages)
                        card.pages.dismissStatus()
                    if (card.window)
                        card.window.dismissStatus()
                    card.shown = ""
                }
            }
        }
    }
}
