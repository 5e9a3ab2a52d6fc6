import QtQuick
import QtQuick.Layouts
import Kiv.Theme

// The window's status line at the foot of the left rail: the publish's
// progress and outcome and the other messages of the window, until it is
// dismissed or replaced.
Rectangle {
    id: card

    property var pages
    property color secondary
    property string mode

    objectName: "kiv.webdesigner.publishStatus"
    visible: pages && pages.status.length > 0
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
            text: card.pages ? card.pages.status : ""
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: card.secondary
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        SymbolIcon {
            objectName: "kiv.webdesigner.publishStatus.dismiss"
            name: "xmark.circle.fill"
            size: 11
            color: card.secondary
            TapHandler { onTapped: card.pages.dismissStatus() }
        }
    }
}
