import QtQuick
import QtQuick.Layouts

// The chrome of every onboarding step: the headline, an optional subtitle
// and the step's content in a column at most 560 wide, standing midway
// between the top and the footer row at the bottom.
Item {
    id: card

    property string title
    // Empty: no subtitle line.
    property string subtitle
    default property alias content: contentHolder.data
    property alias footer: footerRow.data

    readonly property real columnWidth: Math.max(0, Math.min(560, width - 80))
    // The height the content may take before the card runs past its
    // footer: what the headline, the subtitle, the footer and the least of
    // the spaces leave over. A content that scrolls takes no more.
    readonly property real contentRoom: Math.max(0, height - 40 - 30 - footerRow.height - 40 - titleText.height - 14
        - (subtitleText.visible ? subtitleText.height + 14 : 0) - 18 - 14)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 40
            Layout.preferredHeight: 1
        }
        ColumnLayout {
            objectName: "textColumn"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: card.columnWidth
            Layout.maximumWidth: card.columnWidth
            spacing: 14

            Text {
                id: titleText
                objectName: "title"
                Layout.fillWidth: true
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 32
                font.weight: Font.DemiBold
                color: "white"
            }
            Text {
                id: subtitleText
                objectName: "subtitle"
                Layout.fillWidth: true
                visible: card.subtitle !== ""
                text: card.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 16
                color: Qt.rgba(1, 1, 1, 0.6)
            }
            Item {
                Layout.preferredHeight: 18
            }
            Item {
                id: contentHolder
                Layout.fillWidth: true
                implicitHeight: childrenRect.height
            }
        }
        Item {
            Layout.fillHeight: true
            Layout.minimumHeight: 30
            Layout.preferredHeight: 1
        }
        Row {
            id: footerRow
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 40
        }
    }
}
