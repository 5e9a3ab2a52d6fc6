import QtQuick

// One model the picker offers: a radio mark, the name (with the badge on
// the first card), its tagline, description and download size. A click
// chooses it.
Item {
    id: card

    // id, displayName, tagline, description, size, recommended.
    required property var option
    property bool selected: false
    signal chosen()

    objectName: "kiv.onboarding.modelPicker.card." + option.id
    implicitHeight: content.implicitHeight + 28

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(1, 1, 1, card.selected ? 0.05 : 0.02)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, card.selected ? 0.3 : 0.08)
    }
    Row {
        id: content
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 14

        Rectangle {
            objectName: "radio"
            y: 2
            width: 18
            height: 18
            radius: 9
            color: "transparent"
            border.width: 2
            border.color: card.selected ? "white" : Qt.rgba(1, 1, 1, 0.25)

            Rectangle {
                anchors.centerIn: parent
                width: 10
                height: 10
                radius: 5
                color: "white"
                opacity: card.selected ? 1 : 0
            }
        }
        Column {
            width: parent.width - 32
            spacing: 4

            Row {
                spacing: 8

                Text {
                    objectName: "displayName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.option.displayName
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: "white"
                }
                Rectangle {
                    objectName: "badge"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.option.recommended
                    width: badgeText.implicitWidth + 10
                    height: badgeText.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.9)

                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: "RECOMMENDED"
                        textFormat: Text.PlainText
                        font.pixelSize: 9
                        font.bold: true
                        color: "black"
                    }
                }
            }
            Text {
                width: parent.width
                text: card.option.tagline
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Qt.rgba(1, 1, 1, 0.5)
            }
            Text {
                width: parent.width
                text: card.option.description
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Qt.rgba(1, 1, 1, 0.7)
            }
            Text {
                text: card.option.size
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 11
                color: Qt.rgba(1, 1, 1, 0.6)
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.chosen()
    }
}
